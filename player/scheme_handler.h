// Serves the player's scheme to the web view: the player page, Ruffle's files, each session's
// module address, and the fetches the program makes for the player.
#pragma once

#include "player/routing.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>

namespace morvanel::player {

struct Settings {
    // The folder of Ruffle's files; empty: the installed one (see installed_ruffle_dir()).
    QString ruffle_dir;
    // The largest module or resource the program fetches for the player.
    qint64 max_fetch_bytes = qint64{32} * 1024 * 1024;
    // A fetch for the player gives up after this long without progress.
    std::chrono::milliseconds fetch_timeout{60'000};
};

class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit SchemeHandler(Settings settings, QObject* parent = nullptr);

    // Registers `module` for one player page; gives the session id to open the page with.
    // Only the most recent sessions are kept.
    QString add_session(const QUrl& module);
    // The module of `session`, or an empty QUrl.
    QUrl module_of(const QString& session) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void fetch_for_player(QWebEngineUrlRequestJob* job, const QUrl& remote);

    Settings settings_;
    QHash<QString, QUrl> sessions_;
    QStringList session_order_;  // oldest first
    QNetworkAccessManager network_;
};

}  // namespace morvanel::player
