/*
 * Builds the module-info dialog: a read-only text box above copy and close buttons, with a minimum
 * size derived from the box's font. The constructor connects to the store's two signals before it
 * checks the store or requests a fetch, so a result that arrives later reaches showKnown or
 * showFailure. Both handlers ignore signals about other modules. Every text passes through
 * showLines, which puts the address line first, and copying takes whatever the box holds at that
 * moment.
 */
#include "ui/module_info_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "ui/module_details.h"
#include "ui/module_details_store.h"

namespace morvanel {
namespace {

// Room for the longest field ("大小：…（解压后 4,294,967,295 字节）") and an address of some
// length, in average characters; longer addresses wrap.
constexpr int kTextColumns = 48;
// The address and the eight fields.
constexpr int kTextLines = 10;

}  // namespace

ModuleInfoDialog::ModuleInfoDialog(QString shownAddress, QUrl module, ModuleDetailsStore& known,
                                   QWidget* parent)
    : QDialog(parent), address(std::move(shownAddress)), url(std::move(module)), store(known) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("模块信息"));
    createParts();
    // Connected before request(), so a fetch's result, which the store delivers through a queued
    // call, reaches this dialog.
    connect(&store, &ModuleDetailsStore::detailsKnown, this, &ModuleInfoDialog::showKnown);
    connect(&store, &ModuleDetailsStore::fetchFailed, this, &ModuleInfoDialog::showFailure);
    // A known header, or a known problem, shows at once with no fetch. If a fetch of this module
    // already runs, request() does nothing, and the dialog still hears when it ends.
    if (store.details(url)) {
        showKnown(url);
    } else {
        showLines(QStringLiteral("正在读取模块信息…"));
        store.request(url);
    }
}

void ModuleInfoDialog::createParts() {
    detailsText = new QPlainTextEdit(this);
    detailsText->setObjectName(QStringLiteral("detailsText"));
    detailsText->setReadOnly(true);
    detailsText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detailsText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With 7-pixel average characters and 16-pixel line spacing, the box is at least 336 × 160
    // pixels.
    const QFontMetrics metrics(detailsText->font());
    detailsText->setMinimumSize(metrics.averageCharWidth() * kTextColumns,
                                metrics.lineSpacing() * kTextLines);

    auto* buttons = new QDialogButtonBox(this);
    copyButton = buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    // With focus on copy, Enter still triggers the default close button instead.
    copyButton->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, &ModuleInfoDialog::copyText);
    closeButton = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(detailsText);
    layout->addWidget(buttons);
}

QString ModuleInfoDialog::text() const {
    return detailsText->toPlainText();
}

void ModuleInfoDialog::showKnown(const QUrl& known) {
    // Each open dialog hears about every module; only one whose address matches this one, ignoring
    // fragments, is shown.
    if (!ModuleDetailsStore::sameModule(known, url)) return;
    // The signal carries only the address, so the header is read back from the store.
    if (const std::optional<ModuleHeaderResult> header = store.details(url)) {
        showLines(moduleDetailsText(*header));
    }
}

void ModuleInfoDialog::showFailure(const QUrl& failed, const QString& reason) {
    if (ModuleDetailsStore::sameModule(failed, url)) {
        showLines(QStringLiteral("读取失败：") + reason);
    }
}

void ModuleInfoDialog::showLines(const QString& lines) {
    // A plain text edit takes its text as text: nothing in it is markup.
    detailsText->setPlainText(QStringLiteral("地址：") + address + QLatin1Char('\n') + lines);
}

void ModuleInfoDialog::copyText() const {
    QGuiApplication::clipboard()->setText(text());
}

}  // namespace morvanel
