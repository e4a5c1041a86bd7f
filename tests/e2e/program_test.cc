// The real program, started as a user starts it and driven by real input events (xdotool) on
// the test run's display. Its queries go to a loopback server, named with --service, or posing as
// the proxy for the built-in service. Where to click comes from a twin of the window built in
// this process with the program's own code, so the positions hold whatever the fonts.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/prepare_application.h"
#include "lookup/lookup.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_service.h"
#include "tests/support/memory_list.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"
#include "tests/support/telltale_bytes.h"
#include "ui/cp936.h"
#include "ui/main_window.h"
#include "ui/window_start.h"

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

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void builtInServiceSendsItsRequestThenEscEndsWithZero();
    void enterQueriesThenTheMenuCopiesTheRow();
    void theMenuSavesTheModuleIntoTheDownloadFolder();
    void aStopSignalDuringASaveLeavesNoPartFile();
    void escDuringAQueryEndsTheProgramAtOnce_data();
    void escDuringAQueryEndsTheProgramAtOnce();
    void escDuringASaveAsksFirst_data();
    void escDuringASaveAsksFirst();
    void withoutADisplayEndsWithMinusOne();
    void aNormalRunSaysOnlyWhichQueriesFailed();
    void theSampleServiceShowsTheMainJob();
    void aModuleRowOpensAPlayerWindowThatTakesClicksAndTellsItsDetails();
    void verboseLetsTheWebEngineTalk();

private:
    // Starts the program with `arguments`, its queries sent to `proxy` when it names no service,
    // and waits for its window; gives the window's id.
    QString start(const QStringList& arguments = {});
    // Moves the pointer to `point` of the window's client area and clicks `button` there.
    void clickAt(QPoint point, int button = 1);
    // The middle of column 1 of `row` of the result list, in the window's client area.
    QPoint rowCentre(int row) const;
    // The middle of the query button, in the window's client area.
    QPoint queryButtonCentre() const;
    // Types `account` into the account box, over what it held, and presses Enter.
    // Types `account` and asks for it with Enter; gives whether the query ended: the list has
    // changed, and the query button, disabled while a query runs, looks as it did before again.
    bool query(const QString& account);
    // Selects `row` with a click and copies it with Ctrl+C; gives what the clipboard holds then,
    // or nothing when no confirmation came (nothing was copied).
    std::optional<QString> copyRow(int row);
    // The HTML view's part of the screen.
    QImage viewPicture();
    // The result list's part of the screen.
    QImage listPicture();
    // The visible windows of the program.
    std::set<QString> windows();
    // A visible window of the program not among `known`, if there is one.
    QString newWindow(const std::set<QString>& known);
    bool waitForExit();
    // A visible window of the program other than the main window, if there is one.
    QString otherWindow();
    // The program's visible windows titled `title`.
    QStringList windowsTitled(const QString& title);

    std::unique_ptr<testing::ScriptedServer> proxy;
    QProcess program;
    QString window;
    // For the terminal tests: where the program's standard error goes, and a runtime folder as a
    // desktop session has one.
    bool keepErrors = false;
    QTemporaryDir runtimeFolder;
    // The program's home folder, when the test gives it one.
    QString home;
    // A library to preload into the program, when the test gives one.
    QString preload;
    // The window as the program builds it, laid out but never shown.
    std::unique_ptr<morvanel::Lookup> twinLookup;
    std::unique_ptr<morvanel::MainWindow> twin;
};

void ProgramTest::initTestCase() {
    twinLookup = std::make_unique<morvanel::Lookup>("http://127.0.0.1:9");
    twin =
        morvanel::createWindow(*twinLookup, {.htmlView = morvanel::WindowStart::HtmlView::Never});
    twin->setAttribute(Qt::WA_DontShowOnScreen);
    twin->show();
    QVERIFY(QTest::qWaitForWindowExposed(twin.get()) || twin->isVisible());
}

QPoint ProgramTest::rowCentre(int row) const {
    const auto* list = twin->findChild<QTableView*>(QStringLiteral("resultList"));
    const QRect first = list->visualRect(list->model()->index(0, 1));
    const QPoint inViewport(first.center().x(), first.center().y() + row * list->rowHeight(0));
    return list->viewport()->mapTo(twin.get(), inViewport);
}

bool ProgramTest::query(const QString& account) {
    const auto* edit = twin->findChild<QWidget*>(QStringLiteral("accountEdit"));
    clickAt(edit->mapTo(twin.get(), edit->rect().center()));
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", account});
    const auto* button = twin->findChild<QWidget*>(QStringLiteral("queryButton"));
    const QRect buttonArea(button->mapTo(twin.get(), QPoint()), button->size());
    const auto buttonPicture = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.toULongLong(), buttonArea.x(), buttonArea.y(), buttonArea.width(),
                         buttonArea.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage listBefore = listPicture();
    const QImage buttonBefore = buttonPicture();
    xdotool({"key", "--clearmodifiers", "Return"});
    return QTest::qWaitFor(
        [&] { return listPicture() != listBefore && buttonPicture() == buttonBefore; }, kTimeoutMs);
}

std::optional<QString> ProgramTest::copyRow(int row) {
    clickAt(rowCentre(row));
    xdotool({"key", "--clearmodifiers", "ctrl+c"});
    if (!QTest::qWaitFor([this] { return !otherWindow().isEmpty(); }, 3'000)) return {};
    xdotool({"windowfocus", "--sync", otherWindow()});
    xdotool({"key", "Return"});
    if (!QTest::qWaitFor([this] { return otherWindow().isEmpty(); }, kTimeoutMs)) return {};
    xdotool({"windowfocus", "--sync", window});
    return run("xclip", {"-o", "-selection", "clipboard"});
}

QImage ProgramTest::viewPicture() {
    const QRect view = morvanel::MainWindow::kHtmlViewRect;
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.toULongLong(), view.x(), view.y(), view.width(), view.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage ProgramTest::listPicture() {
    const QRect list = morvanel::MainWindow::kResultListRect;
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.toULongLong(), list.x(), list.y(), list.width(), list.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::set<QString> ProgramTest::windows() {
    const QStringList ids = xdotool({"search", "--onlyvisible", "--pid",
                                     QString::number(program.processId()), "--name", "."})
                                .split('\n', Qt::SkipEmptyParts);
    std::set<QString> shown;
    for (const QString& id : ids) {
        // A tooltip comes and goes with the pointer over a cut cell; it is no window of the
        // program's own.
        if (!run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("_TOOLTIP"))
            shown.insert(id);
    }
    return shown;
}

QString ProgramTest::newWindow(const std::set<QString>& known) {
    for (const QString& id : windows()) {
        if (!known.contains(id)) return id;
    }
    return {};
}

QPoint ProgramTest::queryButtonCentre() const {
    const auto* button = twin->findChild<QWidget*>(QStringLiteral("queryButton"));
    return button->mapTo(twin.get(), button->rect().center());
}

void ProgramTest::init() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs a display");
    proxy = std::make_unique<testing::ScriptedServer>();
    keepErrors = false;
    home.clear();
    preload.clear();
}

void ProgramTest::cleanup() {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    proxy.reset();
}

QString ProgramTest::start(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    environment.remove(QStringLiteral("MORVANEL_SERVICE"));
    environment.remove(QStringLiteral("http_proxy"));
    if (!arguments.contains(QStringLiteral("--service"))) {
        environment.insert(QStringLiteral("http_proxy"), QString::fromStdString(proxy->origin()));
    }
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.path());
    if (!home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
    }
    if (!preload.isEmpty()) environment.insert(QStringLiteral("LD_PRELOAD"), preload);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                             : QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(MORVANEL_PROGRAM_FILE), arguments);
    if (!program.waitForStarted(kTimeoutMs)) return {};

    // Only this process's window: other tests may show windows of the same title.
    QString id = xdotool({"search", "--sync", "--onlyvisible", "--pid",
                          QString::number(program.processId()), "--name", "^Morvanel$"})
                     .section('\n', 0, 0);
    if (!id.isEmpty()) xdotool({"windowfocus", "--sync", id});
    return id;
}

void ProgramTest::clickAt(QPoint point, int button) {
    // A move with --sync to where the pointer already is waits for a move that never comes:
    // the pointer leaves first.
    xdotool({"mousemove", "0", "0"});
    xdotool({"mousemove", "--sync", "--window", window, QString::number(point.x()),
             QString::number(point.y())});
    xdotool({"click", QString::number(button)});
}

QString ProgramTest::otherWindow() {
    return newWindow({window});
}

bool ProgramTest::waitForExit() {
    return program.waitForFinished(kTimeoutMs) && program.exitStatus() == QProcess::NormalExit;
}

void ProgramTest::builtInServiceSendsItsRequestThenEscEndsWithZero() {
    proxy->respond(testing::page(R"(<i swfsrc="http://a.example/1.swf" width="1">)"));
    window = start();
    QVERIFY(!window.isEmpty());

    clickAt(queryButtonCentre());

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
    // The loopback server is the service itself here.
    window = start({"--service", QString::fromStdString(proxy->origin())});
    QVERIFY(!window.isEmpty());

    // The account box has the focus from the start.
    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    QVERIFY2(proxy->requests().front().starts_with(testing::request_line("123456789")),
             proxy->requests().front().c_str());
    // The rows are in once the first can be copied: a menu opened before would find none.
    QVERIFY(QTest::qWaitFor([this] { return copyRow(0) == "http://a.example/1.swf"; }, kTimeoutMs));

    clickAt(rowCentre(1), 3);
    // The menu pops up at the pointer; its third item is "复制地址".
    xdotool({"key", "Down", "Down", "Down", "Return"});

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

void ProgramTest::theMenuSavesTheModuleIntoTheDownloadFolder() {
    const QTemporaryDir homeFolder;
    home = homeFolder.path();
    const QDir downloads(home + "/Downloads");
    QVERIFY(downloads.mkpath("."));
    const QString address = QString::fromStdString(proxy->url("/")) + "星空.swf";
    const std::string bytes = testing::telltale_bytes(100'000);
    proxy->respond(testing::page("<i swfsrc=\"" + morvanel::to_cp936(address) + "\" width=\"1\">"));
    proxy->respond(testing::page(bytes));
    window = start({"--service", QString::fromStdString(proxy->origin())});
    QVERIFY(!window.isEmpty());

    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    // The row is in once it can be copied: a menu opened before would find none.
    QVERIFY(QTest::qWaitFor([&] { return copyRow(0) == address; }, kTimeoutMs));
    clickAt(rowCentre(0), 3);
    // The menu pops up at the pointer; its fifth item is "保存模块…".
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Return"});

    // The save dialog proposes the module's own name in the download folder.
    QTRY_VERIFY_WITH_TIMEOUT(!otherWindow().isEmpty(), kTimeoutMs);
    xdotool({"windowfocus", "--sync", otherWindow()});
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(downloads.exists("星空.swf"), kTimeoutMs);

    QFile saved(downloads.filePath("星空.swf"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == QByteArray::fromStdString(bytes));
    QCOMPARE(downloads.entryList(QDir::Files | QDir::Hidden), QStringList{"星空.swf"});
    // The save's own request; the player may have fetched the module too, to have it ready.
    const std::vector<std::string> requests = proxy->requests();
    QVERIFY(std::any_of(requests.begin() + 1, requests.end(), [](const std::string& request) {
        return request.starts_with("GET /%E6%98%9F%E7%A9%BA.swf HTTP/1.0\r\n");
    }));
    // No box: the save dialog goes, and nothing takes its place.
    QTRY_VERIFY_WITH_TIMEOUT(otherWindow().isEmpty(), kTimeoutMs);

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
}

// SIGTERM while a module is being saved: the program quits as when its window closes, and the
// save it abandons takes its part file with it.
void ProgramTest::aStopSignalDuringASaveLeavesNoPartFile() {
    const QTemporaryDir homeFolder;
    home = homeFolder.path();
    const QDir downloads(home + "/Downloads");
    QVERIFY(downloads.mkpath("."));
    testing::ScriptedServer module;
    module.respond({testing::send(testing::http_response("200 OK", "Content-Length: 1048576\r\n",
                                                         std::string(1000, 'x'))),
                    testing::stall()});
    proxy->respond(testing::page("<i swfsrc=\"" + module.url("/slow.swf") + "\" width=\"1\">"));
    window = start({"--service", QString::fromStdString(proxy->origin())});
    QVERIFY(!window.isEmpty());

    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    // The row is in once it can be copied: a menu opened before would find none.
    const QString address = QString::fromStdString(module.url("/slow.swf"));
    QVERIFY(QTest::qWaitFor([&] { return copyRow(0) == address; }, kTimeoutMs));
    clickAt(rowCentre(0), 3);
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Return"});  // "保存模块…"
    QTRY_VERIFY_WITH_TIMEOUT(!otherWindow().isEmpty(), kTimeoutMs);
    xdotool({"windowfocus", "--sync", otherWindow()});
    xdotool({"key", "Return"});
    const auto partFiles = [&downloads] {
        return downloads.entryList({".morvanel-*.part"}, QDir::Files | QDir::Hidden);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!partFiles().isEmpty(), kTimeoutMs);

    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(downloads.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void ProgramTest::escDuringAQueryEndsTheProgramAtOnce_data() {
    QTest::addColumn<bool>("neverResolves");
    QTest::newRow("a service that says nothing") << false;
    QTest::newRow("a host whose name never resolves") << true;
}

void ProgramTest::escDuringAQueryEndsTheProgramAtOnce() {
    QFETCH(bool, neverResolves);

    proxy->respond({testing::stall()});
    QString service = QString::fromStdString(proxy->origin());
    if (neverResolves) {
        preload = QStringLiteral(MORVANEL_NEVER_RESOLVES);
        service = QStringLiteral("http://space.never-resolves.test");
    }
    window = start({"--service", service});
    QVERIFY(!window.isEmpty());

    const QImage placeholders = listPicture();
    xdotool({"key", "--clearmodifiers", "Return"});
    // The query runs: the list shows it, and the service has the request (or the name is being
    // looked up, which never ends).
    QTRY_VERIFY_WITH_TIMEOUT(listPicture() != placeholders, kTimeoutMs);
    if (!neverResolves) QVERIFY(proxy->wait_for_requests(1, 60s));

    QElapsedTimer clock;
    clock.start();
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(QTest::qWaitFor([this] { return windows().empty(); }, kTimeoutMs));
    const qint64 windowGone = clock.elapsed();
    QVERIFY(waitForExit());
    const qint64 exited = clock.elapsed();
    std::printf("Esc during a query: the window went in %lld ms, the program in %lld ms\n",
                windowGone, exited);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(windowGone < 1'000, qPrintable(QString::number(windowGone)));
}

void ProgramTest::escDuringASaveAsksFirst_data() {
    QTest::addColumn<bool>("leave");
    QTest::newRow("否 goes on saving") << false;
    QTest::newRow("是 leaves no part of the module") << true;
}

void ProgramTest::escDuringASaveAsksFirst() {
    QFETCH(bool, leave);

    const QTemporaryDir homeFolder;
    home = homeFolder.path();
    const QDir downloads(home + "/Downloads");
    QVERIFY(downloads.mkpath("."));
    const auto files = [&downloads] {
        return downloads.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
    };
    // A module whose first 64 KiB of 1 MiB come at once, and the rest once the test says so.
    const std::string bytes = testing::telltale_bytes(std::size_t{1} << 20);
    const auto rest = std::make_shared<testing::Gate>();
    proxy->respond(testing::page("<i swfsrc=\"" + proxy->url("/slow.swf") + "\" width=\"1\">"));
    proxy->respond({testing::send(testing::http_response("200 OK", "Content-Length: 1048576\r\n",
                                                         bytes.substr(0, 65'536))),
                    testing::wait_for(rest), testing::send(bytes.substr(65'536))});
    window = start({"--service", QString::fromStdString(proxy->origin())});
    QVERIFY(!window.isEmpty());

    // The module is saved from the menu's "保存模块…", into the folder the dialog proposes.
    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    // The row is there once it can be copied; the copy leaves it selected.
    const QString address = QString::fromStdString(proxy->url("/slow.swf"));
    QVERIFY(QTest::qWaitFor([&] { return copyRow(0) == address; }, kTimeoutMs));
    const std::set<QString> before = windows();
    // The Menu key opens the menu at the selected row; its fifth item is "保存模块…".
    xdotool({"key", "--clearmodifiers", "Menu"});
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Return"});
    QString saveDialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(saveDialog = newWindow(before)).isEmpty(), kTimeoutMs);
    xdotool({"windowfocus", "--sync", saveDialog});
    xdotool({"key", "Return"});
    QVERIFY(proxy->wait_for_requests(2, 60s));
    // The save runs long enough to show its progress.
    QString progress;
    QTRY_VERIFY_WITH_TIMEOUT(
        !windows().contains(saveDialog) && !(progress = newWindow(before)).isEmpty(), kTimeoutMs);

    // Esc in the window asks first.
    const std::set<QString> saving = windows();
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QString question;
    QTRY_VERIFY_WITH_TIMEOUT(!(question = newWindow(saving)).isEmpty(), kTimeoutMs);
    QCOMPARE(xdotool({"getwindowname", question}), QStringLiteral("Morvanel"));
    xdotool({"windowfocus", "--sync", question});
    if (leave) {
        // From the default, 否, to 是, and press it.
        xdotool({"key", "Tab", "space"});
        QVERIFY(waitForExit());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(files(), QStringList());
        return;
    }
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!windows().contains(question), kTimeoutMs);
    rest->open();
    QTRY_VERIFY_WITH_TIMEOUT(files() == QStringList{"slow.swf"}, kTimeoutMs);
    QFile saved(downloads.filePath("slow.swf"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == QByteArray::fromStdString(bytes));

    // Once the save has ended, Esc ends the program without a question.
    QTRY_VERIFY_WITH_TIMEOUT(!windows().contains(progress), kTimeoutMs);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
}

void ProgramTest::withoutADisplayEndsWithMinusOne() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MORVANEL_PROGRAM_FILE), {});

    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 255);  // -1 as the shell sees it
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("morvanel: the main window cannot be created"), errors.constData());
}

void ProgramTest::aNormalRunSaysOnlyWhichQueriesFailed() {
    // A query that lists a module, the module playing, then a query that fails.
    testing::ScriptedServer modules;
    const QByteArray movie = testing::swf_file(testing::SwfMovie{});
    modules.respond(testing::page(std::string_view(movie.constData(), movie.size())));
    proxy->respond(testing::page("<i swfsrc=\"" + modules.url("/m.swf") + "\" width=\"1\">"));
    proxy->respond({testing::reset()});
    keepErrors = true;
    window = start({"--service", QString::fromStdString(proxy->origin())});
    QVERIFY(!window.isEmpty());

    xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(proxy->wait_for_requests(1, 60s));
    const QString address = QString::fromStdString(modules.url("/m.swf"));
    QVERIFY(QTest::qWaitFor([&] { return copyRow(0) == address; }, kTimeoutMs));
    const QImage blank = viewPicture();
    clickAt(rowCentre(0));
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});  // a double-click there
    QVERIFY(modules.wait_for_requests(1, 60s));
    QTRY_VERIFY_WITH_TIMEOUT(viewPicture() != blank, kTimeoutMs);  // the module plays

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Tab", "Return"});  // from the list to the account box
    QVERIFY(proxy->wait_for_requests(2, 60s));
    // The failed query has ended once it says so.
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardError()).contains("query failed"),
                             kTimeoutMs);
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);

    const QString errors = QString::fromLocal8Bit(said + program.readAllStandardError());
    const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1 && lines[0].startsWith("morvanel: query failed: "),
             qPrintable(errors));
}

void ProgramTest::verboseLetsTheWebEngineTalk() {
    keepErrors = true;
    window = start({"--service", QString::fromStdString(proxy->origin()), "--verbose"});
    QVERIFY(!window.isEmpty());
    // The view starts after the first paint, and the web engine tells of its graphics.
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains("GL Type"),
                             kTimeoutMs);
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QVERIFY2(errors.contains("GL Type"), errors.constData());
}

void ProgramTest::theSampleServiceShowsTheMainJob() {
    QProcess service;
    service.start(QStringLiteral(MORVANEL_SAMPLE_SERVICE), {});
    QVERIFY(service.waitForReadyRead(kTimeoutMs));
    const QString origin = QString::fromLatin1(service.readLine()).trimmed();
    QVERIFY2(origin.startsWith("http://127.0.0.1:"), qPrintable(origin));

    // What the rows must be: the page as the program's own lookup reads it.
    morvanel::Lookup lookup(origin.toStdString());
    morvanel::testing::MemoryList expected;
    lookup.run_lookup(morvanel::testing::FixedAccount("10001"), expected);
    QVERIFY(expected.rows.size() >= 4);

    window = start({"--service", origin});
    QVERIFY(!window.isEmpty());
    QVERIFY(query(QStringLiteral("10001")));
    for (int row = 0; row < int(expected.rows.size()); ++row) {
        QCOMPARE(copyRow(row), std::optional(morvanel::from_cp936(expected.rows[row].second)));
    }
    QCOMPARE(copyRow(int(expected.rows.size())), std::nullopt);  // no further row

    // The first module plays: the view's picture comes, and it moves.
    const QImage blank = viewPicture();
    clickAt(rowCentre(0));
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(viewPicture() != blank, kTimeoutMs);
    const QImage before = viewPicture();
    QTRY_VERIFY_WITH_TIMEOUT(viewPicture() != before, kTimeoutMs);

    // An account without modules empties the list.
    QVERIFY(query(QStringLiteral("10003")));
    QCOMPARE(copyRow(0), std::nullopt);

    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(waitForExit());
    QCOMPARE(program.exitCode(), 0);
    service.terminate();
    QVERIFY(service.waitForFinished(kTimeoutMs));
    QCOMPARE(service.exitCode(), 0);
}

QStringList ProgramTest::windowsTitled(const QString& title) {
    // Every condition: xdotool takes a window that meets any of them by default.
    return xdotool({"search", "--all", "--onlyvisible", "--pid",
                    QString::number(program.processId()), "--name",
                    "^" + QRegularExpression::escape(title) + "$"})
        .split('\n', Qt::SkipEmptyParts);
}

namespace {

// The part of `picture` in `colour`: the smallest rectangle around its pixels of that colour.
QRect areaOf(const QImage& picture, QColor colour) {
    QRect area;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) <= 8 &&
                qAbs(pixel.green() - colour.green()) <= 8 &&
                qAbs(pixel.blue() - colour.blue()) <= 8) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

QImage windowPicture(const QString& id) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(id.toULongLong())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void ProgramTest::aModuleRowOpensAPlayerWindowThatTakesClicksAndTellsItsDetails() {
    QProcess service;
    service.start(QStringLiteral(MORVANEL_SAMPLE_SERVICE), {});
    QVERIFY(service.waitForReadyRead(kTimeoutMs));
    const QString origin = QString::fromLatin1(service.readLine()).trimmed();
    window = start({"--service", origin});
    QVERIFY(!window.isEmpty());
    // The account whose one module is button.swf: blue, orange after a click on its button, in
    // the middle of its stage.
    const QColor blue(0x00, 0x00, 0xff);
    const QColor orange(0xff, 0x80, 0x00);
    QVERIFY(query(QStringLiteral("10004")));
    QVERIFY(copyRow(0).has_value());

    // The view beside the list plays it, and a click on its button changes nothing.
    clickAt(rowCentre(0));
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    const QRect view(QPoint(), morvanel::MainWindow::kHtmlViewRect.size());
    QTRY_COMPARE_WITH_TIMEOUT(areaOf(viewPicture(), blue), view, kTimeoutMs);
    clickAt(morvanel::MainWindow::kHtmlViewRect.center());

    // Ctrl+Enter on the row opens it in a window titled with its file name, where a click on
    // the button shows the other frame.
    xdotool({"key", "--clearmodifiers", "ctrl+Return"});
    QTRY_COMPARE_WITH_TIMEOUT(windowsTitled("button.swf").size(), 1, kTimeoutMs);
    const QString player = windowsTitled("button.swf").constFirst();
    QRect stage;
    QTRY_VERIFY_WITH_TIMEOUT((stage = areaOf(windowPicture(player), blue)).size() == view.size(),
                             kTimeoutMs);
    xdotool({"mousemove", "--sync", "--window", player, QString::number(stage.center().x()),
             QString::number(stage.center().y())});
    xdotool({"click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(areaOf(windowPicture(player), orange), stage, kTimeoutMs);
    // By then the view had long shown its click's answer, had it taken the click. (The player
    // window may lie over the view: the main window comes to the front first.)
    xdotool({"windowraise", window});
    QTRY_COMPARE_WITH_TIMEOUT(areaOf(viewPicture(), blue), view, kTimeoutMs);

    // Alt+Enter on the row tells what the module is, in a window whose text can be copied.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "alt+Return"});
    QTRY_COMPARE_WITH_TIMEOUT(windowsTitled("模块信息").size(), 1, kTimeoutMs);
    const QString info = windowsTitled("模块信息").constFirst();
    xdotool({"windowfocus", "--sync", info});
    const auto copiedDetails = [this] {
        xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
        return run("xclip", {"-o", "-selection", "clipboard"});
    };
    const QString address = origin + "/swf/button.swf";
    QTRY_VERIFY_WITH_TIMEOUT(copiedDetails().contains("舞台：270 × 184 像素"), kTimeoutMs);
    const QString details = copiedDetails();
    QVERIFY2(details.startsWith("地址：" + address + "\n格式：FWS"), qPrintable(details));
    xdotool({"key", "--clearmodifiers", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(windowsTitled("模块信息").isEmpty(), kTimeoutMs);

    // A second window; Esc on the main window ends the program and takes both with it at once.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+Return"});
    QTRY_COMPARE_WITH_TIMEOUT(windowsTitled("button.swf").size(), 2, kTimeoutMs);
    xdotool({"windowfocus", "--sync", window});
    QElapsedTimer clock;
    clock.start();
    xdotool({"key", "--clearmodifiers", "Escape"});
    QVERIFY(QTest::qWaitFor([this] { return windows().empty(); }, kTimeoutMs));
    const qint64 windowsGone = clock.elapsed();
    QVERIFY(waitForExit());
    std::printf(
        "Esc with two player windows: the windows went in %lld ms, the program in %lld "
        "ms\n",
        windowsGone, clock.elapsed());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(windowsGone < 1'000, qPrintable(QString::number(windowsGone)));
    service.terminate();
    QVERIFY(service.waitForFinished(kTimeoutMs));
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
