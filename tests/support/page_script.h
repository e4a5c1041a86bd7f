// Runs a script in a web page from a test and waits for its result.
#pragma once

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

namespace morvanel::testing {

// The value of `script` run in `page`; an invalid QVariant when no result came within 10 s.
inline QVariant runScript(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10'000)) return {};
    return result;
}

}  // namespace morvanel::testing
