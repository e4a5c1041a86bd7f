// What the window knows about modules: the header of each module it has fetched, by address, and
// the fetches it makes to learn the header of one it has not.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <memory>
#include <optional>

#include "lookup/module_header.h"
#include "net/cancellation.h"
#include "net/download.h"

namespace morvanel {

// The headers of the modules the window has fetched: played, got ready or saved (remember()),
// or fetched for the header alone (request()). A module is known by its address without the
// fragment, which never reaches the server: "http://h/a.swf#x" and "http://h/a.swf" are one.
//
// request() fetches a header off the window's thread, as a save fetches the module (http and
// https only, up to kMaxSavedBytes, the same time-outs), stopping as soon as the header is read;
// at most kMaxFetches at a time, the others waiting their turn, and one fetch per address at a
// time. cancel() stops them all within milliseconds; the store's end waits only for that.
//
//   store.request(url);  // later: detailsKnown(url) and details(url), or fetchFailed(url, why)
class ModuleDetailsStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxFetches = 4;

    explicit ModuleDetailsStore(QObject* parent = nullptr);
    // Cancels the fetches that run and waits for their end.
    ~ModuleDetailsStore() override;

    // The address as the store knows it: without its fragment, fully encoded.
    static QByteArray keyOf(const QUrl& url);
    // Whether `a` and `b` name the same module.
    static bool sameModule(const QUrl& a, const QUrl& b) { return keyOf(a) == keyOf(b); }

    // The header of the module at `url`, or nothing while it is not known.
    std::optional<ModuleHeaderResult> details(const QUrl& url) const;
    // Whether a fetch of `url` for its header runs or waits.
    bool isFetching(const QUrl& url) const;

    // Takes what the header of the module at `url` says (or what is wrong with it), and tells
    // detailsKnown().
    void remember(const QUrl& url, const ModuleHeaderResult& header);
    // Starts fetching the header of the module at `url`, unless it is known or being fetched.
    // `url` must be http or https (see viewableAddress).
    void request(const QUrl& url);
    // Stops every fetch that runs or waits; none of them tells anything more. For the window's
    // close. Later requests fetch again.
    void cancel();

    // What a fetch may take; the tests make it smaller.
    void setFetchOptions(const DownloadOptions& options);

signals:
    // The header of the module at `url` (without its fragment) is known now, or known anew.
    void detailsKnown(const QUrl& url);
    // The fetch of the module at `url` (without its fragment) failed before its header was read:
    // `reason` says why in Chinese ("HTTP 404 Not Found", "无法连接服务器"...).
    void fetchFailed(const QUrl& url, const QString& reason);

private:
    void fetched(const QUrl& url, const DownloadResult& fetch, const ModuleHeaderResult& header);

    QHash<QByteArray, ModuleHeaderResult> known;
    QSet<QByteArray> fetching;
    DownloadOptions fetchOptions;
    // What the fetches that run now watch; a cancel replaces it for the later ones.
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    QThreadPool fetchers;
};

}  // namespace morvanel
