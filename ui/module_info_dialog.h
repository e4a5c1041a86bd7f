// "模块信息…": a small window that shows what a module's header says, as text the user can
// select and copy.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QPlainTextEdit;
class QPushButton;

namespace morvanel {

class ModuleDetailsStore;

// Shows the address of a row and the fields of its module's header (moduleDetailsText), all as
// plain text, in a read-only box whose text can be selected, with "复制", which copies all of
// it, and "关闭". What `store` does not know yet it fetches (request()); meanwhile the box says
// "正在读取模块信息…", and a failed fetch says why. The dialog is not modal, and deletes itself
// once closed. Its parts have object names: detailsText, copyButton, closeButton.
//
//   地址：http://127.0.0.1:8080/swf/星空.swf
//   格式：CWS（zlib 压缩）
//   版本：10
//   ...
class ModuleInfoDialog : public QDialog {
    Q_OBJECT

public:
    // `shownAddress`: the row's text, shown as it stands; `module`: the module it names (see
    // viewableAddress). `known` must outlive the dialog.
    ModuleInfoDialog(QString shownAddress, QUrl module, ModuleDetailsStore& known,
                     QWidget* parent = nullptr);

    // The text the box shows.
    QString text() const;

private:
    void createParts();
    void showKnown(const QUrl& known);
    void showFailure(const QUrl& failed, const QString& reason);
    void showLines(const QString& lines);
    void copyText() const;

    QString address;
    QUrl url;
    ModuleDetailsStore& store;
    QPlainTextEdit* detailsText = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* closeButton = nullptr;
};

}  // namespace morvanel
