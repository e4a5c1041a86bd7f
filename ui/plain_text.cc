#include "ui/plain_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStyle>
#include <algorithm>

namespace morvanel {
namespace {

// What a window's title bar holds beside the title, in squares as high as the bar: the window's
// icon, up to three buttons, and the frame's margins.
constexpr int kTitleBarSquares = 5;

// The least width at which a window manager shows `window`'s title whole. It draws the bar
// itself, in a font of its own; the program can only take its own fonts for it.
int titleBarWidth(const QWidget& window) {
    const QString& title = window.windowTitle();
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    const QFontMetrics ownFont(window.font());
    const int text = std::max(titleFont.horizontalAdvance(title), ownFont.horizontalAdvance(title));
    const int bar =
        std::max({window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
                  titleFont.height(), ownFont.height()});
    return text + kTitleBarSquares * bar;
}

}  // namespace

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString terminalLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            line += c;
        }
    }
    return line;
}

void makePlain(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
}

void makePlain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // The lines under the main one have a label of their own, which QMessageBox lets show rich
    // text and open links; its details are plain already.
    for (QLabel* label : box.findChildren<QLabel*>()) makePlain(*label);
    // The box sizes itself to its layout's least width when it shows.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        const int width = titleBarWidth(box) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const MessageTexts& texts) {
    QMessageBox box(icon, title, texts.text, QMessageBox::Ok, parent);
    box.setInformativeText(texts.informativeText);
    box.setDetailedText(texts.detailedText);
    makePlain(box);
    box.exec();
}

}  // namespace morvanel
