// The program's command line: which service the queries go to, or a request for help or the
// version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace morvanel {

// The environment variable that names the service when the command line does not.
inline constexpr char kServiceVariable[] = "MORVANEL_SERVICE";

struct CommandLine {
    // Where the queries go: "scheme://host[:port]", nothing behind it.
    QString serviceOrigin;
    // --verbose: let the web engine's chatter reach the terminal.
    bool verbose = false;
    // Set when the program ends before any window: the exit code (0 after --help or --version,
    // 2 for a command line or a service origin it refuses), with what to print.
    std::optional<int> exitCode;
    QString output;  // for standard output
    QString error;   // for standard error: one line
};

// Reads `arguments` (the program's name first). The service origin comes from --service ORIGIN,
// else from `environmentOrigin` (the variable's value; empty when it is not set), else from
// `builtInOrigin`; whichever is used must be an http or https address of a host with at most a
// port and a "/" behind it.
//
//   readCommandLine({"morvanel", "--service", "http://127.0.0.1:8080/"}, "", "http://a.example")
//     -> serviceOrigin "http://127.0.0.1:8080"
//   readCommandLine({"morvanel", "--service", "ftp://a.example"}, "", "http://a.example")
//     -> exitCode 2, error "morvanel: ... the scheme must be http or https ..."
CommandLine readCommandLine(const QStringList& arguments, const QString& environmentOrigin,
                            const QString& builtInOrigin);

// `text` as a service origin "scheme://host[:port]" (scheme and host in lower case, the host in
// its ASCII form), or nothing, with `problem` saying why.
std::optional<QString> serviceOriginOf(const QString& text, QString* problem);

}  // namespace morvanel
