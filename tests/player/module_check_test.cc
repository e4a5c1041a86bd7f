// What the player may be given, judged as a module's file arrives: Flash files whole, and nothing
// that is no Flash file, declares or inflates to more than the cap, or ends before its declared
// length; the same however the file is cut into pieces.
#include "player/module_check.h"

#include <zlib.h>
#include <QTest>

#include <cstdint>
#include <optional>
#include <string>

using morvanel::player::ModuleCheck;
using Failure = ModuleCheck::Failure;
using Verdict = std::optional<Failure>;

Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(std::string)

namespace {

constexpr std::uint64_t kMax = std::uint64_t{64} * 1024;

// "FWS", "CWS" or "ZWS", version 10, and `declared` as the file's length.
std::string header(char compression, std::uint32_t declared) {
    std::string bytes{compression, 'W', 'S', '\x0a'};
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(declared >> shift);
    return bytes;
}

// An uncompressed file of `length` bytes in all, declaring `declared` (its length by default).
std::string uncompressed(std::uint32_t length, std::optional<std::uint32_t> declared = {}) {
    return header('F', declared.value_or(length)) + std::string(length - 8, '\x11');
}

std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A zlib-compressed file whose body inflates to `inflated` bytes, declaring `declared` (the whole
// length, header included, by default).
std::string compressed(std::uint32_t inflated, std::optional<std::uint32_t> declared = {}) {
    return header('C', declared.value_or(inflated + 8)) + deflated(std::string(inflated, '\x11'));
}

// `file` read `pieceSize` bytes at a time; the verdict of the first read that gives one, or of
// finish(). `readUpTo` (when given) is set to how many bytes were read until then.
Verdict judge(const std::string& file, std::size_t pieceSize, std::size_t* readUpTo = nullptr) {
    ModuleCheck check(kMax);
    for (std::size_t at = 0; at < file.size(); at += pieceSize) {
        const std::string_view piece = std::string_view(file).substr(at, pieceSize);
        if (const Verdict verdict = check.read(piece)) {
            if (readUpTo) *readUpTo = at + piece.size();
            return verdict;
        }
    }
    if (readUpTo) *readUpTo = file.size();
    return check.finish();
}

}  // namespace

class ModuleCheckTest : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<Verdict>("verdict");
        const Verdict fine;

        QTest::newRow("uncompressed") << uncompressed(1000) << fine;
        QTest::newRow("uncompressed, at the cap") << uncompressed(kMax) << fine;
        QTest::newRow("uncompressed, more than declared") << uncompressed(1000, 900) << fine;
        QTest::newRow("compressed") << compressed(1000) << fine;
        QTest::newRow("compressed, inflating to the cap") << compressed(kMax - 8) << fine;
        QTest::newRow("compressed, trailing bytes") << compressed(1000) + "tail" << fine;
        QTest::newRow("LZMA") << header('Z', 1000) + std::string(40, '\x5d') << fine;

        QTest::newRow("empty") << std::string() << Verdict(Failure::NotFlash);
        QTest::newRow("shorter than a header")
            << std::string("FWS\x0a") << Verdict(Failure::NotFlash);
        QTest::newRow("a page") << std::string("<html><body>no module</body></html>")
                                << Verdict(Failure::NotFlash);
        QTest::newRow("lower-case signature")
            << "fws" + uncompressed(100).substr(3) << Verdict(Failure::NotFlash);

        QTest::newRow("uncompressed, declaring more than the cap")
            << uncompressed(1000, kMax + 1) << Verdict(Failure::TooLarge);
        QTest::newRow("compressed, declaring more than the cap")
            << compressed(1000, kMax + 1) << Verdict(Failure::TooLarge);
        QTest::newRow("LZMA, declaring more than the cap")
            << header('Z', kMax + 1) + std::string(40, '\x5d') << Verdict(Failure::TooLarge);
        QTest::newRow("compressed, declaring little and inflating past the cap")
            << compressed(kMax, 1000) << Verdict(Failure::TooLarge);

        QTest::newRow("uncompressed, cut short")
            << uncompressed(1000).substr(0, 600) << Verdict(Failure::Incomplete);
        QTest::newRow("uncompressed, the header alone")
            << uncompressed(1000).substr(0, 8) << Verdict(Failure::Incomplete);
        QTest::newRow("compressed, cut short")
            << compressed(5000).substr(0, 30) << Verdict(Failure::Incomplete);
        QTest::newRow("compressed, the header alone")
            << compressed(5000).substr(0, 8) << Verdict(Failure::Incomplete);
        QTest::newRow("compressed, whole but shorter than declared")
            << compressed(1000, 2000) << Verdict(Failure::Incomplete);

        // The player makes of a damaged stream what it can, as it does of a file on disk.
        QTest::newRow("compressed, damaged") << header('C', 100) + std::string(64, '\x5a') << fine;
    }

    void verdicts() {
        QFETCH(std::string, file);
        QFETCH(Verdict, verdict);
        // The same verdict whether the file comes whole, in pieces, or a byte at a time.
        for (const std::size_t pieceSize : {file.size() + 1, std::size_t{7}, std::size_t{1}}) {
            QCOMPARE(judge(file, pieceSize), verdict);
        }
    }

    // A module declared, or inflating, past the cap is refused before the rest of it is read.
    void tooLargeIsToldEarly_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::size_t>("readAtMost");
        QTest::newRow("declared") << compressed(100000, 1U << 30) << std::size_t{8};
        const std::string bomb = compressed(16U * 1024 * 1024, 1000);
        QTest::newRow("inflating") << bomb << bomb.size() / 10;
    }

    void tooLargeIsToldEarly() {
        QFETCH(std::string, file);
        QFETCH(std::size_t, readAtMost);
        std::size_t read = 0;
        QCOMPARE(judge(file, 512, &read), Verdict(Failure::TooLarge));
        QVERIFY2(read <= std::max<std::size_t>(readAtMost, 512), std::to_string(read).c_str());
    }

    // Once it has said why, a check says the same for whatever comes next.
    void failureStays() {
        ModuleCheck check(kMax);
        QCOMPARE(check.read("<html>..."), Verdict(Failure::NotFlash));
        QCOMPARE(check.read(uncompressed(100)), Verdict(Failure::NotFlash));
        QCOMPARE(check.finish(), Verdict(Failure::NotFlash));
    }
};

QTEST_APPLESS_MAIN(ModuleCheckTest)
#include "module_check_test.moc"
