#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace sonark {

// A typed setting value. Each keeps its type across runs: a double 3.0 reads
// back as a double, never as the integer 3.
using SettingValue = std::variant<bool, qint64, double, QString, QByteArray>;

// The key-value settings store ("user defaults"). Any thread may call it.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<SettingValue> value(const QString& key) const = 0;
    virtual void set(const QString& key, SettingValue value) = 0;
    virtual void remove(const QString& key) = 0;

    // Typed reads: absent, or stored with another type, gives the fallback.
    // An integer reads as a double where a double is asked for.
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    QString text(const QString& key, const QString& fallback = {}) const;
    QByteArray data(const QString& key, const QByteArray& fallback = {}) const;
    bool contains(const QString& key) const { return value(key).has_value(); }

    // The process-wide store: a JSON file for the application, and a file in the
    // data folder for test runs and tools so they never touch the user's settings.
    static SettingsStore& shared();
    // Where shared() keeps its file.
    static QString standardLocation();
};

// Settings held in memory only (tests).
class MemorySettingsStore : public SettingsStore {
public:
    std::optional<SettingValue> value(const QString& key) const override;
    void set(const QString& key, SettingValue value) override;
    void remove(const QString& key) override;

private:
    // Guards values_; a leaf lock: nothing else is taken while it is held.
    mutable std::mutex lock_;
    QHash<QString, SettingValue> values_;
};

// Settings in one JSON file, rewritten atomically on every change. A file that
// cannot be read or parsed starts the store empty and is set aside beside
// itself (".bad"), so the user's old values are not silently overwritten.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(QString path);

    std::optional<SettingValue> value(const QString& key) const override;
    void set(const QString& key, SettingValue value) override;
    void remove(const QString& key) override;

    const QString& path() const { return path_; }

private:
    void load();
    void save();  // lock_ held

    QString path_;
    // Guards values_ and the file, which is written while it is held so that
    // writes land in order. With it held only the journal's lock may be taken
    // (a failed write is journaled).
    mutable std::mutex lock_;
    QHash<QString, SettingValue> values_;
};

}  // namespace sonark
