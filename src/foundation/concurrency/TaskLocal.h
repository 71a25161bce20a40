#pragma once

#include <memory>
#include <vector>

namespace sonark {

// Values some work carries down to the work it hands to other threads,
// as a task inherits its caller's task-local values: the fetch context of a
// remote open, for one. Each value lives per thread; a TaskLocals::Snapshot
// taken on the caller's thread and bound on a pool thread makes the caller's
// values seen there. withTimeout carries them through its CallerContext.
class TaskLocals {
public:
    // Every task-local value of one thread at one moment (empty ones included).
    struct Snapshot {
        std::vector<std::shared_ptr<const void>> values;
    };

    // The calling thread's values.
    static Snapshot capture();

    // Binds a snapshot on the calling thread for the life of the object; the
    // thread's own values come back after it.
    class Binding {
    public:
        explicit Binding(Snapshot snapshot);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        Snapshot previous_;
    };

    // The slot of a new kind of task-local value (TaskLocal's, internal).
    static int newSlot();
    static std::shared_ptr<const void> get(int slot);
    static std::shared_ptr<const void> set(int slot, std::shared_ptr<const void> value);
};

// One kind of task-local value, absent by default. Define one object per kind,
// for the life of the process (a namespace-scope inline variable):
//     inline TaskLocal<FetchContext> currentFetchContext;
template <class T>
class TaskLocal {
public:
    TaskLocal() : slot_(TaskLocals::newSlot()) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    // The value bound on the calling thread, or null.
    std::shared_ptr<const T> get() const { return std::static_pointer_cast<const T>(TaskLocals::get(slot_)); }

    // Binds the value on the calling thread for the life of the object.
    class Binding {
    public:
        Binding(const TaskLocal& local, std::shared_ptr<const T> value)
            : slot_(local.slot_), previous_(TaskLocals::set(slot_, std::move(value))) {}
        ~Binding() { TaskLocals::set(slot_, std::move(previous_)); }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        int slot_;
        std::shared_ptr<const void> previous_;
    };

private:
    int slot_;
};

}  // namespace sonark
