// The name a module is saved under, and which rows "保存全部模块…" saves or leaves out.
#include <QTest>

#include "ui/save_plan.h"

using morvanel::SkipReason;

// Checks the pure planning functions, so no QApplication is needed.
class SavePlanTest : public QObject {
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void saveAllSavesEachModuleOnceAndSaysWhatItSkips();
};

// Paths are percent-encoded, as they travel; the expected names are decoded. Any name that would
// be hidden, would climb out of the folder, or holds a separator, quote, control or direction mark
// falls back to module.swf, and so does one over 255 bytes.
void SavePlanTest::fileNames_data() {
    QTest::addColumn<QString>("path");  // of the address, as it travels
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "/m/a.swf"
                           << "a.swf";
    QTest::newRow("Chinese, encoded") << "/m/%E6%98%9F%E7%A9%BA.swf"
                                      << "星空.swf";
    QTest::newRow("spaces inside") << "/m/a%20b.swf"
                                   << "a b.swf";
    QTest::newRow("a dot inside") << "/m/a.b.swf"
                                  << "a.b.swf";
    // Trailing dots and spaces are stripped. When nothing is left, as in the next row, the
    // fallback name is used.
    QTest::newRow("trailing dots and spaces") << "/m/a.swf.%20.%20%20"
                                              << "a.swf";
    QTest::newRow("only dots and spaces") << "/m/.%20."
                                          << "module.swf";
    QTest::newRow("a hidden file") << "/ok/.profile"
                                   << "module.swf";
    QTest::newRow(".bashrc") << "/.bashrc"
                             << "module.swf";
    QTest::newRow("..") << "/m/%2E%2E"
                        << "module.swf";
    QTest::newRow("an encoded /") << "/a%2Fb.swf"
                                  << "module.swf";
    QTest::newRow("a backslash") << "/a%5Cb.swf"
                                 << "module.swf";
    QTest::newRow("a double quote") << "/a%22b%22.swf"
                                    << "module.swf";
    QTest::newRow("a single quote") << "/a'b.swf"
                                    << "module.swf";
    QTest::newRow("a zero byte") << "/a%00b.swf"
                                 << "module.swf";
    QTest::newRow("a line feed") << "/a%0Ab.swf"
                                 << "module.swf";
    QTest::newRow("a tab") << "/a%09b.swf"
                           << "module.swf";
    QTest::newRow("DEL") << "/a%7Fb.swf"
                         << "module.swf";
    QTest::newRow("a C1 control") << "/a%C2%9Bb.swf"
                                  << "module.swf";
    // evil U+202E fws.sh reads "evilhs.swf".
    QTest::newRow("right-to-left override") << "/evil%E2%80%AEfws.sh"
                                            << "module.swf";
    QTest::newRow("left-to-right embedding") << "/a%E2%80%AAb.swf"
                                             << "module.swf";
    QTest::newRow("pop directional formatting") << "/a%E2%80%ACb.swf"
                                                << "module.swf";
    QTest::newRow("first strong isolate") << "/a%E2%81%A8b.swf"
                                          << "module.swf";
    QTest::newRow("pop directional isolate") << "/a%E2%81%A9b.swf"
                                             << "module.swf";
    QTest::newRow("right-to-left mark") << "/a%E2%80%8Fb.swf"
                                        << "module.swf";
    QTest::newRow("arabic letter mark") << "/a%D8%9Cb.swf"
                                        << "module.swf";
    // Angle brackets are kept as plain characters, so showing the name elsewhere must not read it
    // as markup.
    QTest::newRow("markup, kept as a name") << "/%3Cb%3Ex%3C%3E.swf"
                                            << "<b>x<>.swf";
    // 251 + 4 ASCII characters make 255 bytes, the longest name kept; one more x makes 256, which
    // falls back.
    const QString longest = QString(251, 'x') + ".swf";
    QTest::newRow("255 bytes") << "/" + longest << longest;
    QTest::newRow("256 bytes") << "/" + QString(252, 'x') + ".swf"
                               << "module.swf";
    // Only the path decides the name, so a hidden name in the query string cannot take effect.
    QTest::newRow("the query plays no part") << "/m.swf?name=.profile"
                                             << "m.swf";
}

void SavePlanTest::fileNames() {
    QFETCH(QString, path);
    QFETCH(QString, name);

    // StrictMode keeps the escapes exactly as written. The QVERIFY2 rejects a row Qt cannot parse,
    // so a failure here points at the data, not at moduleFileName.
    const QUrl url = QUrl::fromEncoded("http://a.example" + path.toUtf8(), QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(morvanel::moduleFileName(url), name);
}

void SavePlanTest::saveAllSavesEachModuleOnceAndSaysWhatItSkips() {
    // Seven rows, numbered 0 to 6. Row 4's leading space and upper-case scheme still make it the
    // same module as row 0. Row 5's upper-case .SWF with a query still counts as a module. Row 6
    // ends in .swf but is not http or https.
    const morvanel::SavePlan plan = morvanel::planSaveAll({
        "http://a.example/a.swf",
        "ftp://a.example/b.swf",
        "",
        "http://a.example/page.html",
        " HTTP://a.example/a.swf",
        "https://a.example/B.SWF?v=1",
        "javascript:alert(1)//.swf",
    });
    QCOMPARE(plan.modules,
             (QList<QUrl>{QUrl("http://a.example/a.swf"), QUrl("https://a.example/B.SWF?v=1")}));
    struct Skipped {
        int row;
        SkipReason reason;
        int sameAs;
    };
    // sameAs is −1 for every skip except a repeat, which names the zero-based row it repeats.
    const QList<Skipped> skipped{{1, SkipReason::notWeb, -1},
                                 {2, SkipReason::notWeb, -1},
                                 {3, SkipReason::notModule, -1},
                                 {4, SkipReason::sameModule, 0},
                                 {6, SkipReason::notWeb, -1}};
    QCOMPARE(plan.skipped.size(), skipped.size());
    for (qsizetype i = 0; i < skipped.size(); ++i) {
        QCOMPARE(plan.skipped[i].row, skipped[i].row);
        QCOMPARE(plan.skipped[i].reason, skipped[i].reason);
        QCOMPARE(plan.skipped[i].sameAs, skipped[i].sameAs);
    }
    // The skip keeps the address exactly as written, space included, so the message can show what
    // the user typed.
    QCOMPARE(plan.skipped[3].address, QStringLiteral(" HTTP://a.example/a.swf"));
    // modulesToSave drops repeats just as planSaveAll does.
    QCOMPARE(morvanel::modulesToSave({"http://a.example/a.swf", "http://a.example/a.swf"}).size(),
             1);
}

QTEST_APPLESS_MAIN(SavePlanTest)
#include "save_plan_test.moc"
