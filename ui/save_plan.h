// What "保存模块…" and "保存全部模块…" save, and under which name: plain rules over the result
// list's addresses, apart from the dialogs and the download.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "net/download.h"

namespace morvanel {

// The largest module saved; a larger one fails as too large. It is the download's own cap.
inline constexpr std::uint64_t kMaxSavedBytes = kMaxDownloadBytes;

// The name a module gets when its address gives no name that is safe to save under.
inline constexpr char kFallbackFileName[] = "module.swf";

// The file name for what `url` serves: the last segment of its path, percent-decoded, Chinese
// characters and all, less the spaces and dots at its end. The name is kFallbackFileName instead
// when it is empty or begins with a dot (a hidden file, "." and ".."), when it holds a control
// character, a character that changes the direction of the text (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), a quote (" or '), a slash or a backslash, or when it is
// longer than a file name may be (255 bytes in UTF-8). The query and the fragment play no part;
// a name without an extension gets none.
//
//   moduleFileName(QUrl("http://a.example/m/%E6%98%9F.swf?v=2")) -> "星.swf"
//   moduleFileName(QUrl("http://a.example/m/a.swf.%20."))        -> "a.swf"
//   moduleFileName(QUrl("http://a.example/m/"))                  -> "module.swf"
//   moduleFileName(QUrl("http://a.example/.profile"))            -> "module.swf"
//   moduleFileName(QUrl("http://a.example/a%2Fb.swf"))           -> "module.swf"
//   moduleFileName(QUrl("http://a.example/evil%E2%80%AEfws.sh")) -> "module.swf"
QString moduleFileName(const QUrl& url);

// Why "保存全部模块…" leaves a row of the list out.
enum class SkipReason {
    notWeb,      // its address is not an http or https address (the empty one included)
    notModule,   // an http or https address whose path does not end in ".swf"
    sameModule,  // it requests the same URL as an earlier row
};

struct SkippedRow {
    int row = 0;  // 0-based, in the list
    QString address;
    SkipReason reason = SkipReason::notWeb;
    int sameAs = -1;  // for sameModule: the 0-based row that saves the module
};

struct SavePlan {
    // What to save, in list order.
    QList<QUrl> modules;
    // The rows left out, in list order.
    QList<SkippedRow> skipped;
};

// What "保存全部模块…" saves of the list's `addresses` (row by row): each address of a Flash
// module (a path ending in ".swf", in any case) that the program may fetch (http and https, see
// viewableAddress), once, in list order; addresses that request the same URL count as one. Every
// other row is skipped, with its reason.
//
//   planSaveAll({"http://a/x.swf", "ftp://a/y.swf", "http://a/x.swf"})
//     -> modules {http://a/x.swf}, skipped {1: notWeb, 2: sameModule as 0}
SavePlan planSaveAll(const QStringList& addresses);

// planSaveAll(addresses).modules.
QList<QUrl> modulesToSave(const QStringList& addresses);

}  // namespace morvanel
