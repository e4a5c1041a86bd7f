// The line that tells where a saved module went: "已保存到 …" and a button that opens its folder.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace morvanel {

// A line for the window, hidden until a module is saved. It shows the whole path where it fits,
// and elides the middle of it where it does not, so that the file's name still shows; its
// tooltip holds it whole. "打开文件夹" asks the desktop to open the folder, by a file address the
// program makes of the path.
class SaveNotice : public QWidget {
    Q_OBJECT

public:
    explicit SaveNotice(QWidget* parent = nullptr);

    // Shows that a module was saved as `path`, an absolute path.
    void showSaved(const QString& path);
    // The path of the latest save shown; empty before the first.
    const QString& savedPath() const { return path; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createSavedLabel();
    void createOpenFolderButton();
    void showPath();
    void openFolder();

    QString path;
    QLabel* savedLabel = nullptr;
    QToolButton* openFolderButton = nullptr;
};

}  // namespace morvanel
