// "保存模块…" and "保存全部模块…" through the real window: real key and mouse events on the list,
// its menu, Qt's own file dialogs, the progress dialog and the message boxes, with the modules
// served by a loopback server and saved into a download folder of the test's own.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/prepare_application.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/module_saver.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"
#include "ui/save_notice.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

// Lets a whole server script be a QTest data column, so a failure row can choose how the server
// answers.
Q_DECLARE_METATYPE(testing::Script)

namespace {

// Generous, because every save goes through a real window, a loopback server and the disk.
constexpr int kSaveTimeoutMs = 60'000;

// What a message box showed.
struct BoxSeen {
    // Stays false unless a box actually came up, so a test can assert that no box appeared.
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
    QString detailedText;
    // Whether it was wide enough for its title beside a title bar's icon and three buttons.
    bool titleFits = false;
};

// The bar is the larger of the font's line height and the style's title bar height. The window
// must fit the title's advance plus four bars, one for the icon and three for the buttons. With a
// 24-pixel bar and a 60-pixel title, that is 60 + 96 = 156 pixels.
bool titleFits(const QWidget& window) {
    const QFontMetrics metrics(window.font());
    const int bar = std::max(
        metrics.height(), window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    return window.width() >= metrics.horizontalAdvance(window.windowTitle()) + 4 * bar;
}

// For example, 1000 gives "Content-Length: 1000\r\n", a header line ready to join to the others.
std::string lengthHeader(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// A module of `size` bytes, announced with its length.
testing::Script module(const std::string& bytes) {
    // One send step carries the status line, the length and the whole body.
    return {testing::send(testing::http_response("200 OK", lengthHeader(bytes.size()), bytes))};
}

// The head of a module of `size` bytes and its first `sent` bytes, then silence.
testing::Script stalledModule(std::size_t size, std::size_t sent = std::size_t{64} << 10) {
    // The head declares `size` bytes but only `sent` arrive before the server stalls, which keeps
    // the save running for as long as a test needs. The default is 64 KiB, which is what the
    // cancel test reads as "64.0 kB". A `sent` of 0 sends the head alone.
    return {testing::send(testing::http_response("200 OK", lengthHeader(size), "") +
                          testing::telltale_bytes(sent)),
            testing::stall()};
}

// Makes `folder` refuse new files: without write permission, and, for a user whom permissions do
// not stop (root), immutable. Gives whether the folder now refuses them.
bool makeReadOnly(const QString& folder) {
    // Write permission is dropped first. If access() still allows writing, as it does for root,
    // the folder is made immutable through the file system's inode flags. That needs the privilege
    // and file system support, so the final access() check decides the result, not the ioctl.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(folder);
    if (::access(path.constData(), W_OK) != 0) return true;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    // The SETFLAGS result above is not checked, so only this second look tells whether the folder
    // now refuses files.
    return ::access(path.constData(), W_OK) != 0;
}

// The immutable flag is cleared before the permissions are restored, because an immutable folder's
// permissions cannot be changed. init and cleanup call this so that an earlier refusal never
// blocks removing the folder.
void makeWritable(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        // Only an immutable folder is touched, so a file system without these flags just gets its
        // permissions back.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    // Gives the owner full access again, undoing makeReadOnly's read-and-enter only mode.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// How the download folder refuses files in a test.
enum class Refusal {
    // The download folder is left as it is.
    none,
    permission,  // no write permission (or, for root, an immutable folder)
    readOnly,    // a read-only file system mounted on it
    // The 64 KiB comes from the options that refuse() passes to TmpfsMount.
    full,        // a file system of 64 KiB mounted on it
};

// A small file system in memory mounted on a folder for as long as it lives; only root may.
class TmpfsMount {
public:
    // The mount call fails for anyone but root, which leaves `mounted` false. MS_RDONLY makes the
    // file system refuse every write from the start.
    TmpfsMount(const QString& folder, bool readOnly, const char* options)
        : path(QFile::encodeName(folder)) {
        mounted = ::mount("morvanel-test", path.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                          options) == 0;
    }
    // A lazy unmount detaches the file system even if a file on it is still open, so the folder
    // becomes the real one again at once.
    ~TmpfsMount() {
        if (mounted) ::umount2(path.constData(), MNT_DETACH);
    }
    // Copying is deleted so that exactly one owner unmounts.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Read by refuse() to decide whether the test can run or must be skipped.
    bool mounted = false;

private:
    // Kept encoded, so the destructor needs no conversion.
    QByteArray path;
};

}  // namespace

// Lets a Refusal be a QTest data column.
Q_DECLARE_METATYPE(Refusal)

// Takes the addresses the desktop is asked to open, in place of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Records the address instead of opening it, so no file manager starts during the tests.
    void open(const QUrl& url) { opened.append(url); }
};

// Every test starts from an empty download folder, a fresh window and a fresh server. init() and
// cleanup() rebuild them in that order.
class ModuleSaverTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own: the download folder is
    // $HOME/Downloads there, so nothing is saved into the user's.
    static void initMain() { morvanel::prepareWithOwnHome(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void ctrlSSavesTheModuleUnderItsName_data();
    void ctrlSSavesTheModuleUnderItsName();
    void aSavedModuleSaysWhereItWentAndOpensItsFolder();
    void saveAllSavesEachModuleOnceAndSumsUp();
    void saveAllWithoutModulesAsksNothing();
    void aFailedSaveSaysWhyAndLeavesNoFile_data();
    void aFailedSaveSaysWhyAndLeavesNoFile();
    void aFolderThatTakesNoFileIsOneError_data();
    void aFolderThatTakesNoFileIsOneError();
    void bothDialogsStartInTheFolderLastUsed();
    void withoutADownloadFolderSavesStartInAFolderOfTheirOwn_data();
    void withoutADownloadFolderSavesStartInAFolderOfTheirOwn();
    void theProgressBarAndItsTextCountTheSame_data();
    void theProgressBarAndItsTextCountTheSame();
    void cancelLeavesNoPartOfTheModule_data();
    void cancelLeavesNoPartOfTheModule();
    void closingTheWindowCancelsTheSave();
    void memoryStaysFlatWhileTwoHundredMiBAreSaved();

private:
    // Selects `row` with a click and presses Ctrl+S on it.
    void ctrlS(int row);
    // Right-presses `row` and chooses `item` from the menu.
    void choose(int row, const QString& item);
    // Accepts the next file dialog with its Enter key, after noting what it proposed;
    // `beforeAccepting` runs first, and may change the dialog.
    void acceptNextFileDialog(const std::function<void(QFileDialog*)>& beforeAccepting = {});
    // Records the next message box and dismisses it.
    void dismissNextMessageBox();
    // Makes the download folder refuse files as `refusal` says; gives why it cannot, if it cannot.
    QString refuse(Refusal refusal);
    // Waits until the progress dialog shows; gives it.
    QProgressDialog* waitForProgress();
    // True only once `finished` has come exactly once and the saver no longer reports a save. A
    // test that saves twice must clear `ended` in between.
    bool waitForTheEnd(int timeoutMs = kSaveTimeoutMs);
    QStringList savedNames() const;
    QByteArray contentsOf(const QString& name) const;
    // Asks the loopback server for a full address for `path`; the tests put these addresses in the
    // list.
    std::string moduleUrl(const QString& path) const { return modules->url(path.toStdString()); }
    QString moduleAddress(const QString& path) const {
        return QString::fromStdString(moduleUrl(path));
    }

    // Parent of every whenShown watcher. Resetting it in cleanup removes any watcher that never
    // fired, so that it cannot act on the next test's dialogs.
    std::unique_ptr<QObject> watchers;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<testing::ScriptedServer> modules;
    morvanel::ModuleSaver* saver = nullptr;
    // Created after the saver is found, and counts its `finished` signals for waitForTheEnd.
    std::unique_ptr<QSignalSpy> ended;
    // Held until cleanup, so the tmpfs stays mounted over the download folder while the test saves
    // into it.
    std::unique_ptr<TmpfsMount> mount;
    // Lives for the whole test case, because initTestCase registers it as the handler for file
    // URLs.
    UrlCatcher desktop;
    QDir downloads;
    // Set by acceptNextFileDialog from what the dialog showed before it was accepted.
    QString proposedFolder;
    QString proposedName;
    // Reset in init, so a box seen in one test never counts for the next.
    BoxSeen box;
};

void ModuleSaverTest::initTestCase() {
    // File URLs that the program asks the desktop to open go to `desktop.open` instead.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
}

void ModuleSaverTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void ModuleSaverTest::init() {
    // Resolved under the test's own home, which initMain prepared. The check below makes sure that
    // nothing outside that home is deleted.
    downloads.setPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    QVERIFY(downloads.path().startsWith(qEnvironmentVariable("HOME")));
    // An earlier run or test may have left the folder refusing files, and it must be writable
    // before it can be removed.
    makeWritable(downloads.path());
    QVERIFY(downloads.removeRecursively());
    QVERIFY(downloads.mkpath("."));

    watchers = std::make_unique<QObject>();
    modules = std::make_unique<testing::ScriptedServer>();
    // The window is shown and waited for before anything looks inside it.
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never);
    QVERIFY(fixture->showAndWait());
    saver = fixture->window->findChild<morvanel::ModuleSaver*>(QStringLiteral("moduleSaver"));
    QVERIFY(saver);
    // The spy must exist before any save starts, or an early `finished` would be missed.
    ended = std::make_unique<QSignalSpy>(saver, &morvanel::ModuleSaver::finished);
    desktop.opened.clear();
    proposedFolder.clear();
    proposedName.clear();
    box = {};
}

// Watchers go first so that no late callback touches a window being destroyed. The window goes
// before its server, and the mount before the permissions are restored, so that makeWritable works
// on the real folder.
void ModuleSaverTest::cleanup() {
    watchers.reset();
    ended.reset();
    saver = nullptr;
    fixture.reset();
    modules.reset();
    mount.reset();
    makeWritable(downloads.path());
}

// Clicks the centre of column 1 and checks that the click selected `row` before Ctrl+S acts on the
// selection.
void ModuleSaverTest::ctrlS(int row) {
    QVERIFY(fixture->activate());
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 1)).center());
    QCOMPARE(list->selectedRow(), row);
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
}

void ModuleSaverTest::choose(int row, const QString& item) {
    morvanel::ResultView* list = fixture->resultList();
    const QPoint point = list->visualRect(list->model()->index(row, 1)).center();
    // The watcher is set up before the right-click, so it is already waiting when the popup
    // becomes the active popup widget.
    morvanel::whenShown(
        watchers.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [item](QWidget* menu) { morvanel::chooseMenuItem(static_cast<QMenu*>(menu), item); });
    fixture->rightClick(point);
}

void ModuleSaverTest::acceptNextFileDialog(
    const std::function<void(QFileDialog*)>& beforeAccepting) {
    // Records the folder and the name that the dialog proposed before `beforeAccepting` can change
    // them. Enter in the name field then accepts whatever the field holds. `beforeAccepting` is
    // captured by value because the callback runs after this method has returned.
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [this, beforeAccepting](QWidget* widget) {
            auto* dialog = static_cast<QFileDialog*>(widget);
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposedFolder = dialog->directory().absolutePath();
            proposedName = nameEdit->text();
            if (beforeAccepting) beforeAccepting(dialog);
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
}

void ModuleSaverTest::dismissNextMessageBox() {
    // Copies every part of the box while it is still shown, the width check included, and then
    // presses OK to end its modal loop.
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [this](QWidget* widget) {
            auto* messageBox = static_cast<QMessageBox*>(widget);
            box = {true,
                   messageBox->icon(),
                   messageBox->text(),
                   messageBox->informativeText(),
                   messageBox->detailedText(),
                   titleFits(*messageBox)};
            QTest::mouseClick(messageBox->button(QMessageBox::Ok), Qt::LeftButton);
        });
}

// An empty result means that the folder now refuses files as asked, or that nothing was asked. Any
// other text is the reason a test skips.
QString ModuleSaverTest::refuse(Refusal refusal) {
    switch (refusal) {
        case Refusal::none:
            return {};
        case Refusal::permission:
            return makeReadOnly(downloads.path())
                       ? QString()
                       : "this user may write to any folder, and the file system has no "
                         "immutable folders";
        case Refusal::readOnly:
        case Refusal::full:
            // Both cases mount a 64 KiB tmpfs. The read-only one refuses at once, while the full
            // one takes files until the first megabyte no longer fits.
            mount = std::make_unique<TmpfsMount>(downloads.path(), refusal == Refusal::readOnly,
                                                 "size=64k");
            return mount->mounted ? QString()
                                  : "mounting a file system on the download folder takes root";
    }
    return {};
}

// The dialog is looked up by its object name on every poll, since it may not exist yet when the
// wait starts. Null means it never became visible in time.
QProgressDialog* ModuleSaverTest::waitForProgress() {
    QProgressDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            dialog = fixture->window->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
            return dialog && dialog->isVisible();
        },
        kSaveTimeoutMs);
    return shown ? dialog : nullptr;
}

bool ModuleSaverTest::waitForTheEnd(int timeoutMs) {
    // The `finished` count is checked first, so `isSaving` is only read once the signal has come.
    return QTest::qWaitFor([this] { return ended->size() == 1; }, timeoutMs) && !saver->isSaving();
}

QStringList ModuleSaverTest::savedNames() const {
    // Hidden and system entries are listed too, so a hidden leftover or a file named like .profile
    // would show up. The list is sorted by name.
    return downloads.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

QByteArray ModuleSaverTest::contentsOf(const QString& name) const {
    QFile file(downloads.filePath(name));
    // An unreadable file gives an empty array, which no expected module equals.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ModuleSaverTest::ctrlSSavesTheModuleUnderItsName_data() {
    QTest::addColumn<QString>("path");       // of the address, on the module server
    QTest::addColumn<QString>("requested");  // the path of the request line
    QTest::addColumn<QString>("name");       // of the file

    // `requested` is what must appear on the request line, which differs from `path` where the
    // address is normalized. The name falls back to module.swf whenever the last path segment
    // cannot safely be a file name.
    QTest::newRow("Chinese characters") << "/模块/星空.swf"
                                        << "/%E6%A8%A1%E5%9D%97/%E6%98%9F%E7%A9%BA.swf"
                                        << "星空.swf";
    QTest::newRow("a space, encoded") << "/a%20b.swf"
                                      << "/a%20b.swf"
                                      << "a b.swf";
    QTest::newRow("a query string") << "/m.swf?name=x.swf&v=2"
                                    << "/m.swf?name=x.swf&v=2"
                                    << "m.swf";
    QTest::newRow("no extension") << "/clip"
                                  << "/clip"
                                  << "clip";
    QTest::newRow("empty: a folder") << "/m/"
                                     << "/m/"
                                     << "module.swf";
    // The encoded dots are read as "..", which climbs out of /m, so the request goes to "/" and
    // there is no name left to use.
    QTest::newRow("..") << "/m/%2E%2E"
                        << "/"
                        << "module.swf";
    QTest::newRow("an encoded /") << "/a%2Fb.swf"
                                  << "/a%2Fb.swf"
                                  << "module.swf";
    QTest::newRow("a zero byte") << "/a%00b.swf"
                                 << "/a%00b.swf"
                                 << "module.swf";
    // Hidden files: one Enter would have put the server's bytes in the user's settings.
    QTest::newRow(".profile") << "/ok/.profile"
                              << "/ok/.profile"
                              << "module.swf";
    QTest::newRow(".bashrc") << "/.bashrc"
                             << "/.bashrc"
                             << "module.swf";
    // The dialog reads a quoted part as the name.
    QTest::newRow("a double quote") << "/a%22b%22.swf"
                                    << "/a%22b%22.swf"
                                    << "module.swf";
    QTest::newRow("a backslash") << "/a%5Cb.swf"
                                 << "/a%5Cb.swf"
                                 << "module.swf";
    QTest::newRow("a control character") << "/a%1Bb.swf"
                                         << "/a%1Bb.swf"
                                         << "module.swf";
    // Reads "evilhs.swf".
    QTest::newRow("a right-to-left override") << "/evil%E2%80%AEfws.sh"
                                              << "/evil%E2%80%AEfws.sh"
                                              << "module.swf";
    // The trailing dots and the encoded space are stripped, leaving a.swf.
    QTest::newRow("trailing dots and spaces") << "/a.swf.%20."
                                              << "/a.swf.%20."
                                              << "a.swf";
    const QString longest = QString(251, 'x') + ".swf";
    // 251 + 4 = 255 bytes, the longest name kept.
    QTest::newRow("255 bytes") << "/" + longest << "/" + longest << longest;
    const QString tooLong = QString(252, 'x') + ".swf";
    // 252 + 4 = 256 bytes, one byte over the limit, so the fallback name is used.
    QTest::newRow("256 bytes") << "/" + tooLong << "/" + tooLong << "module.swf";
    // Each character takes three bytes in UTF-8, as its %E6%98%9F on the request line shows: 90 ×
    // 3 + 4 = 274 bytes, which is over 255.
    QTest::newRow("Chinese, over 255 bytes") << "/" + QString(90, QChar(0x661F)) + ".swf"
                                             << "/" + QString("%E6%98%9F").repeated(90) + ".swf"
                                             << "module.swf";
}

void ModuleSaverTest::ctrlSSavesTheModuleUnderItsName() {
    QFETCH(QString, path);
    QFETCH(QString, requested);
    QFETCH(QString, name);

    // 300,000 bytes, compared byte for byte below, so a cut or altered file fails.
    const std::string bytes = testing::telltale_bytes(300'000);
    modules->respond(module(bytes));
    QVERIFY(fixture->query(QStringList{moduleAddress(path)}));

    acceptNextFileDialog();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    QCOMPARE(proposedFolder, downloads.absolutePath());
    QCOMPARE(proposedName, name);
    QCOMPARE(savedNames(), QStringList{name});
    QVERIFY(contentsOf(name) == QByteArray::fromStdString(bytes));
    QVERIFY(!box.shown);
    QCOMPARE(saver->notice()->savedPath(), downloads.filePath(name));
    QCOMPARE(modules->requests().size(), 1U);
    // Checks that the request uses HTTP/1.0 and that the path is encoded as the row expects.
    const std::string requestLine = "GET " + requested.toStdString() + " HTTP/1.0\r\n";
    QVERIFY2(modules->requests().front().starts_with(requestLine),
             modules->requests().front().c_str());
}

void ModuleSaverTest::aSavedModuleSaysWhereItWentAndOpensItsFolder() {
    modules->respond(module(testing::telltale_bytes(1000)));
    QVERIFY(fixture->query(QStringList{moduleAddress("/星空.swf")}));
    morvanel::SaveNotice* notice = saver->notice();
    QVERIFY(!notice->isVisible());

    acceptNextFileDialog();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    // A line in the window, no box.
    QVERIFY(!box.shown);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(notice->isVisible());
    // The notice must lie wholly inside the window and must not cover the result list.
    QVERIFY(fixture->window->rect().contains(notice->geometry()));
    QVERIFY(!notice->geometry().intersects(fixture->resultList()->geometry()));
    auto* label = notice->findChild<QLabel*>(QStringLiteral("savedLabel"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const QString path = QDir::toNativeSeparators(downloads.filePath("星空.swf"));
    QVERIFY2(label->text().startsWith("已保存到 "), qPrintable(label->text()));
    // Cut in the middle where it is long: the file's name shows.
    QVERIFY2(label->text().endsWith("星空.swf"), qPrintable(label->text()));
    QCOMPARE(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), "已保存到 " + path);

    auto* open = notice->findChild<QToolButton*>(QStringLiteral("openFolderButton"));
    QVERIFY(open->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    // The button asks the desktop to open the folder, which arrives in `desktop` as a file URL.
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(downloads.absolutePath())});
}

void ModuleSaverTest::saveAllSavesEachModuleOnceAndSumsUp() {
    const std::string a = testing::telltale_bytes(1000);
    const std::string otherA = testing::telltale_bytes(2000);
    const std::string c = testing::telltale_bytes(3000);
    // Requested in list order, each module once.
    modules->respond(module(a));
    modules->respond(module(otherA));
    modules->respond(module(c));
    modules->respond(
        {testing::send(testing::http_response("404 Not Found", lengthHeader(9), "not found"))});
    // A file of the user's that already holds the name c.swf. It must be kept, and the new module
    // renamed.
    QFile mine(downloads.filePath("c.swf"));
    QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
    mine.close();

    const QString missing = moduleAddress("/missing.swf");
    const QString page = moduleAddress("/page.html");
    QVERIFY(fixture->query(QStringList{moduleAddress("/a.swf"), moduleAddress("/a.swf"),
                                       moduleAddress("/b/a.swf"), moduleAddress("/c.swf"), missing,
                                       page, "ftp://127.0.0.1/x.swf"}));

    acceptNextFileDialog();
    dismissNextMessageBox();
    // The right-click is on the ftp row, so saving everything does not depend on which row the
    // menu opened on.
    choose(6, QStringLiteral("保存全部模块…"));
    QVERIFY(waitForTheEnd());

    QCOMPARE(proposedFolder, downloads.absolutePath());
    // b/a.swf meets the a.swf saved just before it and becomes "a (2).swf", and c.swf meets the
    // user's file. 4 of the 7 rows are fetched, and 1 of those fails, which leaves 3 saved.
    QCOMPARE(savedNames(), (QStringList{"a (2).swf", "a.swf", "c (2).swf", "c.swf"}));
    QVERIFY(contentsOf("a.swf") == QByteArray::fromStdString(a));
    QVERIFY(contentsOf("a (2).swf") == QByteArray::fromStdString(otherA));
    QVERIFY(contentsOf("c (2).swf") == QByteArray::fromStdString(c));
    QCOMPARE(contentsOf("c.swf"), QByteArray("mine"));
    QCOMPARE(modules->requests().size(), 4U);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, QStringLiteral("已保存 3 个模块"));
    // Row numbers count from 1. The duplicate is reported against its first row, and the sections
    // come in this order: folder, failures, renames, skipped rows.
    QCOMPARE(
        box.informativeText,
        QStringList({"文件夹：" + QDir::toNativeSeparators(downloads.absolutePath()),
                     "1 个模块未能保存：", missing + "：HTTP 404 Not Found",
                     "2 个模块因同名文件已存在而改名：", "a.swf → a (2).swf", "c.swf → c (2).swf",
                     "跳过 3 行：", "第 2 行 " + moduleAddress("/a.swf") + "：与第 1 行的模块相同",
                     "第 6 行 " + page + "：不是 .swf 模块",
                     "第 7 行 ftp://127.0.0.1/x.swf：不是 http 或 https 地址"})
            .join('\n'));
    QVERIFY(box.titleFits);
}

void ModuleSaverTest::saveAllWithoutModulesAsksNothing() {
    QVERIFY(fixture->query(QStringList{moduleAddress("/page.html"), "javascript:alert(1)"}));
    bool dialogShown = false;
    // If a file dialog wrongly appeared, the watcher closes it, so the test fails on `dialogShown`
    // instead of hanging.
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&dialogShown](QWidget* dialog) {
            dialogShown = true;
            dialog->close();
        });
    dismissNextMessageBox();
    choose(0, QStringLiteral("保存全部模块…"));
    QTRY_VERIFY(box.shown);

    QCOMPARE(box.text, QStringLiteral("列表中没有可保存的模块"));
    QVERIFY(box.titleFits);
    QVERIFY(!dialogShown);
    QVERIFY(modules->requests().empty());
}

void ModuleSaverTest::aFailedSaveSaysWhyAndLeavesNoFile_data() {
    QTest::addColumn<testing::Script>("answer");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("text");

    // The 404 body is 9 bytes, matching its declared length.
    QTest::newRow("404") << testing::Script{testing::send(testing::http_response(
                                "404 Not Found", lengthHeader(9), "not found"))}
                         << Refusal::none << "保存失败：HTTP 404 Not Found";
    // Refused from the head, before a byte of the body.
    QTest::newRow("larger than 256 MiB") << stalledModule((std::size_t{256} << 20) + 1, 0)
                                         << Refusal::none << "保存失败：模块过大（超过 256 MB）";
    // The system's reason, in Chinese.
    const testing::Script oneMiB = module(testing::telltale_bytes(std::size_t{1} << 20));
    QTest::newRow("a folder without permission")
        << oneMiB << Refusal::permission << "保存失败：没有写入权限";
    QTest::newRow("a read-only file system")
        << oneMiB << Refusal::readOnly << "保存失败：只读文件系统";
    QTest::newRow("a full disk") << oneMiB << Refusal::full << "保存失败：磁盘已满";
}

void ModuleSaverTest::aFailedSaveSaysWhyAndLeavesNoFile() {
    QFETCH(testing::Script, answer);
    QFETCH(Refusal, refusal);
    QFETCH(QString, text);

    modules->respond(answer);
    const QString address = moduleAddress("/m.swf");
    QVERIFY(fixture->query(QStringList{address}));
    // The dialog watcher is armed before the folder is made to refuse files, and the test skips
    // here, before any save is started, when the refusal cannot be set up.
    acceptNextFileDialog();
    if (const QString cannot = refuse(refusal); !cannot.isEmpty()) QSKIP(qPrintable(cannot));
    dismissNextMessageBox();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, text);
    // In Chinese: what was saved where, not the client's English.
    QCOMPARE(box.informativeText, "地址：" + address + "\n文件：" +
                                      QDir::toNativeSeparators(downloads.filePath("m.swf")));
    QCOMPARE(box.detailedText, QString());
    QVERIFY(box.titleFits);
    // A failure must leave neither the whole file nor a part of it, hidden names included.
    QCOMPARE(savedNames(), QStringList());
    QVERIFY(!saver->notice()->isVisible());
}

void ModuleSaverTest::aFolderThatTakesNoFileIsOneError_data() {
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<std::size_t>("requests");

    // The folder refuses the first file before anything is asked of the server.
    QTest::newRow("no permission") << Refusal::permission << "没有写入权限" << std::size_t{0};
    QTest::newRow("read-only") << Refusal::readOnly << "只读文件系统" << std::size_t{0};
    // The disk fills up with the first module.
    QTest::newRow("full") << Refusal::full << "磁盘已满" << std::size_t{1};
}

void ModuleSaverTest::aFolderThatTakesNoFileIsOneError() {
    QFETCH(Refusal, refusal);
    QFETCH(QString, reason);
    QFETCH(std::size_t, requests);

    // One answer is enough: at most the first module is ever requested.
    modules->respond(module(testing::telltale_bytes(std::size_t{1} << 20)));
    QVERIFY(fixture->query(QStringList{moduleAddress("/1.swf"), moduleAddress("/2.swf"),
                                       moduleAddress("/3.swf"), moduleAddress("/4.swf")}));
    acceptNextFileDialog();
    if (const QString cannot = refuse(refusal); !cannot.isEmpty()) QSKIP(qPrintable(cannot));
    dismissNextMessageBox();
    choose(0, QStringLiteral("保存全部模块…"));
    QVERIFY(waitForTheEnd());

    QVERIFY(box.shown);
    // A refusing folder ends the whole batch as a single line, counting all 4 modules as unsaved,
    // instead of reporting 4 failures.
    QCOMPARE(box.text, QStringLiteral("已保存 0 个模块"));
    QCOMPARE(box.informativeText, "文件夹：" + QDir::toNativeSeparators(downloads.absolutePath()) +
                                      "\n无法写入该文件夹（" + reason +
                                      "），其余 4 个模块未保存。");
    QCOMPARE(modules->requests().size(), requests);
    QCOMPARE(savedNames(), QStringList());
}

void ModuleSaverTest::bothDialogsStartInTheFolderLastUsed() {
    modules->respond(module(testing::telltale_bytes(1000)));
    QVERIFY(fixture->query(QStringList{moduleAddress("/a.swf"), moduleAddress("/b.swf")}));
    QTemporaryDir elsewhere;
    const QString first = QDir(elsewhere.path()).filePath("first");
    const QString second = QDir(elsewhere.path()).filePath("second");
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));

    // A save into another folder, named in the dialog.
    acceptNextFileDialog([&first](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QDir(first).filePath("a.swf"));
    });
    ctrlS(0);
    QVERIFY(waitForTheEnd());
    QCOMPARE(proposedFolder, downloads.absolutePath());
    QVERIFY(QFileInfo::exists(QDir(first).filePath("a.swf")));

    // "保存全部模块…" starts there, and goes to a third folder.
    ended->clear();
    acceptNextFileDialog([&second](QFileDialog* dialog) { dialog->setDirectory(second); });
    dismissNextMessageBox();
    choose(1, QStringLiteral("保存全部模块…"));
    QVERIFY(waitForTheEnd());
    // The folder used by the single save becomes the place where saving everything starts.
    QCOMPARE(proposedFolder, first);
    QVERIFY(QFileInfo::exists(QDir(second).filePath("b.swf")));

    // The next single save starts there.
    proposedFolder.clear();
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [this](QWidget* dialog) {
            proposedFolder = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
            // Escape cancels the dialog, so no third save runs. Only the folder it started in is
            // needed.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    ctrlS(1);
    QCOMPARE(proposedFolder, second);
}

void ModuleSaverTest::withoutADownloadFolderSavesStartInAFolderOfTheirOwn_data() {
    // An empty value deletes the download folder. The other row points the download folder at the
    // home folder itself.
    QTest::addColumn<QByteArray>("userDirs");  // ~/.config/user-dirs.dirs; empty: none

    QTest::newRow("no download folder") << QByteArray();
    QTest::newRow("the home folder itself") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
}

void ModuleSaverTest::withoutADownloadFolderSavesStartInAFolderOfTheirOwn() {
    QFETCH(QByteArray, userDirs);

    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QString userDirsFile = config.filePath("user-dirs.dirs");
    // Removes the written file on any exit, a failed check included, so later tests see no such
    // file.
    const auto restore = qScopeGuard([&] { QFile::remove(userDirsFile); });
    if (userDirs.isEmpty()) {
        QVERIFY(downloads.removeRecursively());
    } else {
        QVERIFY(config.mkpath("."));
        QFile file(userDirsFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(userDirs) == userDirs.size());
    }
    QDir own(QDir::home().filePath("Morvanel"));
    // Removed first, so that the save itself must create the program's own folder.
    QVERIFY(own.removeRecursively());

    modules->respond(module(testing::telltale_bytes(1000)));
    // The name .profile falls back to module.swf, so even when home is the fallback nothing lands
    // in the user's settings.
    QVERIFY(fixture->query(QStringList{moduleAddress("/.profile")}));
    acceptNextFileDialog();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    QCOMPARE(proposedFolder, own.absolutePath());
    QCOMPARE(proposedName, QStringLiteral("module.swf"));
    QVERIFY(QFileInfo::exists(own.filePath("module.swf")));
    QVERIFY(!QFileInfo::exists(QDir::home().filePath(".profile")));
    QVERIFY(own.removeRecursively());
}

void ModuleSaverTest::theProgressBarAndItsTextCountTheSame_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");

    // Bytes, in both, as a person reads them.
    QTest::newRow("one module") << false << "正在保存 two.swf\n1.5 MB / 3.0 MB" << (3 << 19)
                                << (3 << 20);
    // Modules, in both: the second of two, half of it there.
    QTest::newRow("all modules") << true << "正在保存第 2/2 个模块：two.swf" << 150 << 200;
}

void ModuleSaverTest::theProgressBarAndItsTextCountTheSame() {
    QFETCH(bool, all);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, maximum);

    // In the "all" case one.swf arrives whole first, and then two.swf stalls at half.
    if (all) modules->respond(module(testing::telltale_bytes(1000)));
    modules->respond(stalledModule(std::size_t{3} << 20, std::size_t{3} << 19));
    QVERIFY(fixture->query(QStringList{moduleAddress("/one.swf"), moduleAddress("/two.swf")}));
    acceptNextFileDialog();
    if (all) {
        choose(0, QStringLiteral("保存全部模块…"));
    } else {
        ctrlS(1);
    }

    QProgressDialog* dialog = waitForProgress();
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->labelText(), text);
    QTRY_COMPARE(dialog->value(), value);
    QCOMPARE(dialog->maximum(), maximum);
    // The file's name may come from the server: the label shows it as plain text.
    QCOMPARE(dialog->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    // Cancelling during saving everything brings up a summary box, so its watcher must be in place
    // before the click.
    if (all) dismissNextMessageBox();
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(waitForTheEnd());
}

void ModuleSaverTest::cancelLeavesNoPartOfTheModule_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("progress");  // the progress dialog's text
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("summary");  // the informative text's last line; empty: no box

    // The stalled module's default 64 KiB of 1 MiB reads as 64.0 kB / 1.0 MB. A single cancelled
    // save shows no box.
    QTest::newRow("one module") << false << "正在保存 two.swf\n64.0 kB / 1.0 MB" << QStringList()
                                << "";
    QTest::newRow("all modules, in the second")
        << true << "正在保存第 2/2 个模块：two.swf" << QStringList{"one.swf"}
        << "已取消，其余 1 个模块未保存。";
}

void ModuleSaverTest::cancelLeavesNoPartOfTheModule() {
    QFETCH(bool, all);
    QFETCH(QString, progress);
    QFETCH(QStringList, saved);
    QFETCH(QString, summary);

    if (all) modules->respond(module(testing::telltale_bytes(1000)));
    modules->respond(stalledModule(std::size_t{1} << 20));
    QVERIFY(fixture->query(QStringList{moduleAddress("/one.swf"), moduleAddress("/two.swf")}));
    acceptNextFileDialog();
    if (all) {
        choose(0, QStringLiteral("保存全部模块…"));
    } else {
        ctrlS(1);
    }

    QProgressDialog* dialog = waitForProgress();
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->labelText(), progress);
    if (!summary.isEmpty()) dismissNextMessageBox();
    // The progress dialog's only push button is its cancel button.
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(waitForTheEnd());

    // Only the module finished before the cancel remains, with nothing left of two.swf.
    QCOMPARE(savedNames(), saved);
    QCOMPARE(box.shown, !summary.isEmpty());
    if (box.shown) {
        QCOMPARE(box.text, QStringLiteral("已保存 1 个模块"));
        QVERIFY2(box.informativeText.endsWith('\n' + summary), qPrintable(box.informativeText));
    }
}

void ModuleSaverTest::closingTheWindowCancelsTheSave() {
    modules->respond(stalledModule(std::size_t{1} << 20));
    QVERIFY(fixture->query(QStringList{moduleAddress("/m.swf")}));
    acceptNextFileDialog();
    ctrlS(0);
    QVERIFY(waitForProgress());

    // While it runs, the window takes no second save.
    QStringList enabled;
    morvanel::whenShown(
        watchers.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [&enabled](QWidget* menu) {
            for (const QAction* action : menu->actions()) {
                if (action->isEnabled()) enabled.append(action->text());
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
    fixture->rightClick(fixture->pointOf(0));
    // During a save the menu offers neither save item.
    QCOMPARE(enabled, (QStringList{"查看效果", "在窗口中播放", "复制地址", "模块信息…"}));

    // Asked whether to leave during the save, the user says yes.
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [](QWidget* question) {
            QTest::mouseClick(static_cast<QMessageBox*>(question)->button(QMessageBox::Yes),
                              Qt::LeftButton);
        });
    QVERIFY(fixture->window->close());
    // The save has ended, quietly, by the time the window is closed.
    QVERIFY(!saver->isSaving());
    QCOMPARE(ended->size(), 1);
    QCOMPARE(savedNames(), QStringList());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void ModuleSaverTest::memoryStaysFlatWhileTwoHundredMiBAreSaved() {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // 200 blocks of 1 MiB make 209,715,200 bytes.
    constexpr std::size_t kBlocks = 200;
    // The pause lets the progress dialog come up, so that its memory counts too.
    modules->respond(
        {testing::send(testing::http_response("200 OK", lengthHeader(kBlock * kBlocks), "")),
         testing::pause(std::chrono::milliseconds(800)),
         testing::send_repeated(testing::telltale_bytes(kBlock), kBlocks)});
    QVERIFY(fixture->query(QStringList{moduleAddress("/large.swf")}));

    std::optional<testing::PeakMemory> memory;
    // Measuring starts just before the file dialog is accepted, so the window's own start-up is
    // not counted.
    acceptNextFileDialog([&memory](QFileDialog*) { memory.emplace(); });
    ctrlS(0);
    QVERIFY(waitForProgress());
    // A longer timeout, since 200 MiB pass through the loopback server and the disk.
    QVERIFY(waitForTheEnd(180'000));

    QCOMPARE(savedNames(), QStringList{"large.swf"});
    QCOMPARE(QFileInfo(downloads.filePath("large.swf")).size(), qint64(kBlock * kBlocks));
    QVERIFY(memory);
    const std::optional<std::size_t> rise = memory->rise();
    // Where the peak cannot be reset, no rise can be measured, and the test skips instead of
    // failing.
    if (!rise) QSKIP("the kernel's memory high-water mark cannot be reset here");
    std::printf("peak memory rise saving 200 MiB through the window: %s\n",
                testing::mib_text(*rise).c_str());
    // The peak must stay under 20 MiB, a tenth of the file, so the module cannot be held whole in
    // memory.
    QVERIFY2(*rise < std::size_t{20} << 20, testing::mib_text(*rise).c_str());
}

// A full QApplication is needed, since real widgets, dialogs and menus are shown.
QTEST_MAIN(ModuleSaverTest)
#include "module_saver_test.moc"
