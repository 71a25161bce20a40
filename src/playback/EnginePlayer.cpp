/*
 * Plays one media item at a time through an engine and turns the engine's state into observer
 * calls on the main thread. replaceItem() closes the old engine and has a helper thread build the
 * new one; opened() takes that over and applies the seek and start asked for meanwhile. From then
 * on tick() polls playhead, picture, failure and end. Results from other threads return through
 * postToMain with a weak reference to alive_ and the item's id, so late ones for a destroyed
 * player or a replaced item are recognised. The members have no lock and belong to the main
 * thread.
 */
#include "playback/EnginePlayer.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/MainCalls.h"
#include "media/ByteInput.h"
#include "media/MediaError.h"
#include "media/PlayerEngine.h"
#include "playback/AudioOut.h"

#include <QTimer>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace sonark {

namespace {

// Stands for "no value" in the time getters. It compares unequal even to itself, so callers have
// to test with std::isnan or std::isfinite.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The engine keeps time on the kit's awake clock, so a test's FakeClock moves
// the playhead too.
class AwakeSteadyClock final : public SteadyClock {
public:
    explicit AwakeSteadyClock(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    double now() const override { return clock_->awake(); }

private:
    std::shared_ptr<Clock> clock_;
};

// What is read past the playhead before a start when the player waits to
// minimise stalls: half a second, the engine's own default.
constexpr double startPreroll = 0.5;

}  // namespace

// An open in progress. opening_ holds it from replaceItem() until opened() takes the result or
// closeEngine() cancels it.
struct EnginePlayer::Opening {
    std::stop_source stop;
    std::thread thread;
    std::shared_ptr<ByteInput> input;  // a stream's input, to interrupt its pending read

    // Blocks until the thread has ended. The stop request and the interrupt must come before the
    // join, which would otherwise wait for a pending read to finish by itself.
    void cancel() {
        stop.request_stop();
        if (input) input->interrupt();
        if (thread.joinable()) thread.join();
    }
};

// All kinds of observer draw their ids from one counter, so an id names a single observer
// whichever map it sits in.
struct EnginePlayer::Observers {
    struct Periodic {
        double interval = 0.25;
        std::function<void(double)> onTime;
        // These two start values match no real step or time, so the first report always goes
        // through.
        std::int64_t lastStep = std::numeric_limits<std::int64_t>::min();
        double lastTime = std::numeric_limits<double>::quiet_NaN();

        // Tells the time, unless this very time was told already or, when
        // not `always`, this interval was.
        void report(double t, bool always) {
            // Numbers the interval that t lies in: with 0.25 s, 0.74 gives step 2 and 0.75 gives
            // step 3. The small addition absorbs rounding: 0.3 / 0.1 comes out just below 3 and
            // would otherwise count as step 2.
            const auto step = static_cast<std::int64_t>(std::floor(t / interval + 1e-9));
            // Steps are compared for equality, not order, so a jump backwards is reported too.
            if ((!always && step == lastStep) || t == lastTime) return;
            lastStep = step;
            lastTime = t;
            onTime(t);
        }
    };
    struct Boundary {
        std::vector<double> times;
        std::function<void()> onPassed;
    };
    ObserverId next = 1;
    std::map<ObserverId, Periodic> periodic;
    std::map<ObserverId, Boundary> boundary;
    std::map<ObserverId, std::function<void(TimeControl)>> timeControl;
    std::map<ObserverId, std::function<void(std::uint64_t, ItemStatus)>> itemStatus;
    std::map<ObserverId, std::function<void()>> frame;

    // Calls `call` for each observer of `map` that is still there when its
    // turn comes (a callback may remove others, or itself).
    template <class Map, class Call>
    static void each(Map& map, Call call) {
        // The ids are copied first because a callback that erases entries would break an iteration
        // over the map itself. Observers added during the round wait for the next one.
        std::vector<ObserverId> ids;
        for (const auto& [id, _] : map) ids.push_back(id);
        for (const ObserverId id : ids) {
            const auto it = map.find(id);
            if (it != map.end()) call(it->second);
        }
    }
};

EnginePlayer::EnginePlayer(Role role, Options options, QObject* parent)
    : QObject(parent),
      role_(role),
      options_(std::move(options)),
      alive_(std::make_shared<bool>(true)),
      observers_(std::make_unique<Observers>()) {
    if (!options_.clock) options_.clock = Clock::shared();
    if (options_.tickSeconds > 0) {
        timer_ = new QTimer(this);
        // The default of 1/60 s becomes 17 ms. The lower limit of 1 keeps a tiny period from
        // rounding to 0, at which a QTimer fires whenever the event loop is idle.
        timer_->setInterval(std::max(1, static_cast<int>(std::lround(options_.tickSeconds * 1000))));
        connect(timer_, &QTimer::timeout, this, &EnginePlayer::tick);
        timer_->start();
    }
}

EnginePlayer::~EnginePlayer() {
    // Goes first, so that calls already queued, and the one the opening thread may still post
    // while closeEngine() waits for it, find the player gone.
    alive_.reset();
    closeEngine();
}

// Runs `call` later on the main thread, or drops it if the player is destroyed by then; that is
// why the calls given to it may capture `this`. alive_ is the only lasting strong reference.
void EnginePlayer::post(std::function<void()> call) {
    postToMain([alive = std::weak_ptr<bool>(alive_), call = std::move(call)] {
        if (alive.lock()) call();
    });
}

// An open that is cancelled too late may still deliver an engine; opened() sees that it is no
// longer wanted and closes it. The audio output is detached before the engine it pulls from is
// closed.
void EnginePlayer::closeEngine() {
    if (opening_) {
        opening_->cancel();
        opening_.reset();
    }
    if (engine_) {
        if (options_.audio) options_.audio->detach();
        engine_->close();
        engine_.reset();
    }
}

// Returns the new item's id, or 0 when the player is emptied. The rate is kept, so a player that
// was told to play starts the new item once it is open, while a scheduled start time is dropped.
std::uint64_t EnginePlayer::replaceItem(std::optional<MediaSource> source) {
    closeEngine();
    // A seek still waiting for the old item is answered with false, posted so that no callback
    // runs inside this call. A moved-from std::function has no specified content, hence the
    // explicit reset after it.
    if (auto done = std::move(pendingSeekDone_)) post([done = std::move(done)] { done(false); });
    pendingSeekDone_ = nullptr;
    pendingSeek_.reset();
    startSteady_.reset();
    const bool hadFrame = latest_ != nullptr;
    latest_.reset();
    latestSource_ = nullptr;
    lastTickTime_ = 0;
    lastTickPlaying_ = false;
    itemError_.clear();
    itemStatus_ = ItemStatus::unknown;
    // Tells the frame observers that the old picture is gone.
    if (hadFrame) post([this] { Observers::each(observers_->frame, [](auto& f) { f(); }); });
    if (!source) {
        itemId_ = 0;
        noteTimeControl();
        return 0;
    }
    // Ids begin at 1 and are not reused, which leaves 0 free to mean "no item" and lets late
    // results be told apart.
    const std::uint64_t id = nextItemId_++;
    itemId_ = id;

    auto opening = std::make_shared<Opening>();
    // Everything needed from `source` has to be read before it is moved into the thread below.
    opening->input = source->input;
    PlayerEngine::Options engineOptions;
    engineOptions.clock = std::make_shared<AwakeSteadyClock>(options_.clock);
    engineOptions.frameThreads = options_.frameThreads;
    engineOptions.viewWidth = frameWidth_;
    engineOptions.viewHeight = frameHeight_;
    engineOptions.preroll = waitsToMinimizeStalling_ ? startPreroll : 0;
    engineOptions.decodePictures = role_ == Role::video;
    engineOptions.openStop = opening->stop.get_token();
    // Without a positive value the engine's own read-ahead stays in force.
    if (source->forwardBuffer > 0) engineOptions.readAhead = source->forwardBuffer;
    // The thread works on its own copies and touches no member; `this` is used only in the posted
    // call, after the check that the player still exists.
    opening->thread = std::thread([this, id, alive = std::weak_ptr<bool>(alive_), source = std::move(*source),
                                   engineOptions] {
        std::shared_ptr<PlayerEngine> engine;
        std::string error;
        try {
            std::shared_ptr<ByteInput> input = source.input;
            if (!input) input = std::make_shared<FileByteInput>(source.path);
            engine = std::make_shared<PlayerEngine>(std::move(input), engineOptions);
        } catch (const Failure& f) {
            error = f.userText();
        } catch (const std::exception& e) {
            error = e.what();
        }
        postToMain([this, id, alive, engine, error] {
            if (alive.lock()) {
                opened(id, engine, error);
            } else if (engine) {
                // With the player gone nobody else would close the engine just built.
                engine->close();
            }
        });
    });
    opening_ = std::move(opening);
    noteTimeControl();
    return id;
}

void EnginePlayer::opened(std::uint64_t id, std::shared_ptr<PlayerEngine> engine, std::string error) {
    // The result belongs to an item that was replaced or removed while it opened.
    if (id != itemId_ || !opening_) {
        if (engine) engine->close();
        return;
    }
    if (opening_->thread.joinable()) opening_->thread.join();  // it has posted this and is ending
    opening_.reset();
    if (!engine) {
        // Status and error text are set before any callback runs, so an observer can read
        // itemError() at once.
        itemStatus_ = ItemStatus::failed;
        itemError_ = error.empty() ? std::string("The file could not be opened.") : error;
        if (auto done = std::move(pendingSeekDone_)) done(false);
        pendingSeekDone_ = nullptr;
        pendingSeek_.reset();
        Observers::each(observers_->itemStatus, [&](auto& f) { f(id, ItemStatus::failed); });
        noteTimeControl();
        return;
    }
    engine_ = std::move(engine);
    if (options_.audio) {
        // setVolume() forwards to the output only while an engine is open, so a volume set earlier
        // is handed over here.
        options_.audio->attach(engine_);
        options_.audio->setVolume(volume_);
    }
    // engine_ is set by now, so seek() goes straight to it instead of being stored again. It comes
    // before the start below, so that playing begins at the place asked for.
    if (pendingSeek_) {
        const double t = *pendingSeek_;
        pendingSeek_.reset();
        auto done = std::move(pendingSeekDone_);
        pendingSeekDone_ = nullptr;
        seek(t, std::move(done));
    }
    if (rate_ > 0) {
        if (startSteady_) {
            engine_->startAt(*startSteady_);
        } else {
            engine_->play();
        }
    }
    startSteady_.reset();
    itemStatus_ = ItemStatus::readyToPlay;
    Observers::each(observers_->itemStatus, [&](auto& f) { f(id, ItemStatus::readyToPlay); });
    // An observer may have replaced the item just now; tick() checks for a missing engine first.
    tick();
}

// NaN also when the engine reports 0 or less, so a finite result is always a positive length.
double EnginePlayer::duration() const {
    if (!engine_) return notANumber;
    const double d = engine_->duration();
    return d > 0 ? d : notANumber;
}

// While the item opens, this already gives the target of a waiting seek, or 0 without one.
double EnginePlayer::currentTime() const {
    if (engine_) return engine_->currentTime();
    if (itemId_ == 0) return notANumber;
    return pendingSeek_.value_or(0);
}

double EnginePlayer::loadedUntil() const { return engine_ ? engine_->bufferedUntil() : notANumber; }

// The rate is what was asked for, the engine's status what happens. With a positive rate and no
// engine the answer is waiting, whether the item is opening, has failed to open or was never set;
// waitReason() tells the last case apart.
MediaPlayer::TimeControl EnginePlayer::timeControl() const {
    if (rate_ <= 0) return TimeControl::paused;
    if (!engine_) return TimeControl::waiting;
    switch (engine_->status()) {
    case PlayerEngine::Status::playing: return TimeControl::playing;
    case PlayerEngine::Status::waiting: return TimeControl::waiting;
    case PlayerEngine::Status::paused: break;
    }
    // Paused by the end of the item while the rate still says play: the
    // next tick sets the rate to 0.
    return TimeControl::paused;
}

MediaPlayer::WaitReason EnginePlayer::waitReason() const {
    if (timeControl() != TimeControl::waiting) return WaitReason::none;
    if (itemId_ == 0) return WaitReason::noItem;
    if (!engine_) return WaitReason::toMinimizeStalls;
    return engine_->waitReason() == PlayerEngine::WaitReason::scheduled ? WaitReason::evaluatingBuffering
                                                                         : WaitReason::toMinimizeStalls;
}

// Without an engine only the rate is noted, and opened() starts from it. A plain play also cancels
// a start time given earlier by setRate().
void EnginePlayer::play() {
    rate_ = 1;
    startSteady_.reset();
    if (engine_) engine_->play();
    noteTimeControl();
}

void EnginePlayer::pause() {
    rate_ = 0;
    startSteady_.reset();
    if (engine_) engine_->pause();
    noteTimeControl();
}

// The same clock that AwakeSteadyClock gives the engine, so a time worked out from this value can
// go to setRate() as its steadyTime.
double EnginePlayer::steadyNow() const { return options_.clock->awake(); }

// Only the sign of `rate` counts: 2 plays at 1, while zero, a negative number or NaN pauses. An
// itemTime that is not finite keeps the current place.
void EnginePlayer::setRate(double rate, double itemTime, double steadyTime) {
    if (!(rate > 0)) {
        pause();
        return;
    }
    if (std::isfinite(itemTime)) seek(itemTime, {});
    rate_ = 1;
    if (engine_) {
        engine_->startAt(steadyTime);
    } else {
        // Kept for opened(), which passes it to startAt().
        startSteady_ = steadyTime;
    }
    noteTimeControl();
}

void EnginePlayer::setWaitsToMinimizeStalling(bool waits) {
    waitsToMinimizeStalling_ = waits;
    if (engine_) engine_->setPrerollSeconds(waits ? startPreroll : 0);
}

// Goes to the open engine, or is stored until the item opens. Negative and non-finite targets
// become 0.
void EnginePlayer::seek(double seconds, std::function<void(bool)> done) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Restarts the span that tick() checks for boundaries: after a jump from 10 to 60 s an
    // observer at 30 s is not told that its time was passed.
    lastTickTime_ = seconds;
    lastTickPlaying_ = false;
    if (engine_) {
        const std::uint64_t id = itemId_;
        engine_->seek(seconds, [this, id, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](bool finished) {
            postToMain([this, id, alive, done, finished] {
                if (!alive.lock()) return;
                // A seek that finishes after its item was replaced counts as not landed.
                const bool landed = finished && id == itemId_;
                if (done) done(landed);
                if (!landed) return;
                tick();
                const double t = currentTime();
                // tick() tells the time only while playing; this lets a paused player's observers
                // hear the new place too.
                Observers::each(observers_->periodic, [&](Observers::Periodic& p) { p.report(t, true); });
            });
        });
        return;
    }
    if (itemId_ == 0) {
        if (done) post([done = std::move(done)] { done(false); });
        return;
    }
    // Only the latest seek is kept before the item opens; the one it replaces is answered with
    // false.
    if (auto previous = std::move(pendingSeekDone_)) post([previous = std::move(previous)] { previous(false); });
    pendingSeek_ = seconds;
    pendingSeekDone_ = std::move(done);
}

// Needs an open item, a rate of 0 and a positive `rate`; otherwise `done` hears false. Without
// `done` nothing is prerolled at all.
void EnginePlayer::preroll(double rate, std::function<void(bool)> done) {
    if (!done) return;
    if (!engine_ || rate_ != 0 || !(rate > 0)) {
        post([done = std::move(done)] { done(false); });
        return;
    }
    const std::uint64_t id = itemId_;
    engine_->preroll([this, id, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](bool finished) {
        postToMain([this, id, alive, done, finished] {
            if (alive.lock()) done(finished && id == itemId_);
        });
    });
}

void EnginePlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (options_.audio && engine_) options_.audio->setVolume(volume_);
}

MediaPlayer::ObserverId EnginePlayer::addPeriodicObserver(double interval, std::function<void(double)> onTime) {
    const ObserverId id = observers_->next++;
    Observers::Periodic p;
    // report() divides by the interval, so zero, negative and NaN values fall back to a quarter
    // second.
    p.interval = interval > 0 ? interval : 0.25;
    p.onTime = std::move(onTime);
    observers_->periodic.emplace(id, std::move(p));
    return id;
}

// The times may come in any order, as tick() checks them one by one.
MediaPlayer::ObserverId EnginePlayer::addBoundaryObserver(std::vector<double> times, std::function<void()> onPassed) {
    const ObserverId id = observers_->next++;
    observers_->boundary.emplace(id, Observers::Boundary{std::move(times), std::move(onPassed)});
    return id;
}

MediaPlayer::ObserverId EnginePlayer::onTimeControl(std::function<void(TimeControl)> changed) {
    const ObserverId id = observers_->next++;
    observers_->timeControl.emplace(id, std::move(changed));
    return id;
}

MediaPlayer::ObserverId EnginePlayer::onItemStatus(std::function<void(std::uint64_t, ItemStatus)> changed) {
    const ObserverId id = observers_->next++;
    observers_->itemStatus.emplace(id, std::move(changed));
    return id;
}

MediaPlayer::ObserverId EnginePlayer::onFrame(std::function<void()> arrived) {
    const ObserverId id = observers_->next++;
    observers_->frame.emplace(id, std::move(arrived));
    return id;
}

// Erasing an id that a map does not hold does nothing, so no record of its kind is needed.
void EnginePlayer::removeObserver(ObserverId id) {
    observers_->periodic.erase(id);
    observers_->boundary.erase(id);
    observers_->timeControl.erase(id);
    observers_->itemStatus.erase(id);
    observers_->frame.erase(id);
}

// The size is also kept for the engines of later items.
void EnginePlayer::setFrameSize(int width, int height) {
    frameWidth_ = std::max(0, width);
    frameHeight_ = std::max(0, height);
    if (engine_) engine_->setViewSize(frameWidth_, frameHeight_);
}

// Time-control changes reach the observers posted, as the port asks of
// changes a call makes; the periodic observers hear the time at each stop
// and start.
void EnginePlayer::noteTimeControl() {
    const TimeControl now = timeControl();
    if (now == lastTimeControl_) return;
    // Going from waiting to paused is a change but no stop, so the periodic observers are not
    // told.
    const bool startsOrStops = (now == TimeControl::playing) != (lastTimeControl_ == TimeControl::playing);
    lastTimeControl_ = now;
    // The new state travels with the call, so play() and pause() in quick succession are both
    // heard, in order.
    post([this, now, startsOrStops] {
        Observers::each(observers_->timeControl, [&](auto& f) { f(now); });
        if (!startsOrStops) return;
        const double t = currentTime();
        Observers::each(observers_->periodic, [&](Observers::Periodic& p) { p.report(t, true); });
    });
}

// Works on a snapshot of the engine in a fixed order: failure, picture, time, then the end of the
// item.
void EnginePlayer::tick() {
    if (!engine_) {
        noteTimeControl();
        return;
    }
    // Once the status is failed this is skipped, so a failure is told once per item.
    if (itemStatus_ == ItemStatus::readyToPlay) {
        const std::string failure = engine_->failure();
        if (!failure.empty()) {
            itemStatus_ = ItemStatus::failed;
            itemError_ = failure;
            const std::uint64_t id = itemId_;
            Observers::each(observers_->itemStatus, [&](auto& f) { f(id, ItemStatus::failed); });
        }
    }
    if (role_ == Role::video) {
        const auto f = engine_->currentFrame();
        // A picture is new when its address differs from the last one's, so further ticks on the
        // same picture wake no observer. latestSource_ is only compared, never read through.
        if (f && f.get() != latestSource_) {
            latestSource_ = f.get();
            auto frame = std::make_shared<Frame>();
            frame->width = f->width;
            frame->height = f->height;
            frame->stride = f->stride;
            frame->time = f->time;
            frame->pixels = f->bgra;
            latest_ = std::move(frame);
            Observers::each(observers_->frame, [](auto& fn) { fn(); });
        }
    }
    const double t = engine_->currentTime();
    const bool playing = timeControl() == TimeControl::playing;
    if (playing) {
        Observers::each(observers_->periodic, [&](Observers::Periodic& p) { p.report(t, false); });
        // Needs two playing ticks in a row: the first after a start or seek only sets where the
        // span begins.
        if (lastTickPlaying_ && t > lastTickTime_) {
            const double from = lastTickTime_;
            Observers::each(observers_->boundary, [&](Observers::Boundary& b) {
                for (const double at : b.times)
                    if (at > from && at <= t) {
                        b.onPassed();
                        // One call per tick is enough even if several times were passed, and `b`
                        // is not read again after a callback that may have removed it.
                        break;
                    }
            });
        }
    }
    lastTickTime_ = t;
    lastTickPlaying_ = playing;
    // With the rate left at 1, the next item put in by replaceItem() would start by itself.
    if (rate_ > 0 && engine_->atEnd()) rate_ = 0;  // playing stops at the end
    noteTimeControl();
}

EnginePlayerFactory::EnginePlayerFactory(EnginePlayer::Options options, AudioOuts audioOuts)
    : options_(std::move(options)), audioOuts_(std::move(audioOuts)) {}

// An output feeds from one engine at a time, so each player gets a new one here. Without a maker,
// the output in the shared options, if there is one, is used as it is.
std::shared_ptr<MediaPlayer> EnginePlayerFactory::makePlayer(MediaPlayer::Role role) {
    EnginePlayer::Options options = options_;
    if (audioOuts_) options.audio = audioOuts_();
    return std::make_shared<EnginePlayer>(role, std::move(options));
}

}  // namespace sonark
