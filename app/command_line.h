// The program's command line: which service the queries go to, whether the window opens or a
// command runs in the terminal, or a request for help or the version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace morvanel {

// The environment variable that names the service when the command line does not.
inline constexpr char kServiceVariable[] = "MORVANEL_SERVICE";

struct CommandLine {
    enum class Command {
        window,   // the window, where a person types the accounts
        list,     // --list ACCOUNT [--details]: the module addresses on standard output
        saveAll,  // --save-all ACCOUNT DIR: every module saved into DIR
    };

    // Where the queries go: "scheme://host[:port]", nothing behind it.
    QString serviceOrigin;
    // --verbose: let the web engine's chatter reach the terminal.
    bool verbose = false;
    Command command = Command::window;
    // --list and --save-all: the account, never empty, and every character of it in code
    // page 936.
    QString account;
    // --list --details: each module's header fields beside its address.
    bool details = false;
    // --save-all: an existing folder the program may write into.
    QString folder;
    // Set when the program ends before any window or command: the exit code (0 after --help or
    // --version, 2 for a command line or a service origin it refuses), with what to print.
    std::optional<int> exitCode;
    QString output;  // for standard output
    QString error;   // for standard error: one line
};

// Reads `arguments` (the program's name first). The service origin comes from --service ORIGIN,
// else from `environmentOrigin` (the variable's value; empty when it is not set), else from
// `builtInOrigin`; whichever is used must pass check_service_origin (lookup/service_origin.h).
// --help, -h and --help-all print the help; --version and -v the version.
//
//   readCommandLine({"morvanel", "--service", "http://127.0.0.1:8080/"}, "", "http://a.example")
//     -> window, serviceOrigin "http://127.0.0.1:8080"
//   readCommandLine({"morvanel", "--list", "10001"}, "", "http://a.example")
//     -> list, account "10001", serviceOrigin "http://a.example"
//   readCommandLine({"morvanel", "--service", "ftp://a.example"}, "", "http://a.example")
//     -> exitCode 2, error "morvanel: ... the scheme must be http or https ..."
CommandLine readCommandLine(const QStringList& arguments, const QString& environmentOrigin,
                            const QString& builtInOrigin);

// `text` on one line: its control characters (C0, DEL and C1) written as \xNN, so that no text
// from outside can break a line, a column or the terminal. Every message of the program's
// command line quotes outside text this way.
//
//   oneLine("a\nb") -> "a\x0ab"
QString oneLine(const QString& text);

// A message on standard error, in the one style of the program's command line: "morvanel: ",
// then a few words in lower case without a full stop, on one line.
//
//   commandLineMessage("the account is empty") -> "morvanel: the account is empty"
QString commandLineMessage(const QString& text);

}  // namespace morvanel
