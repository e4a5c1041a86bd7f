// The HTML view: shows the address of a result, a Flash module through the player and a web page
// as it stands, and nothing else.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <optional>

namespace morvanel {

// `address` as the view may load it: an http or https address of a host, without the white space
// around it. Nothing for any other text: javascript:, file:, data:, the player's own scheme, an
// unknown scheme, an address without a host.
//
//   viewableAddress(" HTTP://a.example/x.swf") -> QUrl("http://a.example/x.swf")
//   viewableAddress("JaVaScRiPt:alert(1)")    -> nothing
std::optional<QUrl> viewableAddress(const QString& address);

// A web view that its own pages cannot take elsewhere: they may navigate it to http and https
// pages and "about:blank" only, and only the program opens the player in it. Local content may
// not read files, nor reach the network.
class ModuleView : public QWebEngineView {
    Q_OBJECT

public:
    explicit ModuleView(QWidget* parent = nullptr);

    // Starts showing `address` and returns without waiting for the page. The empty address shows
    // "about:blank". A viewable address (see viewableAddress) whose path ends in ".swf" plays in
    // the player; any other viewable address loads as it stands, again when it is the one shown.
    // Any other address is refused: the view shows "about:blank" and the result is false.
    bool showAddress(const QString& address);
};

}  // namespace morvanel
