// The web engine's flags that prepareWebEngine() adds to those the user gives.
#include "player/player.h"

#include <QRegularExpression>
#include <QTest>
#include <QWebEngineUrlScheme>

namespace {

// This is appended only when the user's flags have no --js-flags, as the row "script engine flags
// of the user's" shows.
const QByteArray kScript(morvanel::player::kScriptEngineFlags);
// This is appended as a list of its own only when the user gave no --disable-features at all.
const QByteArray kAudio =
    QByteArray("--disable-features=") + morvanel::player::kAudioOutOfProcessFeature;

}  // namespace

class WebEngineFlagsTest : public QObject {
    Q_OBJECT

private slots:
    void userFlagsStayAndTheProgramsJoinThem_data();
    void userFlagsStayAndTheProgramsJoinThem();
};

void WebEngineFlagsTest::userFlagsStayAndTheProgramsJoinThem_data() {
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("prepared");
    const QByteArray audio(morvanel::player::kAudioOutOfProcessFeature);

    // With no user flags, the result is the program's two flags alone, script flags first, joined
    // by one space.
    QTest::newRow("none") << QByteArray() << kScript + ' ' + kAudio;
    QTest::newRow("others") << QByteArray("--log-level=3")
                            << "--log-level=3 " + kScript + ' ' + kAudio;
    QTest::newRow("script engine flags of the user's")
        << QByteArray("--js-flags=--no-opt") << "--js-flags=--no-opt " + kAudio;
    // The engine reads only the last list of features turned off.
    QTest::newRow("features turned off")
        << QByteArray("--disable-features=A --log-level=3")
        << "--disable-features=A," + audio + " --log-level=3 " + kScript;
    // Only the last list gains the feature, after a comma; the earlier list is left as it was.
    QTest::newRow("two lists") << QByteArray("--disable-features=A --disable-features=B")
                               << "--disable-features=A --disable-features=B," + audio + ' ' +
                                      kScript;
    // An empty list takes the feature as its only entry, with no comma in front.
    QTest::newRow("an empty list")
        << QByteArray("--disable-features=") << "--disable-features=" + audio + ' ' + kScript;
    // A list that already holds the feature stays unchanged, with no second copy, and the script
    // flags still follow.
    QTest::newRow("already off") << "--disable-features=A," + audio + ",B"
                                 << "--disable-features=A," + audio + ",B " + kScript;
}

void WebEngineFlagsTest::userFlagsStayAndTheProgramsJoinThem() {
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, prepared);
    // prepareWebEngine() reads and rewrites this variable in place, so each row sets it before the
    // call and reads the result back from it.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", given);
    // Each row prepares the engine again; its scheme is known after the first.
    if (QWebEngineUrlScheme::schemeByName(morvanel::player::kScheme).name() ==
        morvanel::player::kScheme)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already registered"));
    morvanel::player::prepareWebEngine();
    QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), prepared);
}

// No QApplication is built here.
QTEST_APPLESS_MAIN(WebEngineFlagsTest)
#include "web_engine_flags_test.moc"
