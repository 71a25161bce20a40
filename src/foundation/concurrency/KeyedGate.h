#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

namespace sonark {

// Lets at most one holder per key work at a time: callers with the same key
// queue behind each other in arrival order, callers with different keys never
// wait for each other. Used where two jobs on the same thing would do the work
// twice (hashing one file size, listing one folder).
//
// Blocking: acquire() waits on the calling thread, so never call it on the Qt
// main thread. The gate must outlive every holder it hands out.
class KeyedGate {
public:
    // Holds one key of one gate and gives it up when destroyed, on every path
    // (a return, an exception, a stop). An empty holder holds nothing.
    class Holder {
    public:
        Holder() = default;
        Holder(Holder&& other) noexcept;
        Holder& operator=(Holder&& other) noexcept;
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder();

        bool held() const { return gate_ != nullptr; }
        explicit operator bool() const { return held(); }
        // Gives the key up now; later calls do nothing.
        void release();

    private:
        friend class KeyedGate;
        Holder(KeyedGate* gate, QString key) : gate_(gate), key_(std::move(key)) {}
        KeyedGate* gate_ = nullptr;
        QString key_;
    };

    KeyedGate() = default;
    KeyedGate(const KeyedGate&) = delete;
    KeyedGate& operator=(const KeyedGate&) = delete;

    // Returns once the caller holds `key`. When `stop` is requested while
    // waiting, the caller leaves the queue and gets an empty holder; the
    // others keep their order. A stop requested before the call only matters
    // when the key is held by someone else.
    Holder acquire(const QString& key, std::stop_token stop = {});

    // Gives `key` up, handing it to its first waiter if there is one.
    // Releasing a key nobody holds changes nothing. Holders call this for you.
    void release(const QString& key);

    bool isHeld(const QString& key) const;
    int waiting(const QString& key) const;

private:
    struct Waiter {
        bool granted = false;
    };

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    QSet<QString> busy_;
    QHash<QString, std::deque<std::shared_ptr<Waiter>>> waiters_;
};

}  // namespace sonark
