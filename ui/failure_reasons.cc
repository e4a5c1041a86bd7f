/*
 * Turns the network layer's failure kinds and the system's error numbers into the short Chinese
 * reasons the window shows. failureReason(const Failure&) is the entry point for a whole failure:
 * it sends a disk failure to diskFailureReason with its stored error number, and every other kind
 * to failureReason(FailureKind).
 */
#include "ui/failure_reasons.h"

#include <cerrno>

namespace morvanel {

QString failureReason(FailureKind kind) {
    switch (kind) {
        case FailureKind::host_not_found:
            return QStringLiteral("找不到服务器");
        case FailureKind::cannot_connect:
            return QStringLiteral("无法连接服务器");
        case FailureKind::timed_out:
            return QStringLiteral("服务器无响应（超时）");
        case FailureKind::address_too_long:
            return QStringLiteral("地址过长");
        case FailureKind::broken_response:
            return QStringLiteral("服务器的回应不完整或有误");
        case FailureKind::tls:
            return QStringLiteral("安全连接失败");
        case FailureKind::bad_address:
            return QStringLiteral("地址无效");
        case FailureKind::cancelled:
            return QStringLiteral("已取消");
        case FailureKind::disk:
            return QStringLiteral("无法写入文件");
        case FailureKind::file_exists:
            return QStringLiteral("文件已存在");
        case FailureKind::other:
            return QStringLiteral("未知错误");
        // These kinds leave the switch and get the empty text from the return below, as does any
        // value outside the enumeration, so the caller must supply words of its own for them.
        case FailureKind::none:
        case FailureKind::too_large:
        case FailureKind::http_status:
            break;
    }
    return {};
}

QString diskFailureReason(int osError) {
    switch (osError) {
        case EROFS:
            return QStringLiteral("只读文件系统");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘已满");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有写入权限");
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("文件夹不存在");
        case ENAMETOOLONG:
            return QStringLiteral("文件名过长");
        case EFBIG:
            return QStringLiteral("文件过大");
        case EIO:
            return QStringLiteral("磁盘读写错误");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("打开的文件过多");
        case EISDIR:
            return QStringLiteral("同名的文件夹已存在");
        // Any error number not listed here, 0 included, falls back to the general disk reason, so
        // this function never returns the empty text.
        default:
            return failureReason(FailureKind::disk);
    }
}

QString failureReason(const Failure& failure) {
    return failure.kind == FailureKind::disk ? diskFailureReason(failure.os_error)
                                             : failureReason(failure.kind);
}

}  // namespace morvanel
