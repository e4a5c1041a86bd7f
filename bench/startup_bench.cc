// How long the main window takes to appear, from process start to its first paint on screen,
// with the HTML view started after that paint (as the program does) against the same window
// without any HTML view, and against the view built with the window. Every start is a new
// process (startup_probe); the kinds take turns, so a busy machine slows all of them alike.
//
//   scripts/as-root-without-sandbox xvfb-run -a -s "-screen 0 1280x1024x24"
//       build/bench/startup_bench [rounds]
#include "bench/median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* argument;
    const char* description;
};

constexpr Kind kKinds[] = {
    {"none", "window without the HTML view (reference)"},
    {"after-paint", "HTML view started after the first paint"},
    {"with-window", "HTML view built with the window"},
};

struct Start {
    double painted_ms = -1;
    double view_ms = -1;
};

// Starts the probe once; the times are from just before the process is started.
Start startOnce(const QString& probe, const char* kind) {
    // The probe inherits this process's environment (run it through
    // scripts/as-root-without-sandbox as root).
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());

    Start start;
    QElapsedTimer clock;
    clock.start();
    process.start(probe, {QString::fromLatin1(kind)});
    while (process.waitForReadyRead(60'000)) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (line == "painted") start.painted_ms = now;
            if (line == "view") start.view_ms = now;
        }
    }
    process.waitForFinished(60'000);
    return start;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString probe = QCoreApplication::applicationDirPath() + "/startup_probe";

    startOnce(probe, "after-paint");  // warms the file cache; not counted

    std::map<std::string, std::vector<double>> painted;
    std::map<std::string, std::vector<double>> view;
    constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < kKindCount; ++turn) {
            const Kind& kind = kKinds[(round + turn) % kKindCount];
            const Start start = startOnce(probe, kind.argument);
            painted[kind.argument].push_back(start.painted_ms);
            view[kind.argument].push_back(start.view_ms);
        }
    }

    const double reference = morvanel::bench::median(painted["none"]);
    std::printf("Process start to the window's first paint, median of %d starts each:\n", rounds);
    for (const Kind& kind : kKinds) {
        const double ms = morvanel::bench::median(painted[kind.argument]);
        std::printf("  %-45s %8.1f ms  %5.2f x reference\n", kind.description, ms, ms / reference);
    }
    std::printf("Process start to the HTML view showing about:blank:\n");
    for (const Kind& kind : kKinds) {
        if (std::string(kind.argument) == "none") continue;
        std::printf("  %-45s %8.1f ms\n", kind.description,
                    morvanel::bench::median(view[kind.argument]));
    }
    return 0;
}
