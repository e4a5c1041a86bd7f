#include "player/scheme_handler.h"

#include "player/page_texts.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace morvanel::player {
namespace {

// A view keeps one player page; a few more sessions let a reload or the back button still work.
constexpr qsizetype kKeptSessions = 16;

// How much of a body the network may read ahead of the fetch: what a fetch holds beyond its cap
// at most, and the most a module check reads at once.
constexpr qint64 kReadAhead = qint64{64} * 1024;

QByteArray contentTypeOf(const QString& path) {
    if (path.endsWith(".wasm")) return "application/wasm";
    if (path.endsWith(".js")) return "text/javascript";
    return "application/octet-stream";
}

// Why a fetch for the player failed, in the words the player page knows.
const char* failureReason(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ContentNotFoundError:
        case QNetworkReply::ContentGoneError:
            return page::failure::kMissing;
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ContentOperationNotPermittedError:
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::InsecureRedirectError:  // sent to another origin
        case QNetworkReply::TooManyRedirectsError:
            return page::failure::kRefused;
        default:
            // Other answers of the server that are no module (400, 500, ...) are refusals too;
            // no answer at all (refused connection, time-out, ...) leaves the module unreachable.
            const bool answered = (error >= QNetworkReply::ContentAccessDenied &&
                                   error <= QNetworkReply::UnknownContentError) ||
                                  (error >= QNetworkReply::InternalServerError &&
                                   error <= QNetworkReply::UnknownServerError);
            return answered ? page::failure::kRefused : page::failure::kUnreachable;
    }
}

const char* failureReason(ModuleCheck::Failure failure) {
    switch (failure) {
        case ModuleCheck::Failure::NotFlash:
            return page::failure::kNotFlash;
        case ModuleCheck::Failure::TooLarge:
            return page::failure::kTooLarge;
        case ModuleCheck::Failure::Incomplete:
            return page::failure::kIncomplete;
    }
    return page::failure::kBroken;
}

bool isSuccess(const QVariant& status) {
    return status.toInt() >= 200 && status.toInt() <= 299;
}

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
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
    if (hasWebOrigin(module)) {
        QUrl remote = module;
        remote.setFragment({});
        prefetched = new RemoteFetch(network, remote, settings, true, this, tellHeader(remote));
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
            fetchForPlayer(job, route);
            return;
    }
}

void SchemeHandler::fetchForPlayer(QWebEngineUrlRequestJob* job, const Route& route) {
    if (prefetched && prefetched->address() == route.remote) {
        std::exchange(prefetched, nullptr)->answer(job);
        return;
    }
    QUrl module = route.module;
    module.setFragment({});
    const bool isModule = route.remote == module;
    (new RemoteFetch(network, route.remote, settings, isModule, this,
                     isModule ? tellHeader(module) : RemoteFetch::HeaderRead()))
        ->answer(job);
}

RemoteFetch::HeaderRead SchemeHandler::tellHeader(const QUrl& module) {
    return
        [this, module](const ModuleHeaderResult& header) { emit moduleHeaderRead(module, header); };
}

RemoteFetch::RemoteFetch(QNetworkAccessManager& network, const QUrl& remote,
                         const Settings& settings, bool isModule, QObject* parent,
                         HeaderRead headerRead)
    : QObject(parent),
      remote(remote),
      maxBytes(settings.maxFetchBytes),
      isModule(isModule),
      headerRead(std::move(headerRead)) {
    check = std::make_unique<ModuleCheck>(static_cast<std::uint64_t>(settings.maxModuleBytes));
    if (this->headerRead) header = std::make_unique<ModuleHeaderReader>();
    QNetworkRequest request(remote);
    request.setMaximumRedirectsAllowed(10);
    // A body compressed in transfer is read inflated, under the same cap as any other; Qt's own
    // guess at what inflates too far would call it a refusal.
    request.setDecompressedSafetyCheckThreshold(-1);
    reply = network.get(request);
    reply->setParent(this);
    // The network reads no further ahead than this: a body without end waits in the socket
    // rather than in memory.
    reply->setReadBufferSize(kReadAhead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &RemoteFetch::readHead);
    connect(reply, &QNetworkReply::readyRead, this, &RemoteFetch::readBody);
    connect(reply, &QNetworkReply::finished, this, &RemoteFetch::finish);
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

void RemoteFetch::readHead() {
    if (outcome || !reply) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return;
    if (length.toLongLong() > maxBytes) {
        fail(page::failure::kTooLarge);
        return;
    }
    // Room for the whole body at once: it grows without copies, and is given back whole.
    body.reserve(length.toLongLong());
}

void RemoteFetch::readBody() {
    if (!outcome && reply &&
        !isSuccess(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute))) {
        // The body of a refusal (404, 500, ...) is no module: left behind, the refusal says why.
        reply->skip(reply->bytesAvailable());
        return;
    }
    while (!outcome && reply && reply->bytesAvailable() > 0) {
        const QByteArray bytes = reply->read(std::min(reply->bytesAvailable(), kReadAhead));
        if (body.size() + bytes.size() > maxBytes) {
            fail(page::failure::kTooLarge);
            return;
        }
        // Without a length given, room for as much as the cap allows: it costs no memory until
        // written, and the body never moves (a moved body would be held twice meanwhile, and a
        // buffer of the cap's size returns to the system when freed).
        if (body.capacity() == 0) body.reserve(maxBytes);
        // Before the check, which stops at what the player must not be given: the header tells
        // what such a file is too.
        readHeader(viewOf(bytes));
        if (check) {
            if (const auto failure = check->read(viewOf(bytes))) {
                if (isModule || *failure != ModuleCheck::Failure::NotFlash) {
                    fail(failureReason(*failure));
                    return;
                }
                check.reset();  // no module: read as it stands
            }
        }
        body.append(bytes);
    }
}

void RemoteFetch::finish() {
    if (outcome || !reply) return;
    readBody();
    if (outcome) return;
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();
    reply = nullptr;
    if (error == QNetworkReply::RemoteHostClosedError && !body.isEmpty()) {
        // Closed before the length the server gave: the module arrived in part.
        fail(isModule ? page::failure::kIncomplete : page::failure::kUnreachable);
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail(failureReason(error));
        return;
    }
    if (header) {
        header->finish();  // a body that ends within the header
        readHeader({});
    }
    if (check) {
        if (const auto failure = check->finish()) {
            if (isModule || *failure != ModuleCheck::Failure::NotFlash) {
                fail(failureReason(*failure));
                return;
            }
        }
    }
    check.reset();
    body.squeeze();  // the room it did not need
    // Always as plain bytes: whatever the remote calls them, they never become a page of the
    // player's own origin.
    outcome = Outcome{"application/octet-stream", std::exchange(body, {})};
    if (taken) deliver();
}

void RemoteFetch::readHeader(std::string_view bytes) {
    if (!header || header->feed(bytes) == ModuleHeaderReader::State::need_more) return;
    const std::unique_ptr<ModuleHeaderReader> read = std::move(header);
    headerRead(read->result());
}

void RemoteFetch::fail(const char* reason) {
    outcome = Outcome{page::kFailureType, reason};
    body = QByteArray();
    check.reset();
    header.reset();
    if (reply) {
        QNetworkReply* ended = std::exchange(reply, nullptr);
        if (ended->isRunning()) ended->abort();
        ended->deleteLater();
    }
    if (taken) deliver();
}

void RemoteFetch::deliver() {
    if (waiting) replyWithBytes(waiting, outcome->type, outcome->bytes);
    deleteLater();
}

}  // namespace morvanel::player
