#include "ui/save_plan.h"

#include <QSet>

#include "player/routing.h"
#include "ui/module_view.h"

namespace morvanel {
namespace {

// NAME_MAX of the file systems the program saves to.
constexpr qsizetype kMaxFileNameBytes = 255;

bool isSafeFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar::Null) &&
           name.toUtf8().size() <= kMaxFileNameBytes;
}

}  // namespace

QString moduleFileName(const QUrl& url) {
    // The segment is cut from the encoded path before it is decoded: a "%2F" inside a name
    // makes the name unsafe instead of cutting it short.
    const QString name = QUrl::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toLatin1());
    return isSafeFileName(name) ? name : QString::fromLatin1(kFallbackFileName);
}

QList<QUrl> modulesToSave(const QStringList& addresses) {
    QList<QUrl> modules;
    QSet<QByteArray> requested;
    for (const QString& address : addresses) {
        const std::optional<QUrl> url = viewableAddress(address);
        if (!url || !player::isModuleAddress(address)) continue;
        if (requested.contains(url->toEncoded())) continue;
        requested.insert(url->toEncoded());
        modules.append(*url);
    }
    return modules;
}

}  // namespace morvanel
