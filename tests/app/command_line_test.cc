// Which service the program queries, in which order the command line, the environment and the
// build decide it, and what the program refuses before it makes any window.
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>

#include "app/command_line.h"
#include "tests/support/scripted_server.h"

using morvanel::CommandLine;
using morvanel::readCommandLine;
using Command = CommandLine::Command;

namespace {

const QString kBuiltIn = QStringLiteral("http://space.morvanel.example");

CommandLine read(const QStringList& arguments, const QString& environment = {}) {
    return readCommandLine(QStringList{"morvanel"} + arguments, environment, kBuiltIn);
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void originInUse_data();
    void originInUse();
    void refused_data();
    void refused();
    void helpAndVersion();
    void commands_data();
    void commands();
    void helpEscapesWhatTheVariableHolds();
    void refusedBeforeAnyWindowAndNothingSent_data();
    void refusedBeforeAnyWindowAndNothingSent();
    void helpAndVersionNeedNoDisplay();
};

void CommandLineTest::originInUse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("origin");

    QTest::newRow("built in") << QStringList{} << "" << kBuiltIn;
    QTest::newRow("the variable") << QStringList{} << "http://127.0.0.1:8080"
                                  << "http://127.0.0.1:8080";
    QTest::newRow("the option over the variable")
        << QStringList{"--service", "http://127.0.0.1:9000"} << "http://127.0.0.1:8080"
        << "http://127.0.0.1:9000";
    QTest::newRow("the option over a refused variable")
        << QStringList{"--service", "http://127.0.0.1:9000"} << "ftp://x"
        << "http://127.0.0.1:9000";
    QTest::newRow("--service=ORIGIN") << QStringList{"--service=https://a.example"} << ""
                                      << "https://a.example";
    QTest::newRow("a slash, capitals") << QStringList{"--service", "HTTPS://A.Example:8443/"} << ""
                                       << "https://a.example:8443";
    QTest::newRow("IPv6") << QStringList{"--service", "http://[::1]:8080"} << ""
                          << "http://[::1]:8080";
    QTest::newRow("a Chinese host") << QStringList{"--service", "http://例子.测试"} << ""
                                    << "http://xn--fsqu00a.xn--0zwm56d";
    QTest::newRow("the highest port") << QStringList{"--service", "http://a.example:65535"} << ""
                                      << "http://a.example:65535";
}

void CommandLineTest::originInUse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, origin);

    const CommandLine line = read(arguments, environment);
    QVERIFY2(!line.exitCode, qPrintable(line.error));
    QCOMPARE(line.serviceOrigin, origin);
}

void CommandLineTest::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("why");

    const QString form = QStringLiteral("expected http://HOST[:PORT] or https://HOST[:PORT]");
    const QString usage = QStringLiteral("; see morvanel --help");
    const QString port = QStringLiteral("the port must be a number from 1 to 65535");
    const auto service = [](const char* origin) { return QStringList{"--service", origin}; };
    QTest::newRow("ftp") << service("ftp://a.example") << ""
                         << "the scheme must be http or https";
    QTest::newRow("file") << service("file:///etc") << ""
                          << "the scheme must be http or https";
    QTest::newRow("no scheme") << service("a.example:8080") << "" << form;
    QTest::newRow("no host") << service("http://") << "" << form;
    QTest::newRow("a path") << service("http://a.example/x") << ""
                            << "a path other than";
    QTest::newRow("a query") << service("http://a.example/?x=1") << ""
                             << "a query";
    QTest::newRow("a fragment") << service("http://a.example#x") << ""
                                << "a fragment";
    QTest::newRow("user info") << service("http://me:secret@a.example") << ""
                               << "user name";
    QTest::newRow("empty") << service("") << "" << form;
    QTest::newRow("from the variable") << QStringList{} << "http://a.example/x"
                                       << "(MORVANEL_SERVICE)";
    QTest::newRow("a line break") << QStringList{} << "http://a.example\n/x" << form;
    QTest::newRow("port 0") << service("http://a.example:0") << "" << port;
    QTest::newRow("an empty port") << service("http://a.example:") << "" << port;
    QTest::newRow("a port above 65535") << service("http://a.example:99999") << "" << port;
    QTest::newRow("a host longer than a request may name")
        << service(qPrintable("http://" + QString(257, 'a'))) << ""
        << "the host is longer than the 256 bytes a request may name";
    QTest::newRow("an unknown option") << QStringList{"--verbosity"} << ""
                                       << "morvanel: unknown option 'verbosity'" + usage;
    QTest::newRow("a missing value") << QStringList{"--service"} << "" << usage;
    QTest::newRow("an argument") << QStringList{"10001"} << "" << usage;
    QTest::newRow("--list without an account") << QStringList{"--list"} << "" << usage;
    QTest::newRow("--list with an empty account") << QStringList{"--list", ""} << ""
                                                  << "the account is empty" + usage;
    QTest::newRow("--list and an argument") << QStringList{"--list", "1", "x"} << ""
                                            << "unexpected argument 'x'" + usage;
    QTest::newRow("an account outside code page 936")
        << QStringList{"--list", "1😀"} << ""
        << "holds characters that code page 936 lacks";
    QTest::newRow("--details alone") << QStringList{"--details"} << ""
                                     << "--details goes with --list" + usage;
    QTest::newRow("--list and --save-all")
        << QStringList{"--list", "1", "--save-all", "1", "/"} << ""
        << "one at a time" + usage;
    QTest::newRow("--save-all without a folder")
        << QStringList{"--save-all", "1"} << ""
        << "needs a folder: --save-all ACCOUNT DIR" + usage;
    QTest::newRow("--save-all into no folder")
        << QStringList{"--save-all", "1", "/nonexistent/folder"} << ""
        << "the folder \"/nonexistent/folder\" does not exist";
    QTest::newRow("--save-all into a file") << QStringList{"--save-all", "1", "/dev/null"} << ""
                                            << "\"/dev/null\" is not a folder";
    QTest::newRow("--save-all, a bad origin")
        << QStringList{"--save-all", "1", "/tmp", "--service", "http://a.example:0"} << "" << port;
    QTest::newRow("a line break in an argument") << QStringList{"a\nb"} << ""
                                                 << "unexpected argument 'a\\x0ab'";
}

void CommandLineTest::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, why);

    const CommandLine line = read(arguments, environment);
    QCOMPARE(line.exitCode, std::optional<int>(2));
    QVERIFY(line.serviceOrigin.isEmpty());
    QVERIFY(line.output.isEmpty());
    QVERIFY2(line.error.startsWith("morvanel: "), qPrintable(line.error));
    QVERIFY2(line.error.contains(why), qPrintable(line.error));
    QVERIFY2(!line.error.contains('\n'), qPrintable(line.error));
}

void CommandLineTest::helpAndVersion() {
    for (const QString option : {"--help", "-h", "--help-all"}) {
        const CommandLine help = read({option}, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(help.exitCode, std::optional<int>(0));
        QVERIFY(help.error.isEmpty());
        QVERIFY2(help.output.contains("--service ORIGIN"), qPrintable(help.output));
        // Which service is in use, and where each setting stands.
        QVERIFY2(help.output.contains("in use            http://127.0.0.1:8080 (MORVANEL_SERVICE)"),
                 qPrintable(help.output));
        QVERIFY2(help.output.contains("MORVANEL_SERVICE  http://127.0.0.1:8080"),
                 qPrintable(help.output));
        QVERIFY2(help.output.contains("built in          " + kBuiltIn), qPrintable(help.output));
    }
    const CommandLine unset = read({"--help"});
    QVERIFY2(unset.output.contains("MORVANEL_SERVICE  (not set)"), qPrintable(unset.output));

    const CommandLine version = read({"--version"});
    QCOMPARE(version.exitCode, std::optional<int>(0));
    QCOMPARE(version.output, QStringLiteral(MORVANEL_PROGRAM " " MORVANEL_VERSION "\n"));
}

void CommandLineTest::commands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("details");
    QTest::addColumn<QString>("folder");

    const QString folder = QDir::tempPath();
    QTest::newRow("the window") << QStringList{} << Command::window << "" << false << "";
    QTest::newRow("--list") << QStringList{"--list", "10001"} << Command::list << "10001" << false
                            << "";
    QTest::newRow("--list=") << QStringList{"--list=10001", "--details"} << Command::list << "10001"
                             << true << "";
    QTest::newRow("--details first")
        << QStringList{"--details", "--list", "账号"} << Command::list << "账号" << true << "";
    QTest::newRow("--save-all") << QStringList{"--save-all", "10001", folder} << Command::saveAll
                                << "10001" << false << folder;
    QTest::newRow("--save-all, the folder first") << QStringList{folder, "--save-all", "10002"}
                                                  << Command::saveAll << "10002" << false << folder;
}

void CommandLineTest::commands() {
    QFETCH(QStringList, arguments);
    QFETCH(Command, command);
    QFETCH(QString, account);
    QFETCH(bool, details);
    QFETCH(QString, folder);

    const CommandLine line = read(arguments);
    QVERIFY2(!line.exitCode, qPrintable(line.error));
    QCOMPARE(line.command, command);
    QCOMPARE(line.account, account);
    QCOMPARE(line.details, details);
    QCOMPARE(line.folder, folder);
    QCOMPARE(line.serviceOrigin, kBuiltIn);
}

// Help shows the variable's value, which may hold anything, on lines of its own.
void CommandLineTest::helpEscapesWhatTheVariableHolds() {
    const CommandLine help = read({"--help"}, QStringLiteral("http://a\x1b[2J\nb\x9b"));
    QCOMPARE(help.exitCode, std::optional<int>(0));
    const QString shown = QStringLiteral("http://a\\x1b[2J\\x0ab\\x9b");
    QVERIFY2(help.output.contains("MORVANEL_SERVICE  " + shown), qPrintable(help.output));
    QVERIFY2(help.output.contains("none: \"" + shown + "\" (MORVANEL_SERVICE)"),
             qPrintable(help.output));
    for (const QChar c : help.output) {
        QVERIFY2(c == '\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f &&
                               (c.unicode() < 0x80 || c.unicode() > 0x9f)),
                 qPrintable(QString::number(c.unicode(), 16)));
    }
}

void CommandLineTest::refusedBeforeAnyWindowAndNothingSent_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::newRow("a path") << QStringList{"--service", "PATH"} << "";
    QTest::newRow("a query") << QStringList{"--service", "QUERY"} << "";
    QTest::newRow("the variable with a path") << QStringList{} << "PATH";
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << "ORIGIN";
    QTest::newRow("a missing value") << QStringList{"--service"} << "ORIGIN";
    QTest::newRow("port 0") << QStringList{"--service", "http://127.0.0.1:0"} << "";
    QTest::newRow("--list, port 0")
        << QStringList{"--list", "1", "--service", "http://127.0.0.1:0"} << "";
    QTest::newRow("--save-all into no folder")
        << QStringList{"--save-all", "1", "/nonexistent", "--service", "ORIGIN"} << "";
}

void CommandLineTest::refusedBeforeAnyWindowAndNothingSent() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);

    // The refused origins name a server that notes anything sent to it.
    morvanel::testing::ScriptedServer server;
    const auto fill = [&server](QString text) {
        const QString origin = QString::fromStdString(server.origin());
        return text.replace("PATH", origin + "/cgi-bin/x")
            .replace("QUERY", origin + "/?uin=1")
            .replace("ORIGIN", origin);
    };
    for (QString& argument : arguments) argument = fill(argument);

    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Without a display a window could not be made: the program would end with -1, not 2.
    variables.remove("DISPLAY");
    variables.remove("WAYLAND_DISPLAY");
    variables.insert("QT_QPA_PLATFORM", "xcb");
    variables.insert("MORVANEL_SERVICE", fill(environment));
    program.setProcessEnvironment(variables);
    program.start(MORVANEL_PROGRAM_FILE, arguments);
    QVERIFY(program.waitForFinished(30'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.startsWith("morvanel: ") && errors.count('\n') == 1, errors.constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
    // Had the program connected before it ended, the server would take that connection before
    // one made now.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(probe.waitForConnected(5'000));
    probe.write("GET /probe HTTP/1.0\r\n\r\n");
    QVERIFY(probe.waitForBytesWritten(5'000));
    QVERIFY(server.wait_for_requests(1, std::chrono::seconds(5)));
    QVERIFY2(server.requests().front().starts_with("GET /probe "),
             server.requests().front().c_str());
}

// Every help option, as Qt's own parser knows them too, prints help without a display.
void CommandLineTest::helpAndVersionNeedNoDisplay() {
    for (const QString option : {"--help", "-h", "--help-all", "--version", "-v"}) {
        QProcess program;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.remove("DISPLAY");
        variables.remove("WAYLAND_DISPLAY");
        variables.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(variables);
        program.start(MORVANEL_PROGRAM_FILE, {option});
        QVERIFY(program.waitForFinished(30'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray output = program.readAllStandardOutput();
        const bool help = option.startsWith("--help") || option == "-h";
        QVERIFY2(output.contains(help ? "--service ORIGIN" : MORVANEL_PROGRAM " " MORVANEL_VERSION),
                 output.constData());
        QVERIFY(program.readAllStandardError().isEmpty());
    }
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
