// Time from show_module() ("查看效果") to the module's first frame in the view, for a small module
// on a loopback server; the reference is the same view loading a plain page that draws the same
// frame on a canvas, from the same kind of server. Both run in turns in one process, so they share
// the machine's load.
//
//   scripts/as-root-without-sandbox xvfb-run -a -s "-screen 0 1280x1024x24"
//       build/bench/player/player_bench [rounds]
#include "app/prepare_application.h"
#include "bench/median.h"
#include "player/player.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using morvanel::testing::ScriptedServer;
using morvanel::testing::SwfMovie;

namespace {

constexpr int kGiveUpMs = 120'000;

morvanel::testing::Script answer(const char* type, const QByteArray& body) {
    const std::string headers =
        std::string("Content-Type: ") + type +
        "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return {morvanel::testing::send(morvanel::testing::http_response(
        "200 OK", headers, std::string_view(body.constData(), body.size())))};
}

// The movie's frame drawn by the browser alone, on a canvas as Ruffle draws it here. (A page of
// coloured boxes alone would not count as content, and the browser would hold its first paint.)
QByteArray reference_page(const SwfMovie& movie) {
    return QStringLiteral(
               "<!DOCTYPE html><html><body style='margin:0;overflow:hidden'>"
               "<canvas id='frame' width='%1' height='%2' style='display:block'></canvas><script>"
               "const g = document.getElementById('frame').getContext('2d');"
               "g.fillStyle = '%3'; g.fillRect(0, 0, %1, %2);"
               "g.fillStyle = '%4'; g.fillRect(%5, %6, %7, %8);"
               "</script></body></html>")
        .arg(movie.stage.width())
        .arg(movie.stage.height())
        .arg(movie.background.name(), movie.fill.name())
        .arg(movie.shape.x())
        .arg(movie.shape.y())
        .arg(movie.shape.width())
        .arg(movie.shape.height())
        .toUtf8();
}

// Milliseconds from `start()` until the view shows `movie`, or -1.
double time_to_frame(QWebEngineView& view, const SwfMovie& movie,
                     const std::function<void()>& start) {
    QElapsedTimer clock;
    clock.start();
    start();
    while (clock.elapsed() < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (morvanel::testing::shows_movie(view.grab().toImage(), movie))
            return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    return -1;
}

// Leaves the view on a blank page, so that each measured load starts from the same state.
void blank(QWebEngineView& view) {
    view.setUrl(QUrl("about:blank"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2'000 && view.grab().toImage().pixelColor(5, 5) != Qt::white)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    morvanel::player::Settings settings;
    settings.ruffle_dir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    QWebEngineView view;
    view.resize(SwfMovie{}.stage);
    view.show();

    const SwfMovie movie;
    const QByteArray module = morvanel::testing::swf_file(movie);
    ScriptedServer module_server;
    module_server.respond(answer("application/x-shockwave-flash", module));
    ScriptedServer page_server;
    page_server.respond(answer("text/html", reference_page(movie)));
    const QString module_address = QString::fromStdString(module_server.url("/module.swf"));
    const QUrl page_address(QString::fromStdString(page_server.url("/module.html")));

    auto play_module = [&] {
        return time_to_frame(view, movie,
                             [&] { morvanel::player::show_module(view, module_address); });
    };
    auto load_page = [&] { return time_to_frame(view, movie, [&] { view.setUrl(page_address); }); };

    // The first of each also starts the web engine's processes and compiles Ruffle.
    blank(view);
    const double first_page = load_page();
    blank(view);
    const double first_module = play_module();
    std::vector<double> modules;
    std::vector<double> pages;
    for (int round = 0; round < rounds; ++round) {
        blank(view);
        modules.push_back(play_module());
        blank(view);
        pages.push_back(load_page());
    }
    if (first_module < 0 || first_page < 0 ||
        std::count(modules.begin(), modules.end(), -1.0) +
            std::count(pages.begin(), pages.end(), -1.0)) {
        std::fprintf(stderr, "a load never showed its frame\n");
        return 1;
    }

    const double module_ms = morvanel::bench::median(modules);
    const double page_ms = morvanel::bench::median(pages);
    std::printf("module of %lld bytes on loopback, view %dx%d, %d rounds\n",
                static_cast<long long>(module.size()), movie.stage.width(), movie.stage.height(),
                rounds);
    std::printf("%-40s %10s %12s\n", "", "first (ms)", "median (ms)");
    std::printf("%-40s %10.1f %12.1f\n", "module: show_module to first frame", first_module,
                module_ms);
    std::printf("%-40s %10.1f %12.1f\n", "reference: canvas page, same frame", first_page, page_ms);
    std::printf("ratio module / reference: first %.1f, median %.1f\n", first_module / first_page,
                module_ms / page_ms);
    return 0;
}
