// What the window says when saving modules ends, in Chinese. The client's and the system's own
// words, in English, are for standard error only.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "net/download.h"
#include "ui/plain_text.h"
#include "ui/save_plan.h"

namespace morvanel {

// How the download of one module ended.
struct SaveOutcome {
    QUrl url;
    DownloadResult result;
    // The name the module was to have in its folder, and the name it got when it was saved:
    // another (" (2)", ...) when a file held the first.
    QString wantedName;
    QString savedName;
};

// A message box's texts; any of them may hold outside text, so they are shown plain.
using SaveMessage = MessageTexts;

// Why a download failed, in a few Chinese words: the status line for an answer that was not
// 2xx, the system's reason for a file that could not be written.
//
//   404                  -> "HTTP 404 Not Found"
//   more than the limit  -> "模块过大（超过 256 MB）"
//   a refused connection -> "无法连接服务器"
//   a read-only folder   -> "只读文件系统"
//   a failure of kind other -> "未知错误"
QString saveFailureReason(const DownloadResult& result);

// Whether `failure` would fail every further module saved into the same folder: the folder
// cannot take a file (read-only, no permission, gone, full). A name too long or a file too
// large concerns one module only.
bool failsEveryModule(const Failure& failure);

// The box for a single save of `url` as `path` that failed: "保存失败：" and the reason, and
// under it the address and the file.
SaveMessage saveFailedMessage(const DownloadResult& result, const QUrl& url, const QString& path);

// What "保存全部模块…" did.
struct SaveAllReport {
    // Where it saved.
    QString folder;
    // How many modules it set out to save.
    qsizetype planned = 0;
    // How each module it tried ended, in order: fewer than planned after a cancel, or after a
    // failure that fails every module (see failsEveryModule), which is the last.
    QList<SaveOutcome> outcomes;
    // The rows of the list it left out.
    QList<SkippedRow> skipped;
};

// The summary of "保存全部模块…": "已保存 N 个模块", then the folder; a folder that could not be
// written, once; each module that could not be saved, by address and reason; each file saved
// under another name, as "a.swf → a (2).swf"; each row skipped, by its number (from 1) and
// address, and why; and, after a cancel, how many were left unsaved. Each list shows its first
// ten entries; the details hold them all when one is longer.
SaveMessage saveAllMessage(const SaveAllReport& report);

}  // namespace morvanel
