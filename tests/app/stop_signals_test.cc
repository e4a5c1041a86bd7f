// SIGINT and SIGTERM caught while a StopSignals lives, and the window's way with them: the
// application's event loops end as when the window closes, so that what the window owns (a save
// that runs, with its part file) goes in order.
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <stdexcept>

#include "app/stop_signals.h"

using morvanel::QuitOnStopSignal;
using morvanel::StopSignals;

namespace {

using Handler = void (*)(int);

// How `signal` is handled now (Qt Test has handlers of its own for both).
Handler handlerOf(int signal) {
    struct sigaction action = {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// Something the window owns that must go in order when the program ends.
class Owned : public QObject {
public:
    Owned(QObject* parent, bool* gone) : QObject(parent), gone(gone) {}
    ~Owned() override { *gone = true; }

private:
    bool* gone;
};

}  // namespace

class StopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void caughtWhileItLivesAndAsBeforeAfterwards_data();
    void caughtWhileItLivesAndAsBeforeAfterwards();
    void aStopSignalQuitsTheEventLoopsAsClosingTheWindowDoes_data();
    void aStopSignalQuitsTheEventLoopsAsClosingTheWindowDoes();
};

void StopSignalsTest::caughtWhileItLivesAndAsBeforeAfterwards_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void StopSignalsTest::caughtWhileItLivesAndAsBeforeAfterwards() {
    QFETCH(int, signal);
    const Handler before = handlerOf(signal);
    {
        const StopSignals stopSignals;
        QCOMPARE(StopSignals::caught(), 0);
        bool secondRefused = false;
        try {
            const StopSignals second;
        } catch (const std::logic_error&) {
            secondRefused = true;
        }
        QVERIFY(secondRefused);
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(StopSignals::caught(), signal);
        ::raise(signal == SIGINT ? SIGTERM : SIGINT);
        QCOMPARE(StopSignals::caught(), signal);  // the first one counts
    }
    QVERIFY(handlerOf(signal) == before);
}

void StopSignalsTest::aStopSignalQuitsTheEventLoopsAsClosingTheWindowDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inADialog");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    // A dialog runs an event loop of its own; the program ends all the same.
    QTest::newRow("SIGTERM in a dialog's loop") << SIGTERM << true;
}

void StopSignalsTest::aStopSignalQuitsTheEventLoopsAsClosingTheWindowDoes() {
    QFETCH(int, signal);
    QFETCH(bool, inADialog);

    const Handler before = handlerOf(signal);
    bool ownedGone = false;
    bool dialogEnded = false;
    {
        QObject window;
        new Owned(&window, &ownedGone);
        const QuitOnStopSignal quitOnStopSignal;
        QTimer::singleShot(0, [&] {
            if (inADialog) {
                QEventLoop dialog;
                QTimer::singleShot(0, [signal] { ::raise(signal); });
                dialog.exec();
                dialogEnded = true;
            } else {
                ::raise(signal);
            }
        });
        // Should the signal go unheard, the loop ends anyway, with a code that fails the test.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30'000);

        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(StopSignals::caught(), signal);
        QCOMPARE(dialogEnded, inADialog);
        QVERIFY(!ownedGone);
    }
    QVERIFY(ownedGone);
    QVERIFY(handlerOf(signal) == before);
}

QTEST_GUILESS_MAIN(StopSignalsTest)
#include "stop_signals_test.moc"
