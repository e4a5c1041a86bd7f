/*
 * Turns the outcome of saving modules into message-box texts in Chinese. saveFailureReason picks
 * the words for one failure and saveFailedMessage wraps them for a single save. saveAllMessage
 * walks a whole SaveAllReport once, counting saves and sorting each outcome into failures, renamed
 * files or a folder-wide failure. It then builds three SummaryLists: failures, renamed and
 * skipped. shortLines puts them in the informative text, each cut to ten entries, and wholeLists
 * puts them in the detailed text only when one was cut.
 */
#include "ui/save_messages.h"

#include <QDir>
#include <QLocale>
#include <QStringList>
#include <cerrno>

#include "ui/failure_reasons.h"

namespace morvanel {
namespace {

// The entries each list of the summary shows; its details hold them all.
constexpr qsizetype kListedEntries = 10;

// One list of the summary: a heading, then its entries.
struct SummaryList {
    QString heading;
    QStringList entries;
};

QString skipReason(const SkippedRow& row) {
    switch (row.reason) {
        case SkipReason::notWeb:
            // A notWeb row with an empty address says that it has no address rather than that it
            // is not an http or https address.
            return row.address.isEmpty() ? QStringLiteral("没有地址")
                                         : QStringLiteral("不是 http 或 https 地址");
        case SkipReason::notModule:
            return QStringLiteral("不是 .swf 模块");
        case SkipReason::sameModule:
            // sameAs is 0-based like row, so both get 1 added to match the row numbers the user
            // sees.
            return QStringLiteral("与第 %1 行的模块相同").arg(row.sameAs + 1);
    }
    // Reached only for a reason value outside the enum's three cases; the entry then ends after
    // its colon.
    return {};
}

QString skippedEntry(const SkippedRow& row) {
    const QString number = QStringLiteral("第 %1 行").arg(row.row + 1);
    // An empty address is left out, so such an entry reads as the row number, the colon and the
    // reason.
    const QString where = row.address.isEmpty() ? number : number + ' ' + row.address;
    return where + QStringLiteral("：") + skipReason(row);
}

// The lines of `lists` that have entries, each cut to its first entries; `cut` tells whether one
// was.
QStringList shortLines(const QList<SummaryList>& lists, bool& cut) {
    QStringList lines;
    for (const SummaryList& list : lists) {
        if (list.entries.isEmpty()) continue;
        lines.append(list.heading);
        lines.append(list.entries.mid(0, kListedEntries));
        if (list.entries.size() > kListedEntries) {
            cut = true;
            lines.append(QStringLiteral("……另有 %1 个").arg(list.entries.size() - kListedEntries));
        }
    }
    return lines;
}

QString wholeLists(const QList<SummaryList>& lists) {
    QStringList blocks;
    for (const SummaryList& list : lists) {
        if (!list.entries.isEmpty()) blocks.append(list.heading + '\n' + list.entries.join('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

QString saveFailureReason(const DownloadResult& result) {
    switch (result.failure.kind) {
        case FailureKind::http_status:
            return QString::fromStdString(
                status_text(result.failure.status, result.failure.reason_phrase));
        case FailureKind::too_large:
            // The limit is written with the Chinese locale in 1024-based units with no decimals.
            return QStringLiteral("模块过大（超过 %1）")
                .arg(QLocale(QLocale::Chinese, QLocale::China)
                         .formattedDataSize(qint64{kMaxSavedBytes}, 0,
                                            QLocale::DataSizeTraditionalFormat));
        default:
            return failureReason(result.failure);
    }
}

bool failsEveryModule(const Failure& failure) {
    // A disk failure counts as folder-wide unless the OS error is a name too long or a file too
    // large, which concern one module only.
    return failure.kind == FailureKind::disk && failure.os_error != ENAMETOOLONG &&
           failure.os_error != EFBIG;
}

SaveMessage saveFailedMessage(const DownloadResult& result, const QUrl& url, const QString& path) {
    return {QStringLiteral("保存失败：") + saveFailureReason(result),
            QStringLiteral("地址：%1\n文件：%2")
                .arg(url.toDisplayString(), QDir::toNativeSeparators(path)),
            {}};
}

SaveMessage saveAllMessage(const SaveAllReport& report) {
    qsizetype saved = 0;
    qsizetype failed = 0;
    bool cancelled = false;
    const Failure* folderFailure = nullptr;
    // The headings stay empty until the loop has counted the entries, and they are filled in
    // below.
    SummaryList failures{{}, {}};
    SummaryList renamed{{}, {}};
    for (const SaveOutcome& outcome : report.outcomes) {
        const Failure& failure = outcome.result.failure;
        if (!failure) {
            ++saved;
            if (outcome.savedName != outcome.wantedName) {
                renamed.entries.append(outcome.wantedName + QStringLiteral(" → ") +
                                       outcome.savedName);
            }
        } else if (failure.kind == FailureKind::cancelled) {
            cancelled = true;
        } else if (failsEveryModule(failure)) {
            // Such a failure is neither counted as failed nor listed; it is reported once, by its
            // own line.
            folderFailure = &failure;
        } else {
            ++failed;
            failures.entries.append(outcome.url.toDisplayString() + QStringLiteral("：") +
                                    saveFailureReason(outcome.result));
        }
    }
    failures.heading = QStringLiteral("%1 个模块未能保存：").arg(failures.entries.size());
    renamed.heading =
        QStringLiteral("%1 个模块因同名文件已存在而改名：").arg(renamed.entries.size());
    SummaryList skipped{QStringLiteral("跳过 %1 行：").arg(report.skipped.size()), {}};
    for (const SkippedRow& row : report.skipped) skipped.entries.append(skippedEntry(row));
    // The order here is the order of the lists in both texts; the copies are taken after the
    // headings are set.
    const QList<SummaryList> lists{failures, renamed, skipped};

    SaveMessage message{QStringLiteral("已保存 %1 个模块").arg(saved), {}, {}};
    QStringList lines{QStringLiteral("文件夹：") + QDir::toNativeSeparators(report.folder)};
    // Cancelled and folder-failed outcomes count in neither saved nor failed, so they are part of
    // what is unsaved. For example, planned 5, saved 2 and failed 1 leaves 2.
    const qsizetype unsaved = report.planned - saved - failed;
    if (folderFailure) {
        lines.append(QStringLiteral("无法写入该文件夹（%1），其余 %2 个模块未保存。")
                         .arg(diskFailureReason(folderFailure->os_error))
                         .arg(unsaved));
    }
    bool cut = false;
    lines.append(shortLines(lists, cut));
    if (cancelled) lines.append(QStringLiteral("已取消，其余 %1 个模块未保存。").arg(unsaved));
    message.informativeText = lines.join('\n');
    // Without a cut, the detailed text stays empty and the box shows no details.
    if (cut) message.detailedText = wholeLists(lists);
    return message;
}

}  // namespace morvanel
