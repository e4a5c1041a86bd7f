#include "ui/query_messages.h"

namespace morvanel {
namespace {

// A short reason in Chinese for the common kinds of failure; nothing for the rest, which the
// client's own text tells best.
QString reasonOf(FailureKind kind) {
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
        case FailureKind::too_large:
            return QStringLiteral("页面过大");
        case FailureKind::tls:
            return QStringLiteral("安全连接失败");
        case FailureKind::bad_address:
            return QStringLiteral("地址无效");
        default:
            return {};
    }
}

}  // namespace

QueryMessage queryMessage(const LookupReport& report, int rows) {
    if (rows > 0) return {};
    const QString failed = QStringLiteral("查询失败：");
    if (report.request_failed) {
        const QString details = QString::fromStdString(report.failure_reason);
        const QString reason = reasonOf(report.failure);
        return {reason.isEmpty() ? failed + details : failed + reason + '\n' + details, details,
                true};
    }
    if (report.status != 0 && (report.status < 200 || report.status > 299)) {
        QString status = QStringLiteral("HTTP %1").arg(report.status);
        if (!report.reason_phrase.empty()) {
            status += ' ' + QString::fromStdString(report.reason_phrase);
        }
        return {failed + status, status, true};
    }
    return {QStringLiteral("未找到模块"), {}, false};
}

}  // namespace morvanel
