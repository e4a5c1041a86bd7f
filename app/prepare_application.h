// What must happen before the QApplication exists.
#pragma once

namespace morvanel {

// Prepares the process for the QApplication that follows: makes the player's scheme known to
// the web engine, lets the web engine share the window's OpenGL contexts, and names the
// program's desktop entry. Call once, before the QApplication is created; the program, its
// window tests and its benchmarks all start this way.
void prepare_application();

}  // namespace morvanel
