#include "ui/module_saver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "net/save_into_folder.h"
#include "ui/module_view.h"
#include "ui/plain_text.h"
#include "ui/save_notice.h"

namespace morvanel {
namespace {

using Clock = std::chrono::steady_clock;

// The titles of the dialogs of each command.
const char16_t kSaveTitle[] = u"保存模块";
const char16_t kSaveAllTitle[] = u"保存全部模块";

// The folder saves start in where the user has no download folder of their own.
constexpr char kOwnFolderName[] = "Morvanel";

// How long a save runs before its progress shows.
constexpr int kProgressDelayMs = 500;
// The progress callback runs for every piece received; the window hears of it this often.
constexpr std::chrono::milliseconds kProgressInterval{100};
// The steps of the bar for each module of "保存全部模块…": it counts modules, and moves within
// one as its bytes arrive.
constexpr int kStepsPerModule = 100;

// The user's download folder; where there is none, or it is the home folder itself (where a
// name could hide among the user's settings), a folder of the program's own in the home folder,
// made now.
QString downloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.isDir() &&
        info.canonicalFilePath() != QFileInfo(QDir::homePath()).canonicalFilePath()) {
        return folder;
    }
    QString own = QDir::home().filePath(QString::fromLatin1(kOwnFolderName));
    QDir().mkpath(own);
    return own;
}

std::filesystem::path fileSystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromFileSystemPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// A size as a person reads it: "300 字节", "64.0 kB", "1.5 MB".
QString sizeText(std::uint64_t bytes) {
    return QLocale(QLocale::Chinese, QLocale::China)
        .formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

// Tells standard error about a module that could not be saved, in the client's own words.
void logFailure(const SaveOutcome& outcome) {
    const Failure& failure = outcome.result.failure;
    if (!failure || failure.kind == FailureKind::cancelled) return;
    const QString line = QStringLiteral("morvanel: save failed: %1: %2")
                             .arg(QString::fromLatin1(outcome.url.toEncoded()),
                                  QString::fromStdString(failure.reason));
    std::fprintf(stderr, "%s\n", terminalLine(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

// The header of the module saved at `path`, read from no more of the file than it needs.
ModuleHeaderResult savedHeader(const std::filesystem::path& path) {
    ModuleHeaderReader reader;
    std::ifstream file(path, std::ios::binary);
    char piece[4096];
    while (reader.state() == ModuleHeaderReader::State::need_more && file) {
        file.read(piece, sizeof piece);
        reader.feed({piece, static_cast<std::size_t>(file.gcount())});
    }
    if (reader.state() == ModuleHeaderReader::State::need_more) reader.finish();
    return reader.result();
}

}  // namespace

ModuleSaver::ModuleSaver(QWidget* window)
    : QObject(window), window(window), saveNotice(new SaveNotice(window)) {
    connect(&worker, &QFutureWatcherBase::finished, this, &ModuleSaver::finish);
}

ModuleSaver::~ModuleSaver() {
    abandon();
}

bool ModuleSaver::canSave(const QString& address) const {
    return !saving && viewableAddress(address).has_value();
}

QString ModuleSaver::startFolder() const {
    return !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : downloadFolder();
}

void ModuleSaver::saveModule(const QString& address) {
    if (!canSave(address)) return;
    const QUrl url = *viewableAddress(address);
    const QString path = QFileDialog::getSaveFileName(
        window, QString::fromUtf16(kSaveTitle), QDir(startFolder()).filePath(moduleFileName(url)));
    if (path.isEmpty()) return;
    const QFileInfo target(path);
    lastFolder = target.absolutePath();
    skipped.clear();
    start({{url, target.absolutePath(), target.fileName(), ExistingFile::replace}}, false);
}

void ModuleSaver::saveAllModules(const QStringList& addresses) {
    if (saving) return;
    const QString title = QString::fromUtf16(kSaveAllTitle);
    SavePlan plan = planSaveAll(addresses);
    if (plan.modules.isEmpty()) {
        showMessage(window, QMessageBox::Information, title,
                    {QStringLiteral("列表中没有可保存的模块"),
                     QStringLiteral("只保存 http 和 https 地址的 .swf 模块。"),
                     {}});
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(window, title, startFolder());
    if (folder.isEmpty()) return;
    lastFolder = folder;
    skipped = std::move(plan.skipped);
    QList<Order> saves;
    for (const QUrl& url : plan.modules) {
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
    // The label shows a file name, which may come from the server.
    auto* label = new QLabel(progressDialog);
    makePlain(*label);
    progressDialog->setLabel(label);
    progressDialog->setCancelButtonText(QStringLiteral("取消"));
    // It goes when the save ends, not when its bar is full.
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->setMinimumDuration(kProgressDelayMs);
    // "All" counts modules; a single save counts bytes once their number is known, and until
    // then shows that it is busy.
    progressDialog->setRange(0, savingAll ? int(orders.size()) * kStepsPerModule : 0);
    progressDialog->setValue(0);  // the half second starts
    connect(progressDialog, &QProgressDialog::canceled, this, &ModuleSaver::cancel);
    showProgress(0, {});
}

QList<SaveOutcome> ModuleSaver::run(const QList<Order>& saves) {
    QList<SaveOutcome> outcomes;
    for (qsizetype index = 0; index < saves.size() && !cancelRequested; ++index) {
        outcomes.append(saveOne(saves[index], index));
        const Failure& failure = outcomes.back().result.failure;
        // Every module goes into the same folder: one that takes no file takes none of the
        // others either.
        if (failure.kind == FailureKind::cancelled || failsEveryModule(failure)) break;
    }
    return outcomes;
}

SaveOutcome ModuleSaver::saveOne(const Order& order, qsizetype index) {
    DownloadOptions options;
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

    SaveOutcome outcome{order.url, {}, order.name, {}};
    const std::string url = order.url.toEncoded().toStdString();
    const std::filesystem::path folder = fileSystemPath(order.folder);
    const std::string name = QFile::encodeName(order.name).toStdString();
    std::filesystem::path target = folder / name;
    if (order.existing == ExistingFile::replace) {
        outcome.result = download(url, target, options);
    } else {
        SavedFile saved = save_into_folder(url, folder, name, options);
        outcome.result = std::move(saved.result);
        target = std::move(saved.path);
    }
    if (!outcome.result.failure) {
        outcome.savedName = fromFileSystemPath(target.filename());
        QMetaObject::invokeMethod(
            this,
            [this, url = order.url, header = savedHeader(target)] { emit headerRead(url, header); },
            Qt::QueuedConnection);
    }
    return outcome;
}

void ModuleSaver::showProgress(qsizetype index, const DownloadProgress& progress) {
    if (!progressDialog || index >= orders.size()) return;
    const QString& name = orders[index].name;
    if (savingAll) {
        progressDialog->setLabelText(QStringLiteral("正在保存第 %1/%2 个模块：%3")
                                         .arg(index + 1)
                                         .arg(orders.size())
                                         .arg(name));
        const std::uint64_t part =
            progress.total && *progress.total > 0
                ? std::min(progress.received, *progress.total) * kStepsPerModule / *progress.total
                : 0;
        progressDialog->setValue(int(index) * kStepsPerModule + int(part));
        return;
    }
    QString bytes = sizeText(progress.received);
    if (progress.total) bytes += QStringLiteral(" / ") + sizeText(*progress.total);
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
    const QList<SaveOutcome> outcomes = worker.result();
    std::for_each(outcomes.begin(), outcomes.end(), logFailure);
    if (!quiet) tell(outcomes);
    emit finished();
}

void ModuleSaver::tell(const QList<SaveOutcome>& outcomes) {
    if (savingAll) {
        const bool allSaved = std::all_of(outcomes.begin(), outcomes.end(),
                                          [](const SaveOutcome& o) { return !o.result.failure; });
        const bool complete = allSaved && outcomes.size() == orders.size();
        const SaveAllReport report{orders.front().folder, orders.size(), outcomes, skipped};
        showMessage(window, complete ? QMessageBox::Information : QMessageBox::Warning,
                    QString::fromUtf16(kSaveAllTitle), saveAllMessage(report));
        return;
    }
    if (outcomes.isEmpty()) return;
    const SaveOutcome& outcome = outcomes.front();
    const Order& order = orders.front();
    const QString path = QDir(order.folder).filePath(order.name);
    if (!outcome.result.failure) {
        saveNotice->showSaved(path);
        return;
    }
    if (outcome.result.failure.kind == FailureKind::cancelled) return;
    showMessage(window, QMessageBox::Warning, QString::fromUtf16(kSaveTitle),
                saveFailedMessage(outcome.result, outcome.url, path));
}

}  // namespace morvanel
