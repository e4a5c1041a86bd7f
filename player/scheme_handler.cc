#include "player/scheme_handler.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

#include <memory>
#include <utility>

namespace morvanel::player {
namespace {

// A view keeps one player page; a few more sessions let a reload or the back button still work.
constexpr qsizetype kKeptSessions = 16;

QByteArray contentTypeOf(const QString& path) {
    if (path.endsWith(".wasm")) return "application/wasm";
    if (path.endsWith(".js")) return "text/javascript";
    return "application/octet-stream";
}

// Why a fetch for the player failed, in the words the player page knows.
QByteArray failureReason(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ContentNotFoundError:
        case QNetworkReply::ContentGoneError:
            return "missing";
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ContentOperationNotPermittedError:
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::InsecureRedirectError:  // sent to another origin
        case QNetworkReply::TooManyRedirectsError:
            return "refused";
        default:
            // Other answers of the server that are no module (400, 500, ...) are refusals too;
            // no answer at all (refused connection, time-out, ...) leaves the module unreachable.
            const bool answered = (error >= QNetworkReply::ContentAccessDenied &&
                                   error <= QNetworkReply::UnknownContentError) ||
                                  (error >= QNetworkReply::InternalServerError &&
                                   error <= QNetworkReply::UnknownServerError);
            return answered ? "refused" : "unreachable";
    }
}

void replyWithBytes(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& bytes) {
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

void replyWithResource(QWebEngineUrlRequestJob* job, const QString& path, const QByteArray& type) {
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    replyWithBytes(job, type, resource.readAll());
}

void replyWithFile(QWebEngineUrlRequestJob* job, const QString& path) {
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(contentTypeOf(path), file);
}

}  // namespace

SchemeHandler::SchemeHandler(Settings handlerSettings, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), settings(std::move(handlerSettings)) {
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    network.setTransferTimeout(static_cast<int>(settings.fetchTimeout.count()));
}

QString SchemeHandler::addSession(const QUrl& module) {
    // The player asks for the module next: its fetch starts now, while the player gets ready.
    delete prefetched.data();
    if (sameOrigin(module, module)) {
        QUrl remote = module;
        remote.setFragment({});
        prefetched = new RemoteFetch(network, remote, settings.maxFetchBytes, this);
    }
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sessions.insert(id, module);
    sessionOrder.append(id);
    while (sessionOrder.size() > kKeptSessions) sessions.remove(sessionOrder.takeFirst());
    return id;
}

void SchemeHandler::removeSession(const QString& session) {
    if (sessions.remove(session) > 0) sessionOrder.removeOne(session);
}

QUrl SchemeHandler::moduleOf(const QString& session) const {
    return sessions.value(session);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const Request request{job->requestUrl(), job->requestMethod(), job->initiator()};
    const Route route = routeRequest(request, settings.ruffleDir,
                                     [this](const QString& id) { return moduleOf(id); });
    switch (route.kind) {
        case Route::Kind::Rejected:
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        case Route::Kind::Page:
            replyWithResource(job, ":/morvanel/player/player.html", "text/html");
            return;
        case Route::Kind::PageScript:
            replyWithResource(job, ":/morvanel/player/player.js", "text/javascript");
            return;
        case Route::Kind::RuffleFile:
            replyWithFile(job, route.file);
            return;
        case Route::Kind::Remote:
            fetchForPlayer(job, route.remote);
            return;
    }
}

void SchemeHandler::fetchForPlayer(QWebEngineUrlRequestJob* job, const QUrl& remote) {
    if (prefetched && prefetched->address() == remote) {
        std::exchange(prefetched, nullptr)->answer(job);
        return;
    }
    (new RemoteFetch(network, remote, settings.maxFetchBytes, this))->answer(job);
}

RemoteFetch::RemoteFetch(QNetworkAccessManager& network, const QUrl& remote, qint64 limit,
                         QObject* parent)
    : QObject(parent), remote(remote) {
    QNetworkRequest request(remote);
    request.setMaximumRedirectsAllowed(10);
    reply = network.get(request);
    reply->setParent(this);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, limit](qint64 received) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received > limit || (length.isValid() && length.toLongLong() > limit)) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, limit] { finish(limit); });
}

void RemoteFetch::answer(QWebEngineUrlRequestJob* job) {
    taken = true;
    waiting = job;
    // The page may go away before the answer comes: then the fetch has no reader left.
    connect(job, &QObject::destroyed, this, [this] {
        if (reply) reply->abort();
    });
    if (outcome) deliver();
}

void RemoteFetch::finish(qint64 limit) {
    reply->deleteLater();
    const QNetworkReply::NetworkError error = reply->error();
    QByteArray body = error == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply = nullptr;
    if (tooLarge || body.size() > limit) {
        outcome = Outcome{kFetchFailureType, "too-large"};
    } else if (error != QNetworkReply::NoError) {
        outcome = Outcome{kFetchFailureType, failureReason(error)};
    } else {
        // Always as plain bytes: whatever the remote calls them, they never become a page of the
        // player's own origin.
        outcome = Outcome{"application/octet-stream", std::move(body)};
    }
    if (taken) deliver();
}

void RemoteFetch::deliver() {
    if (waiting) replyWithBytes(waiting, outcome->type, outcome->bytes);
    deleteLater();
}

}  // namespace morvanel::player
