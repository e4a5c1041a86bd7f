// The player's address rules: which view addresses are Flash modules, and what each request on
// the player's own scheme is answered with. Plain functions over QUrl, so the rules can be read
// and tested apart from the web engine.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace morvanel::player {

// The scheme and host of every address the program serves to the view itself.
inline constexpr char kScheme[] = "morvanel-player";
inline constexpr char kHost[] = "player";

// Whether `scheme` is one of the web's, whose addresses the view shows and the player fetches:
// "http" or "https", in lower case as QUrl gives it.
bool isWebScheme(const QString& scheme);

// Whether `address` names a Flash module: an address whose path ends in ".swf", in any case,
// whatever its query or fragment. The empty address and one that is not valid are not modules.
//   isModuleAddress(QUrl("http://a.example/x/Intro.SWF?v=2")) == true
//   isModuleAddress(QUrl("http://a.example/x.swf.html")) == false
bool isModuleAddress(const QUrl& address);

// The player page, which readies Ruffle and then plays the modules the program gives it.
QUrl playerPage();

// Whether `url` is an http or https address of a host: one of an origin the program fetches from
// for the player. file:, an address without a host and the like have none.
bool hasWebOrigin(const QUrl& url);

// Whether `a` and `b` have web origins (see hasWebOrigin), and the same one: scheme, host and
// port, with the scheme's default port filled in.
bool sameOrigin(const QUrl& a, const QUrl& b);

// One request on the player's scheme, as the web engine hands it over.
struct Request {
    QUrl url;
    QByteArray method = "GET";
    QUrl initiator;  // the origin of the page that asked; empty for the program's own navigation
};

struct Route {
    enum class Kind {
        Rejected,
        Page,        // the player page
        PageScript,  // its script
        RuffleFile,  // one of Ruffle's files: `file`
        Remote,      // fetched by the program for the player: `remote`
    };
    Kind kind = Kind::Rejected;
    QString file;
    QUrl remote;
    QUrl module;  // Remote: the module the session plays
};

// The module registered under a session id, or an empty QUrl for an unknown id.
using SessionLookup = std::function<QUrl(const QString& session)>;

// What `request` is answered with. Only GET is served. The player page may be opened by the
// program itself or by a player page; everything else only by a player page. Ruffle's files are
// the .js and .wasm files directly in `ruffleDir`. A remote fetch is served only for an http or
// https address of the same origin as the session's module.
//   /player.html                            Page
//   /player.js                              PageScript
//   /ruffle/<name>.js, /ruffle/<name>.wasm  RuffleFile
//   /fetch?session=<id>&url=<address>       Remote
Route routeRequest(const Request& request, const QString& ruffleDir, const SessionLookup& moduleOf);

}  // namespace morvanel::player
