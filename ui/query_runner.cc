/*
 * Runs one lookup at a time on a single-thread pool and hands its rows to the list on the window's
 * thread. start() checks and encodes the account, empties the list, and gives the worker a fresh
 * Cancellation and an Outcome whose rows it fills. The watcher's finished signal then calls end()
 * on the window's thread, which moves the rows into the model and emits finished(). The running
 * flag ties the calls together: cancel() clears it, so end() drops a cancelled query's outcome.
 */
#include "ui/query_runner.h"

#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "ui/cp936.h"
#include "ui/plain_text.h"

namespace morvanel {
namespace {

// The account text as the query sends it, read once on the window's thread.
class AccountText : public AccountSource {
public:
    explicit AccountText(std::string text) : text_(std::move(text)) {}
    std::string account_text() const override { return text_; }

private:
    std::string text_;
};

}  // namespace

QueryRunner::QueryRunner(Lookup& lookup, ResultListModel& results, QObject* parent)
    : QObject(parent), lookup(lookup), results(results) {
    worker.setMaxThreadCount(1);
    worker.setExpiryTimeout(-1);  // one thread for every query, kept until the runner goes
    worker.setObjectName(QStringLiteral("query"));
    connect(&watcher, &QFutureWatcher<Outcome>::finished, this, &QueryRunner::end);
}

QueryRunner::~QueryRunner() {
    // Cancelling first keeps the wait short. Waiting keeps the worker, which holds lookup by
    // reference, from using it after the runner is gone.
    cancel();
    worker.waitForDone();
}

QString QueryRunner::runningLine() {
    return QStringLiteral("查询中…");
}

bool QueryRunner::isBusy() const {
    // A cancelled query holds the thread until its fetch notices, so this can be true while
    // isRunning() is false.
    return worker.activeThreadCount() > 0;
}

void QueryRunner::start(const QString& account) {
    if (running) return;
    running = true;
    results.delete_all_items();
    emit started();

    const QString trimmed = account.trimmed();
    if (trimmed.isEmpty()) return endAtOnce(QStringLiteral("请输入QQ账号"));
    // Anything the code page lacks would reach the service as "?", or not at all.
    std::optional<std::string> bytes = exact_cp936(trimmed);
    if (!bytes) return endAtOnce(QStringLiteral("QQ账号中有无法发送的字符"));

    // Each query gets a new token. The task holds its own shared copy, so the token stays valid
    // even after a later start() replaces this pointer.
    cancellation = std::make_shared<Cancellation>();
    watcher.setFuture(
        QtConcurrent::run(&worker, [&lookup = lookup, account = AccountText(std::move(*bytes)),
                                    cancellation = cancellation]() {
            Outcome outcome;
            outcome.report = lookup.run_lookup(account, outcome.rows, cancellation.get());
            return outcome;
        }));
}

void QueryRunner::cancel() {
    if (!running) return;
    running = false;
    if (cancellation) cancellation->cancel();
}

void QueryRunner::end() {
    // A cancelled query's end is no one's business.
    if (!running) return;
    running = false;
    Outcome outcome = watcher.future().takeResult();
    // The rows are counted here, before they are moved into the model.
    const int rows = outcome.rows.item_count();
    results.setResults(std::move(outcome.rows), std::move(outcome.report.charset));
    const QueryMessage message = queryMessage(outcome.report, rows);
    if (message.failed) {
        std::fprintf(stderr, "morvanel: query failed: %s\n",
                     terminalLine(message.details).toLocal8Bit().constData());
        std::fflush(stderr);
    }
    emit finished(message);
}

void QueryRunner::endAtOnce(const QString& line) {
    running = false;
    emit finished({line, {}, false});
}

}  // namespace morvanel
