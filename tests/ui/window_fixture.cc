#include "tests/ui/window_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include "net/page_fetch.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

namespace morvanel {
namespace {

// "/path?query" of an absolute "http://host/path?query".
std::string_view pathAndQuery(std::string_view url) {
    const std::size_t host = url.find("//");
    const std::size_t path = url.find('/', host == std::string_view::npos ? 0 : host + 2);
    return path == std::string_view::npos ? std::string_view("/") : url.substr(path);
}

}  // namespace

WindowFixture::WindowFixture(MainWindow::HtmlViewStart htmlViewStart)
    : lookup([this](std::string_view url) {
          asked.emplace_back(url);
          if (duringFetch) duringFetch();
          return fetch(serviceBase + std::string(pathAndQuery(url)));
      }),
      window(std::make_unique<MainWindow>(lookup, htmlViewStart)) {}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::showAndWait() {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get()) &&
           QTest::qWaitFor([this] { return htmlView() != nullptr; }, 20'000);
}

QLineEdit* WindowFixture::accountEdit() const {
    return window->findChild<QLineEdit*>(QStringLiteral("编辑框1"));
}

QPushButton* WindowFixture::queryButton() const {
    return window->findChild<QPushButton*>(QStringLiteral("按钮1"));
}

ResultView* WindowFixture::resultView() const {
    return window->findChild<ResultView*>(QStringLiteral("超级列表框1"));
}

ResultListModel* WindowFixture::resultModel() const {
    return qobject_cast<ResultListModel*>(resultView()->model());
}

QWebEngineView* WindowFixture::htmlView() const {
    return window->findChild<QWebEngineView*>(QStringLiteral("超文本浏览框1"));
}

std::vector<std::pair<QString, QString>> WindowFixture::rows() const {
    const QAbstractItemModel* model = resultView()->model();
    std::vector<std::pair<QString, QString>> result;
    for (int row = 0; row < model->rowCount(); ++row) {
        result.emplace_back(model->index(row, 0).data().toString(),
                            model->index(row, 1).data().toString());
    }
    return result;
}

std::string pageWithModules(const std::vector<std::string>& addresses) {
    std::string page = "<qzml><items>";
    for (const std::string& address : addresses) {
        page += "<item type=\"flash\" swfsrc=\"" + address + "\" width=\"200\" height=\"100\"/>";
    }
    return page + "</items></qzml>";
}

}  // namespace morvanel
