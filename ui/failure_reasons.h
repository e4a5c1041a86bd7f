// The words the window uses for why a request failed, shared by what it says about queries and
// about saving modules.
#pragma once

#include <QString>

#include "net/failure.h"

namespace morvanel {

// A short reason in Chinese for a kind of failure whose words are the same whatever was asked
// for; the empty text for the kinds the caller names itself (too_large: a page or a module;
// http_status: its status line) and for none. A disk failure reads "无法写入文件" here; see
// diskFailureReason for the system's reason.
//
//   failureReason(FailureKind::cannot_connect) -> "无法连接服务器"
//   failureReason(FailureKind::other)          -> "未知错误"
//   failureReason(FailureKind::too_large)      -> ""
QString failureReason(FailureKind kind);

// Why the system refused a file or a folder, in Chinese, from its error number (errno); the
// general "无法写入文件" for an error without words of its own, 0 included.
//
//   diskFailureReason(EROFS)  -> "只读文件系统"
//   diskFailureReason(ENOSPC) -> "磁盘已满"
//   diskFailureReason(EACCES) -> "没有写入权限"
QString diskFailureReason(int osError);

// failureReason, with the system's reason for a disk failure.
QString failureReason(const Failure& failure);

}  // namespace morvanel
