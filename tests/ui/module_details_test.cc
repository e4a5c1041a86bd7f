// What the window says a module is: the fields of its header in Chinese, for the project's own
// modules stored every way and for hand-made files at the edges.
#include <QList>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "lookup/module_header.h"
#include "sample/modules/sample_modules.h"
#include "tests/support/module_packing.h"
#include "ui/module_details.h"

using morvanel::ModuleCompression;
using morvanel::ModuleDetail;
using Details = QList<ModuleDetail>;

// Lets a QTest data column and QFETCH carry a std::string, so a row can hold a file's raw bytes,
// zero bytes included.
Q_DECLARE_METATYPE(std::string)

namespace {

// Two bytes, low byte first, keeping only the low 16 bits of `value`. For example, u16(6139) gives
// 0xFB then 0x17, since 6139 = 23 × 256 + 251.
std::string u16(unsigned value) {
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

// The stage's rectangle with 16 bits a field (0 to `right`, 0 to `bottom`, in twips), as the
// format packs it: five bits of size, then the four fields.
std::string rect16(unsigned right, unsigned bottom) {
    // Bits are collected in order, each value most significant bit first, and are packed into
    // bytes from each byte's top bit down.
    std::vector<bool> bits;
    const auto push = [&bits](unsigned value, int count) {
        for (int bit = count; bit-- > 0;) bits.push_back(((value >> bit) & 1U) != 0);
    };
    // The size field says that each of the four fields takes 16 bits, so the rectangle has 5 + 4 ×
    // 16 = 69 bits.
    push(16, 5);
    for (const unsigned field : {0U, right, 0U, bottom}) push(field, 16);
    // Rounds up to whole bytes: 69 bits take 9 bytes, and the 3 unused bits at the end of the last
    // byte stay zero.
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    return bytes;
}

// A FileAttributes tag whose flags ask for ActionScript 3.
std::string actionScript3Tag() {
    // A short tag header keeps the tag's code above six bits of length. Here (69 << 6) | 4
    // declares a four-byte body, which the four flag bytes fill.
    return u16((69U << 6) | 4U) + std::string("\x08\0\0\0", 4);
}

// Each way of storing a module shows as its three-letter signature with the compression named in
// Chinese. The loop and the rows below compare against these strings.
const QString kFws = QStringLiteral("FWS（未压缩）");
const QString kCws = QStringLiteral("CWS（zlib 压缩）");
const QString kZws = QStringLiteral("ZWS（LZMA 压缩）");

// Maps a compression to the text expected in the "格式" field. A value outside the three cases gives
// an empty string, which no field would match.
QString signatureText(ModuleCompression compression) {
    switch (compression) {
        case ModuleCompression::none:
            return kFws;
        case ModuleCompression::zlib:
            return kCws;
        case ModuleCompression::lzma:
            return kZws;
    }
    return {};
}

}  // namespace

// Checks `moduleDetails`, `moduleDetailsText` and `moduleDetailsLine` on headers read by
// `read_module_header`, without any window.
class ModuleDetailsTest : public QObject {
    Q_OBJECT

private slots:
    void theProjectsModulesStoredEveryWay();
    void handMadeFiles_data();
    void handMadeFiles();
    void textAndLine();
};

// Each sample module is repacked three ways and must show the same seven fields in the same order.
// `where` names the module and the storage in any failure.
void ModuleDetailsTest::theProjectsModulesStoredEveryWay() {
    for (const morvanel::sample::SampleModule& module : morvanel::sample::all_modules()) {
        for (const ModuleCompression compression :
             {ModuleCompression::none, ModuleCompression::zlib, ModuleCompression::lzma}) {
            const std::string file = morvanel::testing::repacked(module.bytes, compression);
            const Details details = morvanel::moduleDetails(morvanel::read_module_header(file));
            const QByteArray where = QByteArray::fromStdString(module.file_name) + " as " +
                                     signatureText(compression).toUtf8();
            QStringList names;
            for (const ModuleDetail& detail : details) names.append(detail.name);
            QCOMPARE(names, (QStringList{"格式", "版本", "大小", "舞台", "帧率", "帧数", "脚本"}));
            QVERIFY2(details[0].value == signatureText(compression), where);
            // The version is the file's fourth byte, right after the three-letter signature, and
            // repacking must keep it.
            QVERIFY2(details[1].value == QString::number(static_cast<unsigned char>(file[3])),
                     where);
            // Every module is drawn on the view's stage, at 24 frames a second.
            QVERIFY2(details[3].value == QStringLiteral("270 × 184 像素"), where);
            QVERIFY2(details[4].value == QStringLiteral("24 帧/秒"), where);
            // Two to six seconds of animation; two frames that wait for a click.
            const int frames = details[5].value.toInt();
            // At 24 frames a second, two to six seconds is 48 to 144 frames. The button sample
            // alone is held to exactly two.
            QVERIFY2(module.file_name == morvanel::sample::button::kFileName
                         ? frames == 2
                         : frames >= 48 && frames <= 144,
                     where);
            // The whole file once uncompressed, as every way of storing it declares.
            const qulonglong length = 8 + morvanel::testing::module_body(module.bytes).size();
            // The expected length is the 8-byte header plus the uncompressed body. It is grouped
            // the Chinese locale's way, so that 2048 reads "2,048".
            const QString bytes = QLocale(QLocale::Chinese, QLocale::China).toString(length);
            // Below 1024 bytes the field is the byte count alone. From 1024 on, it starts with a
            // rounded size and ends with the exact count in brackets, so only the end is compared.
            QVERIFY2(length < 1024 ? details[2].value == bytes + QStringLiteral(" 字节")
                                   : details[2].value.endsWith(
                                         QStringLiteral("（解压后 %1 字节）").arg(bytes)),
                     qPrintable(details[2].value));
            // No sample carries a tag that asks for ActionScript 3.
            QVERIFY2(details[6].value == QStringLiteral("ActionScript 1 或 2"), where);
        }
    }
}

// Each row pairs a raw file with the exact fields expected, in order. A "问题" field comes last and
// stands in place of whatever could not be read.
void ModuleDetailsTest::handMadeFiles_data() {
    QTest::addColumn<std::string>("file");
    QTest::addColumn<Details>("details");

    // In twips, 20 to a pixel: 11010 / 20 = 550.5 and 8000 / 20 = 400.
    const std::string stage = rect16(11010, 8000);  // 550.5 x 400 pixels
    // The rate is 8.8 fixed point: 6139 = 23 × 256 + 251, and 23 + 251/256 ≈ 23.98.
    const std::string frames = u16(6139) + u16(7);  // 23.98 frames a second, 7 frames
    // 9 bytes of rectangle, 4 of rate and count and 6 of tag make 19. With the 8-byte header the
    // declared size is 27, as the first rows expect.
    const std::string body = stage + frames + actionScript3Tag();
    using morvanel::testing::fws_file;

    QTest::newRow("ActionScript 3, half a pixel, 23.98 fps")
        << fws_file(body, 8 + body.size(), 9) << Details{{"格式", kFws},
                                                         {"版本", "9"},
                                                         {"大小", "27 字节"},
                                                         {"舞台", "550.5 × 400 像素"},
                                                         {"帧率", "23.98 帧/秒"},
                                                         {"帧数", "7"},
                                                         {"脚本", "ActionScript 3"}};
    // Repacking with LZMA must keep both the declared size of 27 and the version given.
    QTest::newRow("ZWS") << morvanel::testing::repacked(fws_file(body, 8 + body.size(), 13),
                                                        ModuleCompression::lzma)
                         << Details{{"格式", kZws},
                                    {"版本", "13"},
                                    {"大小", "27 字节"},
                                    {"舞台", "550.5 × 400 像素"},
                                    {"帧率", "23.98 帧/秒"},
                                    {"帧数", "7"},
                                    {"脚本", "ActionScript 3"}};
    // 0xffffffff is the largest 32-bit length, 4,294,967,295 bytes, and 4,294,967,295 / 1024³
    // rounds to 4.0 GB. Rows that pass no version expect version 10.
    QTest::newRow("4 GiB declared, compressed")
        << morvanel::testing::repacked(fws_file(body, 0xffffffff), ModuleCompression::zlib)
        << Details{{"格式", kCws},
                   {"版本", "10"},
                   {"大小", "4.0 GB（解压后 4,294,967,295 字节）"},
                   {"舞台", "550.5 × 400 像素"},
                   {"帧率", "23.98 帧/秒"},
                   {"帧数", "7"},
                   {"脚本", "ActionScript 3"}};
    // With an empty body nothing past the size can be read. Here 1,234,567 / 1024² ≈ 1.18, shown
    // as 1.2 MB.
    QTest::newRow("no stage, frame rate nor frames")
        << fws_file({}, 1'234'567)
        << Details{{"格式", kFws},
                   {"版本", "10"},
                   {"大小", "1.2 MB（解压后 1,234,567 字节）"},
                   {"问题", "模块不完整"}};
    // The rate is present but the frame count is not, so the fields read before the cut are kept
    // and the problem follows the stage.
    QTest::newRow("cut within the frames") << fws_file(stage + u16(6139), 1000)
                                           << Details{{"格式", kFws},
                                                      {"版本", "10"},
                                                      {"大小", "1,000 字节"},
                                                      {"舞台", "550.5 × 400 像素"},
                                                      {"问题", "模块不完整"}};
    // Five bytes are shorter than the 8-byte header, so not even the signature is reported.
    QTest::newRow("cut within the file header")
        << std::string("CWS\x0a\x10", 5) << Details{{"问题", "模块不完整"}};
    // The declared length is little-endian: 0x10 + 0x27 × 256 = 10,000, and 10,000 / 1024 ≈ 9.8
    // kB. The data after the header does not inflate, so the problem reported is damage, not a
    // short file.
    QTest::newRow("damaged zlib data")
        << std::string("CWS\x0a\x10\x27\x00\x00", 8) + "not zlib at all"
        << Details{{"格式", kCws},
                   {"版本", "10"},
                   {"大小", "9.8 kB（解压后 10,000 字节）"},
                   {"问题", "模块已损坏"}};
    // Text that starts with no known signature is reported as not being a Flash module.
    QTest::newRow("a web page") << std::string("<html><body>404</body></html>")
                                << Details{{"问题", "不是 Flash 模块"}};
    // Nothing says what it was to be.
    QTest::newRow("empty") << std::string() << Details{{"问题", "模块不完整"}};
}

// Compares field by field first, so that a failure names the first differing name or value. The
// sizes are compared afterwards, so missing or extra fields still fail.
void ModuleDetailsTest::handMadeFiles() {
    QFETCH(std::string, file);
    QFETCH(Details, details);
    const Details shown = morvanel::moduleDetails(morvanel::read_module_header(file));
    for (qsizetype i = 0; i < std::min(shown.size(), details.size()); ++i) {
        QCOMPARE(shown[i].name, details[i].name);
        QCOMPARE(shown[i].value, details[i].value);
    }
    QCOMPARE(shown.size(), details.size());
}

void ModuleDetailsTest::textAndLine() {
    // 5400 / 20 = 270 and 3680 / 20 = 184 pixels. 24 << 8 is 24.0 frames a second in 8.8 fixed
    // point, followed by 96 frames. The two zero bytes bring no ActionScript 3 tag.
    const std::string body = rect16(5400, 3680) + u16(24 << 8) + u16(96) + u16(0);
    const morvanel::ModuleHeaderResult header =
        morvanel::read_module_header(morvanel::testing::repacked(
            morvanel::testing::fws_file(body, 2048), ModuleCompression::zlib));
    // The text form puts each field on its own line as name, full-width colon and value; 2048
    // bytes shows as 2048 / 1024 = 2.0 kB.
    QCOMPARE(morvanel::moduleDetailsText(header),
             QStringLiteral("格式：CWS（zlib 压缩）\n版本：10\n大小：2.0 kB（解压后 2,048 字节）\n"
                            "舞台：270 × 184 像素\n帧率：24 帧/秒\n帧数：96\n"
                            "脚本：ActionScript 1 或 2"));
    // The one-line form joins the fields with " · ". It gives the format's value without its name,
    // and puts each other name before its value with a space.
    QCOMPARE(morvanel::moduleDetailsLine(header),
             QStringLiteral("CWS（zlib 压缩） · 版本 10 · 2.0 kB（解压后 2,048 字节） · 舞台 270 × "
                            "184 像素 · 帧率 24 帧/秒 · 帧数 96 · 脚本 ActionScript 1 或 2"));
}

// Runs without a GUI application, since these checks only build strings.
QTEST_GUILESS_MAIN(ModuleDetailsTest)
#include "module_details_test.moc"
