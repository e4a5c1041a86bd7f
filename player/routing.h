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

// Whether `address` names a Flash module: an address whose path ends in ".swf", in any case,
// whatever its query or fragment. "" and text that is no address are not modules.
//   is_module_address("http://a.example/x/Intro.SWF?v=2") == true
//   is_module_address("http://a.example/x.swf.html") == false
bool is_module_address(const QString& address);

// The player page that plays the module registered under `session`.
QUrl player_page(const QString& session);

// Whether `a` and `b` are http or https addresses of one origin: scheme, host and port, with the
// scheme's default port filled in. Anything else (file:, no host, ...) is of no origin.
bool same_origin(const QUrl& a, const QUrl& b);

// One request on the player's scheme, as the web engine hands it over.
struct Request {
    QUrl url;
    QByteArray method = "GET";
    QUrl initiator;  // the origin of the page that asked; empty for the program's own navigation
};

struct Route {
    enum class Kind {
        rejected,
        page,          // the player page
        page_script,   // its script
        session_data,  // the session's module address, as JSON
        ruffle_file,   // one of Ruffle's files: `file`
        remote,        // fetched by the program for the player: `remote`
    };
    Kind kind = Kind::rejected;
    QString file;
    QUrl remote;
    QUrl module;  // session_data and remote: the module the session plays
};

// The module registered under a session id, or an empty QUrl for an unknown id.
using SessionLookup = std::function<QUrl(const QString& session)>;

// What `request` is answered with. Only GET is served. The player page may be opened by the
// program itself or by a player page; everything else only by a player page. Ruffle's files are
// the .js and .wasm files directly in `ruffle_dir`. A remote fetch is served only for an http or
// https address of the same origin as the session's module.
//   /player.html?session=<id>            page
//   /player.js                           page_script
//   /session.json?id=<id>                session_data
//   /ruffle/<name>.js, /ruffle/<name>.wasm  ruffle_file
//   /fetch?session=<id>&url=<address>    remote
Route route_request(const Request& request, const QString& ruffle_dir,
                    const SessionLookup& module_of);

}  // namespace morvanel::player
