#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace sonark {

// Keeps the machine from idle sleep while the program reads videos. The app
// model switches it on and off; the switch is a single flag, not a count:
// switching on twice holds one inhibitor, and one switch off ends it. Every
// change is journaled as "app.awake" (on yes/no). Callable from any thread.
class KeepAwake {
public:
    // What actually holds the machine awake (the login manager, the desktop
    // portal; a fake in tests).
    class Inhibitor {
    public:
        virtual ~Inhibitor() = default;
        // Starts holding the machine awake for the given reason; false, with
        // a short problem text, when that cannot be done.
        virtual bool begin(const QString& why, QString& problem) = 0;
        // Ends what begin() started.
        virtual void end() = 0;
    };

    // The one instance, over the login manager and the desktop portal (where
    // a session bus offers it), made on first use and never
    // freed; an inhibitor still held when the process ends ends with it.
    static KeepAwake& shared();

    explicit KeepAwake(std::unique_ptr<Inhibitor> inhibitor);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    void set(bool on);
    bool isOn() const;

    static QString reason() { return QStringLiteral("Sonark is reading videos"); }

private:
    // Guards the fields below and orders the inhibitor's calls, which run with
    // it held (the inhibitor takes no lock of ours). The journal is written
    // after it is released.
    mutable std::mutex lock_;
    std::unique_ptr<Inhibitor> inhibitor_;  // used under lock_
    bool on_ = false;                       // under lock_
    bool held_ = false;                     // under lock_: the inhibitor holds
    bool toldUnavailable_ = false;          // under lock_
};

}  // namespace sonark
