#include "app/prepare_application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

#include "player/player.h"

namespace morvanel {
namespace {

// The web engine's own log (Chromium's) down to fatal errors only.
void quietWebEngineLog() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--log-level")) return;  // the user's choice
    flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

void prepare_application(bool verbose) {
    // The HTTP client is set up by the first request (net/http_client.h), so that a window which
    // has fetched nothing yet has not loaded libcurl either (net/curl_library.cc).
    // The web engine takes new schemes and flags only before the application exists.
    player::prepareWebEngine();
    // The web engine draws with OpenGL contexts shared with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral(MORVANEL_PROGRAM));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVANEL_VERSION));
    // The window announces its desktop entry, so the desktop shows it with the entry's name and
    // icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MORVANEL_APP_ID));
    if (!verbose) {
        // The engine's settings and start parameters, its note on the sandbox, and what pages
        // write to their console.
        QLoggingCategory::setFilterRules(
            QStringLiteral("qt.webenginecontext.info=false\n"
                           "default.info=false\n"
                           "js=false"));
        quietWebEngineLog();
    }
}

void install_qt_translations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalogue), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
}

}  // namespace morvanel
