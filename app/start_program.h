// Start-up and shutdown.
#pragma once

namespace morvanel {

// Starts the windowing system, gives the program-wide state its initial values, shows the main
// window and runs the event loop until the window is closed; then releases the program-wide
// state and the windowing system, in that order. Gives the exit code: 0 after the window was
// closed, -1 when it could not be created (the reason is told in a message box, or on standard
// error where there is no display to show one).
int start_program(int& argc, char** argv);

}  // namespace morvanel
