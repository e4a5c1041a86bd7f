#include "app/start_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "app/program_state.h"
#include "ui/main_window.h"

namespace morvanel {
namespace {

constexpr int kWindowNotCreated = -1;

// The name of the program's desktop entry, which the window announces so that the desktop
// shows it with the entry's name and icon.
constexpr const char* kDesktopFileName = "org.morvanel.Morvanel";

// Runs a routine once when it goes out of scope, unless it was dropped before.
class ShutdownRoutine {
public:
    explicit ShutdownRoutine(void (*routine)()) : routine_(routine) {}
    ~ShutdownRoutine() {
        if (routine_) routine_();
    }
    ShutdownRoutine(const ShutdownRoutine&) = delete;
    ShutdownRoutine& operator=(const ShutdownRoutine&) = delete;
    void drop() { routine_ = nullptr; }

private:
    void (*routine_)();
};

QtMessageHandler previousMessageHandler = nullptr;

// The windowing system tells that it cannot start (no display, for one) as a fatal message and
// then aborts. There is no display to show a message box on, so the reason goes to standard
// error, and the process ends with the program's own exit code.
void reportStartFailure(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (previousMessageHandler) previousMessageHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "morvanel: the main window cannot be created: %s\n",
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(kWindowNotCreated);
}

std::unique_ptr<MainWindow> createMainWindow() {
    auto window = std::make_unique<MainWindow>(program_lookup());
    window->winId();  // the native window, now rather than at the first show
    if (!window->windowHandle() || !window->windowHandle()->handle()) {
        throw std::runtime_error("the windowing system gave no window");
    }
    return window;
}

}  // namespace

int start_program(int& argc, char** argv) {
    // The web engine draws with OpenGL contexts shared with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    previousMessageHandler = qInstallMessageHandler(reportStartFailure);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousMessageHandler);

    init_program_state();
    ShutdownRoutine shutdown([] { release_program_state(); });

    std::unique_ptr<MainWindow> window;
    try {
        window = createMainWindow();
    } catch (const std::exception& error) {
        shutdown.drop();  // nothing to release: no query has run
        QMessageBox::critical(
            nullptr, QStringLiteral("Morvanel"),
            QStringLiteral("无法创建主窗口：%1").arg(QString::fromLocal8Bit(error.what())));
        return kWindowNotCreated;
    }
    window->show();
    return QApplication::exec();
}

}  // namespace morvanel
