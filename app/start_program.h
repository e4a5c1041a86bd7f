// Start-up and shutdown.
#pragma once

namespace morvanel {

// Reads the command line, prepares and starts the windowing system, shows the main window over a
// lookup of the chosen service and runs the event loop until the window is closed; the lookup and
// its page text go with it. Gives the exit code: 0 after the window was closed, or after --help or
// --version; 2 for a command line or service origin it refuses (told on standard error, before any
// window); -1 when the window could not be created (told in a message box, or on standard error
// where there is no display to show one).
int start_program(int& argc, char** argv);

}  // namespace morvanel
