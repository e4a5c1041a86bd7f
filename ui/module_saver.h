// "保存模块…" and "保存全部模块…": where to save, the download off the window's thread with its
// progress and its cancel, and what the user is told at the end.
#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>

#include "net/download.h"
#include "ui/save_messages.h"

class QProgressDialog;
class QWidget;

namespace morvanel {

// Saves modules for the window. One save runs at a time: while it runs, the window stays usable,
// the save commands are refused (isSaving()), and a progress dialog comes up once the save has
// run for half a second, with a Cancel button. A module is fetched as the player fetches it
// (http and https only, the proxy variables, redirects within limits), up to kMaxSavedBytes, and
// appears whole under its final name or not at all.
class ModuleSaver : public QObject {
    Q_OBJECT

public:
    // `window` parents the saver and its dialogs.
    explicit ModuleSaver(QWidget* window);
    // Abandons a save that runs (see abandon()).
    ~ModuleSaver() override;

    bool isSaving() const { return saving; }
    // Whether "保存模块…" would save `address` now: no save runs, and it is an http or https
    // address.
    bool canSave(const QString& address) const;

    // "保存模块…": asks for a file in the save dialog, which starts in the download folder with
    // the name the address gives (moduleFileName) and asks before it replaces a file, then
    // starts saving there and returns. The end shows nothing but the file when it went well, a
    // message box with the reason when it failed, and nothing when the user cancelled. Does
    // nothing when canSave() does not hold.
    void saveModule(const QString& address);
    // "保存全部模块…": asks for a folder, starting in the download folder, then starts saving
    // each of modulesToSave(addresses) into it, one after the other, and returns. A name that is
    // taken, by a file that was there or by an earlier module of the same run, gets " (2)",
    // " (3)", ... before its extension; no file is ever replaced. A summary box ends it, after a
    // cancel too. Without a module to save it says so and asks nothing.
    void saveAllModules(const QStringList& addresses);

    // Stops a save that runs and waits for its end, which is quick: the module being saved
    // leaves no file, and nothing more is told. For the window's close.
    void abandon();

signals:
    // A save has ended and what it had to tell has been told and closed.
    void finished();

private:
    // One module to save: what to fetch, and where.
    struct Order {
        QUrl url;
        QString folder;
        QString name;
        // replace: the user chose the name (and agreed to replace); keep: the next free name.
        ExistingFile existing = ExistingFile::keep;
    };

    void start(QList<Order> orders, bool everyModule);
    void createProgressDialog();
    // On the worker thread: saves each order in turn until the end or a cancel.
    QList<SaveOutcome> run(const QList<Order>& saves);
    DownloadResult saveOne(const Order& order, qsizetype index);
    // On the window's thread: how far the `index`th module is.
    void showProgress(qsizetype index, const DownloadProgress& progress);
    void cancel();
    void finish();
    void tell(const QList<SaveOutcome>& outcomes);

    QWidget* window;
    bool saving = false;
    // Whether the save that runs is "保存全部模块…".
    bool savingAll = false;
    // Whether the end of the save that runs is told.
    bool quiet = false;
    // Set by the window's thread, read by the download's progress callback.
    std::atomic<bool> cancelRequested{false};
    QList<Order> orders;
    QPointer<QProgressDialog> progressDialog;
    QFutureWatcher<QList<SaveOutcome>> worker;
};

}  // namespace morvanel
