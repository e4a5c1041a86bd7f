// The program's work in a terminal: --list and --save-all, with no window and no display. They
// share the core with the window: the query, the module list's rules, the fetch, the save.
#pragma once

#include "app/command_line.h"

namespace morvanel {

// Runs `commandLine`'s command (list or saveAll) to its end and gives the exit code
// (app/exit_codes.h). Standard output takes the results in UTF-8, one line per row of the
// page, tab-separated where a row has more to say than its address; standard error takes one
// line when the query fails, and one when a stop signal ends a save. Texts from outside (the
// addresses, the server's words) are printed with their control characters as \xNN.
//
//   --list:             "http://127.0.0.1:8080/swf/pinwheel.swf"
//   --list --details:   "http://.../pinwheel.swf\tFWS\t10\t10660\t270\t184\t24\t72\tAS1/2\t"
//   --save-all:         "saved\thttp://.../pinwheel.swf\t/tmp/m/pinwheel.swf"
//                       "skipped\thttp://.../page.html\tnot a Flash module (.swf)"
//                       "failed\thttp://.../gone.swf\tHTTP 404 Not Found"
int runTerminalCommand(const CommandLine& commandLine);

}  // namespace morvanel
