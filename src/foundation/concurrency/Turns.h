#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>
#include <cstdint>

namespace sonark {

// A fair gate: at most min(limit(), size) callers hold a turn at once (a limit
// below 1 counts as 1), admitted in the order they asked. The limit function,
// when given, is read each time the gate admits, so a limit that narrows takes
// effect at the next admission. A limit can also widen while nobody gives a
// turn back (the playback hold ends): while anyone waits behind a gate with a
// limit, the gate looks again every recheckSeconds of the kit's clock, with at
// most one look pending at a time. A gate without a limit moves its line only
// when a turn comes back, and never sleeps.
//
// Blocking: acquire() waits on the calling thread (never the Qt main thread).
// The limit function is called with the gate's lock held: it may take its own
// leaf lock, never this gate's.
class Turns : public std::enable_shared_from_this<Turns> {
public:
    using Limit = std::function<int()>;

    // One turn, given back when it goes (on every path) or by giveBack().
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept : gate_(std::move(other.gate_)) {}
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { giveBack(); }

        bool held() const { return gate_ != nullptr; }
        void giveBack();

    private:
        friend class Turns;
        explicit Turn(std::shared_ptr<Turns> gate) : gate_(std::move(gate)) {}
        std::shared_ptr<Turns> gate_;
    };

    // How often a gate with a limit looks again while callers wait.
    static constexpr double recheckSeconds = 0.5;

    static std::shared_ptr<Turns> make(int size, Limit limit = {});

    // Waits in first-come order for a turn; none when `stop` was requested
    // while waiting (then no turn is held and the others keep their order).
    // A stop requested before the call only matters when no turn is free.
    std::optional<Turn> acquire(std::stop_token stop = {});

    // Asks for a turn without blocking: `granted` is called with the turn, in
    // asking order with the blocking callers, on the thread that freed it (or
    // at once on this one), never with the gate's lock held. Answers the ask's
    // number for withdraw().
    using Granted = std::function<void(Turn)>;
    std::uint64_t enqueue(Granted granted);
    // Takes a queued ask out: true when it was still waiting (then `granted`
    // is never called), false when it was granted already.
    bool withdraw(std::uint64_t ask);

    // Lowers the number of holders by one (never below 0), then admits.
    void giveBack();
    // Admits waiting callers in order while turns are free.
    void admit();

    int size() const { return size_; }
    int held() const;
    int waiting() const;

    struct Tag {};
    Turns(Tag, int size, Limit limit);
    // Ends a pending look early.
    ~Turns();

private:
    struct Waiter {
        bool granted = false;
        std::uint64_t id = 0;
        Granted then;  // for enqueue(); empty for a blocking caller
    };
    int capacityLocked() const;
    // Grants in order; the callbacks of asks granted are handed back to be
    // called once the lock is released.
    [[nodiscard]] std::vector<Granted> admitLocked();
    void call(std::vector<Granted> granted);
    // With the lock held: true when a look must be posted now (callers wait,
    // the gate has a limit and no look is pending); marks it pending.
    [[nodiscard]] bool needsLookLocked();
    // Posts one look: a task thread sleeps recheckSeconds on the kit's clock,
    // holding the gate weakly, then admits.
    void postLook();

    const int size_;
    const Limit limit_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    int held_ = 0;
    std::uint64_t nextAsk_ = 1;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    bool looking_ = false;
    // Requested when the gate goes, so that its pending look ends at once.
    std::stop_source gone_;
};

}  // namespace sonark
