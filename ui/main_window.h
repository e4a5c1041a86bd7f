// The program's one window: the account box, the query button, the result list and the HTML
// view, their places, and what connects them.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

#include "ui/window_start.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace morvanel {

class Lookup;
class ModuleDetailsStore;
class ModuleSaver;
class ModuleView;
class PlayerWindows;
class QueryRunner;
class ResultActions;
class ResultListModel;
class ResultView;
struct QueryMessage;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The window's outer size (frame and title bar included) where the frame allows it.
    static constexpr QSize kOuterSize{579, 227};

    // Where each control sits in the client area.
    static constexpr QRect kAccountLabelRect{8, 8, 48, 24};
    static constexpr QRect kAccountEditRect{56, 8, 136, 24};
    static constexpr QRect kQueryButtonRect{203, 8, 82, 23};
    static constexpr QRect kResultListRect{7, 48, 280, 144};
    static constexpr QRect kHtmlViewRect{295, 8, 270, 184};

    // The window over `lookup`, which must outlive it and which its queries use on a thread of
    // their own. Its parts have object names by role: accountLabel, accountEdit, queryButton,
    // resultList, htmlView (once it exists), viewMessage, resultMenu, resultActions, queryRunner,
    // moduleSaver, moduleDetails, playerWindows.
    explicit MainWindow(Lookup& lookup);
    ~MainWindow() override;

    // The client size for a frame of `frame`: the outer size less the frame, but never less
    // than the controls and their margins need.
    static QSize clientSizeFor(const QMargins& frame);

signals:
    // The HTML view exists and has been pointed at its first address.
    void htmlViewCreated(QWebEngineView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A close cancels the query that runs, at once, and closes the player windows. During a save
    // it asks first, and goes on saving unless the user agrees to leave.
    void closeEvent(QCloseEvent* event) override;

private:
    friend std::unique_ptr<MainWindow> createWindow(Lookup& lookup, WindowStart start);
    MainWindow(Lookup& lookup, WindowStart start);

    void createWindowFrame();
    void createAccountLabel();
    void createAccountEdit();
    void createQueryButton();
    void createResultList();
    void createHtmlViewArea();
    void createModuleSaver();
    void createModuleDetails();
    void createResultActions();
    void createQueryRunner(Lookup& lookup);
    void createKeyboardHandling();
    void createHtmlView();
    void fitToFrame();

    void startQuery();
    // While a query runs, the account box and the button take no input, the view shows nothing
    // and the emptied list says so.
    void showQueryRunning();
    void showQueryResult(const QueryMessage& message);
    // Shows `address` in the HTML view, or keeps it for the view until the view exists.
    void showAddress(const QString& address);
    void stageAddress(const QString& address);
    // "模块信息…": the module of `address` in a dialog of its own.
    void showModuleInfo(const QString& address);
    // A row's tooltip: its address and its module's header, once known.
    QString rowToolTip(int row) const;
    bool agreesToStopSaving();

    WindowStart start;
    bool htmlViewRequested = false;

    QLabel* accountLabel = nullptr;
    QLineEdit* accountEdit = nullptr;
    QPushButton* queryButton = nullptr;
    ResultListModel* resultModel = nullptr;
    ResultView* resultList = nullptr;
    // Holds the place, the colour and the disabled state of the HTML view until the view exists.
    QWidget* htmlViewArea = nullptr;
    QPointer<ModuleView> htmlView;
    // A grey line over the view, for an address it was not allowed to show.
    QLabel* viewMessage = nullptr;
    // Where the view goes once it exists, when it was asked to go somewhere before.
    QString pendingAddress;
    ModuleSaver* moduleSaver = nullptr;
    ModuleDetailsStore* moduleDetails = nullptr;
    ResultActions* resultActions = nullptr;
    PlayerWindows* playerWindows = nullptr;
    QueryRunner* queryRunner = nullptr;
    // Where the focus was when a query started, and where it went when the box was disabled:
    // it goes back once the query ends, unless the user moved it meanwhile.
    QPointer<QWidget> focusBeforeQuery;
    QPointer<QWidget> focusDuringQuery;
};

}  // namespace morvanel
