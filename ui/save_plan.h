// What "保存模块…" and "保存全部模块…" save, and under which name: plain rules over the result
// list's addresses, apart from the dialogs and the download.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

namespace morvanel {

// The largest module saved; a larger one fails as too large.
inline constexpr std::uint64_t kMaxSavedBytes = std::uint64_t{256} << 20;

// The name a module gets when its address gives no name that is safe to save under.
inline constexpr char kFallbackFileName[] = "module.swf";

// The file name for what `url` serves: the last segment of its path, percent-decoded, Chinese
// characters and all. A name that is empty, "." or "..", holds a '/' or a zero byte, or is longer
// than a file name may be (255 bytes in UTF-8) becomes kFallbackFileName. The query and the
// fragment play no part; a name without an extension gets none.
//
//   moduleFileName(QUrl("http://a.example/m/%E6%98%9F.swf?v=2")) -> "星.swf"
//   moduleFileName(QUrl("http://a.example/m/"))                  -> "module.swf"
//   moduleFileName(QUrl("http://a.example/a%2Fb.swf"))           -> "module.swf"
QString moduleFileName(const QUrl& url);

// What "保存全部模块…" saves of the list's `addresses`: each address of a Flash module (a path
// ending in ".swf", in any case) that the program may fetch (http and https, see
// viewableAddress), once, in list order. Addresses that request the same URL count as one.
QList<QUrl> modulesToSave(const QStringList& addresses);

}  // namespace morvanel
