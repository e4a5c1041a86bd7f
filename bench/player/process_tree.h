// A program as the kernel counts it: the process and every process below it (the web engine's
// zygotes, renderers and utilities), their proportional memory and the processor time they used.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <map>
#include <vector>

namespace morvanel::bench {

// The pid `root` and the pids of every process below it, `root` first.
inline std::vector<qint64> processTree(qint64 root) {
    std::map<qint64, std::vector<qint64>> children;
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // After the command in parentheses: state, then the parent's pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) children[fields[1].toLongLong()].push_back(pid.toLongLong());
    }
    std::vector<qint64> tree{root};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const qint64 child : children[tree[next]]) tree.push_back(child);
    }
    return tree;
}

// `field` ("Pss:", "Rss:") of /proc/`pid`/smaps_rollup, in MiB; 0 for a process that is gone.
inline double processMemory(qint64 pid, const char* field) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith(field)) {
            const QByteArray kib = line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed();
            return kib.split(' ')[0].toDouble() / 1024;
        }
    }
    return 0;
}

// The sum of `field` over the processes of `pids`, in MiB.
inline double treeMemory(const std::vector<qint64>& pids, const char* field) {
    double sum = 0;
    for (const qint64 pid : pids) sum += processMemory(pid, field);
    return sum;
}

// The processor time the process `pid` has used, in clock ticks: user and system time, its
// ended threads included; 0 for a process that is gone.
inline qint64 processTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // After the command in parentheses, utime and stime are the 12th and 13th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

inline qint64 treeTicks(const std::vector<qint64>& pids) {
    qint64 sum = 0;
    for (const qint64 pid : pids) sum += processTicks(pid);
    return sum;
}

}  // namespace morvanel::bench
