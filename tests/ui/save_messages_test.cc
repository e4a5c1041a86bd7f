// What the window says about each way a save can end, and how the summary of many stays short.
#include <QTest>

#include "ui/save_messages.h"

using morvanel::DownloadResult;
using morvanel::FailureKind;

Q_DECLARE_METATYPE(DownloadResult)

namespace {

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

}  // namespace

class SaveMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedSave_data();
    void aFailedSave();
    void theSummaryOfManyFailuresAndACancel();
};

void SaveMessagesTest::aFailedSave_data() {
    QTest::addColumn<DownloadResult>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informativeText");

    QTest::newRow("404") << failedWith(FailureKind::http_status, "HTTP 404 Not Found", 404,
                                       "Not Found")
                         << "保存失败：HTTP 404 Not Found"
                         << "";
    QTest::newRow("a status without its phrase")
        << failedWith(FailureKind::http_status, "HTTP 503", 503) << "保存失败：HTTP 503"
        << "";
    const char* announced = "the server announces 300000000 bytes, more than 268435456 allowed";
    QTest::newRow("too large") << failedWith(FailureKind::too_large, announced)
                               << "保存失败：模块过大（超过 256 MiB）" << announced;
    const char* denied = "cannot create a file in /m: Permission denied";
    QTest::newRow("no permission")
        << failedWith(FailureKind::disk, denied) << "保存失败：无法写入文件" << denied;
    const char* refused = "Failed to connect to 127.0.0.1 port 9: Connection refused";
    QTest::newRow("refused") << failedWith(FailureKind::cannot_connect, refused)
                             << "保存失败：无法连接服务器" << refused;
    QTest::newRow("a kind without words of its own")
        << failedWith(FailureKind::other, "Something odd") << "保存失败：未知错误"
        << "Something odd";
}

void SaveMessagesTest::aFailedSave() {
    QFETCH(DownloadResult, result);
    QFETCH(QString, text);
    QFETCH(QString, informativeText);

    const morvanel::SaveMessage message = morvanel::saveFailedMessage(result);
    QCOMPARE(message.text, text);
    QCOMPARE(message.informativeText, informativeText);
    QCOMPARE(message.detailedText, QString());
}

void SaveMessagesTest::theSummaryOfManyFailuresAndACancel() {
    // One saved, twelve answered 404, one refused, the fifteenth cancelled, five never started.
    QList<morvanel::SaveOutcome> outcomes{{QUrl("http://a.example/ok.swf"), {}}};
    for (int i = 1; i <= 12; ++i) {
        outcomes.append({QUrl(QStringLiteral("http://a.example/%1.swf").arg(i)),
                         failedWith(FailureKind::http_status, "HTTP 404", 404)});
    }
    const char* refused = "Connection refused";
    outcomes.append(
        {QUrl("http://b.example/x.swf"), failedWith(FailureKind::cannot_connect, refused)});
    outcomes.append(
        {QUrl("http://a.example/last.swf"), failedWith(FailureKind::cancelled, "cancelled")});

    const morvanel::SaveMessage message = morvanel::saveAllMessage(outcomes, 20);
    QCOMPARE(message.text, QStringLiteral("已保存 1 个模块"));
    QStringList lines{"13 个模块未能保存："};
    for (int i = 1; i <= 10; ++i) {
        lines.append(QStringLiteral("http://a.example/%1.swf：HTTP 404").arg(i));
    }
    lines.append("……另有 3 个");
    lines.append("已取消，其余 6 个模块未保存。");
    QCOMPARE(message.informativeText, lines.join('\n'));
    // The details hold every failure, with the client's text where it says more.
    QVERIFY(message.detailedText.startsWith("http://a.example/1.swf\nHTTP 404\n\n"));
    QVERIFY(message.detailedText.endsWith("http://b.example/x.swf\n无法连接服务器\n" +
                                          QString(refused)));
    QCOMPARE(message.detailedText.count(QStringLiteral("\n\n")), 12);
}

QTEST_APPLESS_MAIN(SaveMessagesTest)
#include "save_messages_test.moc"
