// One start of the main window, for startup_bench: builds the window the way its argument
// says, shows it, and writes "painted" to standard output once the window has been painted on
// screen, then "view" once the HTML view shows "about:blank" (never for "none"), then exits.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/prepare_application.h"
#include "lookup/lookup.h"
#include "ui/main_window.h"
#include "ui/window_start.h"

namespace {

using morvanel::MainWindow;
using HtmlView = morvanel::WindowStart::HtmlView;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Watches the window's paints; the first one ends with the window's pixels on screen.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(bool waitForView) : waitForView_(waitForView) {}

    void viewLoaded() {
        viewLoaded_ = true;
        finishWhenDone();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // After the paint the frame is flushed to the screen; the next turn of the event
            // loop comes after that.
            QTimer::singleShot(0, this, [this] {
                say("painted");
                finishWhenDone();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finishWhenDone() {
        if (viewLoaded_ && !viewSaid_ && painted_) {
            viewSaid_ = true;
            say("view");
        }
        if ((!waitForView_ || viewSaid_) && painted_)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    }

    bool waitForView_;
    bool painted_ = false;
    bool viewLoaded_ = false;
    bool viewSaid_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    const char* kind = argc > 1 ? argv[1] : "";
    HtmlView start;
    if (std::strcmp(kind, "none") == 0) {
        start = HtmlView::Never;
    } else if (std::strcmp(kind, "after-paint") == 0) {
        start = HtmlView::AfterFirstPaint;
    } else if (std::strcmp(kind, "with-window") == 0) {
        start = HtmlView::WithWindow;
    } else {
        std::fprintf(stderr, "usage: startup_probe none|after-paint|with-window\n");
        return 2;
    }

    morvanel::prepare_application();
    QApplication application(argc, argv);
    morvanel::Lookup lookup("http://127.0.0.1:9");
    FirstPaint watcher(start != HtmlView::Never);
    const auto watchView = [&](QWebEngineView* view) {
        QObject::connect(view, &QWebEngineView::loadFinished, &watcher,
                         [&watcher](bool) { watcher.viewLoaded(); });
    };
    const std::unique_ptr<MainWindow> window = morvanel::createWindow(lookup, {.htmlView = start});
    if (auto* view = window->findChild<QWebEngineView*>()) watchView(view);
    QObject::connect(window.get(), &MainWindow::htmlViewCreated, &watcher, watchView);
    window->installEventFilter(&watcher);
    window->show();
    return QApplication::exec();
}
