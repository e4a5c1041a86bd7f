// What the window says about each way a query can end.
#include <QTest>

#include "ui/query_messages.h"

using morvanel::FailureKind;
using morvanel::LookupReport;

// Registers LookupReport with Qt's meta-type system, which QTest needs to store it in a data
// column and hand it back through QFETCH.
Q_DECLARE_METATYPE(LookupReport)

namespace {

// Builds a report for a query that ended before any HTTP answer: the failure takes the kind and
// the raw text exactly as given.
LookupReport failedWith(FailureKind kind, const char* text) {
    LookupReport report;
    report.failure = {kind, text};
    return report;
}

// Mirrors a finished HTTP exchange. A success status leaves the failure unset, so the message then
// depends only on the row count. Any other status is turned into a failure by http_status_failure:
// 404 with "Not Found" becomes details "HTTP 404 Not Found", and 503 with an empty phrase becomes
// just "HTTP 503".
LookupReport answered(long status, const char* phrase) {
    LookupReport report;
    if (!morvanel::is_success_status(status)) {
        report.failure = morvanel::http_status_failure(status, phrase);
    }
    return report;
}

}  // namespace

class QueryMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void eachEnding_data();
    void eachEnding();
};

// Each row gives a report, the number of modules found, and the expected line, details and failed
// flag. Across the rows, a failure or an error status still counts as a success once modules were
// found: the line and details are empty and failed is false. A success with no modules says
// "未找到模块" without details.
void QueryMessagesTest::eachEnding_data() {
    QTest::addColumn<LookupReport>("report");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("failed");

    // The same text is reused as the expected details, so the details must carry the failure's own
    // text unchanged.
    const char* unresolved = "Could not resolve host: space.morvanel.example";
    QTest::newRow("host not found") << failedWith(FailureKind::host_not_found, unresolved) << 0
                                    << "查询失败：找不到服务器" << QString(unresolved) << true;
    QTest::newRow("refused") << failedWith(FailureKind::cannot_connect, "Connection refused") << 0
                             << "查询失败：无法连接服务器"
                             << "Connection refused" << true;
    QTest::newRow("time-out") << failedWith(FailureKind::timed_out, "no data for 60 s") << 0
                              << "查询失败：服务器无响应（超时）"
                              << "no data for 60 s" << true;
    QTest::newRow("too long") << failedWith(FailureKind::address_too_long, "address too long") << 0
                              << "查询失败：地址过长"
                              << "address too long" << true;
    QTest::newRow("cut off") << failedWith(FailureKind::broken_response, "Recv failure") << 0
                             << "查询失败：服务器的回应不完整或有误"
                             << "Recv failure" << true;
    QTest::newRow("too large") << failedWith(FailureKind::too_large, "not enough memory") << 0
                               << "查询失败：页面过大"
                               << "not enough memory" << true;
    QTest::newRow("TLS") << failedWith(FailureKind::tls, "SSL certificate problem") << 0
                         << "查询失败：安全连接失败"
                         << "SSL certificate problem" << true;
    QTest::newRow("another kind") << failedWith(FailureKind::other, "Something odd") << 0
                                  << "查询失败：未知错误"
                                  << "Something odd" << true;
    // A broken response after two modules arrived is not reported as a failure.
    QTest::newRow("failed part way, with modules")
        << failedWith(FailureKind::broken_response, "Recv failure") << 2 << ""
        << "" << false;
    QTest::newRow("404 without modules")
        << answered(404, "Not Found") << 0 << "查询失败：HTTP 404 Not Found"
        << "HTTP 404 Not Found" << true;
    QTest::newRow("500 without modules")
        << answered(500, "Internal Server Error") << 0 << "查询失败：HTTP 500 Internal Server Error"
        << "HTTP 500 Internal Server Error" << true;
    // With no phrase the line ends right after the number, with no trailing space.
    QTest::newRow("a status without its phrase") << answered(503, "") << 0 << "查询失败：HTTP 503"
                                                 << "HTTP 503" << true;
    QTest::newRow("404 with modules") << answered(404, "Not Found") << 3 << ""
                                      << "" << false;
    QTest::newRow("200 without modules") << answered(200, "OK") << 0 << "未找到模块"
                                         << "" << false;
    QTest::newRow("204 without modules") << answered(204, "No Content") << 0 << "未找到模块"
                                         << "" << false;
    QTest::newRow("200 with modules") << answered(200, "OK") << 1 << ""
                                      << "" << false;
}

void QueryMessagesTest::eachEnding() {
    QFETCH(LookupReport, report);
    QFETCH(int, rows);
    QFETCH(QString, line);
    QFETCH(QString, details);
    QFETCH(bool, failed);

    // The second argument is the count of modules found, which decides whether a failure is shown
    // at all.
    const morvanel::QueryMessage message = morvanel::queryMessage(report, rows);
    QCOMPARE(message.line, line);
    QCOMPARE(message.details, details);
    QCOMPARE(message.failed, failed);
}

// No QApplication is created, because the message is built without any widget.
QTEST_APPLESS_MAIN(QueryMessagesTest)
#include "query_messages_test.moc"
