#include "app/start_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/prepare_application.h"
#include "app/stop_signals.h"
#include "app/terminal.h"
#include "lookup/lookup.h"
#include "ui/main_window.h"

namespace morvanel {
namespace {

QtMessageHandler previousMessageHandler = nullptr;

// The windowing system tells that it cannot start (no display, for one) as a fatal message and
// then aborts. There is no display to show a message box on, so the reason goes to standard
// error, and the process ends with the program's own exit code.
void reportStartFailure(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (previousMessageHandler) previousMessageHandler(type, context, text);
        return;
    }
    const QString message =
        commandLineMessage(QStringLiteral("the main window cannot be created: ") + oneLine(text));
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(exit_code::kWindowNotCreated);
}

CommandLine commandLineOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return readCommandLine(arguments, qEnvironmentVariable(kServiceVariable),
                           QStringLiteral(MORVANEL_SERVICE_ORIGIN));
}

std::unique_ptr<MainWindow> createMainWindow(Lookup& lookup) {
    auto window = std::make_unique<MainWindow>(lookup);
    window->winId();  // the native window, now rather than at the first show
    if (!window->windowHandle() || !window->windowHandle()->handle()) {
        throw std::runtime_error("the windowing system gave no window");
    }
    return window;
}

}  // namespace

int start_program(int& argc, char** argv) {
    const CommandLine commandLine = commandLineOf(argc, argv);
    if (commandLine.exitCode) {
        std::fputs(commandLine.output.toUtf8().constData(), stdout);
        if (!commandLine.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", commandLine.error.toUtf8().constData());
        }
        return *commandLine.exitCode;
    }
    if (commandLine.command != CommandLine::Command::window) {
        return runTerminalCommand(commandLine);
    }

    prepare_application(commandLine.verbose);
    previousMessageHandler = qInstallMessageHandler(reportStartFailure);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    install_qt_translations();

    // Before the window, so that a stop signal is still caught while the window goes.
    const QuitOnStopSignal quitOnStopSignal;
    Lookup lookup(commandLine.serviceOrigin.toStdString());
    std::unique_ptr<MainWindow> window;
    try {
        window = createMainWindow(lookup);
    } catch (const std::exception& error) {
        QMessageBox::critical(
            nullptr, QStringLiteral("Morvanel"),
            QStringLiteral("无法创建主窗口：%1").arg(QString::fromLocal8Bit(error.what())));
        return exit_code::kWindowNotCreated;
    }
    window->show();
    return QApplication::exec();
}

}  // namespace morvanel
