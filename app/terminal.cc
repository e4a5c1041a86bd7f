#include "app/terminal.h"

#include <QFile>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/exit_codes.h"
#include "app/stop_signals.h"
#include "lookup/lookup.h"
#include "lookup/module_header_fetch.h"
#include "net/save_into_folder.h"
#include "player/routing.h"
#include "ui/cp936.h"
#include "ui/module_details.h"
#include "ui/module_view.h"
#include "ui/page_text.h"
#include "ui/query_messages.h"
#include "ui/save_plan.h"

namespace morvanel {
namespace {

// How many modules --details fetches at a time.
constexpr std::size_t kDetailFetches = 4;

// The one place where the terminal turns an address of the page into text: `pageBytes` in the
// page's charset.
QString addressText(std::string_view pageBytes, const std::string& charset) {
    return decodePageText(pageBytes, charset);
}

void printLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void tell(const QString& text) {
    printLine(stderr, commandLineMessage(text));
}

QString signalName(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// The result list of a query, kept as the page gave it.
class AddressList : public ResultList {
public:
    void delete_all_items() override { addresses.clear(); }
    int item_count() const override { return static_cast<int>(addresses.size()); }
    int insert_item(std::string_view /*title*/) override {
        addresses.emplace_back();
        return item_count() - 1;
    }
    void set_item_text(int row, int column, std::string_view text) override {
        if (row >= 0 && row < item_count() && column == 1) addresses[row] = text;
    }

    std::vector<std::string> addresses;
};

struct Account : AccountSource {
    explicit Account(std::string text) : text(std::move(text)) {}
    std::string account_text() const override { return text; }
    std::string text;
};

struct Query {
    QStringList addresses;
    // Why the query failed, in the client's words or as the status line; nothing when it did
    // not.
    std::optional<QString> failure;
};

Query runQuery(const CommandLine& commandLine) {
    Lookup lookup(commandLine.serviceOrigin.toStdString());
    AddressList list;
    const LookupReport report = lookup.run_lookup(Account(to_cp936(commandLine.account)), list);
    Query query;
    for (const std::string& address : list.addresses) {
        query.addresses.append(addressText(address, report.charset));
    }
    if (query.addresses.isEmpty()) {
        // As the window tells it: a failed fetch, or a status other than 2xx and no module.
        const QueryMessage message = queryMessage(report, 0);
        if (message.failed) query.failure = message.details;
    } else if (report.failure && report.failure.kind != FailureKind::http_status) {
        // The rows read before the failure are printed, but the page may hold more. (A page of
        // any status is read for modules: one that holds some is no failure.)
        query.failure = QString::fromStdString(report.failure.reason);
    }
    return query;
}

// What a save or a details fetch may take, as "保存全部模块…" does.
DownloadOptions moduleOptions() {
    DownloadOptions options;
    options.max_bytes = kMaxSavedBytes;
    return options;
}

// The columns of --details behind the address: the eight of the header, then the problem,
// left empty. The header columns of the parts a failure kept from reading are empty too.
QStringList headerColumns(const ModuleHeaderResult& result) {
    const auto reached = [&result](ModuleHeaderPart part) {
        return static_cast<bool>(result) || result.part > part;
    };
    const ModuleHeader& header = result.header;
    QStringList columns(9);
    if (reached(ModuleHeaderPart::file_header)) {
        columns[0] = QString::fromLatin1(signature_of(header.file.compression));
        columns[1] = QString::number(header.file.version);
        columns[2] = QString::number(header.file.declared_length);
    }
    if (reached(ModuleHeaderPart::stage)) {
        columns[3] = headerNumber(header.stage_width_pixels());
        columns[4] = headerNumber(header.stage_height_pixels());
    }
    if (reached(ModuleHeaderPart::frames)) {
        columns[5] = headerNumber(header.frames_per_second());
        columns[6] = QString::number(header.frame_count);
    }
    if (result) {
        columns[7] = header.action_script_3 ? QStringLiteral("AS3") : QStringLiteral("AS1/2");
    }
    return columns;
}

// The header and the problem columns of a fetched module.
QStringList detailColumns(const FetchedModuleHeader& fetched) {
    QStringList columns = headerColumns(fetched.header);
    if (fetched.fetch.failure) {
        columns.last() = QString::fromStdString(fetched.fetch.failure.reason);
    } else if (!fetched.header) {
        columns.last() = QString::fromStdString(describe(fetched.header));
    }
    return columns;
}

// Prints each address with its module's header, in list order, as soon as it and the rows above
// it are known. Each distinct module is fetched once, kDetailFetches at a time.
void printDetails(const QStringList& addresses) {
    std::vector<std::string> urls;
    std::vector<int> fetchOfRow;
    QHash<QByteArray, int> fetchOfUrl;
    for (const QString& address : addresses) {
        const std::optional<QUrl> url = viewableAddress(address);
        if (!url) {
            fetchOfRow.push_back(-1);
            continue;
        }
        const QByteArray encoded = url->toEncoded();
        if (!fetchOfUrl.contains(encoded)) {
            fetchOfUrl.insert(encoded, static_cast<int>(urls.size()));
            urls.push_back(encoded.toStdString());
        }
        fetchOfRow.push_back(fetchOfUrl.value(encoded));
    }

    std::mutex mutex;
    std::condition_variable fetched;
    std::vector<std::optional<FetchedModuleHeader>> results(urls.size());
    std::size_t next = 0;
    const DownloadOptions options = moduleOptions();
    const auto fetchInTurn = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == urls.size()) return;
                index = next++;
            }
            FetchedModuleHeader result = fetch_module_header(urls[index], options);
            const std::lock_guard lock(mutex);
            results[index] = std::move(result);
            fetched.notify_all();
        }
    };
    std::vector<std::jthread> fetchers;
    for (std::size_t i = 0; i < std::min(kDetailFetches, urls.size()); ++i) {
        fetchers.emplace_back(fetchInTurn);
    }

    for (qsizetype row = 0; row < addresses.size(); ++row) {
        QStringList columns;
        if (const int fetch = fetchOfRow[static_cast<std::size_t>(row)]; fetch < 0) {
            columns = QStringList(9);
            columns.last() = QStringLiteral("not an http or https address");
        } else {
            std::unique_lock lock(mutex);
            fetched.wait(lock,
                         [&] { return results[static_cast<std::size_t>(fetch)].has_value(); });
            columns = detailColumns(*results[static_cast<std::size_t>(fetch)]);
        }
        for (QString& column : columns) column = oneLine(column);
        printLine(stdout,
                  oneLine(addresses[row]) + QLatin1Char('\t') + columns.join(QLatin1Char('\t')));
    }
}

int listModules(const CommandLine& commandLine) {
    const Query query = runQuery(commandLine);
    if (commandLine.details) {
        printDetails(query.addresses);
    } else {
        for (const QString& address : query.addresses) printLine(stdout, oneLine(address));
    }
    if (query.failure) {
        tell(QStringLiteral("query failed: ") + oneLine(*query.failure));
        return exit_code::kQueryFailed;
    }
    return query.addresses.isEmpty() ? exit_code::kNoModules : exit_code::kDone;
}

// Why "保存全部模块…" leaves out the row at `row`, which modulesToSave left out.
QString skipReason(const QStringList& addresses, qsizetype row) {
    const QString& address = addresses[row];
    const std::optional<QUrl> url = viewableAddress(address);
    if (!url) return QStringLiteral("not an http or https address");
    if (!player::isModuleAddress(*url)) return QStringLiteral("not a Flash module (.swf)");
    for (qsizetype earlier = 0; earlier < row; ++earlier) {
        const std::optional<QUrl> other = viewableAddress(addresses[earlier]);
        if (other && other->toEncoded() == url->toEncoded()) {
            return QStringLiteral("the same module as row %1").arg(earlier + 1);
        }
    }
    return QStringLiteral("not saved");
}

int saveAllModules(const CommandLine& commandLine) {
    const Query query = runQuery(commandLine);
    if (query.failure) {
        tell(QStringLiteral("query failed: ") + oneLine(*query.failure));
        return exit_code::kQueryFailed;
    }
    // The modules the window's "保存全部模块…" saves, in list order.
    const QList<QUrl> modules = modulesToSave(query.addresses);
    const std::filesystem::path folder = QFile::encodeName(commandLine.folder).toStdString();
    DownloadOptions options = moduleOptions();
    const StopSignals stopSignals;
    options.on_progress = [](const DownloadProgress&) { return StopSignals::caught() == 0; };

    qsizetype nextModule = 0;
    qsizetype failures = 0;
    for (qsizetype row = 0; row < query.addresses.size(); ++row) {
        const QString address = oneLine(query.addresses[row]);
        const std::optional<QUrl> url = viewableAddress(query.addresses[row]);
        if (nextModule == modules.size() || !url ||
            url->toEncoded() != modules[nextModule].toEncoded()) {
            printLine(
                stdout,
                QStringLiteral("skipped\t%1\t%2").arg(address, skipReason(query.addresses, row)));
            continue;
        }
        const QUrl& module = modules[nextModule++];
        const SavedFile saved =
            save_into_folder(module.toEncoded().toStdString(), folder,
                             QFile::encodeName(moduleFileName(module)).toStdString(), options);
        if (const int signal = StopSignals::caught(); signal != 0 && saved.result.failure) {
            printLine(
                stdout,
                QStringLiteral("failed\t%1\tinterrupted by %2").arg(address, signalName(signal)));
            tell(QStringLiteral("interrupted by %1: %2 of %3 modules saved")
                     .arg(signalName(signal))
                     .arg(nextModule - 1 - failures)
                     .arg(modules.size()));
            return exit_code::kSignalBase + signal;
        }
        if (saved.result.failure) {
            ++failures;
            printLine(
                stdout,
                QStringLiteral("failed\t%1\t%2")
                    .arg(address, oneLine(QString::fromStdString(saved.result.failure.reason))));
        } else {
            printLine(stdout, QStringLiteral("saved\t%1\t%2")
                                  .arg(address, oneLine(QFile::decodeName(saved.path.c_str()))));
        }
    }
    if (modules.isEmpty()) return exit_code::kNoModules;
    return failures > 0 ? exit_code::kNotAllSaved : exit_code::kDone;
}

}  // namespace

int runTerminalCommand(const CommandLine& commandLine) {
    prepare_http_client();
    switch (commandLine.command) {
        case CommandLine::Command::list:
            return listModules(commandLine);
        case CommandLine::Command::saveAll:
            return saveAllModules(commandLine);
        case CommandLine::Command::window:
            break;
    }
    return exit_code::kRefused;
}

}  // namespace morvanel
