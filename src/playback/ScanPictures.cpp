/*
 * Answers picture asks from a small memory, or by grabbing a frame from the file. An ask goes to
 * the serial worker for the look-up, waits in line for one of two turns, runs its grab on a task
 * thread under the time limit, and comes back to the worker to be stored and delivered. The memory
 * has no lock, so whatever touches it has to be posted to that worker. Dropping a ticket marks its
 * ask, which is checked before it joins the line and again when its turn comes.
 */
#include "playback/ScanPictures.h"

#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/ThreadPool.h"
#include "foundation/concurrency/Threads.h"
#include "foundation/concurrency/Turns.h"
#include "playback/FrameGrab.h"

#include <QFileInfo>

#include <atomic>
#include <future>

namespace sonark {

// Shared by the jobs of one request. `number` is its place in line and stays 0 until it has one;
// `dropped` is atomic because the ticket's thread sets it while others read it.
struct ScanPictures::Ask {
    QString id;
    QString path;
    QString root;
    std::shared_ptr<PictureTicket::State> ticket;
    std::atomic<std::uint64_t> number{0};
    std::atomic<bool> dropped{false};
};

ScanPictures& ScanPictures::shared() {
    // Never destroyed: its worker may still run while the process exits. Held
    // from a static so the leak checker sees it reachable.
    static const auto* instance = new std::shared_ptr<ScanPictures>(make());
    return **instance;
}

std::shared_ptr<ScanPictures> ScanPictures::make(Grabber grab, double limit) {
    return std::make_shared<ScanPictures>(Tag{}, std::move(grab), limit);
}

ScanPictures::ScanPictures(Tag, Grabber grab, double limit)
    : grab_(std::move(grab)),
      limit_(limit),
      turns_(Turns::make(2)),
      worker_(std::make_unique<ThreadPool>(ThreadPool::Options{QStringLiteral("sonark-scanpic"), 1, 0, 60})) {
    if (!grab_)
        grab_ = [](const QString& path, std::stop_token stop) { return grabPicture(path, at, tolerance, box, stop); };
}

ScanPictures::~ScanPictures() = default;

void ScanPictures::post(std::function<void()> job) { worker_->enqueue(std::move(job)); }

PictureTicket ScanPictures::picture(const QString& id, const QString& path, const QString& root) {
    auto ask = std::make_shared<Ask>();
    ask->id = id;
    ask->path = path;
    ask->root = root.isEmpty() ? QFileInfo(path).path() : root;
    ask->ticket = std::make_shared<PictureTicket::State>();
    // The ask owns the State and this callback owns the ask. That loop ends when deliver clears
    // the callback or the ticket's destructor moves it out. The cache is held weakly, so an open
    // ticket does not keep it alive.
    ask->ticket->onDrop = [weak = weak_from_this(), ask] {
        ask->dropped = true;
        // After the look-up on the worker, so the ask is in line by then.
        if (auto self = weak.lock())
            self->post([self, ask] {
                // Still 0 when the look-up answered from memory or found the ask dropped: there is
                // no place in line to give up then.
                if (const auto number = ask->number.load()) self->turns_->withdraw(number);
            });
    };
    post([self = shared_from_this(), ask] { self->lookUp(ask); });
    return PictureTicket(ask->ticket);
}

void ScanPictures::lookUp(const std::shared_ptr<Ask>& ask) {
    if (const auto hit = memory_.constFind(ask->id); hit != memory_.cend()) {
        PictureTicket::deliver(ask->ticket, *hit);
        return;
    }
    if (ask->dropped) return;
    const auto number = turns_->enqueue([self = shared_from_this(), ask](Turns::Turn turn) {
        if (ask->dropped) return;  // the turn goes back with `turn`
        // Shared so that the job can pass the turn on to grab as a plain shared_ptr<void>; the
        // turn goes back with its last holder.
        auto held = std::make_shared<Turns::Turn>(std::move(turn));
        TaskThreads::shared().enqueue([self, ask, held]() mutable { self->grab(ask, std::move(held)); });
    });
    ask->number = number;
}

void ScanPictures::grab(const std::shared_ptr<Ask>& ask, std::shared_ptr<void> turn) {
    auto stop = std::make_shared<std::stop_source>();
    // A drive that stopped answering keeps its grab, and with it the turn,
    // until the grab returns; later asks on that root answer at once.
    auto image = run(limit_, QStringLiteral("root:") + ask->root,
                     [grab = grab_, path = ask->path, stop, turn = std::move(turn)]() mutable {
                         std::optional<QImage> picture;
                         try {
                             picture = grab(path, stop->get_token());
                         } catch (...) {
                         }
                         // The turn goes back as soon as the grabber returns, even when the limit
                         // has passed and nobody takes the picture any more.
                         turn.reset();
                         return picture;
                     });
    if (!image) stop->request_stop();
    // The outer optional says whether the grab answered in time, the inner one whether it found a
    // picture; both misses become none.
    std::optional<QImage> picture = image ? std::move(*image) : std::nullopt;
    if (picture && picture->isNull()) picture.reset();
    // Stored before it is delivered, so a caller that asks again from its callback finds the
    // picture in memory.
    post([self = shared_from_this(), ask, picture = std::move(picture)] {
        if (picture) self->store(ask->id, *picture);
        PictureTicket::deliver(ask->ticket, picture);
    });
}

void ScanPictures::store(const QString& id, const QImage& image) {
    memory_.insert(id, image);
    order_.push_back(id);
    if (int(order_.size()) > memoryLimit) {
        memory_.remove(order_.front());
        order_.erase(order_.begin());
    }
}

int ScanPictures::inMemory() {
    std::promise<int> count;
    auto future = count.get_future();
    // Capturing locals by reference works because the caller blocks until the job has run. Called
    // on the worker itself, this would wait for ever.
    post([this, &count] { count.set_value(int(memory_.size())); });
    return future.get();
}

bool ScanPictures::holds(const QString& id) {
    std::promise<bool> held;
    auto future = held.get_future();
    post([this, &held, id] { held.set_value(memory_.contains(id)); });
    return future.get();
}

}  // namespace sonark
