// The clip player's Dropbox plays: the stream's opening and prebuffer, the
// watchdog, the kept sound played first and the join of the picture to it.
#include "model/player/PlayerController.h"

#include "core/DropboxPlayText.h"
#include "media/Waveform.h"
#include "model/Scheduler.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonark {

namespace {

// Replaces NaN and infinity with 0. A NaN let into the time arithmetic would make each comparison
// after it false, so a join or drift check would go the wrong way without any error.
double finiteOr0(double value) { return std::isfinite(value) ? value : 0; }
double oneDecimal(double value) { return std::round(value * 10) / 10; }
// Cuts toward zero, so 12.9 becomes 12. The finite check comes first because converting NaN or
// infinity to an integer is undefined in C++.
qint64 whole(double value) { return std::isfinite(value) ? qint64(std::trunc(value)) : 0; }

// A seek or preroll of a player as something to await: its done callback
// (posted to the main thread) answers the future.
QFuture<bool> playerSeekFuture(MediaPlayer& player, double seconds) {
    // QPromise can't be copied, so the callback holds it through a shared pointer, which also
    // keeps it alive until the player answers. If the callback is dropped uncalled, QPromise's
    // destructor cancels the future.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    player.seek(seconds, [promise](bool finished) {
        promise->addResult(finished);
        promise->finish();
    });
    return future;
}

QFuture<bool> playerPrerollFuture(MediaPlayer& player, double rate) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    player.preroll(rate, [promise](bool finished) {
        promise->addResult(finished);
        promise->finish();
    });
    return future;
}

// One event name for the whole course of a sound-first play; the fields ("slow", "late",
// "handOver", "joined", "back", "failed") tell the steps apart.
QString soundFirstEvent() { return QStringLiteral("dropbox.soundFirst"); }

}  // namespace

QString PlayerController::slowConnectionText() {
    return QStringLiteral("This clip needs more than your connection gives right now.");
}

QString PlayerController::stoppedSendingText() {
    return QStringLiteral("Dropbox stopped sending this clip. Check the connection and play it again.");
}

QString PlayerController::soundPlaysOnText() {
    return QStringLiteral("Dropbox can't send this clip's video right now. Its sound plays on; play it again to try the video.");
}

// MARK: the stream opened or failed

void PlayerController::streamOpened(const Clip& clip, std::shared_ptr<PlaybackStream> stream, quint64 token,
                                    double startTime) {
    if (!stream) return;
    // A stream that opens for an older play is closed here, since nothing else will take it. The
    // hold is released only when no newer play has a stream, plays directly or is starting,
    // because that play relies on the same hold.
    if (token != token_) {
        stream->close();
        if (!stream_ && !direct_ && !starting_) endPlayHold();
        return;
    }
    // Read before any prebuffering, so the journal's indexKB counts only what the opening itself
    // fetched.
    const qint64 indexBytes = stream->stats().bytes;
    stream_ = stream;
    streaming_ = clip;
    startWatchdog();
    failedOnce_.remove(clip.id());
    PlayRun run;
    run.started = startTime;
    // Megabits per second over the whole file: 150,000,000 bytes lasting 60 s give 20. With no
    // known length it stays 0, which avoids the division and keeps watchdogTick from calling the
    // connection too slow.
    if (stream->seconds() > 0) run.bitrate = double(stream->length()) * 8 / stream->seconds() / 1'000'000;
    run_ = run;
    run_->soundFirst = soundMaster_;
    MediaSource source;
    source.input = stream->input();
    source.name = clip.fileName.toStdString();
    source.forwardBuffer = 12;
    // The id marks this very item. prebufferThenPlay compares it before playing, because
    // videoFailed can take the item out without changing the token.
    const std::uint64_t itemId = video_->replaceItem(source);
    itemClip_ = clip;
    // The coroutine takes its arguments by value, so they live on in its frame after this lambda
    // and streamOpened have returned.
    spawnMain(this, [this, clip, stream, token, startTime, indexBytes, itemId](TaskGuard guard) {
        return prebufferThenPlay(guard, clip, stream, token, startTime, indexBytes, itemId);
    });
}

void PlayerController::journalPlay(const std::shared_ptr<PlaybackStream>& stream, qint64 indexBytes,
                                   const QVariantMap& extra) {
    QVariantMap fields = extra;
    // These inserts replace any key of the same name in extra. Units are decimal and the division
    // drops the rest: 1,999,999 bytes are written as 1 MB.
    fields.insert(QStringLiteral("sizeMB"), qint64(stream->length() / 1'000'000));
    fields.insert(QStringLiteral("indexKB"), qint64(indexBytes / 1000));
    fields.insert(QStringLiteral("block"), qint64(stream->blockSize() / 1000));
    fields.insert(QStringLiteral("links"), stream->readers());
    fields.insert(QStringLiteral("lanes"), stream->lanes());
    if (run_)
        fields.insert(QStringLiteral("bitrateMbps"), oneDecimal(run_->bitrate));
    else
        fields.insert(QStringLiteral("bitrateMbps"), 0);
    services_.journal(QStringLiteral("dropbox.play"), fields);
}

// Places the picture at the clip's start, then takes one of two ways: with the sound as the clock
// it hands over to the join, otherwise it waits for data and plays the picture itself. After each
// wait the token and the stream are checked again, since a newer play may have replaced them.
QCoro::Task<void> PlayerController::prebufferThenPlay(TaskGuard guard, Clip clip, std::shared_ptr<PlaybackStream> stream,
                                                      quint64 token, double startTime, qint64 indexBytes,
                                                      std::uint64_t item) {
    QFuture<bool> seeking = playerSeekFuture(*video_, clip.clipStart);
    co_await guard(seeking);
    if (token_ != token || stream_ != stream) co_return;
    // The finished seek stands for the first frame; its result isn't looked at, so a seek that was
    // cut short counts too.
    if (run_) run_->firstFrame = now() - startTime;
    stream->setPlayhead(clip.clipStart);
    // The sound carries the play here, so the start counts as done without a prebuffer;
    // joinPicture does its own waiting for data.
    if (soundMaster_) {
        QVariantMap extra;
        extra.insert(QString::fromLatin1("soundFirst"), true);
        extra.insert(QString::fromLatin1("openMs"), qint64((now() - startTime) * 1000));
        journalPlay(stream, indexBytes, extra);
        put(cued_, std::optional<Clip>(), PlayerField::cued);
        put(starting_, false, PlayerField::starting);
        // With the sound paused the stream must not fill either, and the join started below
        // returns at its first check because the rate is 0.
        stream->setMode(sound_->rate() > 0 ? PlaybackStream::Mode::filling : PlaybackStream::Mode::paused);
        startJoining(stream, token);
        co_return;
    }
    stream->setMode(PlaybackStream::Mode::filling);
    QFuture<bool> waiting = stream->ready(3, prebufferTimeout);
    const bool ready = co_await guard(waiting);
    if (token_ != token || stream_ != stream) co_return;
    // Running out of time and failing are different ends. A failed stream ends the play here; one
    // that is merely slow after 20 s goes on below and plays anyway, with the slow line and the
    // offer to play directly.
    if (!ready && stream->failure()) {
        videoFailed(clip, token);
        co_return;
    }
    // Counts from the start of the play, not of the prebuffer: 2 s of opening and seeking plus 3 s
    // of filling add 5 s.
    if (run_) run_->waited += now() - startTime;
    QVariantMap extra;
    extra.insert(QString::fromLatin1("prebufferMs"), qint64((now() - startTime) * 1000));
    extra.insert(QString::fromLatin1("ready"), ready);
    journalPlay(stream, indexBytes, extra);
    put(cued_, std::optional<Clip>(), PlayerField::cued);
    put(starting_, false, PlayerField::starting);
    if (!ready) {
        put(problem_, std::optional<QString>(slowConnectionText()), PlayerField::problem);
        put(offerDirect_, true, PlayerField::offerDirect);
    }
    stream->followSeeks();
    // An item that failed meanwhile was taken out: nothing to play.
    if (video_->itemId() != item) co_return;
    video_->play();
    // Counted only here, so a play that failed or was replaced during the prebuffer doesn't raise
    // the counter from this path.
    countPlay(clip.id());
}

void PlayerController::streamFailed(const Clip& clip, std::exception_ptr error, quint64 token) {
    if (token != token_) {
        // A late failure shows nothing; it only gives back the hold, and only if no newer play
        // needs it.
        if (!stream_ && !direct_ && !starting_) endPlayHold();
        return;
    }
    put(starting_, false, PlayerField::starting);
    endPlayHold();
    // Remembered until a stream for the same clip opens, when streamOpened takes the id out again.
    failedOnce_.insert(clip.id());
    // With the sound first the sound plays on; the line says so.
    const QString text = soundMaster_ ? soundPlaysOnText() : dropboxPlayText(clip, error);
    put(problem_, std::optional<QString>(text), PlayerField::problem);
}

// Ends the picture but not the token, so a kept sound that is the clock plays on as the same play.
// The clip goes back to being cued, and the message depends on whether the sound is still there.
void PlayerController::videoFailed(const Clip& clip, quint64 token) {
    if (token != token_) return;
    endRun(true);
    video_->pause();
    // Taking the item out changes the player's item id, which stops a prebufferThenPlay still
    // under way from starting it.
    video_->replaceItem(std::nullopt);
    itemClip_.reset();
    failedOnce_.insert(clip.id());
    put(cued_, std::optional<Clip>(clip), PlayerField::cued);
    put(starting_, false, PlayerField::starting);
    if (soundMaster_) {
        // The join must stop before the sound goes on alone; otherwise it could still try to place
        // a picture that is gone.
        cancelJoin();
        soundAlone();
        put(problem_, std::optional<QString>(soundPlaysOnText()), PlayerField::problem);
    } else {
        put(problem_, std::optional<QString>(stoppedSendingText()), PlayerField::problem);
    }
}

// MARK: the watchdog

void PlayerController::startWatchdog() {
    // The old loop is cancelled first, so that a new play doesn't leave two loops ticking.
    watchdog_.cancel();
    watchdog_ = spawnMain(this, [this](TaskGuard guard) { return watchdogLoop(guard); });
}

QCoro::Task<void> PlayerController::watchdogLoop(TaskGuard guard) {
    // The loop has no exit of its own; it lasts until its task is cancelled. It sleeps before it
    // ticks, so the first check comes 0.25 s after the start.
    for (;;) {
        co_await guard.sleep(*services_.scheduler, watchdogInterval);
        watchdogTick();
    }
}

// The order matters: a failed stream is handled first, whoever is the clock; then a play led by
// the sound goes to watchSound; only a play led by the picture reaches the stall counting below.
void PlayerController::watchdogTick() {
    if (stream_ && stream_->failure() && streaming_) {
        videoFailed(*streaming_, token_);
        return;
    }
    if (soundMaster_) {
        watchSound();
        return;
    }
    // A direct play has no stream but still has its stalls counted, so either one is enough, as
    // long as there is a run to write to.
    if ((!stream_ && !direct_) || !run_) return;
    using TC = MediaPlayer::TimeControl;
    // Works on a copy that is written back at the end. A change made to run_ itself between here
    // and there would be lost.
    PlayRun run = *run_;
    const double at = now();
    const double t = video_->currentTime();
    // Waiting before the picture has first played belongs to the start and must not count as a
    // stall.
    if (video_->timeControl() == TC::playing) run.hasPlayed = true;
    if (stream_ && !starting_ && run.hasPlayed) {
        const PlaybackStream::Flags flags = stream_->flags();
        // Pausing and resuming use different flags: the picture pauses when soonHere is false but
        // resumes only once aheadHere is true. With one flag for both it could stop and start at
        // each tick.
        if (buffering_) {
            if (flags.aheadHere) {
                put(buffering_, false, PlayerField::buffering);
                video_->play();
            }
        } else if (video_->timeControl() == TC::playing && !flags.soonHere && !flags.seekPending) {
            put(buffering_, true, PlayerField::buffering);
            video_->pause();
        }
    }
    // A player that waits because it has no item isn't short of data, so that doesn't count.
    const bool waiting = video_->timeControl() == TC::waiting && video_->waitReason() != MediaPlayer::WaitReason::noItem;
    const bool stalling = buffering_ || waiting;
    if (stalling && !starting_ && run.hasPlayed) {
        if (!run.stallSince) run.stallSince = at;
        const double elapsed = at - *run.stallSince;
        // A pause made by this watchdog counts after 1 s, the player's own waiting after 3 s.
        // Buffering that starts at 10.0 with ticks each 0.25 s is counted at 11.25, since exactly
        // 1 s isn't yet over the limit. stallCounted keeps one long stall from counting twice.
        const double threshold = buffering_ && stallSeconds > 1 ? 1 : stallSeconds;
        if (elapsed > threshold && !run.stallCounted) {
            run.stallCounted = true;
            ++run.stalls;
            services_.journal(QStringLiteral("dropbox.stall"), {{QStringLiteral("n"), run.stalls},
                                                                {QStringLiteral("at"), whole(t)},
                                                                {QStringLiteral("direct"), direct_}});
            // The first stall only asks the stream to reach further ahead. From the second on the
            // viewer is offered direct play, unless this already is one.
            if (run.stalls == 1) {
                if (stream_) stream_->extendAhead(20);
            } else {
                put(offerDirect_, !direct_, PlayerField::offerDirect);
                // The slow line needs proof: at 2,000,000 bytes per second the connection gives 16
                // Mbit/s, so a 20 Mbit/s video gets the line and a 10 Mbit/s one doesn't.
                if (stream_ && run.bitrate > stream_->stats().bytesPerSecond * 8 / 1'000'000)
                    put(problem_, std::optional<QString>(slowConnectionText()), PlayerField::problem);
            }
        }
    } else if (run.stallSince) {
        // Short stalls count here too: one of 0.5 s adds to the waiting time though it never
        // reached the stall counter.
        run.waited += at - *run.stallSince;
        run.stallSince.reset();
        run.stallCounted = false;
    }
    run_ = run;
}

// MARK: the sound first

void PlayerController::playSoundFirst(const Clip& clip, quint64 token, double startTime) {
    // The seek may answer after this object is gone or after another play took over, so the
    // callback holds a weak pointer and checks the token, the clock and the clip. Playing waits
    // for the seek so that the sound doesn't start from its old place.
    QPointer<PlayerController> self(this);
    const QString id = clip.id();
    const double at = clip.clipStart;
    sound_->seek(at, [self, token, id, at, startTime](bool) {
        if (!self || self->token_ != token || !self->soundMaster_ || self->soundClipID_ != id) return;
        self->sound_->play();
        self->services_.journal(soundFirstEvent(), {{QStringLiteral("atS"), whole(at)},
                                                    {QStringLiteral("ms"), qint64((self->now() - startTime) * 1000)}});
    });
}

// Has three phases: no stream yet, the sound heard alone or handing over, and the picture joined.
// Only the last one lines up the two players or falls back to the sound.
void PlayerController::watchSound() {
    if (!stream_) {
        // Still opening: only the slow note, after 4 s alone.
        if (soundFirst_ && sound_->rate() > 0 && starting_ && aloneSince_ && now() - *aloneSince_ > 4)
            put(slowNote_, true, PlayerField::slowNote);
        return;
    }
    if (soundFirst_ || handingOver_) {
        if (!soundFirst_ || sound_->rate() <= 0 || slowNote_ || !aloneSince_) return;
        const double need = stream_->seconds() > 0 ? double(stream_->length()) / stream_->seconds() : 0;
        const PlaybackStream::Stats stats = stream_->stats();
        const double alone = now() - *aloneSince_;
        // Slow means over 4 s alone, or a measured rate under 1.3 times the video's need. A 150 MB
        // video of 60 s needs 2,500,000 bytes per second, so anything under 3,250,000 is slow. The
        // rate isn't judged before 2 MiB have come, as a small sample says little.
        const bool slow = alone > 4 || (stats.bytesPerSecond > 0 && stats.bytes > 2'097'152 && 1.3 * need > stats.bytesPerSecond);
        if (!slow) return;
        put(slowNote_, true, PlayerField::slowNote);
        services_.journal(soundFirstEvent(), {{QStringLiteral("slow"), true},
                                              {QStringLiteral("atS"), whole(sound_->currentTime())},
                                              {QStringLiteral("bytesPerSec"), whole(stats.bytesPerSecond)},
                                              {QStringLiteral("needBytesPerSec"), whole(need)}});
        return;
    }
    const PlaybackStream::Flags flags = stream_->flags();
    // A pending seek counts as fed; its data can't be here yet, and falling back to the sound at
    // each seek would be wrong.
    const bool fed = (video_->timeControl() != MediaPlayer::TimeControl::waiting && flags.soonHere) || flags.seekPending;
    if (fed) {
        const double videoTime = finiteOr0(video_->currentTime());
        const double soundTime = finiteOr0(sound_->currentTime());
        // After the join the muted sound follows the picture, so that it is at the right place
        // when it must take over. With the picture at 12.5 and the sound at 12.1 the sound is
        // moved to 12.5; within 0.3 s it is left alone.
        if (std::abs(videoTime - soundTime) > 0.3 && video_->rate() > 0) seekSound(videoTime);
        return;
    }
    // The picture ran out of data: back to the sound alone, and join again.
    soundAlone();
    video_->pause();
    if (run_) ++run_->backs;
    services_.journal(soundFirstEvent(), {{QStringLiteral("back"), true},
                                          {QStringLiteral("atS"), whole(sound_->currentTime())},
                                          {QStringLiteral("bytesPerSec"), whole(stream_->stats().bytesPerSecond)}});
    // Uses the current token, because this is still the same play.
    startJoining(stream_, token_);
}

// The token stays as it is, so the stream and its opening go on. While the play is still starting
// nothing is spawned here: prebufferThenPlay has yet to choose its way by soundMaster_.
void PlayerController::soundFailed(quint64 token, const QString& reason) {
    if (token != token_ || !soundMaster_) return;
    services_.journal(soundFirstEvent(), {{QStringLiteral("failed"), reason}});
    stopSound();
    // Undoes what scheduleHandOver set for its timed start; a picture playing alone should wait
    // for data again.
    video_->setWaitsToMinimizeStalling(true);
    if (stream_ && !starting_) {
        const auto stream = stream_;
        spawnMain(this, [this, stream, token](TaskGuard guard) { return videoAlone(guard, stream, token); });
    }
}

QCoro::Task<void> PlayerController::videoAlone(TaskGuard guard, std::shared_ptr<PlaybackStream> stream, quint64 token) {
    // The hold and the filling are taken up again because joinPicture may have given up and ended
    // both.
    startPlayHold();
    stream->setMode(PlaybackStream::Mode::filling);
    QFuture<bool> waiting = stream->ready(3, prebufferTimeout);
    const bool ready = co_await guard(waiting);
    if (token_ != token || stream_ != stream || soundMaster_) co_return;
    // Not ready within the time only brings the line and the offer; the picture is started all the
    // same.
    if (!ready) {
        put(problem_, std::optional<QString>(slowConnectionText()), PlayerField::problem);
        put(offerDirect_, true, PlayerField::offerDirect);
    }
    stream->followSeeks();
    video_->play();
}

void PlayerController::loadWaveform(double seconds) {
    if (!soundURL_) return;
    waveformLoading_ = true;
    const double t = finiteOr0(seconds);
    const QString file = *soundURL_;
    // The window runs from 20 s before to 100 s after, cut at 0: 50 gives 30 to 150, and 5 gives 0
    // to 105.
    const double from = std::max(t - 20, 0.0);
    const double to = t + 100;
    spawnMain(this, [this, file, from, to](TaskGuard guard) { return waveformTask(guard, file, from, to); });
}

QCoro::Task<void> PlayerController::waveformTask(TaskGuard guard, QString file, double from, double to) {
    const std::string path = file.toStdString();
    // The reading runs off the main thread, so it gets copies of its values and touches no member.
    QFuture<std::optional<Waveform::Peaks>> reading =
        offMain([path, from, to] { return Waveform::peaks(path, 240, from, to); });
    const std::optional<Waveform::Peaks> peaks = co_await guard(reading);
    // A window of a file no longer loaded is dropped.
    if (soundURL_ != file) co_return;
    waveformLoading_ = false;
    // A file that gave no peaks keeps the waveform shown so far; the loading flag is already down,
    // so another load can be told apart from this one.
    if (!peaks) co_return;
    PlayerWaveform shape{peaks->from, peaks->to, peaks->peaks};
    if (waveform_ == shape) co_return;
    waveform_ = std::move(shape);
    emit changed(PlayerField::waveform);
}

// MARK: the join

void PlayerController::startJoining(std::shared_ptr<PlaybackStream> stream, quint64 token) {
    // Only one join may move the picture at a time.
    cancelJoin();
    if (!stream) return;
    joining_ = spawnMain(this, [this, stream, token](TaskGuard guard) { return joinPicture(guard, stream, token); });
}

// Each round places the silent picture ahead of the running sound, waits for the stream there and
// asks scheduleHandOver to start it as the sound arrives. A round that comes too late doubles the
// distance. The sound is never stopped for this, so a join that fails costs only the picture.
QCoro::Task<void> PlayerController::joinPicture(TaskGuard guard, std::shared_ptr<PlaybackStream> stream, quint64 token) {
    Scheduler& scheduler = *services_.scheduler;
    double lead = 1.5;
    const double joinStart = now();
    for (;;) {
        // Placing.
        if (!guard.alive() || token_ != token || stream_ != stream || !soundMaster_ || !soundFirst_ ||
            sound_->rate() <= 0)
            co_return;
        // Asked to play but not yet playing: looks again each 0.1 s, and 4 s after the join began
        // treats the kept sound as failed.
        if (sound_->timeControl() != MediaPlayer::TimeControl::playing) {
            if (now() - joinStart > 4) {
                soundFailed(token, QString::fromLatin1("neverPlayed"));
                co_return;
            }
            co_await guard.sleep(scheduler, 0.1);
            continue;
        }
        startPlayHold();
        stream->setMode(PlaybackStream::Mode::filling);
        const double duration = stream->seconds();
        const double need = duration > 0 ? double(stream->length()) / duration : 0;
        const double rate = stream->stats().bytesPerSecond;
        // Allows time to fetch three seconds of video plus one more. A need of 2,500,000 bytes per
        // second at a rate of 1,000,000 gives 3 * 2.5 + 1 = 8.5 s. It only grows, up to 60, so a
        // lead doubled after a late round isn't undone here.
        if (need > 0 && rate > 0) lead = std::max(lead, std::min(3 * need / rate + 1, 60.0));
        double target = finiteOr0(sound_->currentTime()) + lead;
        // Keeps the target 3 s off the end. In a 100 s video the target is at most 97, so from
        // 96.5 on the check below ends the join.
        if (duration > 0) target = std::min(target, duration - 3);
        // No room left before the end: the sound plays on alone.
        if (target <= finiteOr0(sound_->currentTime()) + 0.5) co_return;
        stream->seek(target);
        QFuture<bool> seeking = playerSeekFuture(*video_, target);
        co_await guard(seeking);

        // Waiting for the stream.
        if (token_ != token || stream_ != stream || !soundFirst_) co_return;
        stream->setPlayhead(target);
        // The wait ends 0.3 s before the sound gets to the target, to leave time for the preroll.
        // With a lead of 1.5 s and a seek that took 0.4 s, 0.8 s remain. Nothing left counts as
        // late.
        const double wait = target - finiteOr0(sound_->currentTime()) - 0.3;
        bool ready = false;
        if (wait > 0) {
            QFuture<bool> waiting = stream->ready(3, wait);
            ready = co_await guard(waiting);
        }
        if (token_ != token || stream_ != stream || !soundFirst_) co_return;
        if (stream->failure()) co_return;  // the watchdog reports it

        HandOver outcome = HandOver::late;
        if (ready) {
            QCoro::Task<HandOver> handing = scheduleHandOver(guard, stream, token, target, lead);
            outcome = co_await std::move(handing);
        }
        if (outcome == HandOver::handedOver) co_return;
        // The players weren't in a state to hand over, which says nothing about the connection, so
        // the round is repeated without a longer lead.
        if (outcome == HandOver::notYet) {
            co_await guard.sleep(scheduler, 0.15);
            continue;
        }

        // Late: place further ahead, or give up at 60 s.
        const qint64 atS = whole(sound_->currentTime());
        // watchSound can raise the same note, so the flag keeps it to one journal line between
        // them.
        if (!slowNote_) {
            put(slowNote_, true, PlayerField::slowNote);
            QVariantMap slow;
            slow.insert(QString::fromLatin1("slow"), true);
            slow.insert(QString::fromLatin1("atS"), atS);
            slow.insert(QString::fromLatin1("bytesPerSec"), whole(rate));
            slow.insert(QString::fromLatin1("needBytesPerSec"), whole(need));
            services_.journal(soundFirstEvent(), slow);
        }
        QVariantMap late;
        late.insert(QString::fromLatin1("late"), true);
        // From 1.5 the doubling goes 3, 6, 12, 24, 48 and then 60, the cap. Being late at 60 too
        // ends the join: the stream is paused and the hold given back, as no picture is coming.
        if (lead >= 60) {
            late.insert(QString::fromLatin1("gaveUp"), true);
            late.insert(QString::fromLatin1("atS"), atS);
            late.insert(QString::fromLatin1("bytesPerSec"), whole(rate));
            late.insert(QString::fromLatin1("needBytesPerSec"), whole(need));
            services_.journal(soundFirstEvent(), late);
            stream->setMode(PlaybackStream::Mode::paused);
            endPlayHold();
            co_return;
        }
        lead = std::min(2 * lead, 60.0);
        late.insert(QString::fromLatin1("ready"), ready);
        late.insert(QString::fromLatin1("atS"), atS);
        late.insert(QString::fromLatin1("bytesPerSec"), whole(rate));
        late.insert(QString::fromLatin1("needBytesPerSec"), whole(need));
        late.insert(QString::fromLatin1("leapS"), lead);
        services_.journal(soundFirstEvent(), late);
    }
}

QCoro::Task<PlayerController::HandOver> PlayerController::scheduleHandOver(TaskGuard guard,
                                                                           std::shared_ptr<PlaybackStream> stream,
                                                                           quint64 token, double target, double lead) {
    using TC = MediaPlayer::TimeControl;
    // Kept to see after the preroll whether it is still the same item; id 0 means none is loaded.
    const std::uint64_t item = video_->itemId();
    if (item == 0 || video_->itemStatus() != MediaPlayer::ItemStatus::readyToPlay || video_->rate() != 0)
        co_return HandOver::notYet;
    // The picture must start at a set clock time, so the player may not put the start off to
    // gather more data.
    video_->setWaitsToMinimizeStalling(false);
    QFuture<bool> prerolling = playerPrerollFuture(*video_, 1);
    co_await guard(prerolling);
    // The preroll took time in which the user may have paused or a new play begun, so each
    // condition is checked again before anything is scheduled.
    if (token_ != token || !soundFirst_ || sound_->rate() <= 0 || video_->rate() != 0 || !stream_ ||
        video_->itemId() != item || video_->itemStatus() != MediaPlayer::ItemStatus::readyToPlay ||
        sound_->timeControl() != TC::playing)
        co_return HandOver::notYet;
    // Both players keep time on the steady clock: the picture starts when
    // the sound reaches the target.
    const double steady = video_->steadyNow();
    const double u = target - finiteOr0(sound_->currentTime());
    if (u <= 0.05) co_return HandOver::late;
    handingOver_ = true;
    // The distance left is in seconds of the clip, so it is divided by the sound's speed. With 1.2
    // s left at steady time 1000 the picture starts at 1001.2, or at 1000.8 if the sound runs at
    // 1.5.
    const double startAt = steady + u / sound_->rate();
    video_->setRate(1, std::numeric_limits<double>::quiet_NaN(), startAt);
    QVariantMap line;
    line.insert(QString::fromLatin1("handOver"), true);
    line.insert(QString::fromLatin1("atS"), oneDecimal(target));
    line.insert(QString::fromLatin1("leadMs"), qint64(u * 1000));
    line.insert(QString::fromLatin1("videoS"), oneDecimal(finiteOr0(video_->currentTime())));
    services_.journal(soundFirstEvent(), line);
    QPointer<PlayerController> self(this);
    // A boundary left from an earlier hand-over would call joined() with an old target.
    if (muteAt_) sound_->removeObserver(muteAt_);
    muteAt_ = sound_->addBoundaryObserver({target}, [self, stream, token, target, lead] {
        // joined() removes this observer, and with it these captures: it
        // works on copies.
        const std::shared_ptr<PlaybackStream> held = stream;
        if (self) self->joined(held, token, target, lead);
    });
    co_return HandOver::handedOver;
}

void PlayerController::joined(const std::shared_ptr<PlaybackStream>& stream, quint64 token, double target, double lead) {
    if (muteAt_) {
        sound_->removeObserver(muteAt_);
        muteAt_ = 0;
    }
    // Cleared before the checks, so that an outdated hand-over doesn't leave watchSound believing
    // one is still under way.
    handingOver_ = false;
    if (token != token_ || !soundMaster_ || !soundFirst_ || stream_ != stream) return;
    // Muted, not stopped: the sound runs on beneath the picture, ready for watchSound to go back
    // to it when the data runs out.
    sound_->setVolume(0);
    put(soundFirst_, false, PlayerField::soundFirst);
    put(slowNote_, false, PlayerField::slowNote);
    aloneSince_.reset();
    joining_ = TaskHandle();
    stream->followSeeks();
    startPlayHold();
    if (run_) {
        ++run_->joins;
        // Set by hand because watchdogTick doesn't get as far as setting it while the sound is the
        // clock. If the sound fails later, stalls of the picture then count at once.
        run_->hasPlayed = true;
    }
    // A positive driftMs means the picture is ahead: 20.05 against 20.00 is written as about 50.
    services_.journal(soundFirstEvent(),
                      {{QStringLiteral("joined"), true},
                       {QStringLiteral("atS"), whole(target)},
                       {QStringLiteral("leapS"), lead},
                       {QStringLiteral("driftMs"),
                        whole((finiteOr0(video_->currentTime()) - finiteOr0(sound_->currentTime())) * 1000)}});
}

}  // namespace sonark
