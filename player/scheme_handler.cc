#include "player/scheme_handler.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

#include <utility>

namespace morvanel::player {
namespace {

// A view keeps one player page; a few more sessions let a reload or the back button still work.
constexpr qsizetype kKeptSessions = 16;

QByteArray content_type_of(const QString& path) {
    if (path.endsWith(".wasm")) return "application/wasm";
    if (path.endsWith(".js")) return "text/javascript";
    return "application/octet-stream";
}

void reply_with_bytes(QWebEngineUrlRequestJob* job, const QByteArray& type,
                      const QByteArray& bytes) {
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

void reply_with_resource(QWebEngineUrlRequestJob* job, const QString& path,
                         const QByteArray& type) {
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    reply_with_bytes(job, type, resource.readAll());
}

void reply_with_file(QWebEngineUrlRequestJob* job, const QString& path) {
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(content_type_of(path), file);
}

}  // namespace

SchemeHandler::SchemeHandler(Settings settings, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), settings_(std::move(settings)) {
    network_.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    network_.setTransferTimeout(static_cast<int>(settings_.fetch_timeout.count()));
}

QString SchemeHandler::add_session(const QUrl& module) {
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sessions_.insert(id, module);
    session_order_.append(id);
    while (session_order_.size() > kKeptSessions) sessions_.remove(session_order_.takeFirst());
    return id;
}

QUrl SchemeHandler::module_of(const QString& session) const {
    return sessions_.value(session);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const Request request{job->requestUrl(), job->requestMethod(), job->initiator()};
    const Route route = route_request(request, settings_.ruffle_dir,
                                      [this](const QString& id) { return module_of(id); });
    switch (route.kind) {
        case Route::Kind::rejected:
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        case Route::Kind::page:
            reply_with_resource(job, ":/morvanel/player/player.html", "text/html");
            return;
        case Route::Kind::page_script:
            reply_with_resource(job, ":/morvanel/player/player.js", "text/javascript");
            return;
        case Route::Kind::session_data: {
            // The address reaches the page only as a JSON string, never as markup or code.
            const QJsonObject data{{"module", route.module.toString(QUrl::FullyEncoded)}};
            reply_with_bytes(job, "application/json",
                             QJsonDocument(data).toJson(QJsonDocument::Compact));
            return;
        }
        case Route::Kind::ruffle_file:
            reply_with_file(job, route.file);
            return;
        case Route::Kind::remote:
            fetch_for_player(job, route.remote);
            return;
    }
}

void SchemeHandler::fetch_for_player(QWebEngineUrlRequestJob* job, const QUrl& remote) {
    QNetworkRequest request(remote);
    request.setMaximumRedirectsAllowed(10);
    QNetworkReply* reply = network_.get(request);
    const qint64 limit = settings_.max_fetch_bytes;
    QPointer<QWebEngineUrlRequestJob> waiting = job;

    // The page may go away before the answer comes: then the fetch has no reader left.
    connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received > limit || (length.isValid() && length.toLongLong() > limit)) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, waiting, limit] {
        reply->deleteLater();
        if (!waiting) return;
        if (reply->error() != QNetworkReply::NoError) {
            waiting->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        const QByteArray body = reply->readAll();
        if (body.size() > limit) {
            waiting->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // Always as plain bytes: whatever the remote calls them, they never become a page of the
        // player's own origin.
        reply_with_bytes(waiting, "application/octet-stream", body);
    });
}

}  // namespace morvanel::player
