/*
 * Sets up the web engine before the application exists, puts one scheme handler on each profile,
 * and drives a player page through JavaScript calls. A Player moves from Empty to Loading to
 * Loaded. A play() that comes before the page is loaded keeps its arguments in moduleWhenLoaded
 * and loads the page; pageLoaded then plays them and reapplies the controls. Each staged module
 * holds a handler session. Dropping the module removes its session; playing it hands the session
 * to the page instead. Controls are kept in the Player, so values set before the load still take
 * effect.
 */
#include "player/player.h"

#include "player/page_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <utility>

namespace morvanel::player {

// Each switch is matched by its text before '=', anywhere in `flags`. For example, "" becomes
// "--js-flags=... --audio-service-quit-timeout-ms=5000", with a space only between entries.
QByteArray withEngineFlags(QByteArray flags) {
    for (const char* flag : {kScriptEngineFlags, kAudioServiceFlag}) {
        const QByteArray name = QByteArray(flag).split('=').constFirst();
        if (flags.contains(name)) continue;  // the user's choice
        if (!flags.isEmpty()) flags += ' ';
        flags += flag;
    }
    return flags;
}

// GLIBC_TUNABLES entries are separated by ':'. An empty value gives kMallocTunable alone, and one
// already naming "glibc.malloc.mmap_threshold" comes back unchanged.
QByteArray withMallocTunable(QByteArray tunables) {
    const QByteArray name = QByteArray(kMallocTunable).split('=').constFirst();
    if (tunables.contains(name)) return tunables;  // the user's choice
    if (!tunables.isEmpty()) tunables += ':';
    return tunables + kMallocTunable;
}

void prepareWebEngine() {
    // Both variables must be set before the engine starts its processes, which read them.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    // For the engine's processes, which start later; this one's malloc is set up already.
    qputenv("GLIBC_TUNABLES", withMallocTunable(qgetenv("GLIBC_TUNABLES")));

    QWebEngineUrlScheme scheme(kScheme);
    // A host gives the player's pages an origin of their own, so their requests for the player's
    // files are same-origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString installedRuffleDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/morvanel/ruffle");
}

SchemeHandler& attach(QWebEngineProfile& profile, Settings settings) {
    const QByteArray scheme(kScheme);
    // If the profile already has a SchemeHandler, that handler is returned, so `settings` go
    // unused and no second handler is installed.
    if (const auto* installed =
            qobject_cast<const SchemeHandler*>(profile.urlSchemeHandler(scheme)))
        return *const_cast<SchemeHandler*>(installed);
    if (settings.ruffleDir.isEmpty()) settings.ruffleDir = installedRuffleDir();
    // The profile is the parent, so it owns the handler.
    auto* handler = new SchemeHandler(std::move(settings), &profile);
    profile.installUrlSchemeHandler(scheme, handler);
    return *handler;
}

// The page owns the Player. The Player gets the profile's handler, installed with default settings
// if the profile has none yet.
Player::Player(QWebEnginePage& page)
    : QObject(&page), page(page), handler(attach(*page.profile())) {
    connect(&page, &QWebEnginePage::loadFinished, this, &Player::pageLoaded);
    connect(&page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (title == QLatin1String(page::kReadyTitle)) emit ready();
    });
    // A crashed page is loaded anew for the next module, with nothing staged or playing.
    connect(&page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // Setting Empty makes the next play() call prepare(), which loads the page again.
        state = State::Empty;
        dropStaged();
        playing.clear();
    });
}

void Player::prepare() {
    if (state != State::Empty) return;
    state = State::Loading;
    page.load(playerPage());
}

bool Player::play(const QUrl& module) {
    if (!isModuleAddress(module)) return false;
    const QString address = module.toString(QUrl::FullyEncoded);
    playing = address;
    controls.paused = false;
    // The page shows the staged player when it is given the staged session, and drops it for
    // any other.
    if (!staged.address.isEmpty() && staged.address == address) {
        // The session goes to the page and is not removed.
        runInPage(QStringLiteral("play"), {std::exchange(staged, {}).session, address});
        return true;
    }
    dropStaged();
    const QStringList arguments{handler.addSession(module), address};
    if (state == State::Loaded) {
        runInPage(QStringLiteral("play"), arguments);
        return true;
    }
    // If the page is already loading, prepare() does nothing. This later play() replaces any
    // earlier waiting arguments, and pageLoaded plays them.
    moduleWhenLoaded = arguments;
    prepare();
    return true;
}

bool Player::stage(const QUrl& module) {
    if (!isModuleAddress(module) || state != State::Loaded) return false;
    const QString address = module.toString(QUrl::FullyEncoded);
    // Either way nothing new is staged, and no session is added.
    if (address == staged.address || address == playing) return true;
    dropStaged();
    staged = {handler.addSession(module), address};
    runInPage(QStringLiteral("stage"), {staged.session, address});
    return true;
}

void Player::stop() {
    // Clearing this means a page still loading plays nothing once it loads.
    moduleWhenLoaded.clear();
    dropStaged();
    playing.clear();
    if (state == State::Loaded) runInPage(QStringLiteral("stop"));
}

void Player::dropStaged() {
    // The page drops its staged player itself, with whatever it is given next.
    if (!staged.address.isEmpty()) handler.removeSession(std::exchange(staged, {}).session);
}

bool Player::isReady() const {
    return state == State::Loaded && page.title() == QLatin1String(page::kReadyTitle);
}

void Player::pageLoaded(bool ok) {
    // Only the load that prepare() started counts. A failed load returns to Empty, so the next
    // prepare() or play() tries again.
    if (state != State::Loading) return;
    state = ok ? State::Loaded : State::Empty;
    if (!ok) return;
    const QStringList module = std::exchange(moduleWhenLoaded, {});
    if (!module.isEmpty()) runInPage(QStringLiteral("play"), module);
    applyControls();
}

void Player::runInPage(const QString& call, const QStringList& arguments) {
    // The arguments go in as JSON strings: data, whatever text they hold.
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    page.runJavaScript(
        QStringLiteral("morvanelPlayer.%1(...%2)").arg(call, QString::fromUtf8(json)));
}

void Player::setPaused(bool paused) {
    controls.paused = paused;
    if (state == State::Loaded) runWithValues(QStringLiteral("setPaused"), QJsonArray{paused});
}

void Player::setVolume(double volume) {
    // NaN fails both comparisons and is ignored.
    if (!(volume >= 0 && volume <= 1)) return;
    controls.volume = volume;
    if (state == State::Loaded) runWithValues(QStringLiteral("setVolume"), QJsonArray{volume});
}

void Player::setActualSize(bool actualSize) {
    controls.actualSize = actualSize;
    if (state == State::Loaded)
        runWithValues(QStringLiteral("setActualSize"), QJsonArray{actualSize});
}

void Player::restart() {
    // The module playing is never the staged one, so play() adds a new session and the module is
    // fetched again.
    if (!playing.isEmpty()) play(QUrl(playing, QUrl::StrictMode));
}

void Player::applyControls() {
    // A default Controls holds the page's values at load. Only values that differ are sent, and
    // the state is already Loaded here, so the setters run.
    const Controls atLoad;
    if (controls.volume != atLoad.volume) setVolume(controls.volume);
    if (controls.actualSize != atLoad.actualSize) setActualSize(controls.actualSize);
    if (controls.paused != atLoad.paused) setPaused(controls.paused);
}

void Player::runWithValues(const QString& call, const QJsonArray& arguments) {
    // For example, setVolume(0.5) runs morvanelPlayer.setVolume(...[0.5]).
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    page.runJavaScript(
        QStringLiteral("morvanelPlayer.%1(...%2)").arg(call, QString::fromUtf8(json)));
}

}  // namespace morvanel::player
