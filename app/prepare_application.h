// What must happen before the QApplication exists, and right after.
#pragma once

namespace morvanel {

// Prepares the process for the QApplication that follows: sets up the HTTP client, makes the
// player's scheme known to the web engine, lets the web engine share the window's OpenGL
// contexts, names the program's desktop entry, and, unless `verbose`, keeps the web engine's
// chatter (its settings, its own log, the pages' console) off the terminal; Qt's logging rules
// (QT_LOGGING_RULES) still apply. Call once, before the QApplication is created; the program,
// its window tests and its benchmarks all start this way.
void prepare_application(bool verbose = false);

// Once the QApplication exists: Qt's own texts (the buttons of message boxes, the edit menu of
// a text box) in Chinese like the rest of the window, whatever the locale.
void install_qt_translations();

}  // namespace morvanel
