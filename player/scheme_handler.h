// Serves the player's scheme to the web view: the player page, Ruffle's files, each session's
// module address, and the fetches the program makes for the player.
#pragma once

#include "player/module_check.h"
#include "player/routing.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace morvanel::player {

struct Settings {
    // The folder of Ruffle's files; empty: the installed one (see installedRuffleDir()).
    QString ruffleDir;
    // The largest module or resource the program fetches for the player, as it arrives.
    qint64 maxFetchBytes = qint64{32} * 1024 * 1024;
    // The largest module the player is given, uncompressed: as its header declares it, and as it
    // inflates.
    qint64 maxModuleBytes = qint64{64} * 1024 * 1024;
    // A fetch for the player gives up after this long without progress.
    std::chrono::milliseconds fetchTimeout{60'000};
};

// One fetch made for the player, which answers one request of the player page with its outcome,
// now or once there is one, and then goes away. Until a request takes it, it keeps its outcome.
//
// It reads the body as it arrives, a little at a time, and stops at the cap: it never holds more
// than `maxFetchBytes` of it. A fetch of a session's module also reads the module as it arrives
// (see ModuleCheck), and stops at what the player must not be given. A failed fetch keeps only why
// it failed.
class RemoteFetch : public QObject {
public:
    using HeaderRead = std::function<void(const ModuleHeaderResult& header)>;

    // `isModule`: `remote` is the module itself, which must be a Flash file; any other fetch that
    // turns out to be one is read as a module too. Given `headerRead`, the fetch tells it what
    // the header says as soon as it has been read, or found wrong, from a body the server gave
    // with a 2xx status.
    RemoteFetch(QNetworkAccessManager& network, const QUrl& remote, const Settings& settings,
                bool isModule, QObject* parent, HeaderRead headerRead = {});

    const QUrl& address() const { return remote; }
    void answer(QWebEngineUrlRequestJob* job);

private:
    void readHead();
    void readBody();
    void finish();
    void readHeader(std::string_view bytes);
    // Ends the fetch with `reason` (see page_texts.h), and lets go of everything it held.
    void fail(const char* reason);
    void deliver();

    struct Outcome {
        QByteArray type;
        QByteArray bytes;
    };

    QUrl remote;
    qint64 maxBytes;
    bool isModule;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    std::unique_ptr<ModuleCheck> check;
    // A module's header, until it is read.
    std::unique_ptr<ModuleHeaderReader> header;
    HeaderRead headerRead;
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

signals:
    // A session's module (without its fragment) has been fetched this far: its header says
    // `header`.
    void moduleHeaderRead(const QUrl& module, const morvanel::ModuleHeaderResult& header);

private:
    RemoteFetch::HeaderRead tellHeader(const QUrl& module);

    void fetchForPlayer(QWebEngineUrlRequestJob* job, const Route& route);

    Settings settings;
    QHash<QString, QUrl> sessions;
    QStringList sessionOrder;  // oldest first
    QNetworkAccessManager network;
    QPointer<RemoteFetch> prefetched;
};

}  // namespace morvanel::player
