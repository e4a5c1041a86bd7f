// The reference of idle_bench: a bare QWebEngineView window of the size given (width and height),
// showing about:blank, and nothing else.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    // As the web engine asks of every application that shows it in a widget.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWebEngineView view;
    if (argc > 2) view.resize(QString(argv[1]).toInt(), QString(argv[2]).toInt());
    view.load(QUrl(QStringLiteral("about:blank")));
    view.show();
    return QApplication::exec();
}
