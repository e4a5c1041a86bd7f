#include "ui/module_view.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "player/player.h"

namespace morvanel {
namespace {

const QUrl kBlank(QStringLiteral("about:blank"));

// The rules for what the view's pages may do on their own.
class ModulePage : public QWebEnginePage {
public:
    enum class Role { Web, Player };

    ModulePage(Role role, QObject* parent) : QWebEnginePage(parent), role(role) {
        QWebEngineSettings* pageSettings = settings();
        pageSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        pageSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        // Sound plays without a click: the view takes no input, and a player window's module
        // was asked for by opening the window.
        pageSettings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const QString scheme = url.scheme();
        // The player page comes only from the program itself (load()), and goes nowhere; its one
        // frame, which readies Ruffle, is the page again.
        if (role == Role::Player) {
            if (scheme != QLatin1String(player::kScheme)) return false;
            return isMainFrame ? type == NavigationTypeTyped
                               : url.adjusted(QUrl::RemoveQuery) == player::playerPage();
        }
        if (player::isWebScheme(scheme) || url == kBlank) return true;
        // Frames inside a web page may hold what such pages commonly put there.
        if (!isMainFrame) {
            return scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                   scheme == QLatin1String("blob");
        }
        return false;
    }

private:
    Role role;
};

}  // namespace

QWebEnginePage* createPlayerPage(QObject* parent) {
    return new ModulePage(ModulePage::Role::Player, parent);
}

std::optional<QUrl> viewableAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!player::hasWebOrigin(url)) return std::nullopt;
    return url;
}

ModuleView::ModuleView(QWidget* parent) : QWebEngineView(parent) {
    // The view deletes a page of its own that it lets go of; these belong to a holder instead.
    auto* pages = new QObject(this);
    webContent = new ModulePage(ModulePage::Role::Web, pages);
    playerContent = createPlayerPage(pages);
    player = new player::Player(*playerContent);
    setPage(webContent);
}

ModuleView::~ModuleView() {
    // The page shown goes before the view does; the other one has never been bound to a view.
    setPage(nullptr);
}

bool ModuleView::showAddress(const QString& address) {
    if (address.isEmpty()) {
        showWebPage(kBlank);
        return true;
    }
    const std::optional<QUrl> url = viewableAddress(address);
    if (!url) {
        showWebPage(kBlank);
        return false;
    }
    if (player::isModuleAddress(*url)) {
        showModule(*url);
    } else {
        showWebPage(*url);
    }
    return true;
}

void ModuleView::stageAddress(const QString& address) {
    const std::optional<QUrl> url = viewableAddress(address);
    if (url && player->isReady()) player->stage(*url);
}

void ModuleView::preparePlayer() {
    connect(
        webContent, &QWebEnginePage::loadFinished, this,
        [this] { QTimer::singleShot(0, player, &player::Player::prepare); },
        Qt::SingleShotConnection);
    firstChangeDue = true;
    if (isVisible()) payFirstChange();
}

void ModuleView::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    if (firstChangeDue) payFirstChange();
}

void ModuleView::payFirstChange() {
    // The view's first change of page takes longer than later ones; paid here rather than with
    // the first module. The two pages trade places within this one turn of the event loop,
    // before anything is painted. Paid when the view first shows, the web page has not loaded
    // yet: a page that has loaded, hidden and shown again, leaves its process waking on its own
    // while nothing changes.
    firstChangeDue = false;
    if (page() != webContent) return;
    setPage(playerContent);
    setPage(webContent);
}

void ModuleView::showWebPage(const QUrl& url) {
    if (page() == playerContent) {
        player->stop();
        setPage(webContent);
    }
    webContent->load(url);
}

void ModuleView::showModule(const QUrl& url) {
    player->play(url);
    if (page() == webContent) {
        setPage(playerContent);
        // A page out of sight plays no sound and runs nothing, and shows nothing stale when the
        // view comes back to it.
        webContent->load(kBlank);
    }
}

}  // namespace morvanel
