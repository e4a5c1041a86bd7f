// The conversion at the window's edge, both ways.
#include <QTest>

#include "ui/cp936.h"

class Cp936Test : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void charactersOutsideTheCodePage();
    void exactlyOrNothing_data();
    void exactlyOrNothing();
    void bytesTheCodePageLacks();
};

void Cp936Test::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("ascii") << "http://a.example/x.swf?a=1&b=2"
                           << QByteArray("http://a.example/x.swf?a=1&b=2");
    QTest::newRow("chinese") << "查询" << QByteArray("\xb2\xe9\xd1\xaf");
    QTest::newRow("mixed") << "模块1.swf"
                           << QByteArray(
                                  "\xc4\xa3\xbf\xe9"
                                  "1.swf");
    QTest::newRow("full-width colon") << "信息：" << QByteArray("\xd0\xc5\xcf\xa2\xa3\xba");
    // Code page 936 has the euro sign at 0x80, where GB2312 and GB18030 differ.
    QTest::newRow("euro") << "€" << QByteArray("\x80");
}

void Cp936Test::roundTrip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const std::string encoded = morvanel::to_cp936(text);
    QCOMPARE(QByteArray::fromStdString(encoded), bytes);
    QCOMPARE(morvanel::from_cp936(encoded), text);
}

void Cp936Test::charactersOutsideTheCodePage() {
    // One "?" for each character the code page lacks, never a multi-byte escape.
    QCOMPARE(QByteArray::fromStdString(morvanel::to_cp936(QStringLiteral("a\U0001F600b"))),
             QByteArray("a?b"));
}

void Cp936Test::exactlyOrNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exact");

    QTest::newRow("digits") << "10001" << true;
    QTest::newRow("Chinese") << "账号1" << true;
    QTest::newRow("a question mark of its own") << "1?2" << true;
    QTest::newRow("euro") << "€" << true;
    QTest::newRow("an emoji") << "1\U0001F600" << false;
    QTest::newRow("a right-to-left override") << "10" + QString(QChar(0x202E)) + "01" << false;
    QTest::newRow("a left-to-right mark") << "10\u200E01" << false;
    QTest::newRow("an unpaired surrogate") << QString(QChar(0xD800)) + "1" << false;
    QTest::newRow("a rare Han character of GB18030 only") << "\U00020000" << false;
}

void Cp936Test::exactlyOrNothing() {
    QFETCH(QString, text);
    QFETCH(bool, exact);
    const std::optional<std::string> bytes = morvanel::exact_cp936(text);
    QCOMPARE(bytes.has_value(), exact);
    if (bytes) QCOMPARE(*bytes, morvanel::to_cp936(text));
}

void Cp936Test::bytesTheCodePageLacks() {
    // A lead byte at the very end has no character to make.
    QCOMPARE(morvanel::from_cp936("ab\x81"), QStringLiteral("ab"));
    // A long text comes back whole.
    const std::string longText(100'000, 'x');
    QCOMPARE(morvanel::from_cp936(longText).size(), qsizetype(longText.size()));
}

QTEST_APPLESS_MAIN(Cp936Test)
#include "cp936_test.moc"
