#include "tests/ui/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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
      window(std::make_unique<MainWindow>(lookup, htmlViewStart)) {}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::showAndWait() {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get()) &&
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

std::string pageWithModules(const std::vector<std::string>& addresses) {
    return testing::page_with_modules(addresses);
}

}  // namespace morvanel
