#include "ui/query_messages.h"

#include "ui/failure_reasons.h"

namespace morvanel {
namespace {

// A short reason in Chinese; nothing for the kinds that the client's own text tells best.
QString reasonOf(FailureKind kind) {
    return kind == FailureKind::too_large ? QStringLiteral("页面过大") : failureReason(kind);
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
        const QString status = statusText(report.status, report.reason_phrase);
        return {failed + status, status, true};
    }
    return {QStringLiteral("未找到模块"), {}, false};
}

}  // namespace morvanel
