// A main window whose queries go to a loopback server instead of the service.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"
#include "tests/support/scripted_server.h"
#include "ui/main_window.h"

class QLineEdit;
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

    // Shows the window and waits until it is active, painted and its HTML view exists.
    bool showAndWait();

    testing::ScriptedServer server;
    // Where the queries go: "http://127.0.0.1:<port>" of `server` unless a test says otherwise.
    std::string serviceBase = server.url("");
    // The request address of every query so far.
    std::vector<std::string> asked;
    // Runs inside every fetch, while the query waits for its page.
    std::function<void()> duringFetch;
    Lookup lookup;
    std::unique_ptr<MainWindow> window;

    QLineEdit* accountEdit() const;
    QPushButton* queryButton() const;
    ResultView* resultView() const;
    ResultListModel* resultModel() const;
    QWebEngineView* htmlView() const;

    // The rows of the result list as the user reads them: {column 0, column 1}.
    std::vector<std::pair<QString, QString>> rows() const;
};

// A page holding the given module addresses (code page 936 bytes), each as the service writes
// them.
std::string pageWithModules(const std::vector<std::string>& addresses);

}  // namespace morvanel
