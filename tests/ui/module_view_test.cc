// What the HTML view shows of a result, through the real window: web pages and Flash modules,
// and nothing of any other kind, whatever the page names; and what its own pages may not do.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/prepare_application.h"
#include "player/player.h"
#include "tests/support/page_script.h"
#include "tests/support/swf_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/module_view.h"
#include "ui/result_actions.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
using morvanel::testing::runScript;
namespace testing = morvanel::testing;

namespace {

constexpr int kPlayerTimeout = 90'000;  // the first module compiles Ruffle on a busy machine

}  // namespace

class ModuleViewTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onlyWebAddressesAreShown_data();
    void onlyWebAddressesAreShown();
    void scriptAddressAfterAModuleRunsNothing();
    void pagesCannotLeaveTheWebOnTheirOwn_data();
    void pagesCannotLeaveTheWebOnTheirOwn();
    void localContentReadsNoFilesAndSoundNeedsNoClick();
    void modulesAndPagesTakeTurns();
    void moduleThatCannotPlaySaysWhy_data();
    void moduleThatCannotPlaySaysWhy();
    void rowIsStagedBeforeItIsAskedFor_data();
    void rowIsStagedBeforeItIsAskedFor();
    void arrowingStagesOnlyTheRowItRestsOn();

private:
    void doubleClick(int row);
    QPoint pointOf(int row) const;
    // Whether the view shows the frame of `movie`.
    bool shows(const testing::SwfMovie& movie) const;
    // Waits until the window has readied its player; gives whether it did.
    bool playerGetsReady() const;
    std::string page(const char* path) const { return pages.url(path); }

    std::unique_ptr<WindowFixture> fixture;
    QWebEngineView* view = nullptr;
    testing::ScriptedServer pages;
};

void ModuleViewTest::initTestCase() {
    // The player's files from the build tree; the program finds its own beside its binary.
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    pages.respond(testing::page("<html><body>a page</body></html>"));
}

void ModuleViewTest::init() {
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
    view = fixture->htmlView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl("about:blank"), 20'000);
}

void ModuleViewTest::cleanup() {
    view = nullptr;
    fixture.reset();
}

void ModuleViewTest::doubleClick(int row) {
    QWidget* rows = fixture->resultList()->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, pointOf(row));
    QTest::mouseDClick(rows, Qt::LeftButton, {}, pointOf(row));
}

QPoint ModuleViewTest::pointOf(int row) const {
    const morvanel::ResultView* list = fixture->resultList();
    return list->visualRect(list->model()->index(row, 1)).center();
}

bool ModuleViewTest::shows(const testing::SwfMovie& movie) const {
    return testing::shows_movie(view->grab().toImage(), movie);
}

bool ModuleViewTest::playerGetsReady() const {
    const auto* player = view->findChild<morvanel::player::Player*>();
    return player && QTest::qWaitFor([player] { return player->isReady(); }, kPlayerTimeout);
}

void ModuleViewTest::onlyWebAddressesAreShown_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");  // empty: refused, the view goes blank

    const QString player = QStringLiteral("%1://%2/player.html?session=x")
                               .arg(morvanel::player::kScheme, morvanel::player::kHost);
    QTest::newRow("javascript:") << "javascript:document.body.innerHTML='<h1>x</h1>'"
                                 << "";
    QTest::newRow("JaVaScRiPt:") << "JaVaScRiPt:document.title='x'"
                                 << "";
    QTest::newRow("javascript: after spaces") << "   javascript:document.title='x'"
                                              << "";
    QTest::newRow("file:") << "file:///etc/os-release"
                           << "";
    QTest::newRow("FILE:") << "FILE:///etc/os-release"
                           << "";
    QTest::newRow("data:") << "data:text/html,<h1>x</h1>"
                           << "";
    QTest::newRow("the player's scheme") << player << "";
    QTest::newRow("ftp:") << "ftp://127.0.0.1/x.swf"
                          << "";
    QTest::newRow("an unknown scheme") << "morvanel-other://x/y"
                                       << "";
    QTest::newRow("no scheme") << "127.0.0.1/x.html"
                               << "";
    QTest::newRow("http without a host") << "http:///x.html"
                                         << "";

    const QString plain = QString::fromStdString(page("/plain.html"));
    const QString scriptInQuery = QString::fromStdString(page("/q?next=javascript:alert(1)"));
    QTest::newRow("http") << plain << plain;
    QTest::newRow("HTTP in capitals") << QString(plain).replace("http:", "HTTP:") << plain;
    QTest::newRow("http after spaces") << "  " + plain << plain;
    QTest::newRow("javascript: in an http query") << scriptInQuery << scriptInQuery;
}

void ModuleViewTest::onlyWebAddressesAreShown() {
    QFETCH(QString, address);
    QFETCH(QString, shown);

    const QString before = QString::fromStdString(page("/before.html"));
    QVERIFY(fixture->query(QStringList{before, address}));
    doubleClick(0);
    QTRY_COMPARE(view->url(), QUrl(before));
    QVERIFY(!fixture->viewMessage()->isVisible());

    doubleClick(1);
    if (shown.isEmpty()) {
        QTRY_COMPARE(view->url(), QUrl("about:blank"));
        QVERIFY(fixture->viewMessage()->isVisible());
        QCOMPARE(fixture->viewMessage()->text(), QStringLiteral("无法查看：不支持的地址"));
        QCOMPARE(runScript(*view->page(), "document.title").toString(), QString());
    } else {
        QTRY_COMPARE(view->url(), QUrl(shown));
        QVERIFY(!fixture->viewMessage()->isVisible());
    }

    // The row stays, and its address can still be copied whole.
    QCOMPARE(fixture->rows().size(), 2U);
    QCOMPARE(fixture->rows()[1].second, address);
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    QTest::keyClick(fixture->resultList(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
}

void ModuleViewTest::scriptAddressAfterAModuleRunsNothing() {
    testing::ScriptedServer modules;
    const QByteArray movie = testing::swf_file(testing::SwfMovie{});
    modules.respond(testing::page(std::string_view(movie.constData(), movie.size())));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules.url("/m.swf")),
                                       "javascript:document.body.innerHTML='<h1 id=x>x</h1>'"}));

    doubleClick(0);
    QTRY_COMPARE_WITH_TIMEOUT(view->url().scheme(), QString(morvanel::player::kScheme),
                              kPlayerTimeout);
    doubleClick(1);
    QTRY_COMPARE(view->url(), QUrl("about:blank"));
    QCOMPARE(runScript(*view->page(), "document.getElementById('x') === null").toBool(), true);
}

void ModuleViewTest::pagesCannotLeaveTheWebOnTheirOwn_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("redirect");  // by the server rather than by the page's script
    const QString player = QStringLiteral("%1://%2/player.html?session=x")
                               .arg(morvanel::player::kScheme, morvanel::player::kHost);
    QTest::newRow("script to file:") << "file:///etc/os-release" << false;
    QTest::newRow("script to data:") << "data:text/html,<h1>x</h1>" << false;
    QTest::newRow("script to the player") << player << false;
    QTest::newRow("redirect to file:") << "file:///etc/os-release" << true;
    QTest::newRow("redirect to the player") << player << true;
}

void ModuleViewTest::pagesCannotLeaveTheWebOnTheirOwn() {
    QFETCH(QString, target);
    QFETCH(bool, redirect);

    testing::ScriptedServer server;
    const std::string to = target.toStdString();
    if (redirect) {
        server.respond(
            {testing::send(testing::http_response("302 Found", "Location: " + to + "\r\n", ""))});
    } else {
        // The page tries to leave, and 300 ms on asks for /stayed: a page that left would be
        // gone by then and never ask.
        server.respond(testing::page(
            "<html><body>here<script>setTimeout(() => { location.href = '" + to +
            "'; setTimeout(() => { new Image().src = '/stayed'; }, 300); }, 0);</script>"
            "</body></html>"));
    }
    const QString address = QString::fromStdString(server.url("/leaving.html"));
    QVERIFY(fixture->query(QStringList{address}));
    // The web page's own addresses: the view also passes the player page by on its own, when it
    // readies the player.
    QSignalSpy urls(view->page(), &QWebEnginePage::urlChanged);
    QSignalSpy loads(view->page(), &QWebEnginePage::loadFinished);

    doubleClick(0);
    if (redirect) {
        // The redirect is refused, which ends the load as failed (the player page, which the
        // view may load meanwhile, loads fine).
        const auto failedLoad = [&loads] {
            return std::ranges::any_of(loads, [](const QList<QVariant>& finished) {
                return !finished.constFirst().toBool();
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(failedLoad(), kPlayerTimeout);
        QCOMPARE(server.requests().size(), 1U);
    } else {
        const auto stayed = [&server] {
            return std::ranges::any_of(server.requests(), [](const std::string& request) {
                return request.starts_with("GET /stayed ");
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(stayed(), kPlayerTimeout);
    }
    for (const QList<QVariant>& changed : urls) {
        QVERIFY2(changed.constFirst().toUrl().scheme().startsWith("http") ||
                     changed.constFirst().toUrl() == QUrl("about:blank"),
                 qPrintable(changed.constFirst().toUrl().toString()));
    }
    QVERIFY(view->url() != QUrl(target));
}

void ModuleViewTest::localContentReadsNoFilesAndSoundNeedsNoClick() {
    // The view takes no input, so nobody could click to let a page's or a module's sound start.
    testing::ScriptedServer modules;
    const QByteArray movie = testing::swf_file(testing::SwfMovie{});
    modules.respond(testing::page(std::string_view(movie.constData(), movie.size())));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(page("/sound.html")),
                                       QString::fromStdString(modules.url("/m.swf"))}));
    for (const int row : {0, 1}) {
        doubleClick(row);
        if (row == 0) {
            QTRY_COMPARE(view->url(), QUrl(QString::fromStdString(page("/sound.html"))));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(view->url().scheme(), QString(morvanel::player::kScheme),
                                      kPlayerTimeout);
        }
        const QWebEngineSettings* settings = view->page()->settings();
        QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
        QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
        QTRY_COMPARE(runScript(*view->page(), "new AudioContext().state").toString(),
                     QStringLiteral("running"));
    }
}

void ModuleViewTest::moduleThatCannotPlaySaysWhy_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    const QByteArray whole = testing::swf_file(testing::SwfMovie{});
    QTest::newRow("cut short") << whole.left(whole.size() - 10)
                               << QStringLiteral("无法播放：模块不完整");
    // A module whose header says it is 4 GiB once inflated.
    QByteArray huge = whole;
    huge.replace(4, 4, QByteArray("\xff\xff\xff\xff", 4));
    QTest::newRow("declaring 4 GiB") << huge << QStringLiteral("无法播放：模块过大");
}

void ModuleViewTest::moduleThatCannotPlaySaysWhy() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    testing::ScriptedServer modules;
    modules.respond(testing::page(std::string_view(file.constData(), file.size())));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules.url("/m.swf"))}));
    QVERIFY(playerGetsReady());

    doubleClick(0);
    QTRY_COMPARE_WITH_TIMEOUT(
        runScript(*view->page(), "document.getElementById('message')?.textContent ?? ''")
            .toString(),
        message, 5'000);
}

void ModuleViewTest::modulesAndPagesTakeTurns() {
    // The window readies its player on its own, before any module is asked for; from then on
    // every module plays in that same player page.
    auto* moduleView = qobject_cast<morvanel::ModuleView*>(view);
    QVERIFY(moduleView != nullptr);
    QWebEnginePage* playerPage = moduleView->playerPage();
    QVERIFY(playerGetsReady());
    QSignalSpy playerLoads(playerPage, &QWebEnginePage::loadStarted);

    testing::SwfMovie first;
    testing::SwfMovie second;
    second.background = QColor(0x20, 0x90, 0x40);
    second.fill = QColor(0xd0, 0x20, 0x60);
    testing::ScriptedServer firstServer;
    testing::ScriptedServer secondServer;
    for (auto [server, movie] :
         {std::pair{&firstServer, first}, std::pair{&secondServer, second}}) {
        const QByteArray file = testing::swf_file(movie);
        server->respond(testing::page(std::string_view(file.constData(), file.size())));
    }
    const QString between = QString::fromStdString(page("/between.html"));
    QVERIFY(fixture->query(
        QStringList{between, QString::fromStdString(firstServer.url("/mods/first.swf")),
                    QString::fromStdString(secondServer.url("/mods/second.swf"))}));

    doubleClick(1);
    QTRY_VERIFY_WITH_TIMEOUT(shows(first), kPlayerTimeout);

    // A page after a module shows as it stands, and the module out of sight ends, sound and all.
    doubleClick(0);
    QTRY_COMPARE(view->url(), QUrl(between));
    QTRY_COMPARE(runScript(*view->page(), "document.body.textContent").toString(), "a page");
    QTRY_COMPARE(runScript(*playerPage, "document.getElementById('player') === null").toBool(),
                 true);

    // Modules after a page and after a module.
    doubleClick(2);
    QTRY_VERIFY_WITH_TIMEOUT(shows(second), kPlayerTimeout);
    doubleClick(1);
    QTRY_VERIFY_WITH_TIMEOUT(shows(first), kPlayerTimeout);
    QCOMPARE(playerLoads.count(), 0);
}

void ModuleViewTest::rowIsStagedBeforeItIsAskedFor_data() {
    QTest::addColumn<bool>("fromTheMenu");
    QTest::newRow("double-click") << false;
    QTest::newRow("查看效果") << true;
}

void ModuleViewTest::rowIsStagedBeforeItIsAskedFor() {
    // The first click of a double-click, or the right press that opens the menu, tells which row
    // is wanted next: its module is fetched then, and shown when asked for without a second fetch.
    QFETCH(bool, fromTheMenu);
    const testing::SwfMovie movie;
    const QByteArray file = testing::swf_file(movie);
    testing::ScriptedServer modules;
    modules.respond(testing::page(std::string_view(file.constData(), file.size())));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(page("/before.html")),
                                       QString::fromStdString(modules.url("/m.swf"))}));
    QVERIFY(playerGetsReady());
    const auto staged = [&modules] {
        return QTest::qWaitFor([&modules] { return modules.requests().size() == 1; }, 10'000);
    };

    QWidget* rows = fixture->resultList()->viewport();
    if (fromTheMenu) {
        bool stagedWhileUp = false;
        morvanel::whenShown(
            this, [] { return QApplication::activePopupWidget(); },
            [&](QWidget* menu) {
                stagedWhileUp = staged();
                morvanel::chooseMenuItem(qobject_cast<QMenu*>(menu), QStringLiteral("查看效果"));
            });
        fixture->rightClick(pointOf(1));
        QVERIFY(stagedWhileUp);
    } else {
        QTest::mouseClick(rows, Qt::LeftButton, {}, pointOf(1));
        QVERIFY(staged());
        QVERIFY(!shows(movie));
        QTest::mouseDClick(rows, Qt::LeftButton, {}, pointOf(1));
    }
    QTRY_VERIFY_WITH_TIMEOUT(shows(movie), kPlayerTimeout);
    QCOMPARE(modules.requests().size(), 1U);
}

void ModuleViewTest::arrowingStagesOnlyTheRowItRestsOn() {
    const testing::SwfMovie movie;
    const QByteArray file = testing::swf_file(movie);
    testing::ScriptedServer modules;
    modules.respond(testing::page(std::string_view(file.constData(), file.size())));
    QStringList addresses;
    for (const char* path : {"/m0.swf", "/m1.swf", "/m2.swf", "/m3.swf", "/m4.swf"})
        addresses.append(QString::fromStdString(modules.url(path)));
    QVERIFY(fixture->query(addresses));
    QVERIFY(playerGetsReady());

    // Down, a key every 50 ms as a held key repeats, from no row to the fourth. Meanwhile no
    // row rests long enough; the fourth does once the keys stop.
    morvanel::ResultActions* actions = fixture->resultActions();
    const std::chrono::milliseconds rest = actions->restInterval();
    actions->setRestInterval(std::chrono::hours(1));
    morvanel::ResultView* list = fixture->resultList();
    list->setFocus();
    for (int step = 0; step < 4; ++step) QTest::keyClick(list, Qt::Key_Down, {}, 50);
    actions->setRestInterval(rest);
    QVERIFY(QTest::qWaitFor([&modules] { return !modules.requests().empty(); }, 10'000));
    const std::string first = modules.requests().front();
    QVERIFY2(first.starts_with("GET /m3.swf "), first.c_str());

    // Enter shows the row that was staged; by then no other row was fetched either.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(shows(movie), kPlayerTimeout);
    QCOMPARE(modules.requests().size(), 1U);
}

QTEST_MAIN(ModuleViewTest)
#include "module_view_test.moc"
