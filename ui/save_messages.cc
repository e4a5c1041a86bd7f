#include "ui/save_messages.h"

#include <QLocale>
#include <QStringList>

#include "ui/failure_reasons.h"
#include "ui/save_plan.h"

namespace morvanel {
namespace {

// The failures the summary lists by itself; its details hold them all.
constexpr qsizetype kListedFailures = 10;

// The client's text where it says more than the short reason.
QString detailsOf(const DownloadResult& result, const QString& reason) {
    const QString details = QString::fromStdString(result.failure.reason);
    return details == reason ? QString() : details;
}

}  // namespace

QString saveFailureReason(const DownloadResult& result) {
    switch (result.failure.kind) {
        case FailureKind::http_status:
            return QString::fromStdString(result.failure.reason);
        case FailureKind::too_large:
            return QStringLiteral("模块过大（超过 %1）")
                .arg(QLocale::system().formattedDataSize(qint64{kMaxSavedBytes}, 0));
        default: {
            const QString reason = failureReason(result.failure.kind);
            return reason.isEmpty() ? QString::fromStdString(result.failure.reason) : reason;
        }
    }
}

SaveMessage saveFailedMessage(const DownloadResult& result) {
    const QString reason = saveFailureReason(result);
    return {QStringLiteral("保存失败：") + reason, detailsOf(result, reason), {}};
}

SaveMessage saveAllMessage(const QList<SaveOutcome>& outcomes, qsizetype planned) {
    qsizetype saved = 0;
    bool cancelled = false;
    QStringList listed;
    QStringList details;
    for (const SaveOutcome& outcome : outcomes) {
        if (!outcome.result.failure) {
            ++saved;
            continue;
        }
        if (outcome.result.failure.kind == FailureKind::cancelled) {
            cancelled = true;
            continue;
        }
        const QString address = outcome.url.toDisplayString();
        const QString reason = saveFailureReason(outcome.result);
        if (listed.size() < kListedFailures) listed.append(address + QStringLiteral("：") + reason);
        const QString more = detailsOf(outcome.result, reason);
        details.append(address + '\n' + reason + (more.isEmpty() ? QString() : '\n' + more));
    }

    SaveMessage message{QStringLiteral("已保存 %1 个模块").arg(saved), {}, {}};
    QStringList lines;
    if (!details.isEmpty()) {
        lines.append(QStringLiteral("%1 个模块未能保存：").arg(details.size()));
        lines.append(listed);
        if (details.size() > listed.size()) {
            lines.append(QStringLiteral("……另有 %1 个").arg(details.size() - listed.size()));
        }
        message.detailedText = details.join(QStringLiteral("\n\n"));
    }
    if (cancelled) {
        const qsizetype unsaved = planned - saved - details.size();
        lines.append(QStringLiteral("已取消，其余 %1 个模块未保存。").arg(unsaved));
    }
    message.informativeText = lines.join('\n');
    return message;
}

}  // namespace morvanel
