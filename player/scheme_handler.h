// Serves the player's scheme to the web view: the player page, Ruffle's files, each session's
// module address, and the fetches the program makes for the player.
#pragma once

#include "player/routing.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>
#include <optional>

namespace morvanel::player {

// What a failed fetch for the player answers with: this content type, and as the body why it
// failed: "missing", "refused", "too-large" or "unreachable". The player page shows the reason.
inline constexpr char kFetchFailureType[] = "application/x-morvanel-failure";

struct Settings {
    // The folder of Ruffle's files; empty: the installed one (see installedRuffleDir()).
    QString ruffleDir;
    // The largest module or resource the program fetches for the player.
    qint64 maxFetchBytes = qint64{32} * 1024 * 1024;
    // A fetch for the player gives up after this long without progress.
    std::chrono::milliseconds fetchTimeout{60'000};
};

// One fetch made for the player, which answers one request of the player page with its outcome,
// now or once there is one, and then goes away. Until a request takes it, it keeps its outcome.
class RemoteFetch : public QObject {
public:
    RemoteFetch(QNetworkAccessManager& network, const QUrl& remote, qint64 limit, QObject* parent);

    const QUrl& address() const { return remote; }
    void answer(QWebEngineUrlRequestJob* job);

private:
    void finish(qint64 limit);
    void deliver();

    struct Outcome {
        QByteArray type;
        QByteArray bytes;
    };

    QUrl remote;
    QPointer<QNetworkReply> reply;
    bool tooLarge = false;
    bool taken = false;
    QPointer<QWebEngineUrlRequestJob> waiting;
    std::optional<Outcome> outcome;
};

class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit SchemeHandler(Settings handlerSettings, QObject* parent = nullptr);

    // Registers `module` for one player page, and starts fetching it; gives the session id the
    // player page asks with. Only the most recent sessions are kept; only the most recent
    // module's early fetch is kept for the player page to take.
    QString addSession(const QUrl& module);
    // Forgets `session`: the player page gets nothing more for it.
    void removeSession(const QString& session);
    // The module of `session`, or an empty QUrl.
    QUrl moduleOf(const QString& session) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void fetchForPlayer(QWebEngineUrlRequestJob* job, const QUrl& remote);

    Settings settings;
    QHash<QString, QUrl> sessions;
    QStringList sessionOrder;  // oldest first
    QNetworkAccessManager network;
    QPointer<RemoteFetch> prefetched;
};

}  // namespace morvanel::player
