#include "app/command_line.h"

#include <QCommandLineParser>
#include <QUrl>

namespace morvanel {
namespace {

constexpr char kProgramName[] = MORVANEL_PROGRAM;
constexpr char kUsage[] = "morvanel [--service ORIGIN] [--verbose] [--help] [--version]";
constexpr char kOriginForm[] = "http://HOST[:PORT] or https://HOST[:PORT]";

// The origin in use and where it came from, as --help tells it.
struct OriginSource {
    QString text;
    QString source;
};

QString helpText(const OriginSource& inUse, const QString& environmentOrigin,
                 const QString& builtInOrigin) {
    QString problem;
    const std::optional<QString> origin = serviceOriginOf(inUse.text, &problem);
    const QString inUseLine = origin ? QStringLiteral("%1 (%2)").arg(*origin, inUse.source)
                                     : QStringLiteral("none: \"%1\" (%2) is refused: %3")
                                           .arg(inUse.text, inUse.source, problem);
    return QStringLiteral(
               "Usage: %1\n"
               "\n"
               "Looks up the Flash modules of an account's custom-window page: type an account\n"
               "number, and the window lists the modules the page embeds, plays the one you\n"
               "choose and copies their addresses.\n"
               "\n"
               "Options:\n"
               "  --service ORIGIN  the service to query, as %2\n"
               "  --verbose         let the web engine write its settings and log to the terminal\n"
               "  -h, --help        show this help and end\n"
               "  -v, --version     show the version and end\n"
               "\n"
               "The service (--service, else %3, else the built-in one):\n"
               "  in use            %4\n"
               "  %3  %5\n"
               "  built in          %6\n")
        .arg(QString::fromLatin1(kUsage), QString::fromLatin1(kOriginForm),
             QString::fromLatin1(kServiceVariable), inUseLine,
             environmentOrigin.isEmpty() ? QStringLiteral("(not set)") : environmentOrigin,
             builtInOrigin);
}

// `text` with its control characters written as \xNN, so that it stays on one line.
QString oneLine(const QString& text) {
    QString line;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            line += c;
        }
    }
    return line;
}

CommandLine refused(const QString& reason) {
    CommandLine line;
    line.exitCode = 2;
    line.error = QStringLiteral("%1: %2").arg(QString::fromLatin1(kProgramName), oneLine(reason));
    return line;
}

}  // namespace

std::optional<QString> serviceOriginOf(const QString& text, QString* problem) {
    const auto fail = [problem](const QString& why) -> std::optional<QString> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        return fail(QStringLiteral("it is not an address"));
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return fail(QStringLiteral("the scheme must be http or https"));
    }
    if (url.host().isEmpty()) return fail(QStringLiteral("it names no host"));
    if (!url.userInfo().isEmpty() || text.contains(QLatin1Char('@'))) {
        return fail(QStringLiteral("a user name or password is not accepted"));
    }
    if (url.hasQuery()) return fail(QStringLiteral("a query is not accepted"));
    if (url.hasFragment()) return fail(QStringLiteral("a fragment is not accepted"));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        return fail(QStringLiteral("a path other than \"/\" is not accepted"));
    }
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return QString::fromLatin1(origin.toEncoded());
}

CommandLine readCommandLine(const QStringList& arguments, const QString& environmentOrigin,
                            const QString& builtInOrigin) {
    QCommandLineParser parser;
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serviceOption(QStringLiteral("service"),
                                           QStringLiteral("The service to query."),
                                           QStringLiteral("ORIGIN"));
    parser.addOption(serviceOption);
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Let the web engine talk."));
    parser.addOption(verboseOption);

    if (!parser.parse(arguments)) {
        return refused(
            QStringLiteral("%1 Usage: %2").arg(parser.errorText(), QString::fromLatin1(kUsage)));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refused(
            QStringLiteral("unexpected argument '%1'. Usage: %2")
                .arg(parser.positionalArguments().constFirst(), QString::fromLatin1(kUsage)));
    }

    OriginSource inUse{builtInOrigin, QStringLiteral("built in")};
    if (!environmentOrigin.isEmpty()) {
        inUse = {environmentOrigin, QString::fromLatin1(kServiceVariable)};
    }
    if (parser.isSet(serviceOption)) {
        inUse = {parser.values(serviceOption).constLast(), QStringLiteral("--service")};
    }

    if (parser.isSet(helpOption)) {
        CommandLine line;
        line.exitCode = 0;
        line.output = helpText(inUse, environmentOrigin, builtInOrigin);
        return line;
    }
    if (parser.isSet(versionOption)) {
        CommandLine line;
        line.exitCode = 0;
        line.output = QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kProgramName),
                                                    QStringLiteral(MORVANEL_VERSION));
        return line;
    }

    QString problem;
    const std::optional<QString> origin = serviceOriginOf(inUse.text, &problem);
    if (!origin) {
        return refused(
            QStringLiteral("the service origin \"%1\" (%2) is refused: %3; expected %4")
                .arg(inUse.text, inUse.source, problem, QString::fromLatin1(kOriginForm)));
    }
    CommandLine line;
    line.serviceOrigin = *origin;
    line.verbose = parser.isSet(verboseOption);
    return line;
}

}  // namespace morvanel
