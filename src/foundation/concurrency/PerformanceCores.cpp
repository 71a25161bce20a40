#include "foundation/concurrency/PerformanceCores.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace sonark {

namespace {

// Kernel lists are a few hundred bytes; anything larger is not one.
constexpr qint64 maxListBytes = 64 * 1024;
// More processors than any machine the program runs on; bounds a bad list.
constexpr int maxProcessors = 1 << 16;

std::optional<QString> readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(file.read(maxListBytes)).trimmed();
}

// Calls `each` with every (first, last) range of a CPU list; false when the
// list is empty or malformed.
template <class Each>
bool forRanges(const QString& list, Each each) {
    if (list.isEmpty())
        return false;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2)
            return false;
        bool ok1 = false, ok2 = true;
        const int first = ends[0].toInt(&ok1);
        const int last = ends.size() == 2 ? ends[1].toInt(&ok2) : first;
        if (!ok1 || !ok2 || first < 0 || last < first || last >= maxProcessors)
            return false;
        each(first, last);
    }
    return true;
}

bool cpuListHolds(const QString& list, int cpu) {
    bool held = false;
    forRanges(list, [&](int first, int last) { held = held || (cpu >= first && cpu <= last); });
    return held;
}

// Distinct (package, core) pairs among the processors of `list`: a core with
// two hardware threads counts once.
int physicalCores(const QString& root, const QString& list) {
    const QDir cpus(root + QStringLiteral("/sys/devices/system/cpu"));
    QSet<std::pair<QString, QString>> cores;
    for (const QString& name : cpus.entryList({QStringLiteral("cpu*")}, QDir::Dirs)) {
        bool number = false;
        const int id = name.mid(3).toInt(&number);
        if (!number || id < 0 || !cpuListHolds(list, id))
            continue;
        const QString topology = cpus.filePath(name + QStringLiteral("/topology/"));
        const auto package = readSmall(topology + QStringLiteral("physical_package_id"));
        const auto core = readSmall(topology + QStringLiteral("core_id"));
        if (!package || !core)
            continue;
        cores.insert({*package, *core});
    }
    return int(cores.size());
}

}  // namespace

int cpuListCount(const QString& list) {
    qint64 count = 0;
    if (!forRanges(list, [&](int first, int last) { count += qint64(last) - first + 1; }))
        return 0;
    return int(std::min<qint64>(count, maxProcessors));
}

int performanceCoreCount(const QString& root, int activeProcessors) {
    // A hybrid processor lists its performance cores' hardware threads here.
    if (const auto performance = readSmall(root + QStringLiteral("/sys/devices/cpu_core/cpus"));
        performance && cpuListCount(*performance) > 0) {
        const int cores = physicalCores(root, *performance);
        return cores > 0 ? cores : cpuListCount(*performance);
    }
    if (const auto online = readSmall(root + QStringLiteral("/sys/devices/system/cpu/online"));
        online && cpuListCount(*online) > 0) {
        if (const int cores = physicalCores(root, *online); cores > 0)
            return cores;
    }
    return activeProcessors < 2 ? 1 : activeProcessors / 2;
}

int performanceCoreCount() {
    const long active = sysconf(_SC_NPROCESSORS_ONLN);
    return performanceCoreCount(QString(), active > 0 ? int(std::min<long>(active, maxProcessors)) : 1);
}

}  // namespace sonark
