// Modules from a hostile server, with the player's real caps (32 MiB fetched, 64 MiB a module
// inflated): bodies without end, plain or chunked, and bodies that inflate to a GiB, in transfer or
// in the module itself. Each is refused with "无法播放：模块过大", and neither the program (which
// fetches) nor the web engine's page process (which plays) holds much more than the cap meanwhile,
// nor keeps it afterwards. The peaks are printed.
#include "app/prepare_application.h"
#include "player/player.h"
#include "tests/support/page_script.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"

#include <zlib.h>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using morvanel::testing::mib_text;
using morvanel::testing::ScriptedServer;
namespace testing = morvanel::testing;

namespace {

constexpr int kLoadTimeout = 90'000;   // readying the player compiles Ruffle on a busy machine
constexpr int kFailureBound = 30'000;  // the slowest row reads 32 MiB from loopback first
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFetchCap = 32 * kMiB;
// Beyond the cap, what a process may gain meanwhile: the web engine's own work, the module
// check's buffers, the read ahead.
constexpr std::size_t kSlack = 24 * kMiB;

// "FWS"/"CWS" with version 10 and `declared` as the whole file's length.
std::string swfHeader(char compression, std::uint32_t declared) {
    std::string bytes{compression, 'W', 'S', '\x0a'};
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(declared >> shift);
    return bytes;
}

// `prefix` followed by `zeros` zero bytes, deflated as zlib (or gzip) data, a MiB at a time.
std::string deflatedZeros(const std::string& prefix, std::size_t zeros, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::string buffer(kMiB, '\0');
    const auto feed = [&](const char* bytes, std::size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    const std::string block(kMiB, '\0');
    for (std::size_t left = zeros; left > 0; left -= std::min(left, kMiB))
        feed(block.data(), std::min(left, kMiB), left <= kMiB ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&stream);
    return out;
}

std::string head(const char* version, const std::string& headers) {
    return std::string(version) + " 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n" +
           headers + "\r\n";
}

// A field of /proc/<pid>/status in bytes, as peak_memory.h reads its own.
std::optional<std::size_t> statusBytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ')[0].toULongLong() * 1024;
    }
    return std::nullopt;
}

// How far the resident memory of process `pid` rises from now on (as PeakMemory, for another
// process).
class PeakOf {
public:
    explicit PeakOf(qint64 pid) : pid(pid) {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        usable = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        baseline = statusBytes(pid, "VmRSS").value_or(0);
    }
    std::optional<std::size_t> rise() const {
        const std::optional<std::size_t> peak = statusBytes(pid, "VmHWM");
        if (!usable || !peak) return std::nullopt;
        return *peak > baseline ? *peak - baseline : 0;
    }

private:
    qint64 pid;
    bool usable = false;
    std::size_t baseline = 0;
};

}  // namespace

Q_DECLARE_METATYPE(testing::Script)

class HostileBodyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedWithinTheCaps_data();
    void refusedWithinTheCaps();

private:
    QString shownMessage() {
        return testing::runScript(*page, "document.getElementById('message')?.textContent ?? ''")
            .toString();
    }

    std::unique_ptr<QWebEngineView> view;
    QWebEnginePage* page = nullptr;
    morvanel::player::Player* player = nullptr;
};

void HostileBodyTest::initTestCase() {
    morvanel::player::Settings settings;  // the program's own caps
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    view = std::make_unique<QWebEngineView>();
    page = new QWebEnginePage(view.get());
    view->setPage(page);
    player = new morvanel::player::Player(*page);
    view->resize(270, 184);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    player->prepare();
    QTRY_VERIFY_WITH_TIMEOUT(player->isReady(), kLoadTimeout);
}

void HostileBodyTest::cleanupTestCase() {
    view.reset();
}

void HostileBodyTest::refusedWithinTheCaps_data() {
    QTest::addColumn<testing::Script>("script");
    const std::string block(std::size_t{64} * 1024, '\x11');
    // Endless: far more than any cap, sent until the program hangs up.
    const std::size_t endless = 1 << 20;  // 64 GiB
    // Uncompressed modules that declare 48 MiB: under the module cap, over the fetch cap.
    const std::string declared48 = swfHeader('F', 48 * kMiB);

    QTest::newRow("endless") << testing::Script{testing::send(head("HTTP/1.0", "") + declared48),
                                                testing::send_repeated(block, endless)};
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", block.size());
    QTest::newRow("endless, chunked")
        << testing::Script{testing::send(head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                                         "8\r\n" + declared48 + "\r\n"),
                           testing::send_repeated(size + block + "\r\n", endless)};

    // 1 GiB once inflated, each in about 1 MiB.
    const std::size_t gib = 1024 * kMiB;
    const std::string gzipped = deflatedZeros(declared48, gib, true);
    QTest::newRow("compressed in transfer") << testing::Script{
        testing::send(head("HTTP/1.0", "Content-Encoding: gzip\r\nContent-Length: " +
                                           std::to_string(gzipped.size()) + "\r\n") +
                      gzipped)};
    for (const bool honest : {true, false}) {
        const std::string module =
            swfHeader('C', honest ? 0xffffffffU : 2000) + deflatedZeros("", gib, false);
        QTest::newRow(honest ? "compressed module, declaring 4 GiB"
                             : "compressed module, declaring 2 KB")
            << testing::Script{testing::send(
                   head("HTTP/1.0", "Content-Length: " + std::to_string(module.size()) + "\r\n") +
                   module)};
    }
}

void HostileBodyTest::refusedWithinTheCaps() {
    QFETCH(testing::Script, script);
    ScriptedServer server;
    server.respond(script);
    const qint64 renderer = page->renderProcessPid();
    const testing::PeakMemory program;
    const PeakOf pageProcess(renderer);
    const std::optional<std::size_t> before = testing::status_bytes("VmRSS");

    QVERIFY(player->play(QUrl(QString::fromStdString(server.url("/hostile.swf")))));
    QTRY_COMPARE_WITH_TIMEOUT(shownMessage(), QStringLiteral("无法播放：模块过大"), kFailureBound);

    const std::optional<std::size_t> programRise = program.rise();
    const std::optional<std::size_t> pageRise = pageProcess.rise();
    const std::optional<std::size_t> after = testing::status_bytes("VmRSS");
    if (!programRise || !pageRise || !before || !after) QSKIP("the kernel's peak is not readable");
    const std::size_t kept = *after > *before ? *after - *before : 0;
    std::printf("%s: peak rise of the program %s, of the page's process %s; the program kept %s\n",
                QTest::currentDataTag(), mib_text(*programRise).c_str(),
                mib_text(*pageRise).c_str(), mib_text(kept).c_str());
#ifndef MORVANEL_UNDER_ASAN
    QVERIFY2(*programRise <= kFetchCap + kSlack, mib_text(*programRise).c_str());
    QVERIFY2(*pageRise <= kSlack, mib_text(*pageRise).c_str());
    QVERIFY2(kept <= kSlack, mib_text(kept).c_str());
#endif
    player->stop();
}

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    HostileBodyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hostile_body_test.moc"
