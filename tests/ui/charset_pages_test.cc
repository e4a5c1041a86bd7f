// Pages in each charset through the real window: the rows as the list shows them, the address
// Ctrl+C copies, the address Enter shows and a press gets ready, and the module Ctrl+S asks the
// module server for, with real keys and mouse clicks, Qt's own message box and save dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/prepare_application.h"
#include "tests/support/charset_pages.h"
#include "tests/support/scripted_server.h"
#include "tests/ui/window_fixture.h"
#include "ui/module_saver.h"
#include "ui/result_actions.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

namespace {

// The page as the service sends it, with its Content-Type when it has one.
testing::Script answer(const testing::CharsetPage& page) {
    std::string headers = "Content-Length: " + std::to_string(page.page.size()) + "\r\n";
    if (!page.content_type.empty()) headers += "Content-Type: " + page.content_type + "\r\n";
    return {testing::send(testing::http_response("200 OK", headers, page.page))};
}

}  // namespace

class CharsetPagesTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own, so nothing is saved into the
    // user's download folder.
    static void initMain() { morvanel::prepareWithOwnHome(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachPageIsReadInItsCharset_data();
    void eachPageIsReadInItsCharset();

private:
    std::unique_ptr<testing::ScriptedServer> modules;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<QObject> watchers;
    QDir downloads;
};

void CharsetPagesTest::initTestCase() {
    // The pages' addresses name it, so it serves every row.
    modules = std::make_unique<testing::ScriptedServer>();
    modules->respond(
        {testing::send(testing::http_response("200 OK", "Content-Length: 3\r\n", "FWS"))});
}

void CharsetPagesTest::init() {
    downloads.setPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    QVERIFY(downloads.path().startsWith(qEnvironmentVariable("HOME")));
    QVERIFY(downloads.removeRecursively());
    QVERIFY(downloads.mkpath("."));
    watchers = std::make_unique<QObject>();
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never);
    QVERIFY(fixture->showAndWait());
}

void CharsetPagesTest::cleanup() {
    watchers.reset();
    fixture.reset();
}

void CharsetPagesTest::eachPageIsReadInItsCharset_data() {
    QTest::addColumn<int>("index");
    const std::vector<testing::CharsetPage> pages = testing::charset_pages(modules->origin());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QTest::newRow(pages[i].name.c_str()) << static_cast<int>(i);
    }
}

void CharsetPagesTest::eachPageIsReadInItsCharset() {
    QFETCH(int, index);
    const testing::CharsetPage page =
        testing::charset_pages(modules->origin())[static_cast<std::size_t>(index)];

    fixture->server.respond(answer(page));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QVERIFY(fixture->waitForQueryEnd());

    // The rows as the list shows them.
    WindowFixture::Rows expected;
    for (const std::string& address : page.addresses) {
        expected.emplace_back(QString::number(expected.size() + 1),
                              QString::fromStdString(address));
    }
    QCOMPARE(fixture->rows(), expected);
    const QString first = QString::fromStdString(page.addresses.front());

    // A press on the first row gets its module ready; Enter shows it.
    morvanel::ResultActions* actions = fixture->resultActions();
    QSignalSpy staged(actions, &morvanel::ResultActions::stageRequested);
    QSignalSpy shown(actions, &morvanel::ResultActions::showRequested);
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fixture->pointOf(0));
    QCOMPARE(list->selectedRow(), 0);
    QCOMPARE(staged.value(0).value(0).toString(), first);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), first);

    // Ctrl+C copies it, and the box that says so is closed with its button.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    bool confirmed = false;
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&confirmed](QWidget* box) {
            confirmed = true;
            QTest::mouseClick(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok),
                              Qt::LeftButton);
        });
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(confirmed);
    QCOMPARE(QGuiApplication::clipboard()->text(), first);

    // Ctrl+S proposes the module's own name and asks the module server for it.
    QVERIFY(fixture->activate());
    QString proposed;
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&proposed](QWidget* dialog) {
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposed = nameEdit->text();
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
    const std::size_t asked = modules->requests().size();
    QSignalSpy saved(fixture->moduleSaver(), &morvanel::ModuleSaver::finished);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(saved.wait(60'000));
    QCOMPARE(proposed, QString::fromStdString(page.first_file_name));
    QCOMPARE(modules->requests().size(), asked + 1);
    const std::string request = modules->requests().back();
    QVERIFY2(request.starts_with("GET " + page.first_request + " HTTP/1.0\r\n"), request.c_str());
    QVERIFY(QFile::exists(downloads.filePath(proposed)));
}

QTEST_MAIN(CharsetPagesTest)
#include "charset_pages_test.moc"
