#include "ui/module_saver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "net/save_into_folder.h"
#include "ui/module_view.h"
#include "ui/save_plan.h"

namespace morvanel {
namespace {

using Clock = std::chrono::steady_clock;

// The titles of the dialogs of each command.
const char16_t kSaveTitle[] = u"保存模块";
const char16_t kSaveAllTitle[] = u"保存全部模块";

// How long a save runs before its progress shows.
constexpr int kProgressDelayMs = 500;
// The progress callback runs for every piece received; the window hears of it this often.
constexpr std::chrono::milliseconds kProgressInterval{100};

// The download folder, or the home folder where the user has none.
QString downloadFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

std::filesystem::path fileSystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString sizeText(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes));
}

void showMessage(QWidget* window, QMessageBox::Icon icon, const QString& title,
                 const SaveMessage& message) {
    QMessageBox box(icon, title, message.text, QMessageBox::Ok, window);
    box.setInformativeText(message.informativeText);
    box.setDetailedText(message.detailedText);
    box.exec();
}

}  // namespace

ModuleSaver::ModuleSaver(QWidget* window) : QObject(window), window(window) {
    connect(&worker, &QFutureWatcherBase::finished, this, &ModuleSaver::finish);
}

ModuleSaver::~ModuleSaver() {
    abandon();
}

bool ModuleSaver::canSave(const QString& address) const {
    return !saving && viewableAddress(address).has_value();
}

void ModuleSaver::saveModule(const QString& address) {
    if (!canSave(address)) return;
    const QUrl url = *viewableAddress(address);
    const QString path =
        QFileDialog::getSaveFileName(window, QString::fromUtf16(kSaveTitle),
                                     QDir(downloadFolder()).filePath(moduleFileName(url)));
    if (path.isEmpty()) return;
    const QFileInfo target(path);
    start({{url, target.absolutePath(), target.fileName(), ExistingFile::replace}}, false);
}

void ModuleSaver::saveAllModules(const QStringList& addresses) {
    if (saving) return;
    const QString title = QString::fromUtf16(kSaveAllTitle);
    const QList<QUrl> modules = modulesToSave(addresses);
    if (modules.isEmpty()) {
        showMessage(window, QMessageBox::Information, title,
                    {QStringLiteral("列表中没有可保存的模块"),
                     QStringLiteral("只保存 http 和 https 地址的 .swf 模块。"),
                     {}});
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(window, title, downloadFolder());
    if (folder.isEmpty()) return;
    QList<Order> saves;
    for (const QUrl& url : modules) {
        saves.append({url, folder, moduleFileName(url), ExistingFile::keep});
    }
    start(std::move(saves), true);
}

void ModuleSaver::start(QList<Order> newOrders, bool everyModule) {
    saving = true;
    savingAll = everyModule;
    quiet = false;
    cancelRequested = false;
    orders = std::move(newOrders);
    createProgressDialog();
    worker.setFuture(QtConcurrent::run([this, saves = orders] { return run(saves); }));
}

void ModuleSaver::createProgressDialog() {
    progressDialog = new QProgressDialog(window);
    progressDialog->setObjectName(QStringLiteral("saveProgress"));
    progressDialog->setWindowTitle(QString::fromUtf16(savingAll ? kSaveAllTitle : kSaveTitle));
    progressDialog->setCancelButtonText(QStringLiteral("取消"));
    // It goes when the save ends, not when its bar is full.
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->setMinimumDuration(kProgressDelayMs);
    // "All" counts modules; a single save counts bytes once their number is known.
    progressDialog->setRange(0, savingAll ? int(orders.size()) : 0);
    progressDialog->setValue(0);  // the half second starts
    connect(progressDialog, &QProgressDialog::canceled, this, &ModuleSaver::cancel);
    showProgress(0, {});
}

QList<SaveOutcome> ModuleSaver::run(const QList<Order>& saves) {
    QList<SaveOutcome> outcomes;
    for (qsizetype index = 0; index < saves.size() && !cancelRequested; ++index) {
        outcomes.append({saves[index].url, saveOne(saves[index], index)});
        if (outcomes.back().result.failure.kind == FailureKind::cancelled) break;
    }
    return outcomes;
}

DownloadResult ModuleSaver::saveOne(const Order& order, qsizetype index) {
    DownloadOptions options;
    options.max_bytes = kMaxSavedBytes;
    options.existing = order.existing;
    std::optional<Clock::time_point> lastReport;
    options.on_progress = [this, index, &lastReport](const DownloadProgress& progress) {
        if (cancelRequested) return false;
        const Clock::time_point now = Clock::now();
        if (!lastReport || now - *lastReport >= kProgressInterval) {
            lastReport = now;
            QMetaObject::invokeMethod(
                this, [this, index, progress] { showProgress(index, progress); },
                Qt::QueuedConnection);
        }
        return true;
    };

    const std::string url = order.url.toEncoded().toStdString();
    const std::filesystem::path folder = fileSystemPath(order.folder);
    const std::string name = QFile::encodeName(order.name).toStdString();
    if (order.existing == ExistingFile::replace) return download(url, folder / name, options);
    return save_into_folder(url, folder, name, options).result;
}

void ModuleSaver::showProgress(qsizetype index, const DownloadProgress& progress) {
    if (!progressDialog || index >= orders.size()) return;
    QString bytes = sizeText(progress.received);
    if (progress.total) bytes += QStringLiteral(" / ") + sizeText(*progress.total);
    const QString& name = orders[index].name;
    if (savingAll) {
        progressDialog->setLabelText(QStringLiteral("第 %1/%2 个：%3\n%4")
                                         .arg(index + 1)
                                         .arg(orders.size())
                                         .arg(name, bytes));
        progressDialog->setValue(int(index));
        return;
    }
    progressDialog->setLabelText(QStringLiteral("正在保存 %1\n%2").arg(name, bytes));
    // A module is at most kMaxSavedBytes, which an int counts.
    if (progress.total && progressDialog->maximum() != int(*progress.total)) {
        progressDialog->setRange(0, int(*progress.total));
    }
    progressDialog->setValue(int(progress.received));
}

void ModuleSaver::cancel() {
    cancelRequested = true;
}

void ModuleSaver::abandon() {
    if (!saving) return;
    quiet = true;
    cancel();
    worker.waitForFinished();
    finish();
}

void ModuleSaver::finish() {
    if (!saving) return;
    saving = false;
    delete progressDialog;
    if (!quiet) tell(worker.result());
    emit finished();
}

void ModuleSaver::tell(const QList<SaveOutcome>& outcomes) {
    if (savingAll) {
        const bool allSaved = std::all_of(outcomes.begin(), outcomes.end(),
                                          [](const SaveOutcome& o) { return !o.result.failure; });
        const bool complete = allSaved && outcomes.size() == orders.size();
        showMessage(window, complete ? QMessageBox::Information : QMessageBox::Warning,
                    QString::fromUtf16(kSaveAllTitle), saveAllMessage(outcomes, orders.size()));
        return;
    }
    if (outcomes.isEmpty()) return;
    const DownloadResult& result = outcomes.front().result;
    if (!result.failure || result.failure.kind == FailureKind::cancelled) return;
    showMessage(window, QMessageBox::Warning, QString::fromUtf16(kSaveTitle),
                saveFailedMessage(result));
}

}  // namespace morvanel
