// The program's one window: the account box, the query button, the result list, the HTML view,
// the result list's popup menu, and the handlers of their events.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <string>

#include "lookup/lookup.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWebEngineView;

namespace morvanel {

class ResultListModel;
class ResultView;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // When the HTML view comes up. The web engine takes a good part of a second to start, so the
    // program lets the window paint first; the other two exist to measure what that saves.
    enum class HtmlViewStart { AfterFirstPaint, WithWindow, Never };

    // The window's outer size (frame and title bar included) where the frame allows it.
    static constexpr QSize kOuterSize{579, 227};
    static constexpr const char* kSampleAccount = "123456789";

    // Where each control sits in the client area.
    static constexpr QRect kAccountLabelRect{8, 8, 48, 24};
    static constexpr QRect kAccountEditRect{56, 8, 136, 24};
    static constexpr QRect kQueryButtonRect{203, 8, 82, 23};
    static constexpr QRect kResultListRect{7, 48, 280, 144};
    static constexpr QRect kHtmlViewRect{295, 8, 270, 184};

    explicit MainWindow(Lookup& lookup,
                        HtmlViewStart htmlViewStart = HtmlViewStart::AfterFirstPaint);
    ~MainWindow() override;

    // The client size for a frame of `frame`: the outer size less the frame, but never less
    // than the controls and their margins need.
    static QSize clientSizeFor(const QMargins& frame);

    // A click on the query button: empties the result list and fills it with the rows of the
    // account in the edit box. The pointer is busy meanwhile. A query that leaves the list
    // empty says why in a grey line in the list: the request failed, or no module was found.
    void run_lookup();
    // A key pressed in the account box, before the box handles it; key code 13 (either Enter
    // key, any modifiers) runs the query. `modifiers` adds 1 for Ctrl, 2 for Shift, 4 for Alt.
    void handle_account_key(int key_code, int modifiers);
    // A right press in the list's rows: pops up the menu at the pointer plus (3, 3) and waits
    // for it to close. A chosen item's command runs later, after the list has had the press.
    void show_result_menu();
    // A double-click in the list's rows, or "查看效果": the HTML view goes to the selected
    // row's address ("about:blank" when no row is selected).
    void view_selected_module();
    // "复制地址": puts the selected row's address (the empty text without a selection) on the
    // clipboard, then confirms with a message box that holds up the whole program.
    void copy_selected_address();
    // Column 1 of the selected row as stored (code page 936), or the empty text.
    std::string selected_module_address() const;

signals:
    // The HTML view exists and has been pointed at its first address.
    void htmlViewCreated(QWebEngineView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createWindowFrame();
    void createAccountLabel();
    void createAccountEdit();
    void createQueryButton();
    void createResultList();
    void createHtmlViewArea();
    void createResultMenu();
    void createKeyboardHandling();

    void createHtmlView();
    void showAddress(const QString& address);
    void fitToFrame();

    Lookup& lookup;
    HtmlViewStart htmlViewStart;
    bool htmlViewRequested = false;

    QLabel* accountLabel = nullptr;
    QLineEdit* accountEdit = nullptr;
    QPushButton* queryButton = nullptr;
    ResultListModel* resultModel = nullptr;
    ResultView* resultView = nullptr;
    // Holds the place, the colour and the disabled state of the HTML view until the view exists.
    QWidget* htmlViewArea = nullptr;
    QPointer<QWebEngineView> htmlView;
    // Where the view goes once it exists, when it was asked to go somewhere before.
    QString pendingAddress;
    QMenu* resultMenu = nullptr;
    QAction* viewModuleAction = nullptr;
    QAction* copyAddressAction = nullptr;
};

}  // namespace morvanel
