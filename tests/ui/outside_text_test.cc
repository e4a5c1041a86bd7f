// Text from a hostile service through every place the window shows it, driven as a user drives
// it: a row's tooltip and the failed query's tooltip (hovered), the box of a failed save and the
// summary of "保存全部模块…" (their links clicked at), the progress dialog's label, the line
// that says where a module went and the box of "模块信息…". Each must show the text as it stands:
// no image loaded (from /dev/zero, which never ends, or from a FIFO, which blocks until someone
// writes), no link followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/prepare_application.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/module_info_dialog.h"
#include "ui/module_saver.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"
#include "ui/save_notice.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

namespace {

constexpr int kSaveTimeoutMs = 60'000;
// More than the window needs for any of these texts; an image read from /dev/zero passes it in a
// moment.
constexpr std::size_t kMemoryBound = std::size_t{100} << 20;
// Where the watch stops the whole test, before the machine runs out of memory.
constexpr std::size_t kMemoryLimit = std::size_t{1} << 30;

// Watches a FIFO from a thread of its own: whoever opens it for reading is noticed, and let go
// at once (a writer comes and goes), so that a window that opened it does not block for good.
class FifoWatch {
public:
    explicit FifoWatch(QByteArray path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        if (made_) thread_ = std::thread([this] { watch(); });
    }
    ~FifoWatch() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        ::unlink(path_.constData());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return made_; }
    int opened() const { return opened_; }

private:
    void watch() {
        while (!stopping_) {
            // Succeeds only while a reader holds the FIFO open.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++opened_;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// Ends the process when its memory passes a limit: a window that reads /dev/zero into an image
// would otherwise take the machine's memory with it.
class MemoryWatch {
public:
    MemoryWatch() {
        thread_ = std::thread([this] {
            const std::size_t limit = testing::status_bytes("VmRSS").value_or(0) + kMemoryLimit;
            while (!stopping_) {
                if (testing::status_bytes("VmRSS").value_or(0) > limit) {
                    std::fprintf(stderr, "FAIL: memory passed %s: an image was read\n",
                                 testing::mib_text(limit).c_str());
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~MemoryWatch() {
        stopping_ = true;
        thread_.join();
    }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::string lengthHeader(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

testing::Script failingWith(const QString& reasonPhrase) {
    const std::string status = "500 " + reasonPhrase.toStdString();
    return {testing::send(testing::http_response(status, lengthHeader(4), "none"))};
}

// What a label shows of its text: the text itself when it is plain.
QString shownText(const QLabel& label) {
    return label.textFormat() == Qt::PlainText
               ? label.text()
               : QTextDocumentFragment::fromHtml(label.text()).toPlainText();
}

}  // namespace

// Takes the addresses the desktop is asked to open, in place of the desktop.
class DesktopCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class OutsideTextTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own to save into.
    static void initMain() { morvanel::prepareWithOwnHome(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aRowsToolTip_data();
    void aRowsToolTip();
    void theFailedQuerysToolTip_data();
    void theFailedQuerysToolTip();
    void theBoxOfAFailedSave_data();
    void theBoxOfAFailedSave();
    void theSummaryOfSaveAll_data();
    void theSummaryOfSaveAll();
    void theProgressLabel_data();
    void theProgressLabel();
    void theLineOfASavedModule_data();
    void theLineOfASavedModule();
    void theModuleInfoBox_data();
    void theModuleInfoBox();

private:
    // The hostile texts, one row each.
    void texts();
    // The hostile texts as file names, which a user may type in the save dialog.
    void fileNames();
    // Rests the pointer on `point` of `widget` until the tooltip shows; gives what it shows.
    QString hover(QWidget* widget, QPoint point);
    // Clicks all over `label`'s text, where a link would be.
    void clickAcross(QWidget* label);
    // Records what the next message box shows, clicks at its links, and dismisses it.
    void readNextMessageBox();
    // Accepts the next file dialog; with `name`, typed into it first.
    void acceptNextFileDialog(const QString& name = {});
    bool waitForTheEnd();
    // That nothing was loaded from a file and no link followed.
    void verifyNothingFollowed();

    QTemporaryDir workFolder;
    std::unique_ptr<FifoWatch> fifo;
    std::unique_ptr<MemoryWatch> memoryWatch;
    DesktopCatcher desktop;
    std::unique_ptr<QObject> watchers;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<testing::ScriptedServer> modules;
    std::unique_ptr<QSignalSpy> ended;
    morvanel::ModuleSaver* saver = nullptr;
    std::optional<testing::PeakMemory> memory;
    // The labels of the latest message box: whether each was plain, and what each showed.
    QList<bool> boxLabelsPlain;
    QStringList boxTexts;
};

const QStringList kSchemes{"file", "http", "https", "x", "mailto"};

void OutsideTextTest::initTestCase() {
    QVERIFY(workFolder.isValid());
    // A relative image source is read from the working folder.
    QVERIFY(QDir::setCurrent(workFolder.path()));
    fifo = std::make_unique<FifoWatch>(QFile::encodeName(workFolder.filePath("fifo")));
    QVERIFY(fifo->made());
    QVERIFY(QFile::link("/dev/zero", workFolder.filePath("zero")));
    morvanel::useQuickToolTips();
    memoryWatch = std::make_unique<MemoryWatch>();
    for (const QString& scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
}

void OutsideTextTest::cleanupTestCase() {
    for (const QString& scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    memoryWatch.reset();
    fifo.reset();
}

void OutsideTextTest::init() {
    watchers = std::make_unique<QObject>();
    modules = std::make_unique<testing::ScriptedServer>();
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never);
    QVERIFY(fixture->showAndWait());
    saver = fixture->window->findChild<morvanel::ModuleSaver*>(QStringLiteral("moduleSaver"));
    QVERIFY(saver);
    ended = std::make_unique<QSignalSpy>(saver, &morvanel::ModuleSaver::finished);
    QDir(QDir::home().filePath("Downloads")).removeRecursively();
    QVERIFY(QDir::home().mkpath("Downloads"));
    desktop.opened.clear();
    boxLabelsPlain.clear();
    boxTexts.clear();
    QToolTip::hideText();
    memory.emplace();
}

void OutsideTextTest::cleanup() {
    QToolTip::hideText();
    watchers.reset();
    ended.reset();
    saver = nullptr;
    fixture.reset();
    modules.reset();
}

void OutsideTextTest::texts() {
    QTest::addColumn<QString>("text");

    const QString fifoPath = workFolder.filePath("fifo");
    QTest::newRow("an image of /dev/zero") << R"(<img src="/dev/zero">)";
    QTest::newRow("an image of a FIFO") << R"(<img src=")" + fifoPath + R"(">)";
    QTest::newRow("a link") << R"(<a href="file:///etc/passwd">)" + QString(60, 'x') + "</a>";
    QTest::newRow("bold") << "<b>bold</b>";
    QTest::newRow("entities") << "&lt;b&gt;x&lt;/b&gt; &amp;";
    QTest::newRow("10,000 characters") << "<i>" + QString(10'000, 'M');
    QTest::newRow("bidirectional overrides")
        << QStringLiteral("evil\u202Efws.swf \u2066x\u2069 \u202Dy\u202C");
}

void OutsideTextTest::fileNames() {
    QTest::addColumn<QString>("name");

    QTest::newRow("an image of /dev/zero") << "<img src=zero>.swf";
    QTest::newRow("an image of a FIFO") << "<img src=fifo>.swf";
    QTest::newRow("a link") << "<a href=x:y>" + QString(60, 'x') + ".swf";
    QTest::newRow("bold") << "<b>bold<b>.swf";
    QTest::newRow("entities") << "&lt;b&gt; &amp;.swf";
    QTest::newRow("a long name") << "<i>" + QString(240, 'M') + ".swf";
    QTest::newRow("a right-to-left override") << QStringLiteral("evil\u202Efws.swf");
}

QString OutsideTextTest::hover(QWidget* widget, QPoint point) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QStringLiteral("(stuck)");
    QTest::mouseMove(widget, point - QPoint(4, 0));
    QTest::mouseMove(widget, point);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10'000)) return {};
    return QToolTip::text();
}

void OutsideTextTest::clickAcross(QWidget* label) {
    const QRect area = label->rect().intersected(QRect(0, 0, 2000, 120));
    for (int y = area.top() + 3; y < area.bottom(); y += 8) {
        for (int x = area.left() + 3; x < area.right(); x += 10) {
            QTest::mouseClick(label, Qt::LeftButton, {}, {x, y});
        }
    }
}

void OutsideTextTest::readNextMessageBox() {
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [this](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            // The main line, then the lines under it.
            for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
                if (!label) continue;
                boxTexts.append(shownText(*label));
                clickAcross(label);
            }
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    boxLabelsPlain.append(label->textFormat() == Qt::PlainText);
            }
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
}

void OutsideTextTest::acceptNextFileDialog(const QString& name) {
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [name](QWidget* widget) {
            auto* nameEdit = widget->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name.isEmpty()) nameEdit->setText(name);
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
}

bool OutsideTextTest::waitForTheEnd() {
    return QTest::qWaitFor([this] { return ended->size() == 1; }, kSaveTimeoutMs);
}

void OutsideTextTest::verifyNothingFollowed() {
    QCOMPARE(fifo->opened(), 0);
    QCOMPARE(desktop.opened, QList<QUrl>());
    const std::optional<std::size_t> rise = memory->rise();
    if (rise) QVERIFY2(*rise < kMemoryBound, testing::mib_text(*rise).c_str());
}

void OutsideTextTest::aRowsToolTip_data() {
    texts();
    QTest::newRow("spaces and lines") << "a   b\n  c\n\nd";
}

void OutsideTextTest::aRowsToolTip() {
    QFETCH(QString, text);
    // Long enough to be cut in its cell, so that it shows in the tooltip.
    const QString address = text + ' ' + QString(300, 'M');
    if (morvanel::from_cp936(morvanel::to_cp936(address)) != address) {
        QSKIP("a page in code page 936 cannot hold this text");
    }
    QVERIFY(fixture->query(QStringList{address}));

    morvanel::ResultView* list = fixture->resultList();
    const QString tip =
        hover(list->viewport(), list->visualRect(list->model()->index(0, 1)).center());
    QVERIFY2(!tip.isEmpty(), "no tooltip");
    verifyNothingFollowed();
    QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), address);
}

void OutsideTextTest::theFailedQuerysToolTip_data() {
    texts();
}

void OutsideTextTest::theFailedQuerysToolTip() {
    QFETCH(QString, text);
    fixture->server.respond(failingWith(text));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QVERIFY(fixture->waitForQueryEnd());
    morvanel::ResultView* list = fixture->resultList();
    QCOMPARE(list->emptyText(), "查询失败：HTTP 500 " + text);

    const QString tip = hover(list->viewport(), list->viewport()->rect().center());
    QVERIFY2(!tip.isEmpty(), "no tooltip");
    verifyNothingFollowed();
    QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), "HTTP 500 " + text);
}

void OutsideTextTest::theBoxOfAFailedSave_data() {
    texts();
}

void OutsideTextTest::theBoxOfAFailedSave() {
    QFETCH(QString, text);
    modules->respond(failingWith(text));
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules->url("/m.swf"))}));

    acceptNextFileDialog();
    readNextMessageBox();
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(waitForTheEnd());

    verifyNothingFollowed();
    QVERIFY(!boxTexts.isEmpty());
    QCOMPARE(boxTexts.front(), "保存失败：HTTP 500 " + text);
    QCOMPARE(boxLabelsPlain, QList<bool>(boxLabelsPlain.size(), true));
}

void OutsideTextTest::theSummaryOfSaveAll_data() {
    texts();
}

void OutsideTextTest::theSummaryOfSaveAll() {
    QFETCH(QString, text);
    modules->respond(failingWith(text));
    const QString module = QString::fromStdString(modules->url("/m.swf"));
    // A row that is no http or https address is named in the summary as it stands.
    const bool listable = morvanel::from_cp936(morvanel::to_cp936(text)) == text;
    QVERIFY(fixture->query(listable ? QStringList{module, text} : QStringList{module}));

    acceptNextFileDialog();
    readNextMessageBox();
    morvanel::whenShown(
        watchers.get(), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        [](QWidget* menu) {
            morvanel::chooseMenuItem(static_cast<QMenu*>(menu), QStringLiteral("保存全部模块…"));
        });
    // The list's menu from the keyboard, as a user opens it after tabbing into the list.
    QVERIFY(fixture->activate());
    fixture->resultList()->setFocus();
    QTRY_VERIFY(fixture->resultList()->hasFocus());
    QTest::keyClick(fixture->resultList(), Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(waitForTheEnd());

    verifyNothingFollowed();
    QCOMPARE(boxTexts.size(), 2);
    QCOMPARE(boxLabelsPlain, (QList<bool>{true, true}));
    QVERIFY2(boxTexts[1].contains(module + "：HTTP 500 " + text), qPrintable(boxTexts[1]));
    if (listable) {
        QVERIFY2(boxTexts[1].contains("第 2 行 " + text + "：不是 http 或 https 地址"),
                 qPrintable(boxTexts[1]));
    }
}

void OutsideTextTest::theProgressLabel_data() {
    fileNames();
}

void OutsideTextTest::theProgressLabel() {
    QFETCH(QString, name);
    modules->respond({testing::send(testing::http_response("200 OK", lengthHeader(1 << 20), "")),
                      testing::stall()});
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules->url("/m.swf"))}));

    acceptNextFileDialog(name);
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    QProgressDialog* dialog = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            dialog = fixture->window->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
            return dialog && dialog->isVisible();
        },
        kSaveTimeoutMs));

    auto* label = dialog->findChild<QLabel*>();
    clickAcross(label);
    verifyNothingFollowed();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY2(label->text().startsWith("正在保存 " + name + '\n'), qPrintable(label->text()));
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(waitForTheEnd());
}

void OutsideTextTest::theLineOfASavedModule_data() {
    fileNames();
}

void OutsideTextTest::theLineOfASavedModule() {
    QFETCH(QString, name);
    const std::string bytes = testing::telltale_bytes(1000);
    modules->respond(
        {testing::send(testing::http_response("200 OK", lengthHeader(bytes.size()), bytes))});
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules->url("/m.swf"))}));

    acceptNextFileDialog(name);
    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(waitForTheEnd());

    const QString path = QDir::home().filePath("Downloads/" + name);
    QVERIFY(QFileInfo::exists(path));
    auto* label = saver->notice()->findChild<QLabel*>(QStringLiteral("savedLabel"));
    QVERIFY(label->isVisible());
    clickAcross(label);
    verifyNothingFollowed();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), "已保存到 " + path);
}

void OutsideTextTest::theModuleInfoBox_data() {
    texts();
}

void OutsideTextTest::theModuleInfoBox() {
    QFETCH(QString, text);
    modules->respond(failingWith(text));
    // The text in the address too, where the page can hold it: behind "#", which the fetch leaves
    // out.
    QString address = QString::fromStdString(modules->url("/m.swf"));
    const QString withText = address + '#' + text;
    if (morvanel::from_cp936(morvanel::to_cp936(withText)) == withText) address = withText;
    QVERIFY(fixture->query(QStringList{address}));

    morvanel::ResultView* list = fixture->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    morvanel::ModuleInfoDialog* dialog = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            dialog = fixture->window->findChild<morvanel::ModuleInfoDialog*>();
            return dialog && dialog->text().contains("读取失败");
        },
        kSaveTimeoutMs));

    auto* box = dialog->findChild<QPlainTextEdit*>(QStringLiteral("detailsText"));
    clickAcross(box->viewport());
    verifyNothingFollowed();
    QCOMPARE(box->toPlainText(), "地址：" + address + "\n读取失败：HTTP 500 " + text);
}

QTEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
