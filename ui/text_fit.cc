#include "ui/text_fit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

namespace morvanel {
namespace {

constexpr qreal kSmallestPoints = 6;

bool fits(const QFont& font, const QStringList& texts, int width) {
    const QFontMetrics metrics(font);
    return std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
        return metrics.horizontalAdvance(text) <= width;
    });
}

}  // namespace

QFont fontToFit(QFont font, const QStringList& texts, int width) {
    if (font.pointSizeF() <= 0) {
        // A font set in pixels: go on in points from the size it has.
        font.setPointSizeF(QFontInfo(font).pointSizeF());
    }
    while (!fits(font, texts, width) && font.pointSizeF() - 0.5 >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

}  // namespace morvanel
