#include "ui/query_messages.h"

#include "ui/failure_reasons.h"

namespace morvanel {
namespace {

// A short reason in Chinese; the status line of an answer other than 2xx is its own.
QString reasonOf(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::too_large:
            return QStringLiteral("页面过大");
        case FailureKind::http_status:
            return QString::fromStdString(status_text(failure.status, failure.reason_phrase));
        default:
            return failureReason(failure);
    }
}

}  // namespace

QueryMessage queryMessage(const LookupReport& report, int rows) {
    if (rows > 0) return {};
    const Failure& failure = report.failure;
    if (!failure) return {QStringLiteral("未找到模块"), {}, false};
    return {QStringLiteral("查询失败：") + reasonOf(failure),
            QString::fromStdString(failure.reason), true};
}

}  // namespace morvanel
