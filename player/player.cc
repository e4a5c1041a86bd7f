#include "player/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <utility>

namespace morvanel::player {

void register_schemes() {
    QWebEngineUrlScheme scheme(kScheme);
    // A host gives the player's pages an origin of their own, so their requests for the player's
    // files are same-origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString installed_ruffle_dir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/morvanel/ruffle");
}

SchemeHandler& attach(QWebEngineProfile& profile, Settings settings) {
    const QByteArray scheme(kScheme);
    if (const auto* installed =
            qobject_cast<const SchemeHandler*>(profile.urlSchemeHandler(scheme)))
        return *const_cast<SchemeHandler*>(installed);
    if (settings.ruffle_dir.isEmpty()) settings.ruffle_dir = installed_ruffle_dir();
    auto* handler = new SchemeHandler(std::move(settings), &profile);
    profile.installUrlSchemeHandler(scheme, handler);
    return *handler;
}

bool show_module(QWebEngineView& view, const QString& address) {
    if (!is_module_address(address)) return false;
    SchemeHandler& handler = attach(*view.page()->profile());
    view.setUrl(player_page(handler.add_session(QUrl(address.trimmed(), QUrl::TolerantMode))));
    return true;
}

}  // namespace morvanel::player
