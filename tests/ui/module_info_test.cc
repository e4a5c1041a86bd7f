// What a module is, in the real window: its row's tooltip once the module has been played, got
// ready or saved, and "模块信息…", which fetches what is not known yet.
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QHelpEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWebEngineProfile>
#include <memory>
#include <string>

#include "app/prepare_application.h"
#include "lookup/module_header.h"
#include "player/player.h"
#include "sample/modules/sample_modules.h"
#include "tests/support/gate.h"
#include "tests/support/scripted_server.h"
#include "tests/ui/window_fixture.h"
#include "ui/module_details.h"
#include "ui/module_details_store.h"
#include "ui/module_info_dialog.h"
#include "ui/module_saver.h"
#include "ui/module_view.h"
#include "ui/result_actions.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

namespace {

constexpr int kTimeoutMs = 60'000;

enum class Fetch { Played, Staged, Saved };

// Tooltips that come up as soon as the pointer rests.
std::string module() {
    return morvanel::sample::sample_modules().front().bytes;
}

// The fields the window should show for `file`.
QString detailsOf(const std::string& file) {
    return morvanel::moduleDetailsText(morvanel::read_module_header(file));
}

}  // namespace

Q_DECLARE_METATYPE(Fetch)

class ModuleInfoTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own to save into.
    static void initMain() {
        morvanel::prepare_application();
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aRowsToolTipShowsTheModuleOnceFetched_data();
    void aRowsToolTipShowsTheModuleOnceFetched();
    void theDialogFetchesAModuleNotYetFetched();
    void theDialogSaysWhyAFetchFailed_data();
    void theDialogSaysWhyAFetchFailed();
    void closingTheWindowEndsTheDialogAndItsFetch();
    void theMenuItemIsForWebAddressesOnly_data();
    void theMenuItemIsForWebAddressesOnly();
    void theStoreFetchesFourAtATimeAndEachModuleOnce();

private:
    // Rests the pointer on row 0 until the tooltip shows; gives what it shows, as text.
    QString hoverRow();
    // Selects row 0 and asks for "模块信息…" by its shortcut; gives the dialog.
    morvanel::ModuleInfoDialog* openDialog();
    bool playerGetsReady() const;

    std::unique_ptr<QObject> watchers;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<testing::ScriptedServer> modules;
    morvanel::ModuleDetailsStore* store = nullptr;
};

void ModuleInfoTest::initTestCase() {
    // The player's files from the build tree; the program finds its own beside its binary.
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    morvanel::useQuickToolTips();
}

void ModuleInfoTest::init() {
    watchers = std::make_unique<QObject>();
    modules = std::make_unique<testing::ScriptedServer>();
    fixture = std::make_unique<WindowFixture>();
    // The display's pointer away from the window: where an earlier test left it over the view, a
    // change of the view's page would move the tooltip away.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    QVERIFY(fixture->showAndWait());
    store =
        fixture->window->findChild<morvanel::ModuleDetailsStore*>(QStringLiteral("moduleDetails"));
    QVERIFY(store);
    QDir(QDir::home().filePath("Downloads")).removeRecursively();
    QVERIFY(QDir::home().mkpath("Downloads"));
    QToolTip::hideText();
}

void ModuleInfoTest::cleanup() {
    QToolTip::hideText();
    watchers.reset();
    store = nullptr;
    fixture.reset();
    modules.reset();
}

QString ModuleInfoTest::hoverRow() {
    // Tooltips show over the active window only.
    if (!fixture->activate()) return QStringLiteral("(not active)");
    morvanel::ResultView* list = fixture->resultList();
    const QPoint point = fixture->pointOf(0);
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QStringLiteral("(stuck)");
    // The event the pointer's rest over the row sends, sent at once: a real rest raced the view's
    // change of page, which takes a tooltip away, and the other windows of a shared display.
    QTest::mouseMove(list->viewport(), point);
    QHelpEvent rest(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list->viewport(), &rest);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10'000)) return {};
    return QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
}

morvanel::ModuleInfoDialog* ModuleInfoTest::openDialog() {
    if (!fixture->activate()) return nullptr;
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
    QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    morvanel::ModuleInfoDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            dialog = fixture->window->findChild<morvanel::ModuleInfoDialog*>();
            return dialog && dialog->isVisible();
        },
        kTimeoutMs);
    if (!shown) return nullptr;
    // The user's window manager makes a new window active; the tests' display has none.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) return nullptr;
    return dialog;
}

bool ModuleInfoTest::playerGetsReady() const {
    const auto* player = fixture->htmlView()->findChild<morvanel::player::Player*>();
    return player && QTest::qWaitFor([player] { return player->isReady(); }, kTimeoutMs);
}

void ModuleInfoTest::aRowsToolTipShowsTheModuleOnceFetched_data() {
    QTest::addColumn<Fetch>("fetch");
    QTest::newRow("played") << Fetch::Played;
    QTest::newRow("got ready") << Fetch::Staged;
    QTest::newRow("saved") << Fetch::Saved;
}

void ModuleInfoTest::aRowsToolTipShowsTheModuleOnceFetched() {
    QFETCH(Fetch, fetch);
    const std::string bytes = module();
    modules->respond(testing::page(bytes));
    // Too long for its cell: until the module is known, the tooltip shows the address alone.
    const QString address =
        QString::fromStdString(modules->url("/m.swf?")) + QString(200, 'x') + "#frame";
    QVERIFY(fixture->query({address}));
    QCOMPARE(hoverRow(), address);

    const QUrl url = *morvanel::viewableAddress(address);
    morvanel::ResultView* list = fixture->resultList();
    QVERIFY(fixture->activate());
    switch (fetch) {
        case Fetch::Played:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
            QTest::keyClick(list, Qt::Key_Return);
            break;
        case Fetch::Staged:
            QVERIFY(playerGetsReady());
            // A press gets the row's module ready; nothing is shown.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
            break;
        case Fetch::Saved: {
            auto* saver = fixture->moduleSaver();
            QSignalSpy ended(saver, &morvanel::ModuleSaver::finished);
            morvanel::acceptSaveDialogWhenShown(watchers.get());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
            QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(ended.wait(kTimeoutMs));
            // Known by the time the save has ended.
            QVERIFY(store->details(url));
            break;
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(store->details(url).has_value(), kTimeoutMs);
    // The view takes the player page as it comes, which would take a tooltip away with it.
    if (fetch == Fetch::Played) QVERIFY(playerGetsReady());
    // Only the one fetch that was made anyway.
    QCOMPARE(modules->requests().size(), std::size_t{1});

    QString tip;
    QTRY_COMPARE_WITH_TIMEOUT(tip = hoverRow(), address + '\n' + detailsOf(bytes), kTimeoutMs);
    QVERIFY(tip.contains(QStringLiteral("\n舞台：270 × 184 像素\n")));
}

void ModuleInfoTest::theDialogFetchesAModuleNotYetFetched() {
    const std::string bytes = module();
    modules->respond(testing::page(bytes));
    const QString address = QString::fromStdString(modules->url("/星空.swf"));
    QVERIFY(fixture->query({address}));

    QAction* item = nullptr;
    const QList<QAction*> items = fixture->resultActions()->menu()->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->text() == QStringLiteral("模块信息…")) {
            item = items[i];
            // Beside the other commands on the module, with its shortcut shown.
            QCOMPARE(items.value(i + 1), fixture->resultActions()->saveModuleAction());
        }
    }
    QVERIFY(item);
    QCOMPARE(item->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Return));

    QPointer<morvanel::ModuleInfoDialog> dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("模块信息"));
    const QString expected = "地址：" + address + '\n' + detailsOf(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->text(), expected, kTimeoutMs);
    QCOMPARE(modules->requests().size(), std::size_t{1});

    // The text can be selected and copied, whole or with the button.
    auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("detailsText"));
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QGuiApplication::clipboard()->clear();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("copyButton")),
                      Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    // A second look asks nothing more of the server.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("closeButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    // The module is known now: the row's tooltip shows it too.
    QTRY_COMPARE_WITH_TIMEOUT(hoverRow(), address + '\n' + detailsOf(bytes), kTimeoutMs);
    dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->text(), expected);
    QCOMPARE(modules->requests().size(), std::size_t{1});
}

void ModuleInfoTest::theDialogSaysWhyAFetchFailed_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("missing");  // the module server answers 404
    QTest::newRow("404") << QString() << "HTTP 404 Not Found" << true;
    QTest::newRow("nothing listens")
        << QStringLiteral("http://127.0.0.1:%1/m.swf").arg(testing::closed_port())
        << "无法连接服务器" << false;
}

void ModuleInfoTest::theDialogSaysWhyAFetchFailed() {
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QFETCH(bool, missing);
    if (missing) {
        modules->respond({testing::send(
            testing::http_response("404 Not Found", "Content-Length: 4\r\n", "gone"))});
        address = QString::fromStdString(modules->url("/m.swf"));
    }
    QVERIFY(fixture->query({address}));
    QPointer<morvanel::ModuleInfoDialog> dialog = openDialog();
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->text(), "地址：" + address + "\n读取失败：" + reason,
                              kTimeoutMs);
}

void ModuleInfoTest::closingTheWindowEndsTheDialogAndItsFetch() {
    // A module whose body never comes.
    modules->respond(
        {testing::send(testing::http_response("200 OK", "Content-Length: 100000\r\n", "")),
         testing::stall()});
    const QString address = QString::fromStdString(modules->url("/m.swf"));
    QVERIFY(fixture->query({address}));
    QPointer<morvanel::ModuleInfoDialog> dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->text(), "地址：" + address + "\n正在读取模块信息…");
    QVERIFY(modules->wait_for_requests(1, std::chrono::milliseconds(kTimeoutMs)));
    QVERIFY(store->isFetching(*morvanel::viewableAddress(address)));

    QVERIFY(fixture->window->close());
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!store->isFetching(*morvanel::viewableAddress(address)));
    // The window goes without waiting for the server.
    fixture.reset();
}

void ModuleInfoTest::theMenuItemIsForWebAddressesOnly_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("http") << "http://127.0.0.1:1/a.swf" << true;
    QTest::newRow("https") << "https://127.0.0.1:1/a" << true;
    QTest::newRow("ftp") << "ftp://127.0.0.1/a.swf" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("a path") << "/swf/a.swf" << false;
}

void ModuleInfoTest::theMenuItemIsForWebAddressesOnly() {
    QFETCH(QString, address);
    QFETCH(bool, enabled);
    QVERIFY(fixture->query({address}));
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
    QCOMPARE(list->selectedRow(), 0);
    QAction* item = nullptr;
    for (QAction* action : fixture->resultActions()->menu()->actions()) {
        if (action->text() == QStringLiteral("模块信息…")) item = action;
    }
    QVERIFY(item);
    QCOMPARE(item->isEnabled(), enabled);
    QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(fixture->window->findChild<morvanel::ModuleInfoDialog*>() != nullptr, enabled);
}

void ModuleInfoTest::theStoreFetchesFourAtATimeAndEachModuleOnce() {
    const std::string bytes = module();
    const std::string answer = testing::http_response(
        "200 OK", "Content-Length: " + std::to_string(bytes.size()) + "\r\n", bytes);
    // Six modules, each on a server of its own (a server answers one connection at a time),
    // each waiting for the test before it answers.
    const auto release = std::make_shared<testing::Gate>();
    std::vector<std::unique_ptr<testing::ScriptedServer>> servers;
    morvanel::ModuleDetailsStore details;
    QSignalSpy known(&details, &morvanel::ModuleDetailsStore::detailsKnown);
    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<testing::ScriptedServer>());
        servers.back()->respond({testing::wait_for(release), testing::send(answer)});
        urls.append(QUrl(QString::fromStdString(servers.back()->url("/m.swf"))));
        details.request(urls.back());
    }
    // The same module again, and under another fragment: neither is fetched a second time.
    details.request(urls.front());
    details.request(QUrl(urls.front().toString() + "#again"));

    const auto connections = [&servers] {
        int count = 0;
        for (const auto& server : servers) {
            count += server->wait_for_connections(1, std::chrono::milliseconds(0)) ? 1 : 0;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connections() >= morvanel::ModuleDetailsStore::kMaxFetches,
                             kTimeoutMs);
    // While four wait, no fifth fetch has started.
    QCOMPARE(connections(), morvanel::ModuleDetailsStore::kMaxFetches);
    release->open();
    QTRY_COMPARE_WITH_TIMEOUT(known.size(), 6, kTimeoutMs);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        QCOMPARE(servers[i]->requests().size(), std::size_t{1});
        QCOMPARE(details.details(urls[i]).value().header.stage_width_pixels(), 270.0);
    }
    // Known: asked again, nothing is fetched.
    details.request(urls.back());
    QVERIFY(!details.isFetching(urls.back()));
}

QTEST_MAIN(ModuleInfoTest)
#include "module_info_test.moc"
