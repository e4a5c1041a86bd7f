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

#include "lookup/module_header.h"
#include "net/download.h"
#include "ui/save_messages.h"
#include "ui/save_plan.h"

class QProgressDialog;
class QWidget;

namespace morvanel {

class SaveNotice;

// Saves modules for the window. One save runs at a time: while it runs, the window stays usable,
// the save commands are refused (isSaving()), and a progress dialog comes up once the save has
// run for half a second, with a Cancel button. A module is fetched as the player fetches it
// (http and https only, the proxy variables, redirects within limits), up to kMaxSavedBytes, and
// appears whole under its final name or not at all.
//
// Both save dialogs start in the folder the latest save of this saver went to, or at first in
// the download folder: the user's, or where the user has none (or it is the home folder itself),
// a folder "Morvanel" in the home folder, made when it is needed.
class ModuleSaver : public QObject {
    Q_OBJECT

public:
    // `window` parents the saver, its dialogs and its notice.
    explicit ModuleSaver(QWidget* window);
    // Abandons a save that runs (see abandon()).
    ~ModuleSaver() override;

    bool isSaving() const { return saving; }
    // Whether "保存模块…" would save `address` now: no save runs, and it is an http or https
    // address.
    bool canSave(const QString& address) const;

    // "保存模块…": asks for a file in the save dialog, with the name the address gives
    // (moduleFileName), asking before it replaces a file, then starts saving there and returns.
    // A module saved shows in the notice; a failure shows a message box with the reason; a
    // cancel shows nothing. Does nothing when canSave() does not hold.
    void saveModule(const QString& address);
    // "保存全部模块…": asks for a folder, then starts saving each module of
    // planSaveAll(addresses) into it, one after the other, and returns. A name that is taken, by
    // a file that was there or by an earlier module of the same run, gets " (2)", " (3)", ...
    // before its extension; no file is ever replaced. A folder that cannot take a file ends the
    // run. A summary box ends it, after a cancel too. Without a module to save it says so and
    // asks nothing.
    void saveAllModules(const QStringList& addresses);

    // Stops a save that runs and waits for its end, which is quick: the module being saved
    // leaves no file, and nothing more is told. For the window's close.
    void abandon();

    // The line "已保存到 …" of the latest single save, a child of the window, hidden until then.
    // The window gives it its place.
    SaveNotice* notice() const { return saveNotice; }

signals:
    // A save has ended and what it had to tell has been told and closed.
    void finished();
    // The module fetched from `url` has been saved, and its file's first bytes say `header`.
    // Told for each module saved, as soon as it is saved.
    void headerRead(const QUrl& url, const morvanel::ModuleHeaderResult& header);

private:
    // One module to save: what to fetch, and where.
    struct Order {
        QUrl url;
        QString folder;
        QString name;
        // replace: the user chose the name (and agreed to replace); keep: the next free name.
        ExistingFile existing = ExistingFile::keep;
    };

    QString startFolder() const;
    void start(QList<Order> orders, bool everyModule);
    void createProgressDialog();
    // On the worker thread: saves each order in turn until the end, a cancel, or a folder that
    // takes no file.
    QList<SaveOutcome> run(const QList<Order>& saves);
    SaveOutcome saveOne(const Order& order, qsizetype index);
    // On the window's thread: how far the `index`th module is.
    void showProgress(qsizetype index, const DownloadProgress& progress);
    void cancel();
    void finish();
    void tell(const QList<SaveOutcome>& outcomes);

    QWidget* window;
    SaveNotice* saveNotice;
    bool saving = false;
    // Whether the save that runs is "保存全部模块…".
    bool savingAll = false;
    // Whether the end of the save that runs is told.
    bool quiet = false;
    // Set by the window's thread, read by the download's progress callback.
    std::atomic<bool> cancelRequested{false};
    QList<Order> orders;
    // The rows that "保存全部模块…" leaves out.
    QList<SkippedRow> skipped;
    // Where the latest save went; empty before the first.
    QString lastFolder;
    QPointer<QProgressDialog> progressDialog;
    QFutureWatcher<QList<SaveOutcome>> worker;
};

}  // namespace morvanel
