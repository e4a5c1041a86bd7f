#include "ui/failure_reasons.h"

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
        case FailureKind::none:
        case FailureKind::too_large:
        case FailureKind::http_status:
        case FailureKind::other:
            break;
    }
    return {};
}

}  // namespace morvanel
