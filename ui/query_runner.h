// The window's query: the account as its box holds it, the lookup on a thread of its own, and
// what the list says about the result.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "lookup/lookup.h"
#include "net/cancellation.h"
#include "ui/query_messages.h"
#include "ui/result_list_model.h"

namespace morvanel {

// Runs the window's queries one at a time, each on the same worker thread, which lives as long as
// the runner: the fetch uses that thread's own client handle, and the window's thread never waits
// for the network. The rows reach the list in one go once the page has been read.
class QueryRunner : public QObject {
    Q_OBJECT

public:
    // Queries through `lookup` into `results`; both must outlive the runner, and nothing else may
    // use `lookup` meanwhile.
    QueryRunner(Lookup& lookup, ResultListModel& results, QObject* parent = nullptr);
    // Cancels a query that runs and waits for its thread, which the cancellation ends soon.
    ~QueryRunner() override;

    // What the emptied list says while a query runs.
    static QString runningLine();

    // Whether a query runs: from start() until finished() or cancel().
    bool isRunning() const { return running; }
    // Whether the worker thread is still busy, with a query that runs or one that was cancelled
    // and has yet to notice.
    bool isBusy() const;

    // Starts a query of `account`, the text of the account box, and returns at once: the list is
    // emptied, started() follows at once and finished() once the query has ended. The text loses
    // the white space around it; an empty text, or one with a character outside code page 936,
    // sends no request, and the query ends at once with a message saying why. Does nothing while
    // a query runs.
    //
    //   start(" 10001 ")  -> requests uin=10001
    //   start("")         -> no request; finished() with "请输入QQ账号"
    void start(const QString& account);
    // Ends the query that runs at once: its rows and its message are dropped, finished() does not
    // follow, and its fetch stops soon after on the worker thread.
    void cancel();

signals:
    void started();
    // The query has ended: its rows are in the list, and `message` tells what the list says
    // while it holds none.
    void finished(const QueryMessage& message);

private:
    struct Outcome {
        ResultRows rows;
        LookupReport report;
    };

    void end();
    void endAtOnce(const QString& line);

    Lookup& lookup;
    ResultListModel& results;
    bool running = false;
    std::shared_ptr<Cancellation> cancellation;
    QThreadPool worker;
    QFutureWatcher<Outcome> watcher;
};

}  // namespace morvanel
