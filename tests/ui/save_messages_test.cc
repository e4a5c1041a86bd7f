// What the window says about each way a save can end, and how the summary of many stays short.
#include <QTest>
#include <cerrno>

#include "ui/save_messages.h"

using morvanel::DownloadResult;
using morvanel::FailureKind;
using morvanel::SaveOutcome;
using morvanel::SkipReason;

// Registering the struct as a metatype lets QTest::addColumn<DownloadResult> and QFETCH carry a
// whole download result through each data row.
Q_DECLARE_METATYPE(DownloadResult)

namespace {

// For http_status the failure is built from the status and phrase alone, so `error` is ignored;
// every other kind keeps `error` as its text. The status and phrase are stored on the result for
// every kind.
DownloadResult failedWith(FailureKind kind, const char* error, long status = 0,
                          const char* phrase = "") {
    DownloadResult result;
    result.failure = kind == FailureKind::http_status
                         ? morvanel::http_status_failure(status, phrase)
                         : morvanel::Failure{kind, error};
    result.status = status;
    result.reason_phrase = phrase;
    return result;
}

// Every row gets the same English text, so only `os_error` can decide which Chinese reason the
// heading shows.
DownloadResult diskFailure(int error) {
    DownloadResult result = failedWith(FailureKind::disk, "cannot create a file in /m: ...");
    result.failure.os_error = error;
    return result;
}

// The result is left default-built, so it counts as a success; when `got` differs from `wanted`
// the summary lists the outcome as renamed.
SaveOutcome saved(const QString& url, const QString& wanted, const QString& got) {
    return {QUrl(url), {}, wanted, got};
}

// The intended name is the address's last path segment, and the name actually written stays empty
// because nothing was saved.
SaveOutcome failed(const QString& url, DownloadResult result) {
    return {QUrl(url), std::move(result), QUrl(url).fileName(), {}};
}

}  // namespace

class SaveMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedSave_data();
    void aFailedSave();
    void theSummaryNamesTheFolderTheRenamedAndTheSkipped();
    void theSummaryOfManyFailuresAndACancel();
    void aFolderThatTakesNoFileIsOneError();
};

// Each row pairs a failure with the one heading the window shows. The heading never carries the
// client's English: each kind or errno has fixed Chinese words. Without a phrase the status stands
// alone, with no trailing space.
void SaveMessagesTest::aFailedSave_data() {
    QTest::addColumn<DownloadResult>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("404") << failedWith(FailureKind::http_status, "", 404, "Not Found")
                         << "保存失败：HTTP 404 Not Found";
    QTest::newRow("a status without its phrase")
        << failedWith(FailureKind::http_status, "", 503) << "保存失败：HTTP 503";
    QTest::newRow("too large")
        << failedWith(FailureKind::too_large,
                      "the server announces 300000000 bytes, more than 268435456 allowed")
        << "保存失败：模块过大（超过 256 MB）";
    QTest::newRow("refused") << failedWith(FailureKind::cannot_connect,
                                           "Failed to connect to 127.0.0.1 port 9: refused")
                             << "保存失败：无法连接服务器";
    // A kind with no words of its own falls back to the generic unknown-error text, not to the
    // client's text.
    QTest::newRow("a kind without words of its own")
        << failedWith(FailureKind::other, "Something odd") << "保存失败：未知错误";
    // The system's reason, in Chinese.
    QTest::newRow("read-only") << diskFailure(EROFS) << "保存失败：只读文件系统";
    QTest::newRow("full") << diskFailure(ENOSPC) << "保存失败：磁盘已满";
    // A full quota reads the same as a full disk, just as EPERM below reads the same as EACCES.
    QTest::newRow("over the quota") << diskFailure(EDQUOT) << "保存失败：磁盘已满";
    QTest::newRow("no permission") << diskFailure(EACCES) << "保存失败：没有写入权限";
    QTest::newRow("not permitted") << diskFailure(EPERM) << "保存失败：没有写入权限";
    QTest::newRow("no folder") << diskFailure(ENOENT) << "保存失败：文件夹不存在";
    QTest::newRow("name too long") << diskFailure(ENAMETOOLONG) << "保存失败：文件名过长";
    QTest::newRow("file too large") << diskFailure(EFBIG) << "保存失败：文件过大";
    // An errno that has no words of its own gets the generic cannot-write text.
    QTest::newRow("an error without words") << diskFailure(EXDEV) << "保存失败：无法写入文件";
}

// A single failed save puts the address and the target path in the informative text, one per line,
// and leaves the details empty.
void SaveMessagesTest::aFailedSave() {
    QFETCH(DownloadResult, result);
    QFETCH(QString, text);

    const QUrl url("http://a.example/m/x.swf");
    const morvanel::SaveMessage message =
        morvanel::saveFailedMessage(result, url, QStringLiteral("/home/u/下载/x.swf"));
    QCOMPARE(message.text, text);
    // Where the module came from and where it was to go; the client's English is not shown.
    QCOMPARE(message.informativeText,
             QStringLiteral("地址：http://a.example/m/x.swf\n文件：/home/u/下载/x.swf"));
    QCOMPARE(message.detailedText, QString());
}

// Skipped rows carry zero-based row numbers and the message adds one: row 1 shows as 第 2 行, and
// sameAs 0 shows as 第 1 行. The sections come in a fixed order: folder, failures, renames, skips. A
// skip with no address drops the address and says 没有地址.
void SaveMessagesTest::theSummaryNamesTheFolderTheRenamedAndTheSkipped() {
    morvanel::SaveAllReport report;
    report.folder = QStringLiteral("/home/u/下载");
    report.planned = 3;
    report.outcomes = {saved("http://a.example/a.swf", "a.swf", "a.swf"),
                       saved("http://a.example/b/a.swf", "a.swf", "a (2).swf"),
                       failed("http://a.example/c.swf",
                              failedWith(FailureKind::http_status, "", 404, "Not Found"))};
    // The fourth field is the zero-based row this one repeats; the rows that do not give it rely
    // on the struct's default.
    report.skipped = {{1, "ftp://a/x.swf", SkipReason::notWeb},
                      {3, "", SkipReason::notWeb},
                      {4, "http://a/p.html", SkipReason::notModule},
                      {5, "http://a/a.swf", SkipReason::sameModule, 0}};

    const morvanel::SaveMessage message = morvanel::saveAllMessage(report);
    QCOMPARE(message.text, QStringLiteral("已保存 2 个模块"));
    const QStringList lines{
        "文件夹：/home/u/下载",
        "1 个模块未能保存：",
        "http://a.example/c.swf：HTTP 404 Not Found",
        "1 个模块因同名文件已存在而改名：",
        "a.swf → a (2).swf",
        "跳过 4 行：",
        "第 2 行 ftp://a/x.swf：不是 http 或 https 地址",
        "第 4 行：没有地址",
        "第 5 行 http://a/p.html：不是 .swf 模块",
        "第 6 行 http://a/a.swf：与第 1 行的模块相同",
    };
    QCOMPARE(message.informativeText, lines.join('\n'));
    QCOMPARE(message.detailedText, QString());
}

// Fifteen outcomes out of 20 planned; the cancelled one is not counted as a failure. That leaves
// 12 + 1 = 13 failures and 20 − 14 = 6 unsaved, which is the cancelled module plus the five that
// never started.
void SaveMessagesTest::theSummaryOfManyFailuresAndACancel() {
    // One saved, twelve answered 404, one refused, the fifteenth cancelled, five never started.
    morvanel::SaveAllReport report;
    report.folder = QStringLiteral("/m");
    report.planned = 20;
    report.outcomes = {saved("http://a.example/ok.swf", "ok.swf", "ok.swf")};
    for (int i = 1; i <= 12; ++i) {
        report.outcomes.append(failed(QStringLiteral("http://a.example/%1.swf").arg(i),
                                      failedWith(FailureKind::http_status, "", 404)));
    }
    report.outcomes.append(failed("http://b.example/x.swf",
                                  failedWith(FailureKind::cannot_connect, "Connection refused")));
    report.outcomes.append(
        failed("http://a.example/last.swf", failedWith(FailureKind::cancelled, "cancelled")));

    const morvanel::SaveMessage message = morvanel::saveAllMessage(report);
    QCOMPARE(message.text, QStringLiteral("已保存 1 个模块"));
    QStringList lines{"文件夹：/m", "13 个模块未能保存："};
    // The summary names only the first 10 failures, then counts the rest: 13 − 10 = 3.
    for (int i = 1; i <= 10; ++i) {
        lines.append(QStringLiteral("http://a.example/%1.swf：HTTP 404").arg(i));
    }
    lines.append("……另有 3 个");
    lines.append("已取消，其余 6 个模块未保存。");
    QCOMPARE(message.informativeText, lines.join('\n'));
    // The details hold every failure, in Chinese.
    QVERIFY(
        message.detailedText.startsWith("13 个模块未能保存：\nhttp://a.example/1.swf：HTTP 404\n"));
    QVERIFY(message.detailedText.endsWith("http://b.example/x.swf：无法连接服务器"));
    QCOMPARE(message.detailedText.count('\n'), 13);
}

// A read-only disk stops the whole run, so the summary names the folder once instead of listing
// failures. The unsaved count includes the module that failed: 4 planned and none saved gives 4.
void SaveMessagesTest::aFolderThatTakesNoFileIsOneError() {
    morvanel::SaveAllReport report;
    report.folder = QStringLiteral("/media/cd");
    report.planned = 4;
    report.outcomes = {failed("http://a.example/a.swf", diskFailure(EROFS))};

    const morvanel::SaveMessage message = morvanel::saveAllMessage(report);
    QCOMPARE(message.text, QStringLiteral("已保存 0 个模块"));
    QCOMPARE(message.informativeText,
             QStringLiteral(
                 "文件夹：/media/cd\n无法写入该文件夹（只读文件系统），其余 4 个模块未保存。"));
    QVERIFY(morvanel::failsEveryModule(report.outcomes.front().result.failure));
    // A name that is too long fails only its own file, and a refused connection is not tied to the
    // folder, so neither stops the other modules.
    QVERIFY(!morvanel::failsEveryModule(diskFailure(ENAMETOOLONG).failure));
    QVERIFY(!morvanel::failsEveryModule(failedWith(FailureKind::cannot_connect, "").failure));
}

// No QApplication is built, because these functions only compose strings.
QTEST_APPLESS_MAIN(SaveMessagesTest)
#include "save_messages_test.moc"
