// The HTML view: shows the address of a result, a Flash module through the player and a web page
// as it stands, and nothing else.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <optional>

class QWebEnginePage;

namespace morvanel {

namespace player {
class Player;
}

// `address` as the view may load it: an http or https address of a host, without the white space
// around it. Nothing for any other text: javascript:, file:, data:, the player's own scheme, an
// unknown scheme, an address without a host.
//
//   viewableAddress(" HTTP://a.example/x.swf") -> QUrl("http://a.example/x.swf")
//   viewableAddress("JaVaScRiPt:alert(1)")    -> nothing
std::optional<QUrl> viewableAddress(const QString& address);

// A page for the player, under the same rules wherever it plays: it comes from the program alone
// (load()) and goes nowhere, its local content reads no files and reaches no network of its own,
// and its sound needs no click. `parent` owns it.
QWebEnginePage* createPlayerPage(QObject* parent);

// A web view that its own pages cannot take elsewhere. It holds two pages and shows one at a time:
// the web page, which its pages may navigate to http and https pages and "about:blank" only, and
// the player page, which stays loaded between modules, so that a module starts without loading
// the player again, and which only the program navigates. In both, local content may not read
// files nor reach the network, and sound may start without a click (the view takes no input).
class ModuleView : public QWebEngineView {
    Q_OBJECT

public:
    explicit ModuleView(QWidget* parent = nullptr);
    ~ModuleView() override;

    // Starts showing `address` and returns without waiting for the page. The empty address shows
    // "about:blank". A viewable address (see viewableAddress) whose path ends in ".swf" plays in
    // the player; any other viewable address loads as it stands, again when it is the one shown.
    // Any other address is refused: the view shows "about:blank" and the result is false.
    bool showAddress(const QString& address);

    // Readies `address` out of sight when it is likely to be shown next, so that showAddress()
    // of it only has to bring it into sight: a Flash module (see showAddress) is fetched and
    // staged in the ready player (see player::Player::stage). Nothing on screen or to be heard
    // changes. Does nothing for any other address, or while the player is not ready.
    void stageAddress(const QString& address);

    // Readies the player in the background, so that the first module starts as quickly as the
    // next ones: once the web page has finished the load it is busy with, the player page loads
    // and compiles Ruffle. Returns at once; call it once the view shows its first address, and
    // before the view is first shown, so that the view's first change of page, which takes
    // longer than later ones, is paid before the web page has loaded.
    void preparePlayer();

    // The two pages; page() is one of them.
    QWebEnginePage* webPage() const { return webContent; }
    QWebEnginePage* playerPage() const { return playerContent; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void payFirstChange();
    void showWebPage(const QUrl& url);
    void showModule(const QUrl& url);

    QWebEnginePage* webContent = nullptr;
    QWebEnginePage* playerContent = nullptr;
    player::Player* player = nullptr;
    // The first change of page is still to be paid (see preparePlayer).
    bool firstChangeDue = false;
};

}  // namespace morvanel
