#include "ui/view_navigation.h"

#include <QUrl>
#include <QWebEngineView>

namespace morvanel {

void show_address(QWebEngineView& view, const QString& address) {
    view.load(address.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl(address));
}

}  // namespace morvanel
