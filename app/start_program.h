// Start-up and shutdown.
#pragma once

namespace morvanel {

// Reads the command line. For --list or --save-all, runs the command in the terminal, with no
// window and no display (app/terminal.h). Otherwise prepares and starts the windowing system,
// shows the main window over a lookup of the chosen service and runs the event loop until the
// window is closed, or SIGINT or SIGTERM asks the program to stop; the window, a save it runs and
// the lookup with its page text go in order after that. Gives the exit code (app/exit_codes.h):
// 0 after the window was closed or a stop signal, or after --help or --version; 2 for a command
// line or service origin it refuses (told on standard error, before any window); -1 when the
// window could not be created (told in a message box, or on standard error where there is no
// display to show one); the command's own code after --list or --save-all.
int start_program(int& argc, char** argv);

}  // namespace morvanel
