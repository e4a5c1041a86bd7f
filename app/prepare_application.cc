#include "app/prepare_application.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "player/player.h"

namespace morvanel {

void prepare_application() {
    // The web engine takes new schemes only before the application exists.
    player::registerSchemes();
    // The web engine draws with OpenGL contexts shared with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("morvanel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVANEL_VERSION));
    // The window announces its desktop entry, so the desktop shows it with the entry's name and
    // icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MORVANEL_APP_ID));
}

}  // namespace morvanel
