// Plays Flash modules in a web page with Ruffle: the program serves Ruffle's files and a player
// page to the page on a scheme of its own, and fetches the modules for the player. The player
// page stays loaded from one module to the next, so Ruffle is compiled once, and it can be made
// ready before the first module is asked for.
//
//   int main(int argc, char** argv) {
//       morvanel::player::prepareWebEngine();  // before the QApplication
//       QApplication app(argc, argv);
//       QWebEnginePage page;
//       auto* player = new morvanel::player::Player(page);
//       player->prepare();                      // in the background, when nothing else is going on
//       ...
//       player->stage(module);                  // when `module` is likely to be asked for next
//       player->play(module);                   // (where the address is outside input, only after
//                                               // checking it is http or https)
//   }
#pragma once

#include "player/scheme_handler.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QJsonArray;
class QWebEnginePage;
class QWebEngineProfile;

namespace morvanel::player {

// Prepares the web engine for the player: makes the player's scheme known to it, and gives it the
// flags below (withEngineFlags). Call once, before the QApplication is created; the web engine
// takes new schemes and flags only before that.
void prepareWebEngine();

// Ruffle is 14 MB of WebAssembly, most of which never runs for the modules the player is for.
// Compiled whole up front, and compiled again for speed where it runs often, it held about 70 MB
// more in the player page's process while nothing played, and that second compilation kept a
// processor busy for many seconds after the player was readied on a busy machine. Compiled as it
// is first called, by the baseline compiler only, it holds a few MB. The small animations the
// player is for play at the same cost; a new Ruffle instance (one per module shown) takes about
// half as much processor time again (see README, Performance).
inline constexpr char kScriptEngineFlags[] = "--js-flags=--wasm-lazy-compilation,--liftoff-only";

// The engine plays sound in a process of its own, which the player's warm-up starts (so that a
// module's start does not wait for it) and which otherwise stays for the life of the program: 15
// to 19 MB while nothing plays. It ends once no page has used sound for this long, and starts
// again with the next module.
inline constexpr char kAudioServiceFlag[] = "--audio-service-quit-timeout-ms=5000";

// The engine's processes take glibc's malloc settings from GLIBC_TUNABLES. Left to itself, malloc
// raises the size from which it maps a block of its own to the largest block freed so far, and
// keeps what it freed below that in its heap: readying Ruffle reads and decodes 12 MB of
// WebAssembly, and the player page's process then kept 3 to 6 MB of heap it no longer used. With
// the size fixed at malloc's own starting value, each large block goes back when it is freed.
inline constexpr char kMallocTunable[] = "glibc.malloc.mmap_threshold=131072";

// `tunables` (GLIBC_TUNABLES) with kMallocTunable added, unless the user sets that one already.
//
//   withMallocTunable("glibc.malloc.arena_max=2")
//       -> "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072"
QByteArray withMallocTunable(QByteArray tunables);

// `flags` (the web engine's command line, QTWEBENGINE_CHROMIUM_FLAGS) with kScriptEngineFlags and
// kAudioServiceFlag added, each unless `flags` names that switch already: the user's choice.
//
//   withEngineFlags("--disable-gpu")
//       -> "--disable-gpu --js-flags=... --audio-service-quit-timeout-ms=5000"
QByteArray withEngineFlags(QByteArray flags);

// <the program's folder>/../share/morvanel/ruffle: where the installed program, and the program in
// the build tree, keep Ruffle's files.
QString installedRuffleDir();

// Serves the player on `profile`; the first call installs the handler with `settings`, later
// calls return that same handler and ignore `settings`.
SchemeHandler& attach(QWebEngineProfile& profile, Settings settings = {});

// The player in one web page, which it drives and which owns it. The page is given over to the
// player: nothing else should load anything in it. Whether a module's sound may start without a
// click, and where the page may navigate, are the page's own settings.
class Player : public QObject {
    Q_OBJECT

public:
    explicit Player(QWebEnginePage& page);

    // Loads the player page, which compiles Ruffle and then waits for modules. Returns at once;
    // ready() follows. Does nothing when the page is loaded or loading already.
    void prepare();
    // If `module` names a Flash module (see isModuleAddress), starts playing it in the page, in
    // place of what the page showed, and returns true; the page is loaded first where it is not.
    // A module that cannot be fetched or played shows a short message instead. Returns false,
    // leaving the page alone, for every other address.
    bool play(const QUrl& module);
    // Gets `module` ready to play, out of sight, so that a play() of the same address only has
    // to show it: fetches it and makes its Ruffle instance in the page, which shows nothing of it,
    // runs none of its frames and plays none of its sound meanwhile; what the page shows goes on
    // unchanged. A play() of any other address, a stop() or a new staging drops it. A staged
    // module that fails says so only once it is played. Does nothing, and returns false, for an
    // address that is no module (see isModuleAddress) and while the page is not loaded; does
    // nothing for the module already staged or the one playing.
    bool stage(const QUrl& module);
    // Ends the module playing, and its sound, and drops the one staged; the page stays loaded
    // and shows nothing.
    void stop();
    // Whether a module starts without compiling Ruffle: the page is loaded and Ruffle compiled.
    bool isReady() const;

    // The controls of a player window. The volume and the size hold from one module to the next;
    // a pause holds for the module playing only, and each play() starts its module running.
    // Given before the page has loaded, they come into force once it has.
    //
    // Holds the module playing, its frames and its sound, or lets it run on.
    void setPaused(bool paused);
    // The sound's volume, from 0 (silent) to 1 (as the module plays it); anything else is
    // ignored.
    void setVolume(double volume);
    // Shows the module at its stage's own size, in the middle of the page and scrolled where the
    // page is smaller; else it fills the page in its own proportions.
    void setActualSize(bool actualSize);
    // Plays the module playing anew, from its start, fetched again; does nothing when none plays.
    void restart();

signals:
    void ready();

private:
    void pageLoaded(bool ok);
    // Forgets the staged module, and its session.
    void dropStaged();
    void runInPage(const QString& call, const QStringList& arguments = {});
    // As runInPage, with arguments of any JSON type.
    void runWithValues(const QString& call, const QJsonArray& arguments);
    // Gives the page the controls that differ from its own at load.
    void applyControls();

    enum class State { Empty, Loading, Loaded };

    // A module as the page is given it: its session and its address.
    struct Module {
        QString session;
        QString address;
    };

    QWebEnginePage& page;
    SchemeHandler& handler;
    State state = State::Empty;
    // The module to play once the page has loaded; none: the page shows nothing.
    QStringList moduleWhenLoaded;
    // The module the page holds ready out of sight, and the one it plays; an empty address: none.
    Module staged;
    QString playing;

    struct Controls {
        bool paused = false;
        double volume = 1;
        bool actualSize = false;
    };
    Controls controls;
};

}  // namespace morvanel::player
