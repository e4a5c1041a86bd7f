// Reading a page's bytes in its charset, as the window and the terminal show its addresses.
#include <QStringDecoder>
#include <QTest>
#include <optional>

#include "lookup/page_charset.h"
#include "ui/page_text.h"

// Data-driven tests: each _data slot fills a table of named rows, and QtTest then runs the
// matching slot once per row, fetching its columns by name.
class PageTextTest : public QObject {
    Q_OBJECT

private slots:
    void readsEachCharset_data();
    void readsEachCharset();
    void everyCharsetOfAPageHasADecoder_data();
    void everyCharsetOfAPageHasADecoder();
};

// Each row pairs raw page bytes with the charset name handed to decodePageText and the text it
// must give back; the row's name says which case it covers.
void PageTextTest::readsEachCharset_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8") << QByteArray("\xE6\x98\x9F\xE7\xA9\xBA.swf") << "UTF-8"
                           << "星空.swf";
    QTest::newRow("code page 936") << QByteArray("\xD0\xC7\xBF\xD5.swf") << "GBK"
                                   << "星空.swf";
    QTest::newRow("code page 936's euro") << QByteArray("\x80") << "GBK"
                                          << "€";
    // The second character lies outside the Basic Multilingual Plane, so QString holds it as a
    // surrogate pair and the expected text is three UTF-16 units long from six bytes.
    QTest::newRow("GB18030, four bytes") << QByteArray("\xD0\xC7\x95\x32\x82\x36") << "GB18030"
                                         << "星\U00020000";
    QTest::newRow("Big5") << QByteArray("\xAC\x50\xAA\xC5") << "Big5"
                          << "星空";
    // The row is named EUC-KR but hands over windows-949; its two bytes must give one Hangul
    // syllable.
    QTest::newRow("EUC-KR") << QByteArray("\xBA\xB0") << "windows-949"
                            << "별";
    QTest::newRow("Shift_JIS, a half-width katakana") << QByteArray("\x90\xAF\xB6") << "Shift_JIS"
                                                      << "星ｶ";
    QTest::newRow("windows-1252") << QByteArray("caf\xE9\x80") << "windows-1252"
                                  << "café€";

    // What a charset cannot read.
    QTest::newRow("UTF-8, a byte no character begins with") << QByteArray(
                                                                   "a\xFF"
                                                                   "b")
                                                            << "UTF-8"
                                                            << "a\uFFFDb";
    // The two bytes of the cut sequence each become their own U+FFFD, so the expected text is
    // three characters: "a" and two replacements.
    QTest::newRow("UTF-8, a character cut at the end") << QByteArray("a\xE6\x98") << "UTF-8"
                                                       << "a\uFFFD\uFFFD";
    // The lead byte alone becomes U+FFFD and the blank after it still reads as a blank, so a
    // broken pair does not swallow the next ASCII byte.
    QTest::newRow("code page 936, a lead byte before a blank") << QByteArray("a\x81 b") << "GBK"
                                                               << "a\uFFFD b";
    // The byte order mark is dropped rather than shown, so the result starts at "a".
    QTest::newRow("UTF-8's byte order mark at the start") << QByteArray(
                                                                 "\xEF\xBB\xBF"
                                                                 "a")
                                                          << "UTF-8"
                                                          << "a";
    // A name Qt cannot resolve still gives text: these bytes are expected to read as code page
    // 936, the same character the GBK row gives for them.
    QTest::newRow("a charset Qt does not know: code page 936")
        << QByteArray("\xD0\xC7") << "klingon"
        << "星";
    // No bytes give an empty string, with no replacement characters.
    QTest::newRow("empty") << QByteArray() << "UTF-8"
                           << "";
}

// Both columns go in as std::string, which decodePageText takes, and its QString result is
// compared whole.
void PageTextTest::readsEachCharset() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QCOMPARE(morvanel::decodePageText(bytes.toStdString(), charset.toStdString()), text);
}

// One label of each charset a page may name.
void PageTextTest::everyCharsetOfAPageHasADecoder_data() {
    // Each label becomes a row named after itself, so a failure names the label.
    QTest::addColumn<QString>("label");
    for (const char* label :
         {"utf-8",         "ibm866",       "iso-8859-2",     "iso-8859-3",   "iso-8859-4",
          "iso-8859-5",    "iso-8859-6",   "iso-8859-7",     "iso-8859-8",   "iso-8859-8-i",
          "iso-8859-10",   "iso-8859-13",  "iso-8859-14",    "iso-8859-15",  "koi8-r",
          "koi8-u",        "macintosh",    "windows-874",    "windows-1250", "windows-1251",
          "windows-1252",  "windows-1253", "windows-1254",   "windows-1255", "windows-1256",
          "windows-1257",  "windows-1258", "x-mac-cyrillic", "gbk",          "gb18030",
          "big5",          "euc-jp",       "iso-2022-jp",    "shift_jis",    "euc-kr",
          "x-user-defined"}) {
        QTest::newRow(label) << QString::fromLatin1(label);
    }
}

void PageTextTest::everyCharsetOfAPageHasADecoder() {
    QFETCH(QString, label);
    // The same PageCharset name is checked against QStringDecoder and then passed to
    // decodePageText, so both must accept it.
    const std::optional<morvanel::PageCharset> charset =
        morvanel::charset_of_label(label.toStdString());
    // Every listed label must be known; an empty optional stops the test here, before name is
    // read.
    QVERIFY(charset);
    // On failure the message shows the charset name that QStringDecoder rejected.
    QVERIFY2(QStringDecoder(charset->name.c_str()).isValid(), charset->name.c_str());
    // Every byte below 0x80 reads as ASCII, as the scan takes the markers to be (ISO-2022-JP
    // aside, whose escapes are ASCII too).
    QCOMPARE(morvanel::decodePageText("swfsrc=\" width=", charset->name),
             QStringLiteral("swfsrc=\" width="));
}

QTEST_GUILESS_MAIN(PageTextTest)
#include "page_text_test.moc"
