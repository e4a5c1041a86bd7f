// What the window says when saving modules ends, in the user's language, with the client's own
// words kept for whoever needs them.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "net/download.h"

namespace morvanel {

// How the download of one module ended.
struct SaveOutcome {
    QUrl url;
    DownloadResult result;
};

// A message box's texts: its main line, the lines under it, and what its details show.
struct SaveMessage {
    QString text;
    QString informativeText;
    QString detailedText;
};

// Why a download failed, in a few words: a short reason in Chinese, the status line for an
// answer that was not 2xx, the client's own text where there are no better words.
//
//   404                    -> "HTTP 404 Not Found"
//   more than the limit    -> "模块过大（超过 256 MiB）"
//   a refused connection   -> "无法连接服务器"
//   a failure of kind other -> the client's text
QString saveFailureReason(const DownloadResult& result);

// The box for a single save that failed: "保存失败：" and the reason, and under it the client's
// text where it tells more (the system's reason for a disk failure, for one).
SaveMessage saveFailedMessage(const DownloadResult& result);

// The summary of "保存全部模块…", which set out to save `planned` modules and ended with
// `outcomes`, in order: "已保存 N 个模块", then each failure by address and reason (the first
// ten; all of them, with the client's texts, in the details), then, when the user cancelled,
// how many were left unsaved.
SaveMessage saveAllMessage(const QList<SaveOutcome>& outcomes, qsizetype planned);

}  // namespace morvanel
