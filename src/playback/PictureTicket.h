#pragma once

#include <QImage>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

// A caller's hold on a picture being looked up or made. The answer comes
// once: a picture, or none. Dropping the ticket before the answer gives up:
// the cache stops the work nobody else waits for.
class PictureTicket {
public:
    using Then = std::function<void(const std::optional<QImage>&)>;

    struct State {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        bool dropped = false;         // the caller gave up
        std::optional<QImage> image;
        Then then;                    // called once with the answer, on the delivering thread
        std::function<void()> onDrop; // the cache's give-up, while unanswered
    };

    explicit PictureTicket(std::shared_ptr<State> state) : state_(std::move(state)) {}
    PictureTicket(PictureTicket&&) = default;
    PictureTicket& operator=(PictureTicket&&) = default;
    PictureTicket(const PictureTicket&) = delete;
    PictureTicket& operator=(const PictureTicket&) = delete;
    ~PictureTicket();

    // Blocks until the answer (never the Qt main thread).
    std::optional<QImage> wait();
    // False when `seconds` passed first.
    bool waitFor(double seconds);
    bool ready() const;
    // Called with the answer on the thread that delivers it, or at once when
    // it is here already.
    void then(Then then);

    // The cache's side: hands the answer over once; later calls do nothing.
    static void deliver(const std::shared_ptr<State>& state, const std::optional<QImage>& image);

private:
    std::shared_ptr<State> state_;
};

}  // namespace sonark
