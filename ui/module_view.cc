#include "ui/module_view.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "player/player.h"

namespace morvanel {
namespace {

const QUrl kBlank(QStringLiteral("about:blank"));

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The rules for what the view's pages may do on their own.
class ModulePage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const QString scheme = url.scheme();
        if (isWebScheme(scheme) || url == kBlank) return true;
        // The player page comes only from the program itself (load(), setUrl()).
        if (scheme == QLatin1String(player::kScheme)) {
            return isMainFrame && type == NavigationTypeTyped;
        }
        // Frames inside a web page may hold what such pages commonly put there.
        if (!isMainFrame) {
            return scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                   scheme == QLatin1String("blob");
        }
        return false;
    }
};

}  // namespace

std::optional<QUrl> viewableAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || !isWebScheme(url.scheme().toLower()) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

ModuleView::ModuleView(QWidget* parent) : QWebEngineView(parent) {
    setPage(new ModulePage(this));
    QWebEngineSettings* pageSettings = page()->settings();
    pageSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    pageSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

bool ModuleView::showAddress(const QString& address) {
    if (address.isEmpty()) {
        load(kBlank);
        return true;
    }
    const std::optional<QUrl> url = viewableAddress(address);
    if (!url) {
        load(kBlank);
        return false;
    }
    if (player::show_module(*this, url->toString())) return true;
    load(*url);
    return true;
}

}  // namespace morvanel
