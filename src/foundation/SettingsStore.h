#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace sonark {

class SerialQueue;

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

    // Everything set so far is on disk when this returns (stores without a
    // file: nothing to do). Any thread but the store's own writer.
    virtual void flush() {}

    // Calls `listener` with the key after each set or remove that changed a
    // value, on the thread that changed it, until the returned token goes.
    // A listener only hands the key on: it must not use this store.
    using Listener = std::function<void(const QString& key)>;
    [[nodiscard]] std::shared_ptr<void> observe(Listener listener);

    // The process-wide store: a JSON file for the application, and a file in the
    // data folder for test runs and tools so they never touch the user's settings.
    static SettingsStore& shared();
    // Where shared() keeps its file.
    static QString standardLocation();

protected:
    // Tells the listeners; called with no lock of the store held.
    void changed(const QString& key);

private:
    struct Listeners;
    std::shared_ptr<Listeners> listeners_;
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

// Settings in one JSON file, written atomically. A change is in memory at once
// (every later read sees it) and the file is rewritten by a serial writer off
// the caller's thread; changes made while a write is pending go out together
// in that one write, so a burst of changes (a slider dragged) costs one write,
// never a write on the main thread per step. flush() and the store's end write
// what is pending, and a store opened on a file that another store of this
// process is writing first has that one flush, so it reads the latest values.
// A file that cannot be read or parsed starts the store empty and is set aside
// beside itself (".bad"), so the user's old values are not silently overwritten.
class FileSettingsStore : public SettingsStore {
public:
    // `writer`: the queue the file is written on (tests hold it); none: the
    // store's own.
    explicit FileSettingsStore(QString path, std::shared_ptr<SerialQueue> writer = nullptr);
    ~FileSettingsStore() override;

    std::optional<SettingValue> value(const QString& key) const override;
    void set(const QString& key, SettingValue value) override;
    void remove(const QString& key) override;
    void flush() override;

    const QString& path() const { return path_; }
    // How many times the file was written (tests).
    std::uint64_t saves() const;

    struct Core;

private:
    QString path_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<SerialQueue> writer_;
};

}  // namespace sonark
