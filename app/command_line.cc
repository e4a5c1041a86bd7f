/*
 * Turns the program's arguments, the service variable's value and the built-in origin into a
 * CommandLine: which command runs, for which account and folder, against which service origin, or
 * an exit code with text to print. readCommandLine parses with QCommandLineParser and settles the
 * origin in the order built in, environment, --service. It answers --help and --version before any
 * check, then checks the option combinations, positional arguments, the account, the folder and
 * last the origin. Every refusal goes through misused or refused, which give exit code 2 and one
 * line headed by the program's name, and outside text is quoted through oneLine.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "app/exit_codes.h"
#include "lookup/service_origin.h"
#include "ui/cp936.h"

namespace morvanel {
namespace {

constexpr char kProgramName[] = MORVANEL_PROGRAM;
// Shown both in the help's --service line and after "expected" when an origin is refused, so both
// places give the same form.
constexpr char kOriginForm[] = "http://HOST[:PORT] or https://HOST[:PORT]";

// The origin in use and where it came from, as --help tells it.
struct OriginSource {
    QString text;
    QString source;
};

// The service origin `text` stands for, or why it is refused.
OriginCheck checkOrigin(const QString& text) {
    return check_service_origin(text.toStdString());
}

// The origin in use is checked here too, so a refused origin still appears in the help as "none:
// ... is refused" instead of ending the program. An empty environment value shows as "(not set)".
QString helpText(const OriginSource& inUse, const QString& environmentOrigin,
                 const QString& builtInOrigin) {
    const OriginCheck origin = checkOrigin(inUse.text);
    const QString inUseLine =
        origin
            ? QStringLiteral("%1 (%2)").arg(QString::fromStdString(origin.origin), inUse.source)
            : QStringLiteral("none: \"%1\" (%2) is refused: %3")
                  .arg(oneLine(inUse.text), inUse.source, QString::fromStdString(origin.problem));
    return QStringLiteral(
               "Usage: %1 [--service ORIGIN] [--verbose]\n"
               "       %1 --list ACCOUNT [--details] [--service ORIGIN]\n"
               "       %1 --save-all ACCOUNT DIR [--service ORIGIN]\n"
               "\n"
               "Looks up the Flash modules of an account's custom-window page. The window lists\n"
               "the modules of the account you type, plays the one you choose, and copies or\n"
               "saves them. --list and --save-all do it in the terminal, with no window and no\n"
               "display.\n"
               "\n"
               "Options:\n"
               "  --service ORIGIN  the service to query, as %2\n"
               "  --list ACCOUNT    print the addresses of the account's modules, one a line,\n"
               "                    in UTF-8\n"
               "  --details         with --list: fetch the start of each module (four at a\n"
               "                    time) and add its header, tab-separated: signature,\n"
               "                    version, declared length, stage width and height in pixels,\n"
               "                    frames a second, frame count, AS3 or AS1/2, and what was\n"
               "                    wrong, if anything\n"
               "  --save-all ACCOUNT DIR\n"
               "                    save every Flash module of the account into the folder DIR,\n"
               "                    replacing no file, and print a line for each row: saved,\n"
               "                    skipped or failed, tab-separated with its address and the\n"
               "                    file or the reason\n"
               "  --verbose         let the web engine write its settings and log to the terminal\n"
               "  -h, --help        show this help and end\n"
               "  -v, --version     show the version and end\n"
               "\n"
               "Exit codes: 0 modules listed, or all saved; 1 no module; 2 a command line or\n"
               "service refused; 3 the query failed; 4 a module not saved; 128 + N when signal\n"
               "N ended --save-all; 255 when the window cannot be created.\n"
               "\n"
               "The service (--service, else %3, else the built-in one):\n"
               "  in use            %4\n"
               "  %3  %5\n"
               "  built in          %6\n")
        .arg(QString::fromLatin1(kProgramName), QString::fromLatin1(kOriginForm),
             QString::fromLatin1(kServiceVariable), inUseLine,
             environmentOrigin.isEmpty() ? QStringLiteral("(not set)") : oneLine(environmentOrigin),
             oneLine(builtInOrigin));
}

// Gives exit code 2 and one standard-error line. It is called directly for things the form of the
// arguments is not to blame for, such as the folder or the origin, so no --help hint follows.
CommandLine refused(const QString& reason) {
    CommandLine line;
    line.exitCode = exit_code::kRefused;
    line.error = commandLineMessage(reason);
    return line;
}

// A mistake in the arguments themselves: the reason, and where to read more.
CommandLine misused(const QString& reason) {
    return refused(
        QStringLiteral("%1; see %2 --help").arg(reason, QString::fromLatin1(kProgramName)));
}

// QCommandLineParser's error text in the program's style: "Unknown option 'x'." becomes
// "unknown option 'x'".
QString parserError(QString text) {
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Guarded because a text of only full stops is empty after the chops, and indexing it would be
    // out of range.
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

// Why `account` cannot be asked for, or nothing.
std::optional<QString> accountProblem(const QString& account) {
    if (account.isEmpty()) return QStringLiteral("the account is empty");
    // The request carries the account in code page 936; what it cannot write would go as "?".
    if (from_cp936(to_cp936(account)) != account) {
        return QStringLiteral("the account \"%1\" holds characters that code page 936 lacks")
            .arg(oneLine(account));
    }
    return std::nullopt;
}

// Why modules cannot be saved into `folder`, or nothing.
std::optional<QString> folderProblem(const QString& folder) {
    const QFileInfo info(folder);
    const QString shown = oneLine(folder);
    if (!info.exists()) return QStringLiteral("the folder \"%1\" does not exist").arg(shown);
    if (!info.isDir()) return QStringLiteral("\"%1\" is not a folder").arg(shown);
    // Checks that the folder can be both written and entered (W_OK | X_OK) under the process's
    // real ids. The reason is read from errno right after the failed call.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("the folder \"%1\" cannot be written: %2")
            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return std::nullopt;
}

}  // namespace

// Walks UTF-16 units one at a time. A unit in 0x00–0x1f or 0x7f–0x9f becomes \x and two lowercase
// hex digits, so a tab (0x09) becomes \x09 and DEL becomes \x7f. Every other unit, surrogates
// included, is copied unchanged.
QString oneLine(const QString& text) {
    QString line;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            line += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
        } else {
            line += c;
        }
    }
    return line;
}

QString commandLineMessage(const QString& text) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(kProgramName), text);
}

CommandLine readCommandLine(const QStringList& arguments, const QString& environmentOrigin,
                            const QString& builtInOrigin) {
    QCommandLineParser parser;
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serviceOption(QStringLiteral("service"),
                                           QStringLiteral("The service to query."),
                                           QStringLiteral("ORIGIN"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Let the web engine talk."));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("List the account's modules."),
                                        QStringLiteral("ACCOUNT"));
    const QCommandLineOption detailsOption(QStringLiteral("details"),
                                           QStringLiteral("Add each module's header."));
    const QCommandLineOption saveAllOption(QStringLiteral("save-all"),
                                           QStringLiteral("Save the account's modules."),
                                           QStringLiteral("ACCOUNT"));
    parser.addOptions({serviceOption, verboseOption, listOption, detailsOption, saveAllOption});

    // parse, not process, so an unknown option comes back as a refusal with exit code 2 and the
    // program's own message instead of Qt printing and exiting.
    if (!parser.parse(arguments)) return misused(oneLine(parserError(parser.errorText())));

    // Later sources override earlier ones: built in, then a non-empty environment value, then
    // --service. With the variable set and --service given, the source told is "--service", and an
    // empty variable counts as not set.
    OriginSource inUse{builtInOrigin, QStringLiteral("built in")};
    if (!environmentOrigin.isEmpty()) {
        inUse = {environmentOrigin, QString::fromLatin1(kServiceVariable)};
    }
    if (parser.isSet(serviceOption)) {
        // Given more than once, --service takes its last value; --list and --save-all do the same
        // below.
        inUse = {parser.values(serviceOption).constLast(), QStringLiteral("--service")};
    }

    // Qt's own "--help-all" would list Qt's options; the program has none beyond its own.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        // Help comes before every other check, so even with a refused origin or account, --help
        // exits with 0.
        CommandLine line;
        line.exitCode = exit_code::kDone;
        line.output = helpText(inUse, environmentOrigin, builtInOrigin);
        return line;
    }
    if (parser.isSet(versionOption)) {
        CommandLine line;
        line.exitCode = exit_code::kDone;
        line.output = QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kProgramName),
                                                    QStringLiteral(MORVANEL_VERSION));
        return line;
    }

    CommandLine line;
    QStringList positional = parser.positionalArguments();
    // Combinations are checked before values, so "--list A --save-all B DIR" is refused for the
    // pairing, not for the folder.
    if (parser.isSet(listOption) && parser.isSet(saveAllOption)) {
        return misused(QStringLiteral("--list and --save-all go one at a time"));
    }
    if (parser.isSet(detailsOption) && !parser.isSet(listOption)) {
        return misused(QStringLiteral("--details goes with --list"));
    }
    if (parser.isSet(listOption)) {
        line.command = CommandLine::Command::list;
        line.account = parser.values(listOption).constLast();
        line.details = parser.isSet(detailsOption);
    } else if (parser.isSet(saveAllOption)) {
        line.command = CommandLine::Command::saveAll;
        line.account = parser.values(saveAllOption).constLast();
        // The folder is the first positional argument; any left after it is refused below as
        // unexpected.
        if (positional.isEmpty()) {
            return misused(QStringLiteral("--save-all needs a folder: --save-all ACCOUNT DIR"));
        }
        line.folder = positional.takeFirst();
    }
    // In window mode no positional argument is accepted at all.
    if (!positional.isEmpty()) {
        return misused(
            QStringLiteral("unexpected argument '%1'").arg(oneLine(positional.constFirst())));
    }
    // Only --list and --save-all carry an account here; the window takes accounts typed into it.
    if (line.command != CommandLine::Command::window) {
        if (const auto problem = accountProblem(line.account)) return misused(*problem);
    }
    if (line.command == CommandLine::Command::saveAll) {
        // Refused, not misused: the arguments are well formed, but the folder on disk cannot take
        // the modules.
        if (const auto problem = folderProblem(line.folder)) return refused(*problem);
    }

    // Checked last, so a mistake in the arguments is told before a bad origin. The origin stored
    // is the one the check gives back, not the text as typed.
    const OriginCheck origin = checkOrigin(inUse.text);
    if (!origin) {
        return refused(QStringLiteral("the service origin \"%1\" (%2) is refused: %3; expected %4")
                           .arg(oneLine(inUse.text), inUse.source,
                                QString::fromStdString(origin.problem),
                                QString::fromLatin1(kOriginForm)));
    }
    line.serviceOrigin = QString::fromStdString(origin.origin);
    line.verbose = parser.isSet(verboseOption);
    return line;
}

}  // namespace morvanel
