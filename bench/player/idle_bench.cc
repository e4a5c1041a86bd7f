// What the program costs while nothing plays: the proportional memory (PSS) of the program and
// every web engine process below it, 15 s after start with its player readied, and the processor
// time they use over the next 20 idle seconds; against a bare QWebEngineView window showing
// about:blank (bare_view), of the same size and started the same way. The two kinds take turns,
// one process tree at a time, so that neither shares pages with the other and a busy machine
// weighs on both alike.
//
// Processor time is counted twice: with the window as it comes up under a display without a
// window manager, and then once it has the keyboard focus, as a window a person has just started
// has (xdotool gives it; without xdotool that half is left out).
//
//   scripts/as-root-without-sandbox xvfb-run -a -s "-screen 0 1280x1024x24"
//       build/bench/player/idle_bench [rounds] [program]
//
// `program` is the build tree's morvanel unless given (another build's, to compare).
#include "bench/median.h"
#include "bench/player/process_tree.h"
#include "tests/support/scripted_server.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace {

using morvanel::bench::median;

constexpr int kSettleSeconds = 15;
constexpr int kIdleSeconds = 20;

struct Kind {
    const char* name;
    QString program;
    QStringList arguments;
};

// One start of a kind: memory after kSettleSeconds, ticks over kIdleSeconds without and with the
// focus (-1: not measured).
struct Sample {
    double pss = -1;
    double ownPss = -1;  // the program's own process
    double rss = -1;
    double unfocusedTicks = -1;
    double focusedTicks = -1;
};

// The ticks each process of `root`'s tree has used so far.
std::map<qint64, qint64> ticksByProcess(qint64 root) {
    std::map<qint64, qint64> ticks;
    for (const qint64 pid : morvanel::bench::processTree(root))
        ticks[pid] = morvanel::bench::processTicks(pid);
    return ticks;
}

// The ticks `root`'s tree uses over `seconds`: what each process used meanwhile, a process that
// started meanwhile all of its own.
qint64 ticksOver(qint64 root, int seconds) {
    const std::map<qint64, qint64> before = ticksByProcess(root);
    QThread::sleep(seconds);
    qint64 used = 0;
    for (const auto& [pid, ticks] : ticksByProcess(root)) {
        const auto earlier = before.find(pid);
        used += ticks - (earlier == before.end() ? 0 : earlier->second);
    }
    return used;
}

// Gives the window of process `pid` the keyboard focus; gives whether it could.
bool focusWindowOf(qint64 pid) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) return false;
    QProcess search;
    search.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(10'000);
    const QByteArray window = search.readAllStandardOutput().split('\n').constFirst().trimmed();
    if (window.isEmpty()) return false;
    return QProcess::execute(xdotool, {"windowfocus", "--sync", QString::fromLatin1(window)}) == 0;
}

Sample measure(const Kind& kind) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(kind.program, kind.arguments);
    Sample sample;
    if (!process.waitForStarted(10'000)) return sample;
    const qint64 root = process.processId();
    QThread::sleep(kSettleSeconds);
    if (process.state() != QProcess::Running) return sample;

    const std::vector<qint64> tree = morvanel::bench::processTree(root);
    sample.pss = morvanel::bench::treeMemory(tree, "Pss:");
    sample.rss = morvanel::bench::treeMemory(tree, "Rss:");
    sample.ownPss = morvanel::bench::processMemory(root, "Pss:");
    sample.unfocusedTicks = static_cast<double>(ticksOver(root, kIdleSeconds));
    if (focusWindowOf(root)) {
        QThread::sleep(1);  // the window's repaint for the focus is not idle time
        sample.focusedTicks = static_cast<double>(ticksOver(root, kIdleSeconds));
    }

    // Ends the tree and waits until all of it is gone, so that the next kind shares no pages
    // with it.
    const std::vector<qint64> ending = morvanel::bench::processTree(root);
    process.terminate();
    if (!process.waitForFinished(10'000)) process.kill();
    process.waitForFinished(10'000);
    for (int wait = 0; wait < 100; ++wait) {
        if (std::none_of(ending.begin(), ending.end(), [](qint64 pid) {
                return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
            }))
            break;
        QThread::msleep(100);
    }
    return sample;
}

struct Samples {
    std::vector<double> pss;
    std::vector<double> ownPss;
    std::vector<double> rss;
    std::vector<double> unfocused;
    std::vector<double> focused;

    void add(const Sample& sample) {
        pss.push_back(sample.pss);
        ownPss.push_back(sample.ownPss);
        rss.push_back(sample.rss);
        unfocused.push_back(sample.unfocusedTicks);
        focused.push_back(sample.focusedTicks);
    }
};

std::vector<double> ratios(const std::vector<double>& of, const std::vector<double>& against) {
    std::vector<double> result;
    for (std::size_t i = 0; i < of.size() && i < against.size(); ++i)
        result.push_back(of[i] > 0 && against[i] > 0 ? of[i] / against[i] : -1);
    return result;
}

QString listed(const std::vector<double>& values, const char* format) {
    QStringList texts;
    for (const double value : values) texts.append(QString::asprintf(format, value));
    return texts.join(QStringLiteral(", "));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The program's window comes up at this size; the reference window too.
    const QSize size = morvanel::MainWindow::clientSizeFor({});
    const QString service =
        QStringLiteral("http://127.0.0.1:%1").arg(morvanel::testing::closed_port());
    const Kind program{
        "program",
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(MORVANEL_PROGRAM_FILE),
        {"--service", service}};
    const Kind bare{"bare view",
                    QCoreApplication::applicationDirPath() + "/bare_view",
                    {QString::number(size.width()), QString::number(size.height())}};

    Samples programSamples;
    Samples bareSamples;
    for (int round = 0; round < rounds; ++round) {
        // Each kind goes first in every other round.
        const bool programFirst = round % 2 == 0;
        for (const Kind* kind :
             {programFirst ? &program : &bare, programFirst ? &bare : &program}) {
            const Sample sample = measure(*kind);
            (kind == &program ? programSamples : bareSamples).add(sample);
            std::fprintf(stderr, "round %d, %s: PSS %.1f MiB, ticks %.0f, focused %.0f\n",
                         round + 1, kind->name, sample.pss, sample.unfocusedTicks,
                         sample.focusedTicks);
        }
    }

    std::printf(
        "Idle, %d s after start (the program's player readied), the process and every web "
        "engine process below it;\n%d new processes of each kind, taking turns, %dx%d "
        "windows; medians\n",
        kSettleSeconds, rounds, size.width(), size.height());
    std::printf("  %-26s %12s %12s %12s %14s %14s\n", "", "PSS sum", "of it: own", "RSS sum",
                "ticks / 20 s", "focused");
    const auto line = [](const char* name, const Samples& samples) {
        std::printf("  %-26s %8.1f MiB %8.1f MiB %8.1f MiB %14.0f %14.0f\n", name,
                    median(samples.pss), median(samples.ownPss), median(samples.rss),
                    median(samples.unfocused), median(samples.focused));
    };
    line("program", programSamples);
    line("bare view (reference)", bareSamples);
    const std::vector<double> pssRatios = ratios(programSamples.pss, bareSamples.pss);
    const double pssRatio = median(pssRatios);
    std::printf("  PSS, program / bare view: %.2f x (target 1.3 x: %s); each round: %s\n", pssRatio,
                pssRatio > 0 && pssRatio <= 1.3 ? "met" : "NOT met",
                qPrintable(listed(pssRatios, "%.2f")));
    std::printf(
        "  program's ticks over %d idle s: %s unfocused, %s focused (target 0); the bare "
        "view's: %s and %s\n",
        kIdleSeconds, qPrintable(listed(programSamples.unfocused, "%.0f")),
        qPrintable(listed(programSamples.focused, "%.0f")),
        qPrintable(listed(bareSamples.unfocused, "%.0f")),
        qPrintable(listed(bareSamples.focused, "%.0f")));
    return pssRatio > 0 ? 0 : 1;
}
