// Time from the user's request to show a result row to the first frame of what it shows in the HTML
// view of the real window, for a small Flash module and for an ordinary web page (the reference)
// that draws the same frame on a canvas, both from the same kind of loopback server; and the
// memory the ready player costs.
//
// - The request is made as a person makes it, in three gestures, each timed from the moment the
//   program learns that the row is wanted: a double-click (press and release on the row, a pause
//   of 150 ms, the double-click; timed from the double-click), a fast double-click (40 ms), and
//   "查看效果" (a right press on the row, the menu up for 300 ms, the item chosen; timed from the
//   choice). Pages are asked for with the same gestures.
// - The first module: each a new program that has stood idle 3 s after its window appeared, then
//   queries and asks for a module row; new programs that ask for a page row instead give the
//   first page, for comparison.
// - Later modules and pages: in one program whose player is ready, rows asked for in turns
//   (page, module, module, page, ...), so that modules follow pages and modules, and pages follow
//   modules and pages. Every load is read off the view's own picture.
// - Memory: the resident set of the program and its web engine processes, 3 s after the window
//   appeared and with the player ready, against a program that readies its player only with the
//   first module.
//
//   scripts/as-root-without-sandbox xvfb-run -a -s "-screen 0 1280x1024x24"
//       build/bench/player/player_bench [rounds] [starts]
#include "app/prepare_application.h"
#include "bench/median.h"
#include "bench/player/process_tree.h"
#include "player/player.h"
#include "tests/support/loopback_service.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"
#include "ui/main_window.h"
#include "ui/module_view.h"
#include "ui/result_view.h"
#include "ui/window_start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using morvanel::MainWindow;
using PlayerStart = morvanel::WindowStart::Player;
using morvanel::testing::ScriptedServer;
using morvanel::testing::SwfMovie;

namespace {

constexpr int kGiveUpMs = 60'000;
constexpr int kIdleMs = 3'000;

// How a person asks for a row to be shown.
struct Gesture {
    enum class Kind { DoubleClick, Menu };
    Kind kind;
    // A double-click: from the first click's release to the double-click; the menu: how long it
    // is up before the choice.
    int pauseMs;
    const char* name;
};

const Gesture kGestures[] = {
    {Gesture::Kind::DoubleClick, 150, "double-click, 150 ms between the clicks"},
    {Gesture::Kind::DoubleClick, 40, "fast double-click, 40 ms between the clicks"},
    {Gesture::Kind::Menu, 300, "查看效果 from the menu, up 300 ms"},
};
constexpr int kGestureCount = std::size(kGestures);

morvanel::testing::Script answer(const char* type, const QByteArray& body) {
    const std::string headers =
        std::string("Content-Type: ") + type +
        "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return {morvanel::testing::send(morvanel::testing::http_response(
        "200 OK", headers, std::string_view(body.constData(), body.size())))};
}

// The movie's frame drawn by the browser alone, on a canvas as Ruffle draws it here. (A page of
// coloured boxes alone would not count as content, and the browser would hold its first paint.)
QByteArray referencePage(const SwfMovie& movie) {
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

SwfMovie otherMovie() {
    SwfMovie movie;
    movie.background = QColor(0x20, 0x90, 0x40);
    movie.fill = QColor(0xd0, 0x20, 0x60);
    movie.shape = QRect(135, 0, 135, 184);
    return movie;
}

// The rows of the result list, in order.
enum Row { ModuleA, ModuleB, PageA, PageB };

// The real window over a loopback service whose page lists two modules and two pages; each row
// shows one of two movies (A and B), so that a row shown after another is told apart from it.
class Bench {
public:
    explicit Bench(PlayerStart playerStart)
        : lookup(service.origin()),
          window(morvanel::createWindow(lookup, {.player = playerStart})) {
        moduleA.respond(answer("application/x-shockwave-flash", swf_file(movieA)));
        moduleB.respond(answer("application/x-shockwave-flash", swf_file(movieB)));
        pageA.respond(answer("text/html", referencePage(movieA)));
        pageB.respond(answer("text/html", referencePage(movieB)));
        service.respond(morvanel::testing::page(
            morvanel::testing::page_with_modules({moduleA.url("/a.swf"), moduleB.url("/b.swf"),
                                                  pageA.url("/a.html"), pageB.url("/b.html")})));
    }

    // Shows the window; gives whether it appeared and its view came up.
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get()) &&
               QTest::qWaitFor([this] { return view() != nullptr; }, kGiveUpMs);
    }

    // Lists the rows; gives whether they came.
    bool query() {
        QTest::mouseClick(window->findChild<QWidget*>("queryButton"), Qt::LeftButton);
        const auto* list = window->findChild<morvanel::ResultView*>("resultList");
        return QTest::qWaitFor([list] { return list->model()->rowCount() == 4; }, kGiveUpMs);
    }

    morvanel::ModuleView* view() const {
        return window->findChild<morvanel::ModuleView*>("htmlView");
    }

    const SwfMovie& movieOf(Row row) const {
        return row == ModuleA || row == PageA ? movieA : movieB;
    }

    // Milliseconds from the moment `gesture` asks for `row` until the view shows its movie, or -1.
    double timeToFrame(Row row, const Gesture& gesture) {
        auto* list = window->findChild<morvanel::ResultView*>("resultList");
        const QPoint point = list->visualRect(list->model()->index(row, 1)).center();
        QElapsedTimer clock;
        if (gesture.kind == Gesture::Kind::DoubleClick) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
            QTest::qWait(gesture.pauseMs);
            clock.start();
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        } else {
            // The press waits in the menu until it closes; the choice is made meanwhile.
            QTimer::singleShot(gesture.pauseMs, window.get(), [&clock] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                QAction* view = menu->actions().constFirst();
                clock.start();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(view).center());
            });
            // Through the window, which has the list take the press and then asks for the menu.
            const QPoint inWindow = list->viewport()->mapTo(window.get(), point);
            QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, inWindow);
            QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, inWindow);
            if (!clock.isValid()) return -1;
        }
        while (clock.elapsed() < kGiveUpMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (morvanel::testing::shows_movie(view()->grab().toImage(), movieOf(row)))
                return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
        return -1;
    }

    bool playerReady() const { return view()->findChild<morvanel::player::Player*>()->isReady(); }

private:
    ScriptedServer service;
    ScriptedServer moduleA;
    ScriptedServer moduleB;
    ScriptedServer pageA;
    ScriptedServer pageB;
    SwfMovie movieA;
    SwfMovie movieB = otherMovie();
    morvanel::Lookup lookup;
    std::unique_ptr<MainWindow> window;
};

// One new program: stands idle after its window appeared, then measures what `kind` asks for
// ("module" and "page" with the gesture numbered `gesture`).
int runOnce(const char* kind, int gesture) {
    const bool memoryWithout = std::strcmp(kind, "memory-without") == 0;
    Bench bench(memoryWithout ? PlayerStart::WithFirstModule : PlayerStart::WhenIdle);
    if (!bench.show()) return 1;
    QTest::qWait(kIdleMs);
    const bool readyInTime = bench.playerReady();
    if (std::strncmp(kind, "memory", 6) == 0) {
        // The figure with the player is taken once it is ready, however long that took.
        if (!memoryWithout && !QTest::qWaitFor([&] { return bench.playerReady(); }, kGiveUpMs))
            return 1;
        QTest::qWait(500);  // lets the engine settle after its last work
        const std::vector<qint64> tree =
            morvanel::bench::processTree(QCoreApplication::applicationPid());
        std::printf("rss %.1f pss %.1f ready-at-idle %d\n",
                    morvanel::bench::treeMemory(tree, "Rss:"),
                    morvanel::bench::treeMemory(tree, "Pss:"), readyInTime ? 1 : 0);
        return 0;
    }
    if (gesture < 0 || gesture >= kGestureCount || !bench.query()) return 1;
    const double ms =
        bench.timeToFrame(std::strcmp(kind, "module") == 0 ? ModuleA : PageA, kGestures[gesture]);
    std::printf("ms %.1f ready-at-idle %d\n", ms, readyInTime ? 1 : 0);
    return ms < 0 ? 1 : 0;
}

// Starts this program with `kind` (and `gesture`) and gives the numbers of its last line, by their
// names.
std::map<std::string, double> startOnce(const char* kind, int gesture = 0) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(),
                  {"--once", kind, QString::number(gesture)});
    process.waitForFinished(3 * kGiveUpMs);
    std::map<std::string, double> values;
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        values[words[i].toStdString()] = words[i + 1].toDouble();
    if (process.exitCode() != 0) values.clear();
    return values;
}

struct Samples {
    std::vector<double> values;
    int failed = 0;
    void add(std::optional<double> value) {
        if (value && *value >= 0) {
            values.push_back(*value);
        } else {
            ++failed;
        }
    }
    double median() const { return morvanel::bench::median(values); }
    Samples operator+(const Samples& other) const {
        Samples sum = *this;
        sum.values.insert(sum.values.end(), other.values.begin(), other.values.end());
        sum.failed += other.failed;
        return sum;
    }
};

std::optional<double> valueOf(const std::map<std::string, double>& values, const char* name) {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// The loads of one gesture, later ones and first ones.
struct Loads {
    Samples moduleAfterPage;
    Samples moduleAfterModule;
    Samples pageAfterModule;
    Samples pageAfterPage;
    Samples firstModules;
    Samples firstPages;

    int failed() const {
        return moduleAfterPage.failed + moduleAfterModule.failed + pageAfterModule.failed +
               pageAfterPage.failed + firstModules.failed + firstPages.failed;
    }
};

void report(const Gesture& gesture, const Loads& loads) {
    const Samples laterModules = loads.moduleAfterPage + loads.moduleAfterModule;
    const Samples pages = loads.pageAfterPage + loads.pageAfterModule;
    const double reference = pages.median();
    std::printf("%s: to the first frame in the window's view, median (ms)\n", gesture.name);
    const auto line = [&](const char* what, const Samples& samples, const char* target = "") {
        std::printf("  %-52s %8.1f  %5.2f x reference  (%zu loads, %d failed)%s\n", what,
                    samples.median(), samples.median() / reference, samples.values.size(),
                    samples.failed, target);
    };
    const auto meets = [&](const Samples& samples, double bound) {
        return samples.median() >= 0 && samples.median() <= bound * reference ? "  target met"
                                                                              : "  target NOT met";
    };
    line("reference: page, same frame (after page or module)", pages);
    line("  page after page", loads.pageAfterPage);
    line("  page after module", loads.pageAfterModule);
    line("later modules (after page or module), target 1.0 x", laterModules,
         meets(laterModules, 1.0));
    line("  module after page", loads.moduleAfterPage);
    line("  module after module", loads.moduleAfterModule);
    line("first module, new program idle 3 s, target 1.5 x", loads.firstModules,
         meets(loads.firstModules, 1.5));
    line("first page, new program idle 3 s (for comparison)", loads.firstPages);
}

}  // namespace

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    // Ruffle's files from the build tree; the program finds its own beside its binary.
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return runOnce(argv[2], std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    // New programs, the kinds taking turns so that the machine's load falls on all alike.
    Loads loads[kGestureCount];
    Samples readyAtIdle;
    Samples rssWith;
    Samples rssWithout;
    Samples pssWith;
    Samples pssWithout;
    for (int start = 0; start < starts; ++start) {
        for (int gesture = 0; gesture < kGestureCount; ++gesture) {
            const auto module = startOnce("module", gesture);
            loads[gesture].firstModules.add(valueOf(module, "ms"));
            readyAtIdle.add(valueOf(module, "ready-at-idle"));
            loads[gesture].firstPages.add(valueOf(startOnce("page", gesture), "ms"));
        }
        const auto with = startOnce("memory-with");
        rssWith.add(valueOf(with, "rss"));
        pssWith.add(valueOf(with, "pss"));
        const auto without = startOnce("memory-without");
        rssWithout.add(valueOf(without, "rss"));
        pssWithout.add(valueOf(without, "pss"));
    }

    // Later loads, in one program whose player is ready; the gestures take turns too.
    Bench bench(PlayerStart::WhenIdle);
    if (!bench.show() || !QTest::qWaitFor([&] { return bench.playerReady(); }, kGiveUpMs)) {
        std::fprintf(stderr, "the window or its player never came up\n");
        return 1;
    }
    if (!bench.query()) {
        std::fprintf(stderr, "the query listed no rows\n");
        return 1;
    }
    bench.timeToFrame(PageB, kGestures[0]);  // the first page of the program: not counted
    for (int round = 0; round < rounds; ++round) {
        for (int gesture = 0; gesture < kGestureCount; ++gesture) {
            Loads& of = loads[gesture];
            of.pageAfterPage.add(bench.timeToFrame(PageA, kGestures[gesture]));
            of.moduleAfterPage.add(bench.timeToFrame(ModuleB, kGestures[gesture]));
            of.moduleAfterModule.add(bench.timeToFrame(ModuleA, kGestures[gesture]));
            of.pageAfterModule.add(bench.timeToFrame(PageB, kGestures[gesture]));
        }
    }

    std::printf("Module of %lld bytes and page of the same frame, each from a loopback server\n",
                static_cast<long long>(swf_file(SwfMovie{}).size()));
    int failed = 0;
    for (int gesture = 0; gesture < kGestureCount; ++gesture) {
        report(kGestures[gesture], loads[gesture]);
        failed += loads[gesture].failed();
    }
    std::printf("  player ready at 3 s idle in %td of %zu new programs\n",
                std::count(readyAtIdle.values.begin(), readyAtIdle.values.end(), 1.0),
                readyAtIdle.values.size());
    std::printf(
        "Memory of the program and its web engine processes, 3 s after start, median "
        "(MiB)\n");
    std::printf("  %-40s %8s %8s\n", "", "RSS sum", "PSS sum");
    std::printf("  %-40s %8.1f %8.1f\n", "player ready", rssWith.median(), pssWith.median());
    std::printf("  %-40s %8.1f %8.1f\n", "player readied with the first module",
                rssWithout.median(), pssWithout.median());
    std::printf("  %-40s %8.1f %8.1f\n", "cost of the ready player",
                rssWith.median() - rssWithout.median(), pssWith.median() - pssWithout.median());
    if (failed > 0) std::fprintf(stderr, "%d loads never showed their frame\n", failed);
    return failed > 0 ? 1 : 0;
}
