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
    const Failure& failure = report.failure;
    if (!failure) return {QStringLiteral("未找到模块"), {}, false};
    // The status line of an answer other than 2xx is its own short reason.
    const QString failed = QStringLiteral("查询失败：");
    const QString details = QString::fromStdString(failure.reason);
    const QString reason = reasonOf(failure.kind);
    return {reason.isEmpty() ? failed + details : failed + reason + '\n' + details, details, true};
}

}  // namespace morvanel
