// --list, --list --details and --save-all through the real binary, started with no display at
// all: against the sample service, and against loopback servers that answer as a failing or
// hostile service would.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "lookup/module_header.h"
#include "sample/modules/sample_modules.h"
#include "tests/support/charset_pages.h"
#include "tests/support/loopback_service.h"
#include "tests/support/scripted_server.h"

namespace testing = morvanel::testing;
using namespace std::chrono_literals;

namespace {

// Every wait in this file is bounded by this 60 s, including the wait in finish() before the
// program is killed.
constexpr int kTimeoutMs = 60'000;

// How a run of the program ended, and what it printed.
struct Run {
    // The defaults describe a run that never ended normally, until finish() replaces them with
    // what QProcess reports.
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;

    // Empty parts are dropped, so the trailing newline adds no empty last line and an empty output
    // gives an empty list.
    QStringList lines() const { return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts); }
};

// Builds a status line with only a Content-Length header and no body, so a script can announce a
// large length and then send part of it or stall.
std::string http_head(std::string_view status, std::size_t length) {
    return testing::http_response(status, "Content-Length: " + std::to_string(length) + "\r\n", "");
}

// Searches the sample modules by exact file name and returns an empty string when none matches.
std::string sample_bytes(std::string_view fileName) {
    for (const auto& module : morvanel::sample::sample_modules()) {
        if (module.file_name == fileName) return module.bytes;
    }
    return {};
}

// A file that cannot be opened reads as empty, so a missing file fails a content comparison
// instead of stopping the test.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything in `folder`, hidden files included.
QStringList entriesOf(const QString& folder) {
    // Hidden entries are listed so that dot-prefixed part files left behind would show up. The
    // list is sorted so it can be compared with a sorted expectation.
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

}  // namespace

// Each private slot is a QtTest case, and its _data slot, where there is one, supplies its rows.
// The helpers start(), finish() and run() share sampleOrigin, which initTestCase() fills in before
// any case runs.
class TerminalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listPrintsTheAddressesInUtf8_data();
    void listPrintsTheAddressesInUtf8();
    void listReadsEachPageInItsCharset_data();
    void listReadsEachPageInItsCharset();
    void aFailedQueryIsToldOnStandardError_data();
    void aFailedQueryIsToldOnStandardError();
    void addressesFromThePageStayOnTheirLine();
    void detailsGiveEachModulesHeader_data();
    void detailsGiveEachModulesHeader();
    void detailsTellWhatKeptAModuleFromBeingRead();
    void detailsFetchAtMostFourAtATimeAndStopAtTheHeader();
    void saveAllSavesEveryModuleAsTheWindowDoes();
    void saveAllSavesTheModulesOfAUtf8Page();
    void saveAllSaysWhatItSkippedAndWhatFailed();
    void saveAllRefusesAFolderBeforeAskingAnything();
    void aStopSignalEndsASaveAndLeavesNoPartFile_data();
    void aStopSignalEndsASaveAndLeavesNoPartFile();

private:
    // Starts the program with no display, its queries going to `service` unless the arguments
    // name one.
    void start(QProcess& program, QStringList arguments, const QString& service = {});
    // Waits for the program to end, kills it on time-out, and collects its exit and both output
    // channels.
    Run finish(QProcess& program);
    // start() followed by finish(), for cases that need no action while the program runs.
    Run run(const QStringList& arguments, const QString& service = {});
    QString sampleUrl(const QString& path) const { return sampleOrigin + path; }

    // The sample service runs for the whole test case and is shared by every test that names no
    // service of its own.
    QProcess sampleService;
    QString sampleOrigin;
};

void TerminalTest::initTestCase() {
    // The service is expected to print its origin first, so the test waits for readable output
    // before reading one line.
    sampleService.start(QStringLiteral(MORVANEL_SAMPLE_SERVICE), {});
    QVERIFY(sampleService.waitForReadyRead(kTimeoutMs));
    sampleOrigin = QString::fromLatin1(sampleService.readLine()).trimmed();
    // Rejects anything that is not a loopback origin, so no case can send queries off the machine.
    QVERIFY2(sampleOrigin.startsWith("http://127.0.0.1:"), qPrintable(sampleOrigin));
}

void TerminalTest::cleanupTestCase() {
    // Asks the service to end, then waits for it so no process outlives the test run.
    sampleService.terminate();
    sampleService.waitForFinished(kTimeoutMs);
}

void TerminalTest::start(QProcess& program, QStringList arguments, const QString& service) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the program has no display to open. It also has no service set from
    // the environment and no proxy, so its queries go only where --service points.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORVANEL_SERVICE",
                             "http_proxy", "https_proxy"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // A no_proxy of "*" exempts every host from any proxy the system configuration might still
    // supply.
    environment.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
    program.setProcessEnvironment(environment);
    // A caller's own --service wins. Otherwise an empty `service` falls back to the shared sample
    // origin.
    if (!arguments.contains(QStringLiteral("--service"))) {
        arguments << QStringLiteral("--service") << (service.isEmpty() ? sampleOrigin : service);
    }
    program.start(QStringLiteral(MORVANEL_PROGRAM_FILE), arguments);
}

Run TerminalTest::finish(QProcess& program) {
    Run result;
    result.finished = program.waitForFinished(kTimeoutMs);
    // A run that hangs is killed so the next case starts clean. `finished` stays false and the
    // caller can check it.
    if (!result.finished) {
        program.kill();
        program.waitForFinished();
    }
    // These values are read after the process has stopped. After a kill, `status` reports a crash
    // exit.
    result.status = program.exitStatus();
    result.exitCode = program.exitCode();
    result.output = program.readAllStandardOutput();
    result.errors = program.readAllStandardError();
    return result;
}

Run TerminalTest::run(const QStringList& arguments, const QString& service) {
    QProcess program;
    start(program, arguments, service);
    return finish(program);
}

void TerminalTest::listPrintsTheAddressesInUtf8_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("exitCode");
    // Exit code 0 when at least one address is printed, and 1 both for a window without modules
    // and for an account with no window.
    QTest::newRow("four modules, one of them in Chinese")
        << "10001"
        << QStringList{"/swf/星空.swf", "/swf/pinwheel.swf", "/swf/bouncing_balls.swf",
                       "/swf/equalizer.swf"}
        << 0;
    QTest::newRow("a module and a web page")
        << "10002" << QStringList{"/swf/planets.swf", "/pages/guestbook.html"} << 0;
    QTest::newRow("a window without modules") << "10003" << QStringList{} << 1;
    QTest::newRow("no window") << "424242" << QStringList{} << 1;
}

void TerminalTest::listPrintsTheAddressesInUtf8() {
    QFETCH(QString, account);
    QFETCH(QStringList, paths);
    QFETCH(int, exitCode);

    const Run result = run({"--list", account});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, exitCode);
    QByteArray expected;
    // Each address is expected as one UTF-8 line ending in '\n'. With no paths the expected output
    // is empty.
    for (const QString& path : paths) expected += sampleUrl(path).toUtf8() + '\n';
    QCOMPARE(result.output, expected);
    // Even the runs that end with exit code 1 must write nothing to standard error.
    QCOMPARE(result.errors, QByteArray());
}

// The origin the pages' addresses name; --list fetches none of them.
constexpr std::string_view kPagesOrigin = "http://m.example";

// A row stores only an index. The test rebuilds the same page list and picks the page by that
// index.
void TerminalTest::listReadsEachPageInItsCharset_data() {
    QTest::addColumn<int>("index");
    const std::vector<testing::CharsetPage> pages = testing::charset_pages(kPagesOrigin);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QTest::newRow(pages[i].name.c_str()) << static_cast<int>(i);
    }
}

void TerminalTest::listReadsEachPageInItsCharset() {
    QFETCH(int, index);
    const testing::CharsetPage page =
        testing::charset_pages(kPagesOrigin)[static_cast<std::size_t>(index)];
    std::string headers = "Content-Length: " + std::to_string(page.page.size()) + "\r\n";
    // Pages without a content type send no Content-Type header, so their charset must come from
    // the page itself.
    if (!page.content_type.empty()) headers += "Content-Type: " + page.content_type + "\r\n";
    testing::ScriptedServer server;
    server.respond({testing::send(testing::http_response("200 OK", headers, page.page))});

    // The scripted server answers the one request whatever account is asked for, so "10001" is
    // arbitrary here.
    const Run result = run({"--list", "10001"}, QString::fromStdString(server.origin()));
    QCOMPARE(result.exitCode, 0);
    QByteArray expected;
    for (const std::string& address : page.addresses) expected += address + '\n';
    QCOMPARE(result.output, expected);
    QCOMPARE(result.errors, QByteArray());
}

void TerminalTest::aFailedQueryIsToldOnStandardError_data() {
    QTest::addColumn<testing::Script>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("why");

    const std::string module = R"(<i swfsrc="http://a.example/m.swf" width="1">)";
    // Four outcomes. A 404 without modules fails with exit 3 and gives the status as the reason. A
    // 404 whose body holds a module is still read, with exit 0. An unparsable answer fails with
    // exit 3. A connection reset after a module prints the module and still exits with 3.
    QTest::newRow("a 404 without modules")
        << testing::Script{testing::send(testing::http_response("404 Not Found", "", "gone"))} << 3
        << QStringList{} << "HTTP 404 Not Found";
    QTest::newRow("a 404 with a module: the page is read all the same")
        << testing::Script{testing::send(testing::http_response("404 Not Found", "", module))} << 0
        << QStringList{"http://a.example/m.swf"} << "";
    // The empty "why" matches any message, since every string contains the empty string. Only the
    // prefix and the single line are checked here.
    QTest::newRow("garbage") << testing::Script{testing::send("hello\r\n\r\n")} << 3
                             << QStringList{} << "";
    QTest::newRow("a reset after a module: what was read, and the failure")
        << testing::Script{testing::send(testing::http_response("200 OK", "", module)),
                           testing::pause(100ms), testing::reset()}
        << 3 << QStringList{"http://a.example/m.swf"} << "";
}

void TerminalTest::aFailedQueryIsToldOnStandardError() {
    QFETCH(testing::Script, answer);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, why);

    testing::ScriptedServer server;
    server.respond(answer);
    const Run result = run({"--list", "10001"}, QString::fromStdString(server.origin()));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.lines(), lines);
    const QString errors = QString::fromUtf8(result.errors);
    // A failure with exit 3 must be exactly one line on standard error, starting with the fixed
    // prefix.
    if (exitCode == 3) {
        QVERIFY2(errors.startsWith("morvanel: query failed: ") && errors.count('\n') == 1,
                 qPrintable(errors));
        QVERIFY2(errors.contains(why), qPrintable(errors));
    } else {
        QCOMPARE(errors, QString());
    }

    // Nothing listens: the same, with the client's words.
    const Run refused =
        run({"--list", "10001"}, QStringLiteral("http://127.0.0.1:%1").arg(testing::closed_port()));
    QCOMPARE(refused.exitCode, 3);
    QVERIFY2(refused.errors.startsWith("morvanel: query failed: "), refused.errors.constData());
    QCOMPARE(refused.output, QByteArray());
}

// A page may put anything between the markers: control characters must not break the lines, a
// tab the columns, nor an escape sequence the terminal.
void TerminalTest::addressesFromThePageStayOnTheirLine() {
    testing::ScriptedServer server;
    server.respond(testing::page(testing::page_with_modules(
        {"http://a.example/x\x1b[31m.swf", "http://a.example/a\tb.swf", "http://a.example/a\nb.swf",
         "http://a.example/\xC4\xA3\xBF\xE9.swf"})));
    const Run result = run({"--list", "10001"}, QString::fromStdString(server.origin()));
    QCOMPARE(result.exitCode, 0);
    // Control characters come back as lowercase two-digit \xNN escapes, so each address stays on
    // one line and in one column. The non-ASCII bytes of the last address are expected as the
    // UTF-8 text shown.
    const QStringList expected = {"http://a.example/x\\x1b[31m.swf", "http://a.example/a\\x09b.swf",
                                  "http://a.example/a\\x0ab.swf", "http://a.example/模块.swf"};
    QCOMPARE(result.lines(), expected);
}

void TerminalTest::detailsGiveEachModulesHeader_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("10001") << "10001"
                           << QStringList{"星空.swf", "pinwheel.swf", "bouncing_balls.swf",
                                          "equalizer.swf"};
    QTest::newRow("10002") << "10002" << QStringList{"planets.swf", "guestbook.html"};
}

void TerminalTest::detailsGiveEachModulesHeader() {
    QFETCH(QString, account);
    QFETCH(QStringList, files);
    // The expected frame count for each sample module. The .html page is missing from this table
    // because its row has no header columns.
    const QHash<QString, QString> frames = {{"星空.swf", "96"},
                                            {"pinwheel.swf", "72"},
                                            {"bouncing_balls.swf", "48"},
                                            {"equalizer.swf", "48"},
                                            {"planets.swf", "144"}};

    const Run result = run({"--list", account, "--details"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors, QByteArray());
    const QStringList lines = result.lines();
    QCOMPARE(lines.size(), files.size());
    for (qsizetype row = 0; row < files.size(); ++row) {
        const QStringList columns = lines[row].split('\t');
        // Ten tab-separated columns: the address, the first three bytes, "10", the declared
        // length, 270, 184, 24, the frame count, "AS1/2", and the problem column, which is empty
        // when the module was read.
        QCOMPARE(columns.size(), 10);
        const QString& file = files[row];
        // A row that is not a module keeps its address, leaves the next eight columns empty, and
        // gives its reason in the last column.
        if (!file.endsWith(".swf")) {
            QCOMPARE(columns.mid(0, 9),
                     (QStringList{sampleUrl("/pages/" + file), "", "", "", "", "", "", "", ""}));
            QVERIFY2(columns[9].startsWith("not a Flash module"), qPrintable(columns[9]));
            continue;
        }
        const std::string bytes = sample_bytes(file.toStdString());
        const auto fileHeader = morvanel::read_module_file_header(bytes);
        QVERIFY(fileHeader);
        QCOMPARE(columns, (QStringList{sampleUrl("/swf/" + file), bytes.substr(0, 3).c_str(), "10",
                                       QString::number(fileHeader->declared_length), "270", "184",
                                       "24", frames.value(file), "AS1/2", ""}));
    }
}

void TerminalTest::detailsTellWhatKeptAModuleFromBeingRead() {
    testing::ScriptedServer missing;
    missing.respond({testing::send(testing::http_response("404 Not Found", "", "gone"))});
    testing::ScriptedServer large;
    // 300U << 20 announces 314572800 bytes and then stalls. The row must cite the 268435456-byte
    // limit without waiting for any body.
    large.respond({testing::send(http_head("200 OK", 300U << 20)), testing::stall()});
    testing::ScriptedServer cut;
    // Only the first 14 bytes of pinwheel.swf are sent: the header's length field comes through,
    // but the stage rectangle is cut off.
    cut.respond(testing::page(sample_bytes("pinwheel.swf").substr(0, 14)));
    testing::ScriptedServer page;
    page.respond(
        testing::page(testing::page_with_modules({missing.url("/gone.swf"), large.url("/big.swf"),
                                                  cut.url("/cut.swf"), "ftp://a.example/m.swf"})));

    const Run result = run({"--list", "1", "--details"}, QString::fromStdString(page.origin()));
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.lines();
    QCOMPARE(lines.size(), 4);
    // section('\t', 9) returns the tenth column and everything after it, which is the problem
    // text.
    const auto problem = [&lines](int row) { return lines[row].section('\t', 9); };
    QCOMPARE(problem(0), QStringLiteral("HTTP 404 Not Found"));
    QVERIFY2(problem(1).contains("more than 268435456 allowed"), qPrintable(problem(1)));
    // The file header came, and the stage began: what there is of it is shown.
    QCOMPARE(lines[2].section('\t', 1, 3), QStringLiteral("FWS\t10\t10660"));
    QCOMPARE(lines[2].section('\t', 4, 8), QStringLiteral("\t\t\t\t"));
    QCOMPARE(problem(2), QStringLiteral("the file ends within the stage's rectangle"));
    QCOMPARE(problem(3), QStringLiteral("not an http or https address"));
}

// Six modules whose servers hold every connection: four are fetched at once, and the fifth only
// once one of them has ended. A module that sends its header then goes on for 100 MB is read no
// further than its header.
void TerminalTest::detailsFetchAtMostFourAtATimeAndStopAtTheHeader() {
    // Each server is held by pointer so a single one can be destroyed. Destroying it ends the
    // fetch it holds.
    std::vector<std::unique_ptr<testing::ScriptedServer>> modules;
    std::vector<std::string> addresses;
    for (int i = 0; i < 6; ++i) {
        modules.push_back(std::make_unique<testing::ScriptedServer>());
        // stall() keeps each connection open without answering, so every fetch stays running until
        // its server goes.
        modules.back()->respond({testing::stall()});
        addresses.push_back(modules.back()->url("/m.swf"));
    }
    testing::ScriptedServer page;
    page.respond(testing::page(testing::page_with_modules(addresses)));
    // Requests that reached the servers still up, and servers taken down after their request.
    int ended = 0;
    // The requests of destroyed servers are lost with them, so `ended` adds them back. Otherwise
    // the count would drop when a server is reset.
    const auto requested = [&modules, &ended] {
        int count = ended;
        for (const auto& server : modules) count += server ? int(server->requests().size()) : 0;
        return count;
    };

    QProcess program;
    start(program, {"--list", "1", "--details"}, QString::fromStdString(page.origin()));
    QTRY_COMPARE_WITH_TIMEOUT(requested(), 4, kTimeoutMs);
    // Checked a second time right after the wait: the count must not have passed 4 while four
    // fetches were held.
    QCOMPARE(requested(), 4);
    // One fetch ends, as its server goes, and the fifth starts; the sixth waits.
    const auto first = std::find_if(modules.begin(), modules.end(),
                                    [](const auto& server) { return !server->requests().empty(); });
    first->reset();
    ++ended;
    QTRY_COMPARE_WITH_TIMEOUT(requested(), 5, kTimeoutMs);
    QCOMPARE(requested(), 5);
    // Destroying every remaining server ends the held fetches, so the program can print all six
    // rows and exit.
    for (auto& server : modules) server.reset();
    const Run result = finish(program);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.lines().size(), 6);

    // A module that would go on far longer than the idle time-out: the row comes at once.
    testing::ScriptedServer endless;
    const std::string module = sample_bytes("pinwheel.swf");
    // 100U << 20 announces 104857600 bytes. The server sends 64 header bytes and 99 × 1 MiB of
    // zeros, then stalls, so the body never completes.
    endless.respond({testing::send(http_head("200 OK", 100U << 20) + module.substr(0, 64)),
                     testing::send_repeated(std::string(1 << 20, '\0'), 99), testing::stall()});
    page.respond(testing::page(testing::page_with_modules({endless.url("/m.swf")})));
    QProcess quick;
    start(quick, {"--list", "1", "--details"}, QString::fromStdString(page.origin()));
    // 30 s is below the 60 s idle time-out, so finishing in time shows the fetch stopped at the
    // header and was not ended by the time-out.
    QVERIFY(quick.waitForFinished(30'000));  // the idle time-out is 60 s
    QCOMPARE(quick.exitCode(), 0);
    // section('\t', 1) drops the address column and compares the rest, including the empty problem
    // column and the newline.
    QCOMPARE(QString::fromUtf8(quick.readAllStandardOutput()).section('\t', 1),
             QStringLiteral("FWS\t10\t10660\t270\t184\t24\t72\tAS1/2\t\n"));
}

void TerminalTest::saveAllSavesEveryModuleAsTheWindowDoes() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A file named like the second module, holding "mine". The save must pick "pinwheel (2).swf"
    // instead and leave this file as it was.
    QFile taken(folder.filePath("pinwheel.swf"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();

    const Run result = run({"--save-all", "10001", folder.path()});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors, QByteArray());
    const QStringList saved = {"星空.swf", "pinwheel (2).swf", "bouncing_balls.swf",
                               "equalizer.swf"};
    const QStringList sources = {"星空.swf", "pinwheel.swf", "bouncing_balls.swf", "equalizer.swf"};
    QStringList expected;
    for (qsizetype i = 0; i < saved.size(); ++i) {
        expected << QStringLiteral("saved\t%1\t%2")
                        .arg(sampleUrl("/swf/" + sources[i]), folder.filePath(saved[i]));
        QVERIFY(contentsOf(folder.filePath(saved[i])) ==
                QByteArray::fromStdString(sample_bytes(sources[i].toStdString())));
    }
    QCOMPARE(result.lines(), expected);
    QCOMPARE(contentsOf(folder.filePath("pinwheel.swf")), QByteArray("mine"));
    // The folder must hold exactly the four saves plus the file that was already there. Hidden
    // part files would also show up here.
    QStringList everything = saved + QStringList{"pinwheel.swf"};
    everything.sort();
    QCOMPARE(entriesOf(folder.path()), everything);

    // A page with no module to save.
    const Run none = run({"--save-all", "10003", folder.path()});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.output, QByteArray());
}

// The address saved is the one the page means: 星空.swf, asked for in UTF-8, saved under its
// name.
void TerminalTest::saveAllSavesTheModulesOfAUtf8Page() {
    QTemporaryDir folder;
    testing::ScriptedServer modules;
    modules.respond(testing::page("module"));
    const std::string body =
        "<embed swfsrc=\"" + modules.url("/swf/\xE6\x98\x9F\xE7\xA9\xBA.swf") + "\" width=1>";
    testing::ScriptedServer service;
    service.respond({testing::send(
        testing::http_response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", body))});

    const Run result =
        run({"--save-all", "10001", folder.path()}, QString::fromStdString(service.origin()));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.lines(),
             QStringList{QStringLiteral("saved\t%1\t%2")
                             .arg(QString::fromStdString(modules.url("/swf/星空.swf")),
                                  folder.filePath("星空.swf"))});
    QCOMPARE(contentsOf(folder.filePath("星空.swf")), QByteArray("module"));
    // Exactly one request: the module is fetched once. Its path is percent-encoded UTF-8 in an
    // HTTP/1.0 request line.
    QCOMPARE(modules.requests().size(), 1U);
    QVERIFY2(modules.requests().front().starts_with("GET /swf/%E6%98%9F%E7%A9%BA.swf HTTP/1.0\r\n"),
             modules.requests().front().c_str());
}

void TerminalTest::saveAllSaysWhatItSkippedAndWhatFailed() {
    QTemporaryDir folder;
    testing::ScriptedServer good;
    good.respond(testing::page("module"));
    testing::ScriptedServer missing;
    missing.respond({testing::send(testing::http_response("404 Not Found", "", "gone"))});
    testing::ScriptedServer large;
    large.respond({testing::send(http_head("200 OK", 300U << 20)), testing::stall()});
    // The rows are a non-HTTP address, a module, the same module again, an .html page, a 404, and
    // an oversized announcement. Each gets its own skipped or failed line.
    const std::vector<std::string> rows = {"ftp://a.example/a.swf",  good.url("/m.swf"),
                                           good.url("/m.swf"),       good.url("/page.html"),
                                           missing.url("/gone.swf"), large.url("/big.swf")};
    testing::ScriptedServer page;
    page.respond(testing::page(testing::page_with_modules(rows)));

    const Run result =
        run({"--save-all", "1", folder.path()}, QString::fromStdString(page.origin()));
    // Exit code 4 while the run still saves what it can: any failed row leads to this code here.
    QCOMPARE(result.exitCode, 4);
    const QStringList lines = result.lines();
    QCOMPARE(lines.size(), 6);
    const auto row = [&rows](int i) { return QString::fromStdString(rows[i]); };
    QCOMPARE(lines[0], "skipped\t" + row(0) + "\tnot an http or https address");
    QCOMPARE(lines[1], "saved\t" + row(1) + "\t" + folder.filePath("m.swf"));
    // Duplicates are named by the 1-based row of their first occurrence, so rows[1] is "row 2".
    QCOMPARE(lines[2], "skipped\t" + row(2) + "\tthe same module as row 2");
    QCOMPARE(lines[3], "skipped\t" + row(3) + "\tnot a Flash module (.swf)");
    QCOMPARE(lines[4], "failed\t" + row(4) + "\tHTTP 404 Not Found");
    // 300U << 20 = 314572800 bytes announced. Only the start of the message is fixed.
    QVERIFY2(lines[5].startsWith("failed\t" + row(5) + "\tthe server announces 314572800 bytes"),
             qPrintable(lines[5]));
    QCOMPARE(entriesOf(folder.path()), QStringList{"m.swf"});
    // One request in total: the duplicate row and the .html row are never fetched.
    QCOMPARE(good.requests().size(), 1U);
}

void TerminalTest::saveAllRefusesAFolderBeforeAskingAnything() {
    testing::ScriptedServer page;
    QTemporaryDir parent;
    // The folder path names an entry that was never created inside the temporary parent.
    const Run result = run({"--save-all", "10001", parent.filePath("missing")},
                           QString::fromStdString(page.origin()));
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(QString::fromUtf8(result.errors),
             QStringLiteral("morvanel: the folder \"%1\" does not exist\n")
                 .arg(parent.filePath("missing")));
    // No request reached the page server, so the folder is checked before the query is sent.
    QVERIFY(page.requests().empty());
}

void TerminalTest::aStopSignalEndsASaveAndLeavesNoPartFile_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
}

// The first module is saved; the second comes slowly, and the signal arrives while its part file
// is being written.
void TerminalTest::aStopSignalEndsASaveAndLeavesNoPartFile() {
    QFETCH(int, signal);
    QFETCH(QString, name);

    QTemporaryDir folder;
    testing::ScriptedServer quick;
    quick.respond(testing::page("first module"));
    testing::ScriptedServer slow;
    // 1 << 20 bytes are announced but only 1000 are sent before the stall, so the part file exists
    // and can never complete.
    slow.respond(
        {testing::send(http_head("200 OK", 1 << 20) + std::string(1000, 'x')), testing::stall()});
    testing::ScriptedServer page;
    page.respond(testing::page(
        testing::page_with_modules({quick.url("/first.swf"), slow.url("/second.swf")})));

    QProcess program;
    start(program, {"--save-all", "1", folder.path()}, QString::fromStdString(page.origin()));
    // Part files are hidden, dot-prefixed ".morvanel-*.part" names, so the filter must include
    // QDir::Hidden.
    const auto partFiles = [&folder] {
        return QDir(folder.path()).entryList({".morvanel-*.part"}, QDir::Files | QDir::Hidden);
    };
    // The signal is sent only once a part file exists, so it arrives in the middle of the second
    // save.
    QTRY_VERIFY_WITH_TIMEOUT(!partFiles().isEmpty(), kTimeoutMs);
    // ::kill sends the signal straight to the program's process id.
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    const Run result = finish(program);

    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    // A normal exit with code 128 + signal: 143 for SIGTERM (15) and 130 for SIGINT (2) on Linux.
    QCOMPARE(result.exitCode, 128 + signal);
    // Only the finished first module remains. The interrupted save's part file is gone and no
    // partial second.swf was created.
    QCOMPARE(entriesOf(folder.path()), QStringList{"first.swf"});
    QCOMPARE(contentsOf(folder.filePath("first.swf")), QByteArray("first module"));
    QCOMPARE(result.lines(),
             (QStringList{"saved\t" + QString::fromStdString(quick.url("/first.swf")) + "\t" +
                              folder.filePath("first.swf"),
                          "failed\t" + QString::fromStdString(slow.url("/second.swf")) +
                              "\tinterrupted by " + name}));
    // One summary line on standard error, naming the signal and counting saved modules against all
    // modules.
    QCOMPARE(QString::fromUtf8(result.errors),
             QStringLiteral("morvanel: interrupted by %1: 1 of 2 modules saved\n").arg(name));
}

// QTEST_GUILESS_MAIN creates no GUI application, so the test itself runs without a display, just
// like the program it starts.
QTEST_GUILESS_MAIN(TerminalTest)
#include "terminal_test.moc"
