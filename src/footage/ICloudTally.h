#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

class SettingsStore;
class ThreadPool;

// The running totals of iCloud downloads, which price the next iCloud
// question, and the Photos clips queued for a download and not counted yet.
// Kept in the settings store across runs; read once, then changed only
// through expect() and record(). Any thread may call it.
class ICloudTally {
public:
    struct Totals {
        qint64 bytes = 0;
        qint64 clips = 0;
        double seconds = 0;  // of video

        bool operator==(const Totals&) const = default;
    };

    static inline const QString bytesKey = QStringLiteral("photos.iCloudBytes");
    static inline const QString clipsKey = QStringLiteral("photos.iCloudClips");
    static inline const QString secondsKey = QStringLiteral("photos.iCloudSeconds");
    // The expected local identifiers, as a JSON array of strings (the store
    // has no list type).
    static inline const QString expectedKey = QStringLiteral("photos.iCloudExpected");

    explicit ICloudTally(std::shared_ptr<SettingsStore> settings);
    ~ICloudTally();
    ICloudTally(const ICloudTally&) = delete;
    ICloudTally& operator=(const ICloudTally&) = delete;

    Totals totals() const;
    QSet<QString> expected() const;
    // Bytes per second of video downloaded so far, once at least 20 clips
    // give a fair average; else 600,000 (a medium-quality clip's).
    double rate() const;

    // Clips queued for a download: each is counted once when it arrives.
    void expect(const QStringList& localIDs);
    // One clip downloaded; counted only when it was expected, so a clip read
    // twice, or never queued, moves nothing.
    void record(const QString& localID, qint64 bytes, double seconds);

    // Waits until every save asked for so far is written.
    void flush();

private:
    struct Loaded {
        Totals totals;
        QSet<QString> expected;
    };
    Loaded& load() const;  // lock_ held
    void saveLater();
    void save();  // on the save worker

    const std::shared_ptr<SettingsStore> settings_;
    // Guards loaded_; the settings store is never written while it is held.
    mutable std::mutex lock_;
    mutable std::optional<Loaded> loaded_;

    // Saves run one after another on one thread, in the order asked.
    std::unique_ptr<ThreadPool> saver_;
    std::mutex saveLock_;  // guards queued_; a leaf lock
    std::condition_variable saved_;
    qint64 queued_ = 0;
};

}  // namespace sonark
