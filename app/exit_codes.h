// How the program ends, for whoever started it.
#pragma once

namespace morvanel::exit_code {

// The window was closed (or the program was asked to stop by SIGINT or SIGTERM); --help or
// --version; --list found modules; --save-all saved every module it set out to save.
inline constexpr int kDone = 0;
// --list or --save-all: the page holds no module (no module that may be saved, for --save-all).
inline constexpr int kNoModules = 1;
// A command line or a service origin the program refuses, told before anything is sent.
inline constexpr int kRefused = 2;
// --list or --save-all: the query failed, or the service answered a status other than 2xx with
// no module.
inline constexpr int kQueryFailed = 3;
// --save-all: some module could not be saved.
inline constexpr int kNotAllSaved = 4;
// SIGINT or SIGTERM ended --save-all: 128 and the signal's number, as a shell tells it.
inline constexpr int kSignalBase = 128;
// The main window could not be created.
inline constexpr int kWindowNotCreated = -1;

}  // namespace morvanel::exit_code
