#include "model/player/testing/EngineJoinRig.h"

#include "media/testing/MemoryByteInput.h"
#include "playback/NullAudioOut.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace sonark {

namespace {

// Hands the clip player the rig's one stream.
class EngineJoinStreams final : public PlaybackStreams {
public:
    std::shared_ptr<PlaybackStream> open(const Clip&, bool, double, std::stop_token) override {
        std::lock_guard lock(lock_);
        return next_;
    }
    void setNext(std::shared_ptr<FakePlaybackStream> stream) {
        std::lock_guard lock(lock_);
        next_ = std::move(stream);
    }

private:
    std::mutex lock_;
    std::shared_ptr<FakePlaybackStream> next_;
};

// Waits in real time, at most `limit`, for `done`; the engines read and
// decode on threads of their own.
template <typename Done>
bool engineJoinWait(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether a player holds enough read ahead of its playhead for the next
// step of the clock: an item still opening, or a seek or preroll still
// reading, would otherwise see virtual time run on without it.
bool engineJoinLoaded(const EnginePlayer& player) {
    if (!player.hasItem()) return true;
    if (player.itemStatus() == MediaPlayer::ItemStatus::unknown) return false;
    if (player.itemStatus() != MediaPlayer::ItemStatus::readyToPlay) return true;
    const double at = player.currentTime();
    const double length = player.duration();
    const double loaded = player.loadedUntil();
    if (!std::isfinite(at) || !std::isfinite(loaded)) return true;
    const double wanted = std::isfinite(length) ? std::min(at + 0.3, length - 0.05) : at + 0.3;
    return loaded >= wanted;
}

}  // namespace

EngineJoinRig::EngineJoinRig(Files files, bool realTime) : files_(std::move(files)), realTime_(realTime) {
    EnginePlayer::Options options;
    if (realTime_) {
        scheduler_ = std::make_shared<TimerScheduler>();
    } else {
        clock_ = std::make_shared<FakeClock>();
        fake_ = std::make_shared<FakeScheduler>(clock_);
        scheduler_ = fake_;
        options.clock = clock_;
        options.tickSeconds = 0;
    }
    options.audio = std::make_shared<NullAudioOut>();
    video_ = std::make_shared<EnginePlayer>(MediaPlayer::Role::video, options);
    options.audio = std::make_shared<NullAudioOut>();
    sound_ = std::make_shared<EnginePlayer>(MediaPlayer::Role::sound, options);

    streams_ = std::make_shared<EngineJoinStreams>();

    PlayerServices s;
    s.video = video_;
    s.sound = sound_;
    s.scheduler = scheduler_;
    s.journal = [this](const QString& event, const QVariantMap& fields) { journal_.emplace_back(event, fields); };
    s.startPlayHold = [] {};
    s.endPlayHold = [] {};
    s.resolve = [](const Clip&) -> std::optional<ClipPlace> { return ClipPlace::dropbox(); };
    s.streams = streams_;
    player_ = std::make_unique<PlayerController>(std::move(s));
    const QString kept = QString::fromStdString(files_.keptSound);
    player_->setKeptSound([kept](const Clip&) { return std::optional<QString>(kept); });
}

EngineJoinRig::~EngineJoinRig() {
    player_.reset();
    video_->replaceItem(std::nullopt);
    sound_->replaceItem(std::nullopt);
    settle();
}

void EngineJoinRig::settle() {
    for (int i = 0; i < 3; ++i) FakeScheduler::drain();
}

double EngineJoinRig::now() const { return scheduler_->now(); }

void EngineJoinRig::step() {
    if (realTime_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    settle();
    // A playing engine must not run dry on the clock, and a paused one must
    // finish what it reads (its seek, its preroll) before the clock moves on.
    // Both read on threads of their own, which a machine busy with other
    // tests may keep waiting for far longer than the few milliseconds they
    // take alone: half a second for a paused one once let the join miss
    // its hand-over there.
    for (EnginePlayer* player : {sound_.get(), video_.get()}) {
        engineJoinWait(
            [&] {
                settle();
                return engineJoinLoaded(*player);
            },
            std::chrono::milliseconds(3000));
    }
    sound_->tick();
    video_->tick();
    settle();
    fake_->advance(0.05);
    settle();
}

EngineJoinRig::Outcome EngineJoinRig::play(double start, double limit, double after) {
    journal_.clear();
    // A fresh stream each play, over the movie's bytes, on a fast connection:
    // the picture is placed 1.5 s ahead of the sound.
    stream_ = std::make_shared<FakePlaybackStream>(scheduler_, test::MemoryByteInput::fromFile(files_.movie, "clip.mov"));
    stream_->bytes = stream_->input()->length();
    stream_->duration = files_.seconds;
    stream_->counted.bytesPerSecond = 50'000'000;
    static_cast<EngineJoinStreams&>(*streams_).setNext(stream_);
    Clip clip;
    clip.videoID = QStringLiteral("d:db:/Footage/clip.mov");
    clip.sourceID = QStringLiteral("db");
    clip.trackID = QStringLiteral("t1");
    clip.sourceKind = SourceRow::Kind::dropbox;
    clip.fileName = QStringLiteral("clip.mov");
    clip.clipStart = start;
    clip.duration = files_.seconds;
    clip.size = stream_->bytes;
    player_->load(clip, false);
    player_->play(clip);
    // The stream opens on the pool, in real time.
    engineJoinWait(
        [&] {
            settle();
            return player_->stream() != nullptr;
        },
        std::chrono::milliseconds(5000));

    Outcome outcome;
    const double began = now();
    std::optional<double> joinedAt;
    bool soundStarted = false;
    double lastSound = -1;
    while (now() - began < limit) {
        step();
        const double at = sound_->currentTime();
        if (!soundStarted && sound_->timeControl() == MediaPlayer::TimeControl::playing && std::isfinite(at))
            soundStarted = true;
        if (soundStarted) {
            // Real time is looked at more often than the engine ticks: an
            // unchanged time there is no stop.
            const bool movedOn = realTime_ ? at >= lastSound : at > lastSound;
            if (sound_->timeControl() != MediaPlayer::TimeControl::playing || !movedOn)
                outcome.soundStopped = true;
            lastSound = at;
        }
        if (!joinedAt)
            for (const auto& [event, fields] : journal_)
                if (event == QLatin1String("dropbox.soundFirst") && fields.contains(QStringLiteral("joined"))) {
                    joinedAt = now();
                    outcome.joined = true;
                    outcome.driftMs = fields.value(QStringLiteral("driftMs")).toDouble();
                    outcome.leapS = fields.value(QStringLiteral("leapS")).toDouble();
                    outcome.virtualSeconds = now() - began;
                }
        if (joinedAt && now() - *joinedAt >= after) break;
    }
    if (!joinedAt) outcome.virtualSeconds = now() - began;
    player_->close();
    settle();
    outcome.journal = journal_;
    return outcome;
}

}  // namespace sonark
