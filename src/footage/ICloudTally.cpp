/*
 * Keeps the tally in memory and copies it to the settings store from a single background worker.
 * The first call that needs the state reads the store through load(); after that the copy in
 * memory leads and the store follows. expect() and record() change that copy under lock_, then
 * queue a save, which takes lock_ again only to copy the values out. flush() waits on a separate
 * lock and counter, so a waiting caller does not block the tally.
 */
#include "footage/ICloudTally.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/ThreadPool.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace sonark {

ICloudTally::ICloudTally(std::shared_ptr<SettingsStore> settings)
    : settings_(std::move(settings)),
      saver_(std::make_unique<ThreadPool>(ThreadPool::Options{QStringLiteral("icloud-tally"), 1, 0, 10})) {}

// Queued saves use this object, so they must finish before its members are destroyed.
ICloudTally::~ICloudTally() { flush(); }

ICloudTally::Loaded& ICloudTally::load() const {
    if (loaded_) return *loaded_;
    Loaded state;
    state.totals.bytes = settings_->integer(bytesKey);
    state.totals.clips = settings_->integer(clipsKey);
    state.totals.seconds = settings_->doubleValue(secondsKey);
    // Anything but an array of strings reads as none expected.
    const QJsonDocument document = QJsonDocument::fromJson(settings_->text(expectedKey).toUtf8());
    for (const QJsonValue& value : document.array())
        if (value.isString()) state.expected.insert(value.toString());
    loaded_ = std::move(state);
    return *loaded_;
}

ICloudTally::Totals ICloudTally::totals() const {
    std::lock_guard guard(lock_);
    return load().totals;
}

QSet<QString> ICloudTally::expected() const {
    std::lock_guard guard(lock_);
    // A set of its own, not one sharing the data record() changes in place.
    const QSet<QString>& expected = load().expected;
    return QSet<QString>(expected.cbegin(), expected.cend());
}

double ICloudTally::rate() const {
    const Totals t = totals();
    // With 20 clips, 1,200 seconds and 1,800,000,000 bytes this gives 1,500,000. The test on
    // seconds prevents a division by zero, since clips reported with no duration still count.
    if (t.clips >= 20 && t.seconds > 0) return double(t.bytes) / t.seconds;
    return 600'000;
}

void ICloudTally::expect(const QStringList& localIDs) {
    {
        std::lock_guard guard(lock_);
        Loaded& state = load();
        for (const QString& id : localIDs) state.expected.insert(id);
    }
    saveLater();
}

void ICloudTally::record(const QString& localID, qint64 bytes, double seconds) {
    {
        std::lock_guard guard(lock_);
        Loaded& state = load();
        // Taking the identifier out is what makes a second report of the same clip count nothing.
        if (!state.expected.remove(localID)) return;
        state.totals.bytes += std::max<qint64>(bytes, 0);
        state.totals.clips += 1;
        state.totals.seconds += std::max(seconds, 0.0);
    }
    saveLater();
}

void ICloudTally::saveLater() {
    {
        std::lock_guard guard(saveLock_);
        // Raised before the save is queued, so a flush() that follows cannot miss it.
        ++queued_;
    }
    saver_->enqueue([this] {
        save();
        std::lock_guard guard(saveLock_);
        --queued_;
        saved_.notify_all();
    });
}

void ICloudTally::save() {
    Totals totals;
    QStringList ids;
    {
        // The list is made under the lock: a copy of the set would share its
        // data with the one record() changes.
        std::lock_guard guard(lock_);
        const Loaded& state = load();
        totals = state.totals;
        ids = QStringList(state.expected.cbegin(), state.expected.cend());
    }
    // A QSet has no stable order; sorting makes equal sets give the same stored text.
    ids.sort();
    settings_->set(expectedKey,
                   QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    settings_->set(bytesKey, totals.bytes);
    settings_->set(clipsKey, totals.clips);
    settings_->set(secondsKey, totals.seconds);
}

void ICloudTally::flush() {
    std::unique_lock guard(saveLock_);
    saved_.wait(guard, [this] { return queued_ == 0; });
}

}  // namespace sonark
