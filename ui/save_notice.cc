/*
 * Builds a hidden row for the window: a label that is never wrapped and a tool button drawn as a
 * link. showSaved stores the path, shows and raises the row, then lays out the text. showPath
 * elides the path to the width of the row less the button, and resizeEvent repeats it for each new
 * width. The button opens the directory that holds the stored path.
 */
#include "ui/save_notice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

#include "ui/plain_text.h"

namespace morvanel {

SaveNotice::SaveNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("saveNotice"));
    createSavedLabel();
    createOpenFolderButton();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Stretch 1 gives the label all the room the button leaves.
    layout->addWidget(savedLabel, 1);
    layout->addWidget(openFolderButton);
    // Stays hidden until showSaved; the path is empty until then.
    hide();
}

void SaveNotice::createSavedLabel() {
    savedLabel = new QLabel(this);
    savedLabel->setObjectName(QStringLiteral("savedLabel"));
    makePlain(*savedLabel);
    savedLabel->setWordWrap(false);
    // The path is elided to the room there is, whatever it is.
    savedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SaveNotice::createOpenFolderButton() {
    openFolderButton = new QToolButton(this);
    openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton->setText(QStringLiteral("打开文件夹"));
    openFolderButton->setAutoRaise(true);
    openFolderButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Drawn as a link, which the line reads as.
    openFolderButton->setCursor(Qt::PointingHandCursor);
    QFont font = openFolderButton->font();
    font.setUnderline(true);
    openFolderButton->setFont(font);
    QPalette colours = openFolderButton->palette();
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::Link));
    openFolderButton->setPalette(colours);
    connect(openFolderButton, &QToolButton::clicked, this, &SaveNotice::openFolder);
}

void SaveNotice::showSaved(const QString& savedPath) {
    path = savedPath;
    show();
    // Keeps the notice above sibling widgets that overlap it.
    raise();
    showPath();
}

void SaveNotice::resizeEvent(QResizeEvent* event) {
    // The base handles the resize first; the text is then elided again to the new width.
    QWidget::resizeEvent(event);
    showPath();
}

void SaveNotice::showPath() {
    const QString text = QStringLiteral("已保存到 ") + QDir::toNativeSeparators(path);
    // The label's own width is the layout's to give, later; the notice's is known.
    const int room = width() - openFolderButton->sizeHint().width() - layout()->spacing();
    savedLabel->setText(savedLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    // The tooltip holds the whole text, however much of it the label cuts.
    savedLabel->setToolTip(plainToolTip(text));
}

void SaveNotice::openFolder() {
    // Before the first save there is no folder to open, so a click does nothing.
    if (path.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace morvanel
