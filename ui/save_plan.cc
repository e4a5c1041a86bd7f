#include "ui/save_plan.h"

#include <QHash>
#include <algorithm>

#include "player/routing.h"
#include "ui/module_view.h"

namespace morvanel {
namespace {

// NAME_MAX of the file systems the program saves to.
constexpr qsizetype kMaxFileNameBytes = 255;

// Characters that make a name look other than it is, or that a file dialog or a path reads as
// more than a name.
bool isForbiddenInName(QChar c) {
    switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u'"':
        case u'\'':
        case 0x061C:  // arabic letter mark
        case 0x200E:  // left-to-right mark
        case 0x200F:  // right-to-left mark
            return true;
        default:
            break;
    }
    // Embeddings and overrides, then isolates.
    if (c.unicode() >= 0x202A && c.unicode() <= 0x202E) return true;
    if (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) return true;
    return c.category() == QChar::Other_Control;
}

bool isSafeFileName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
           std::none_of(name.begin(), name.end(), isForbiddenInName) &&
           name.toUtf8().size() <= kMaxFileNameBytes;
}

// `name` less the spaces and dots at its end, which some systems drop and a reader misses.
QString trimmedEnd(QString name) {
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == QLatin1Char('.') || name[end - 1].isSpace())) --end;
    name.truncate(end);
    return name;
}

}  // namespace

QString moduleFileName(const QUrl& url) {
    // The segment is cut from the encoded path before it is decoded: a "%2F" inside a name
    // makes the name unsafe instead of cutting it short.
    const QString name =
        trimmedEnd(QUrl::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toLatin1()));
    return isSafeFileName(name) ? name : QString::fromLatin1(kFallbackFileName);
}

SavePlan planSaveAll(const QStringList& addresses) {
    SavePlan plan;
    QHash<QByteArray, int> savingRow;  // the request of each module, and its row
    for (int row = 0; row < addresses.size(); ++row) {
        const QString& address = addresses[row];
        const std::optional<QUrl> url = viewableAddress(address);
        if (!url) {
            plan.skipped.append({row, address, SkipReason::notWeb});
        } else if (!player::isModuleAddress(*url)) {
            plan.skipped.append({row, address, SkipReason::notModule});
        } else if (const auto same = savingRow.constFind(url->toEncoded());
                   same != savingRow.cend()) {
            plan.skipped.append({row, address, SkipReason::sameModule, *same});
        } else {
            savingRow.insert(url->toEncoded(), row);
            plan.modules.append(*url);
        }
    }
    return plan;
}

QList<QUrl> modulesToSave(const QStringList& addresses) {
    return planSaveAll(addresses).modules;
}

}  // namespace morvanel
