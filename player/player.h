// Plays Flash modules in a web view with Ruffle: the program serves Ruffle's files and a player
// page to the view on a scheme of its own, and fetches the module for the player.
//
//   int main(int argc, char** argv) {
//       morvanel::player::register_schemes();  // before the QApplication
//       QApplication app(argc, argv);
//       ...
//       if (!morvanel::player::show_module(view, address)) view.setUrl(QUrl(address));
//       // (where the address is outside input, only after checking it is http or https)
//   }
#pragma once

#include "player/scheme_handler.h"

#include <QString>

class QWebEngineProfile;
class QWebEngineView;

namespace morvanel::player {

// Makes the player's scheme known to the web engine. Call once, before the QApplication is
// created; the web engine refuses new schemes after that.
void register_schemes();

// <the program's folder>/../share/morvanel/ruffle: where the installed program, and the program in
// the build tree, keep Ruffle's files.
QString installed_ruffle_dir();

// Serves the player on `profile`; the first call installs the handler with `settings`, later
// calls return that same handler and ignore `settings`.
SchemeHandler& attach(QWebEngineProfile& profile, Settings settings = {});

// If `address` names a Flash module (see is_module_address), shows the player page playing it in
// `view` and returns true. Whether the module's sound may start without a click is the view's
// setting. Returns false, leaving the
// view alone, for every other address.
bool show_module(QWebEngineView& view, const QString& address);

}  // namespace morvanel::player
