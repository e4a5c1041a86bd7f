#include "tests/ui/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include "tests/support/loopback_service.h"
#include "ui/cp936.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

namespace morvanel {

namespace {

testing::FetchWatch recordingWatch(std::vector<std::string>& asked,
                                   const std::function<void()>& duringFetch) {
    testing::FetchWatch watch;
    watch.before = [&asked, &duringFetch](std::string_view url) {
        asked.emplace_back(url);
        if (duringFetch) duringFetch();
    };
    return watch;
}

}  // namespace

WindowFixture::WindowFixture(MainWindow::HtmlViewStart htmlViewStart)
    : lookup(server.origin(), testing::watched_fetcher({}, recordingWatch(asked, duringFetch))),
      window(std::make_unique<MainWindow>(lookup, htmlViewStart)),
      htmlViewStart(htmlViewStart) {}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::showAndWait() {
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) return false;
    return htmlViewStart == MainWindow::HtmlViewStart::Never ||
           QTest::qWaitFor([this] { return htmlView() != nullptr; }, 20'000);
}

QLineEdit* WindowFixture::accountEdit() const {
    return window->findChild<QLineEdit*>(QStringLiteral("accountEdit"));
}

QPushButton* WindowFixture::queryButton() const {
    return window->findChild<QPushButton*>(QStringLiteral("queryButton"));
}

ResultView* WindowFixture::resultList() const {
    return window->findChild<ResultView*>(QStringLiteral("resultList"));
}

ResultListModel* WindowFixture::resultModel() const {
    return qobject_cast<ResultListModel*>(resultList()->model());
}

QWebEngineView* WindowFixture::htmlView() const {
    return window->findChild<QWebEngineView*>(QStringLiteral("htmlView"));
}

QLabel* WindowFixture::viewMessage() const {
    return window->findChild<QLabel*>(QStringLiteral("viewMessage"));
}

WindowFixture::Rows WindowFixture::rows() const {
    const QAbstractItemModel* model = resultList()->model();
    Rows result;
    for (int row = 0; row < model->rowCount(); ++row) {
        result.emplace_back(model->index(row, 0).data().toString(),
                            model->index(row, 1).data().toString());
    }
    return result;
}

QString WindowFixture::selectedAddress() const {
    return from_cp936(resultModel()->item_text(resultList()->selectedRow(), 1));
}

void whenShown(QObject* owner, const std::function<QWidget*()>& find,
               const std::function<void(QWidget*)>& act) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find, act] {
        QWidget* widget = find();
        if (!widget || !widget->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(widget);
    });
    timer->start();
}

void chooseMenuItem(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + text));
}

std::string pageWithModules(const std::vector<std::string>& addresses) {
    return testing::page_with_modules(addresses);
}

}  // namespace morvanel
