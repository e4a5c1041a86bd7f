#include "ui/module_details_store.h"

#include <QMetaObject>
#include <utility>

#include "lookup/module_header_fetch.h"
#include "ui/save_messages.h"
#include "ui/save_plan.h"

namespace morvanel {

ModuleDetailsStore::ModuleDetailsStore(QObject* parent) : QObject(parent) {
    fetchOptions.max_bytes = kMaxSavedBytes;
    fetchers.setMaxThreadCount(kMaxFetches);
}

ModuleDetailsStore::~ModuleDetailsStore() {
    cancel();
    fetchers.waitForDone();
}

QByteArray ModuleDetailsStore::keyOf(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment).toEncoded();
}

std::optional<ModuleHeaderResult> ModuleDetailsStore::details(const QUrl& url) const {
    const auto found = known.constFind(keyOf(url));
    if (found == known.constEnd()) return std::nullopt;
    return *found;
}

bool ModuleDetailsStore::isFetching(const QUrl& url) const {
    return fetching.contains(keyOf(url));
}

void ModuleDetailsStore::remember(const QUrl& url, const ModuleHeaderResult& header) {
    const QByteArray key = keyOf(url);
    known.insert(key, header);
    emit detailsKnown(QUrl::fromEncoded(key));
}

void ModuleDetailsStore::request(const QUrl& url) {
    const QByteArray key = keyOf(url);
    if (known.contains(key) || fetching.contains(key)) return;
    fetching.insert(key);
    // The fetch holds what it uses: the store may go while a cancelled fetch ends.
    fetchers.start([this, key, options = fetchOptions, watched = cancellation]() mutable {
        options.cancellation = watched.get();
        FetchedModuleHeader result = fetch_module_header(key.toStdString(), options);
        if (watched->cancelled()) return;
        QMetaObject::invokeMethod(
            this,
            [this, key, fetch = std::move(result.fetch), header = result.header] {
                fetched(QUrl::fromEncoded(key), fetch, header);
            },
            Qt::QueuedConnection);
    });
}

void ModuleDetailsStore::cancel() {
    std::exchange(cancellation, std::make_shared<Cancellation>())->cancel();
    // Those still waiting for a thread never start.
    fetchers.clear();
    fetching.clear();
}

void ModuleDetailsStore::setFetchOptions(const DownloadOptions& options) {
    fetchOptions = options;
}

void ModuleDetailsStore::fetched(const QUrl& url, const DownloadResult& fetch,
                                 const ModuleHeaderResult& header) {
    // A fetch that a cancel ended after it told is no longer awaited.
    if (!fetching.remove(keyOf(url))) return;
    // A header read whole counts, however the transfer ended after it; a body that ended early
    // or is no module counts too, since the server gave it as the module.
    if (header || !fetch.failure) {
        remember(url, header);
        return;
    }
    emit fetchFailed(url, saveFailureReason(fetch));
}

}  // namespace morvanel
