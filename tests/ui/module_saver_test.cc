// "保存模块…" and "保存全部模块…" through the real window: real key and mouse events on the list,
// its menu, Qt's own file dialogs, the progress dialog and the message boxes, with the modules
// served by a loopback server and saved into a download folder of the test's own.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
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

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

Q_DECLARE_METATYPE(testing::Script)

namespace {

constexpr int kSaveTimeoutMs = 60'000;

// What a message box showed.
struct BoxSeen {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
};

std::string lengthHeader(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// A module of `size` bytes, announced with its length.
testing::Script module(const std::string& bytes) {
    return {testing::send(testing::http_response("200 OK", lengthHeader(bytes.size()), bytes))};
}

// The head of a module of `size` bytes and its first `sent` bytes, then silence.
testing::Script stalledModule(std::size_t size, std::size_t sent = std::size_t{64} << 10) {
    return {testing::send(testing::http_response("200 OK", lengthHeader(size), "") +
                          testing::telltale_bytes(sent)),
            testing::stall()};
}

// Makes `folder` refuse new files: without write permission, and, for a user whom permissions do
// not stop (root), immutable. Gives whether the folder now refuses them.
bool makeReadOnly(const QString& folder) {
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
    return ::access(path.constData(), W_OK) != 0;
}

void makeWritable(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class ModuleSaverTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own: the download folder is
    // $HOME/Downloads there, so nothing is saved into the user's.
    static void initMain() {
        morvanel::prepare_application();
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    }

private slots:
    void init();
    void cleanup();

    void ctrlSSavesTheModuleUnderItsName_data();
    void ctrlSSavesTheModuleUnderItsName();
    void saveAllSavesEachModuleOnceAndSumsUp();
    void saveAllWithoutModulesAsksNothing();
    void aFailedSaveSaysWhyAndLeavesNoFile_data();
    void aFailedSaveSaysWhyAndLeavesNoFile();
    void cancelLeavesNoPartOfTheModule_data();
    void cancelLeavesNoPartOfTheModule();
    void closingTheWindowCancelsTheSave();
    void memoryStaysFlatWhileTwoHundredMiBAreSaved();

private:
    // Selects `row` with a click and presses Ctrl+S on it.
    void ctrlS(int row);
    // Right-presses `row` and chooses `item` from the menu.
    void choose(int row, const QString& item);
    // Accepts the next file dialog as it stands, with its Enter key, after noting what it
    // proposed; `beforeAccepting` runs first.
    void acceptNextFileDialog(const std::function<void()>& beforeAccepting = {});
    // Records the next message box and dismisses it.
    void dismissNextMessageBox();
    // Waits until the progress dialog shows; gives it.
    QProgressDialog* waitForProgress();
    bool waitForTheEnd(int timeoutMs = kSaveTimeoutMs);
    QStringList savedNames() const;
    QByteArray contentsOf(const QString& name) const;
    std::string moduleUrl(const QString& path) const { return modules->url(path.toStdString()); }

    std::unique_ptr<QObject> watchers;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<testing::ScriptedServer> modules;
    morvanel::ModuleSaver* saver = nullptr;
    std::unique_ptr<QSignalSpy> ended;
    QDir downloads;
    QString proposedFolder;
    QString proposedName;
    BoxSeen box;
};

void ModuleSaverTest::init() {
    downloads.setPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    QVERIFY(downloads.path().startsWith(qEnvironmentVariable("HOME")));
    makeWritable(downloads.path());
    QVERIFY(downloads.removeRecursively());
    QVERIFY(downloads.mkpath("."));

    watchers = std::make_unique<QObject>();
    modules = std::make_unique<testing::ScriptedServer>();
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never);
    QVERIFY(fixture->showAndWait());
    saver = fixture->window->findChild<morvanel::ModuleSaver*>(QStringLiteral("moduleSaver"));
    QVERIFY(saver);
    ended = std::make_unique<QSignalSpy>(saver, &morvanel::ModuleSaver::finished);
    proposedFolder.clear();
    proposedName.clear();
    box = {};
}

void ModuleSaverTest::cleanup() {
    watchers.reset();
    ended.reset();
    saver = nullptr;
    fixture.reset();
    modules.reset();
    makeWritable(downloads.path());
}

void ModuleSaverTest::ctrlS(int row) {
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 1)).center());
    QCOMPARE(list->selectedRow(), row);
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
}

void ModuleSaverTest::choose(int row, const QString& item) {
    morvanel::ResultView* list = fixture->resultList();
    const QPoint point = list->visualRect(list->model()->index(row, 1)).center();
    morvanel::whenShown(
        watchers.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [item](QWidget* menu) { morvanel::chooseMenuItem(static_cast<QMenu*>(menu), item); });
    fixture->rightClick(point);
}

void ModuleSaverTest::acceptNextFileDialog(const std::function<void()>& beforeAccepting) {
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [this, beforeAccepting](QWidget* widget) {
            auto* dialog = static_cast<QFileDialog*>(widget);
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposedFolder = dialog->directory().absolutePath();
            proposedName = nameEdit->text();
            if (beforeAccepting) beforeAccepting();
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
}

void ModuleSaverTest::dismissNextMessageBox() {
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [this](QWidget* widget) {
            auto* messageBox = static_cast<QMessageBox*>(widget);
            box = {true, messageBox->icon(), messageBox->text(), messageBox->informativeText()};
            QTest::mouseClick(messageBox->button(QMessageBox::Ok), Qt::LeftButton);
        });
}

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
    return QTest::qWaitFor([this] { return ended->size() == 1; }, timeoutMs) && !saver->isSaving();
}

QStringList ModuleSaverTest::savedNames() const {
    return downloads.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

QByteArray ModuleSaverTest::contentsOf(const QString& name) const {
    QFile file(downloads.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ModuleSaverTest::ctrlSSavesTheModuleUnderItsName_data() {
    QTest::addColumn<QString>("path");       // of the address, on the module server
    QTest::addColumn<QString>("requested");  // the path of the request line
    QTest::addColumn<QString>("name");       // of the file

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
    QTest::newRow("..") << "/m/%2E%2E"
                        << "/"
                        << "module.swf";
    QTest::newRow("an encoded /") << "/a%2Fb.swf"
                                  << "/a%2Fb.swf"
                                  << "module.swf";
    QTest::newRow("a zero byte") << "/a%00b.swf"
                                 << "/a%00b.swf"
                                 << "module.swf";
    const QString longest = QString(251, 'x') + ".swf";
    QTest::newRow("255 bytes") << "/" + longest << "/" + longest << longest;
    const QString tooLong = QString(252, 'x') + ".swf";
    QTest::newRow("256 bytes") << "/" + tooLong << "/" + tooLong << "module.swf";
    QTest::newRow("Chinese, over 255 bytes") << "/" + QString(90, QChar(0x661F)) + ".swf"
                                             << "/" + QString("%E6%98%9F").repeated(90) + ".swf"
                                             << "module.swf";
}

void ModuleSaverTest::ctrlSSavesTheModuleUnderItsName() {
    QFETCH(QString, path);
    QFETCH(QString, requested);
    QFETCH(QString, name);

    const std::string bytes = testing::telltale_bytes(300'000);
    modules->respond(module(bytes));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(moduleUrl(path))}));

    acceptNextFileDialog();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    QCOMPARE(proposedFolder, downloads.absolutePath());
    QCOMPARE(proposedName, name);
    QCOMPARE(savedNames(), QStringList{name});
    QVERIFY(contentsOf(name) == QByteArray::fromStdString(bytes));
    QVERIFY(!box.shown);
    QCOMPARE(modules->requests().size(), 1U);
    const std::string requestLine = "GET " + requested.toStdString() + " HTTP/1.0\r\n";
    QVERIFY2(modules->requests().front().starts_with(requestLine),
             modules->requests().front().c_str());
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
    QFile mine(downloads.filePath("c.swf"));
    QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
    mine.close();

    const QString missing = QString::fromStdString(moduleUrl("/missing.swf"));
    QVERIFY(fixture->query(QStringList{
        QString::fromStdString(moduleUrl("/a.swf")), QString::fromStdString(moduleUrl("/a.swf")),
        QString::fromStdString(moduleUrl("/b/a.swf")), QString::fromStdString(moduleUrl("/c.swf")),
        missing, QString::fromStdString(moduleUrl("/page.html")), "ftp://127.0.0.1/x.swf"}));

    acceptNextFileDialog();
    dismissNextMessageBox();
    choose(6, QStringLiteral("保存全部模块…"));
    QVERIFY(waitForTheEnd());

    QCOMPARE(proposedFolder, downloads.absolutePath());
    QCOMPARE(savedNames(), (QStringList{"a (2).swf", "a.swf", "c (2).swf", "c.swf"}));
    QVERIFY(contentsOf("a.swf") == QByteArray::fromStdString(a));
    QVERIFY(contentsOf("a (2).swf") == QByteArray::fromStdString(otherA));
    QVERIFY(contentsOf("c (2).swf") == QByteArray::fromStdString(c));
    QCOMPARE(contentsOf("c.swf"), QByteArray("mine"));
    QCOMPARE(modules->requests().size(), 4U);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, QStringLiteral("已保存 3 个模块"));
    QCOMPARE(box.informativeText,
             QStringLiteral("1 个模块未能保存：\n") + missing + "：HTTP 404 Not Found");
}

void ModuleSaverTest::saveAllWithoutModulesAsksNothing() {
    QVERIFY(fixture->query(
        QStringList{QString::fromStdString(moduleUrl("/page.html")), "javascript:alert(1)"}));
    bool dialogShown = false;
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
    QVERIFY(!dialogShown);
    QVERIFY(modules->requests().empty());
}

void ModuleSaverTest::aFailedSaveSaysWhyAndLeavesNoFile_data() {
    QTest::addColumn<testing::Script>("answer");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");  // a part of the informative text

    QTest::newRow("404") << testing::Script{testing::send(testing::http_response(
                                "404 Not Found", lengthHeader(9), "not found"))}
                         << false << "保存失败：HTTP 404 Not Found"
                         << "";
    // Refused from the head, before a byte of the body.
    QTest::newRow("larger than 256 MiB") << stalledModule((std::size_t{256} << 20) + 1, 0) << false
                                         << "保存失败：模块过大（超过 256 MiB）"
                                         << "268435457";
    QTest::newRow("a folder that takes no files")
        << module(testing::telltale_bytes(1000)) << true << "保存失败：无法写入文件"
        << "cannot create a file in ";
}

void ModuleSaverTest::aFailedSaveSaysWhyAndLeavesNoFile() {
    QFETCH(testing::Script, answer);
    QFETCH(bool, readOnly);
    QFETCH(QString, text);
    QFETCH(QString, details);

    if (readOnly && !makeReadOnly(downloads.path())) {
        QSKIP("this user may write to any folder, and the file system has no immutable folders");
    }
    modules->respond(answer);
    QVERIFY(fixture->query(QStringList{QString::fromStdString(moduleUrl("/m.swf"))}));

    acceptNextFileDialog();
    dismissNextMessageBox();
    ctrlS(0);
    QVERIFY(waitForTheEnd());

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, text);
    QVERIFY2(box.informativeText.contains(details), qPrintable(box.informativeText));
    QCOMPARE(savedNames(), QStringList());
}

void ModuleSaverTest::cancelLeavesNoPartOfTheModule_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("progress");  // a part of the progress dialog's text
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("summary");  // the informative text; empty: no box

    QTest::newRow("one module") << false << "正在保存 two.swf\n64.00 KiB / 1.00 MiB"
                                << QStringList() << "";
    QTest::newRow("all modules, in the second")
        << true << "第 2/2 个：two.swf\n64.00 KiB / 1.00 MiB" << QStringList{"one.swf"}
        << "已取消，其余 1 个模块未保存。";
}

void ModuleSaverTest::cancelLeavesNoPartOfTheModule() {
    QFETCH(bool, all);
    QFETCH(QString, progress);
    QFETCH(QStringList, saved);
    QFETCH(QString, summary);

    if (all) modules->respond(module(testing::telltale_bytes(1000)));
    modules->respond(stalledModule(std::size_t{1} << 20));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(moduleUrl("/one.swf")),
                                       QString::fromStdString(moduleUrl("/two.swf"))}));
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
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(waitForTheEnd());

    QCOMPARE(savedNames(), saved);
    QCOMPARE(box.shown, !summary.isEmpty());
    if (box.shown) {
        QCOMPARE(box.text, QStringLiteral("已保存 1 个模块"));
        QCOMPARE(box.informativeText, summary);
    }
}

void ModuleSaverTest::closingTheWindowCancelsTheSave() {
    modules->respond(stalledModule(std::size_t{1} << 20));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(moduleUrl("/m.swf"))}));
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
    QCOMPARE(enabled, (QStringList{"查看效果", "复制地址"}));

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
    constexpr std::size_t kBlocks = 200;
    // The pause lets the progress dialog come up, so that its memory counts too.
    modules->respond(
        {testing::send(testing::http_response("200 OK", lengthHeader(kBlock * kBlocks), "")),
         testing::pause(std::chrono::milliseconds(800)),
         testing::send_repeated(testing::telltale_bytes(kBlock), kBlocks)});
    QVERIFY(fixture->query(QStringList{QString::fromStdString(moduleUrl("/large.swf"))}));

    std::optional<testing::PeakMemory> memory;
    acceptNextFileDialog([&memory] { memory.emplace(); });
    ctrlS(0);
    QVERIFY(waitForProgress());
    QVERIFY(waitForTheEnd(180'000));

    QCOMPARE(savedNames(), QStringList{"large.swf"});
    QCOMPARE(QFileInfo(downloads.filePath("large.swf")).size(), qint64(kBlock * kBlocks));
    QVERIFY(memory);
    const std::optional<std::size_t> rise = memory->rise();
    if (!rise) QSKIP("the kernel's memory high-water mark cannot be reset here");
    std::printf("peak memory rise saving 200 MiB through the window: %s\n",
                testing::mib_text(*rise).c_str());
    QVERIFY2(*rise < std::size_t{20} << 20, testing::mib_text(*rise).c_str());
}

QTEST_MAIN(ModuleSaverTest)
#include "module_saver_test.moc"
