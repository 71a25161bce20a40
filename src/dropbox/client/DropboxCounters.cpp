/*
 * Keeps named trouble counts as one JSON text in the settings, with a second key for the start of
 * the counting period. count() reads the text, adds one and writes it back; takeCounts() hands the
 * counts over and clears both keys once the period is a day old. Neither takes the lock itself, so
 * callers hold countersLock() around them, or two threads could lose a count.
 */
#include "dropbox/client/DropboxCounters.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace sonark::dropbox {

namespace {

const QString countsKey = QStringLiteral("dropboxCounts");
const QString sinceKey = QStringLiteral("dropboxCountsSince");

// Integers a double holds exactly.
constexpr double largestCount = 9007199254740992.0;

}  // namespace

QString counterName(Counter counter) {
    switch (counter) {
    case Counter::refreshFailed: return QStringLiteral("refreshFailed");
    case Counter::rateLimited: return QStringLiteral("rateLimited");
    case Counter::http5xx: return QStringLiteral("http5xx");
    }
    return QStringLiteral("http5xx");
}

std::mutex& countersLock() {
    // Never deleted, so the lock still works while static objects are destroyed at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

Counts readCounts(const SettingsStore& settings) {
    const std::optional<SettingValue> stored = settings.value(countsKey);
    if (!stored || !std::holds_alternative<QString>(*stored)) return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(std::get<QString>(*stored).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    Counts counts;
    const QJsonObject o = document.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // One value of another kind drops the whole dictionary.
        if (!it->isDouble()) return {};
        const double v = it->toDouble();
        // A fraction such as 2.5 fails the floor test, and a size above 2^53 the last one;
        // negative whole numbers pass.
        if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > largestCount) return {};
        counts.insert(it.key(), qint64(v));
    }
    return counts;
}

void count(Counter counter, SettingsStore& settings, double now) {
    Counts counts = readCounts(settings);
    // A missing name starts at 0, so its first count stores 1.
    counts[counterName(counter)] += 1;
    QJsonObject o;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) o.insert(it.key(), it.value());
    settings.set(countsKey, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    if (settings.doubleValue(sinceKey) == 0) settings.set(sinceKey, now);
}

std::optional<Counts> takeCounts(SettingsStore& settings, double now) {
    const double since = settings.doubleValue(sinceKey);
    // With `since` at 1,000 the counts are due from 87,400 on. The negated test also turns away
    // NaN.
    if (!(since > 0 && now - since >= 86400)) return std::nullopt;
    Counts counts = readCounts(settings);
    // Cleared even when the counts read as empty, so the next count() opens a new period.
    settings.remove(countsKey);
    settings.remove(sinceKey);
    if (counts.isEmpty()) return std::nullopt;
    return counts;
}

}  // namespace sonark::dropbox
