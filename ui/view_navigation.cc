#include "ui/view_navigation.h"

#include "player/player.h"

#include <QUrl>
#include <QWebEngineView>

namespace morvanel {

void show_address(QWebEngineView& view, const QString& address) {
    // A Flash module plays in the player page; the browser alone no longer plays it.
    if (player::show_module(view, address)) return;
    view.load(address.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl(address));
}

}  // namespace morvanel
