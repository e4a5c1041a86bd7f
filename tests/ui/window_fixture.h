// A main window whose queries go to a loopback server in the service's place.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lookup/lookup.h"
#include "tests/support/scripted_server.h"
#include "ui/main_window.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWebEngineView;

namespace morvanel {

class ResultListModel;
class ResultView;

class WindowFixture {
public:
    explicit WindowFixture(
        MainWindow::HtmlViewStart htmlViewStart = MainWindow::HtmlViewStart::AfterFirstPaint);
    ~WindowFixture();

    // Shows the window and waits until it is active, painted and its HTML view exists (unless the
    // window never makes one).
    bool showAndWait();

    // Plays the service.
    testing::ScriptedServer server;
    // The request address of every query so far.
    std::vector<std::string> asked;
    // Runs inside every fetch, while the query waits for its page.
    std::function<void()> duringFetch;
    Lookup lookup;
    std::unique_ptr<MainWindow> window;

    QLineEdit* accountEdit() const;
    QPushButton* queryButton() const;
    ResultView* resultList() const;
    ResultListModel* resultModel() const;
    QWebEngineView* htmlView() const;
    QLabel* viewMessage() const;

    // The rows of the result list as the user reads them: {column 0, column 1}.
    using Rows = std::vector<std::pair<QString, QString>>;
    Rows rows() const;
    // Column 1 of the selected row as the user reads it; empty without a selection.
    QString selectedAddress() const;

private:
    MainWindow::HtmlViewStart htmlViewStart;
};

// Runs `act` on the widget that `find` gives, as soon as there is one and it is visible. The watch
// belongs to `owner` and ends with it.
void whenShown(QObject* owner, const std::function<QWidget*()>& find,
               const std::function<void(QWidget*)>& act);

// Clicks the item of `menu` whose text is `text`; fails the test when there is none.
void chooseMenuItem(QMenu* menu, const QString& text);

// A page holding the given module addresses (code page 936 bytes), each as the service writes
// them.
std::string pageWithModules(const std::vector<std::string>& addresses);

}  // namespace morvanel
