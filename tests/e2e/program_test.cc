// The real program, started as a user starts it and driven by real input events (xdotool) on
// the test run's display. Its queries reach a loopback server through http_proxy.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <chrono>
#include <string>

#include "tests/support/scripted_server.h"

namespace testing = morvanel::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kTimeoutMs = 60'000;

// Runs a command to its end and gives what it printed (nothing for a search that found nothing).
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kTimeoutMs)) {
        qWarning() << program << arguments << "did not finish";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& arguments) {
    return run(QStringLiteral("xdotool"), arguments);
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void queryThroughTheProxyThenEscEndsWithZero();
    void enterQueriesThenTheMenuCopiesTheRow();
    void withoutADisplayEndsWithMinusOne();

private:
    // Starts the program with its queries sent to `server` as the proxy, and waits for its
    // window; gives the window's id.
    QString start();
    // Moves the pointer to (x, y) of the window's client area and clicks `button` there.
    void clickAt(int x, int y, int button = 1);
    bool waitForExit();
    // A visible window of the program other than the main window, if there is one.
    QString otherWindow();

    std::unique_ptr<testing::ScriptedServer> proxy;
    QProcess program;
    QString window;
};

void ProgramTest::init() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs a display");
    proxy = std::make_unique<testing::ScriptedServer>();
}

void ProgramTest::cleanup() {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    proxy.reset();
}

QString ProgramTest::start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    environment.insert(QStringLiteral("http_proxy"), QString::fromStdString(proxy->url("")));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(MORVANEL_PROGRAM), {});
    if (!program.waitForStarted(kTimeoutMs)) return {};

    // Only this process's window: other tests may show windows of the same title.
    const QString id = xdotool({"search", "--sync", "--onlyvisible", "--pid",
                                QString::number(program.processId()), "--name", "^Morvanel$"})
                           .section('\n', 0, 0);
    if (!id.isEmpty()) xdotool({"windowfocus", "--sync", id});
    return id;
}

void ProgramTest::clickAt(int x, int y, int button) {
    xdotool({"mousemove", "--sync", "--window", window, QString::number(x), QString::number(y)});
    xdotool({"click", QString::number(button)});
}

QString ProgramTest::otherWindow() {
    const QStringList windows = xdotool({"search", "--onlyvisible", "--pid",
                                         QString::number(program.processId()), "--name", "."})
                                    .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : windows) {
        if (id != window) return id;
    }
    return {};
}

bool ProgramTest::waitForExit() {
    return program.waitForFinished(kTimeoutMs) && program.exitStatus() == QProcess::NormalExit;
}

void ProgramTest::queryThroughTheProxyThenEscEndsWithZero() {
    proxy->respond(testing::page(R"(<i swfsrc="http://a.example/1.swf" width="1">)"));
    window = start();
    QVERIFY(!window.isEmpty());

    clickAt(203 + 41, 8 + 11);  // the middle of the query button

    QVERIFY(proxy->wait_for_requests(1, 60s));
    const std::string request = proxy->requests().front();
    QVERIFY2(request.starts_with("GET http://space.morvanel.example/cgi-bin/custom/"
                                 "get_custom_window.cgi?type=qzml&t=0.6372&uin=123456789 "
                                 "HTTP/1.0\r\n"),
             request.c_str());
    QVERIFY2(
        request.find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n") !=
            std::string::npos,
        request.c_str());

    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(proxy->requests().size(), 1U);
}

void ProgramTest::enterQueriesThenTheMenuCopiesTheRow() {
    // The service's pages are in code page 936: 模块 is C4A3 BFE9.
    proxy->respond(testing::page(R"(<i swfsrc="http://a.example/1.swf" width="1">)"
                                 "<i swfsrc=\"http://a.example/\xC4\xA3\xBF\xE9.swf\" width=\"1\">"
                                 R"(<i swfsrc="http://a.example/3.swf" width="1">)"));
    window = start();
    QVERIFY(!window.isEmpty());

    // The account box has the focus from the start.
    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    QVERIFY2(proxy->requests().front().find("&uin=123456789 HTTP/1.0\r\n") != std::string::npos,
             proxy->requests().front().c_str());

    // The second row: the list starts at y 48 of the window; its header and each row are one
    // line of the default font high (rows at 71, 89, 107 under the test run's fonts).
    clickAt(150, 98, 3);
    // The menu pops up at the pointer; its second item is "复制地址".
    xdotool({"key", "Down", "Down", "Return"});

    // The message box "复制成功!" holds the program until its OK button is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(!otherWindow().isEmpty(), kTimeoutMs);
    xdotool({"windowfocus", "--sync", otherWindow()});
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(otherWindow().isEmpty(), kTimeoutMs);

    QCOMPARE(run("xclip", {"-o", "-selection", "clipboard"}),
             QStringLiteral("http://a.example/模块.swf"));

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(proxy->requests().size(), 1U);
}

void ProgramTest::withoutADisplayEndsWithMinusOne() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MORVANEL_PROGRAM), {});

    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 255);  // -1 as the shell sees it
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("morvanel: the main window cannot be created"), errors.constData());
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
