/*
 * Plays a clip from a file, from Photos, from a Dropbox stream or from a direct Dropbox source,
 * and can start a kept sound before the streamed picture is there. A clip's place is found first:
 * a file or Photos item goes straight into the video player, while a Dropbox clip is only cued
 * until play is asked. Slow work runs in tasks that carry the value token_ had when they began,
 * and an answer whose token is no longer current is dropped. While soundMaster_ is set, transport
 * calls go to the sound player and the picture follows it. A stream or direct play has a run that
 * gathers its figures, which endRun writes to the journal.
 */
#include "model/player/PlayerController.h"

#include "core/DropboxPlayText.h"
#include "footage/FileError.h"
#include "foundation/concurrency/Traffic.h"
#include "model/Scheduler.h"
#include "model/player/NoMediaPlayer.h"

#include <QPointer>

#include <cmath>
#include <stop_token>

namespace sonark {

namespace {

bool playerFinite(double value) { return std::isfinite(value); }

}  // namespace

// Puts a default in place of the missing services, so that the controller can call them without a
// check. The scheduler gets none and must be given, since now() calls through it; missing streams
// are met in openStream, which turns them into a notConnected failure.
PlayerServices PlayerServices::fill(PlayerServices s) {
    if (!s.video) s.video = std::make_shared<NoMediaPlayer>();
    if (!s.sound) s.sound = std::make_shared<NoMediaPlayer>();
    if (!s.journal) s.journal = [](const QString&, const QVariantMap&) {};
    if (!s.count) s.count = [](const QString&) {};
    if (!s.startPlayHold) s.startPlayHold = [] { Traffic::shared().startPlayHold(); };
    if (!s.endPlayHold) s.endPlayHold = [] { Traffic::shared().endPlayHold(); };
    if (!s.resolve) s.resolve = [](const Clip& clip) { return ClipPlace::resolve(clip); };
    if (!s.locate)
        s.locate = [](const Clip& clip, const std::optional<QStringList>& roots, double limit) {
            return ClipPlace::locate(clip, roots, limit);
        };
    if (!s.photosItem) s.photosItem = [](const QString&, bool) { return std::optional<MediaSource>(); };
    if (!s.allowICloudDownloads) s.allowICloudDownloads = [] { return false; };
    if (!s.directSource)
        s.directSource = [](const Clip&) -> MediaSource { throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected); };
    if (!s.useFile) s.useFile = [](const QString&) {};
    if (!s.doneFile) s.doneFile = [](const QString&) {};
    return s;
}

QString PlayerController::photosFailedText() { return QStringLiteral("This clip can't be loaded from Photos."); }

QString PlayerController::unreadableText() {
    return QStringLiteral("This video can't be played here: its file can't be read.");
}

// The callbacks hold the controller through a QPointer because the players are shared and may
// outlive it.
PlayerController::PlayerController(PlayerServices services, QObject* parent)
    : QObject(parent), services_(PlayerServices::fill(std::move(services))), video_(services_.video),
      sound_(services_.sound) {
    sound_->setWaitsToMinimizeStalling(false);
    QPointer<PlayerController> self(this);
    soundObservers_.push_back(sound_->addPeriodicObserver(periodicInterval, [self](double t) {
        if (self) self->soundTick(t);
    }));
    // The item number is compared so that a late failure of an earlier sound doesn't stop the one
    // now loaded.
    soundObservers_.push_back(sound_->onItemStatus([self](std::uint64_t item, MediaPlayer::ItemStatus status) {
        // A kept sound that can't be played: the picture plays alone.
        if (self && status == MediaPlayer::ItemStatus::failed && item == self->sound_->itemId())
            self->soundFailed(self->token_, QStringLiteral("unreadable"));
    }));
    observers_.push_back(video_->addPeriodicObserver(periodicInterval, [self](double t) {
        if (self) self->playerTick(t);
    }));
    observers_.push_back(video_->onTimeControl([self](MediaPlayer::TimeControl status) {
        if (self) self->statusChanged(status);
    }));
    observers_.push_back(video_->onItemStatus([self](std::uint64_t item, MediaPlayer::ItemStatus status) {
        if (self) self->itemStatusChanged(item, status);
    }));
}

// Tasks are cancelled before the observers go. The stream is closed directly rather than through
// endRun, so a run cut off here leaves no journal line.
PlayerController::~PlayerController() {
    joining_.cancel();
    watchdog_.cancel();
    for (const auto id : observers_) video_->removeObserver(id);
    for (const auto id : soundObservers_) sound_->removeObserver(id);
    if (muteAt_) sound_->removeObserver(muteAt_);
    if (soundURL_) services_.doneFile(*soundURL_);
    if (stream_) stream_->close();
}

void PlayerController::setKeptSound(std::function<std::optional<QString>(const Clip&)> keptSound) {
    keptSound_ = std::move(keptSound);
}

std::optional<QString> PlayerController::keptSoundOf(const Clip& clip) const {
    return keptSound_ ? keptSound_(clip) : std::nullopt;
}

double PlayerController::now() const { return services_.scheduler->now(); }
void PlayerController::startPlayHold() { services_.startPlayHold(); }
void PlayerController::endPlayHold() { services_.endPlayHold(); }

// A picture that waits for data isn't paused, so it counts as busy too.
bool PlayerController::isBusy() const {
    return starting_ || buffering_ || video_->timeControl() != MediaPlayer::TimeControl::paused || sound_->rate() > 0;
}

// MARK: load and open

void PlayerController::load(const Clip& clip, bool play) {
    // Raising the token first makes every look-up, opening and seek callback of the former clip
    // stale.
    ++token_;
    pendingSeek_.reset();
    clear(problem_, PlayerField::problem);
    playCounted_.reset();
    // An opening still under way took a play hold that no stream will give back, so it is ended
    // here.
    if (starting_) {
        endPlayHold();
        put(starting_, false, PlayerField::starting);
    }
    put(offerDirect_, false, PlayerField::offerDirect);
    put(direct_, false, PlayerField::direct);
    // The former run is journaled and its stream closed before the sound is taken out.
    endRun(false);
    stopSound();
    video_->setWaitsToMinimizeStalling(true);
    // A place known at once is opened in this call; otherwise it is looked for off the main thread
    // and open follows from locateThen.
    if (const auto place = services_.resolve(clip)) {
        open(clip, *place, play, token_);
        return;
    }
    const quint64 token = token_;
    spawnMain(this, [this, clip, token, play](TaskGuard guard) { return locateThen(guard, clip, token, true, play); });
}

// Shared by load and play: the load flag chooses whether the place found goes to open or to
// playAt. The services are copied into locals because the look-up runs on another thread, and the
// result is dropped if the token moved on meanwhile.
QCoro::Task<void> PlayerController::locateThen(TaskGuard guard, Clip clip, quint64 token, bool load, bool play) {
    const auto locate = services_.locate;
    const auto roots = services_.dropboxRoots;
    QFuture<std::optional<ClipPlace>> looking =
        offMain([locate, roots, clip] { return std::optional<ClipPlace>(locate(clip, roots, locateLimit)); });
    const std::optional<ClipPlace> place = co_await guard(std::move(looking));
    if (token_ != token || !place) co_return;
    if (load)
        open(clip, *place, play, token);
    else
        playAt(clip, *place);
}

void PlayerController::open(const Clip& clip, const ClipPlace& place, bool play, quint64 token) {
    // A Dropbox clip gets no item here. It is cued, and starts at once only when play was asked
    // and a kept sound exists; without one it waits for play or togglePlay.
    if (place.kind() == ClipPlace::Case::dropbox) {
        video_->replaceItem(std::nullopt);
        itemClip_.reset();
        put(clipID_, std::optional<QString>(clip.id()), PlayerField::clipID);
        put(cued_, std::optional<Clip>(clip), PlayerField::cued);
        if (play && keptSoundOf(clip)) startDropbox(clip);
        return;
    }
    // With a clip left cued, togglePlay would start its stream instead of this item.
    clear(cued_, PlayerField::cued);
    spawnMain(this, [this, clip, place, play, token](TaskGuard guard) { return openItem(guard, clip, place, play, token); });
}

// Photos is asked off the main thread, a file on disk becomes a source directly, and other places
// count as a missing file. With an item the player seeks and then plays; without one it is emptied
// and a problem text may be set.
QCoro::Task<void> PlayerController::openItem(TaskGuard guard, Clip clip, ClipPlace place, bool play, quint64 token) {
    std::optional<MediaSource> item;
    std::exception_ptr error;
    bool askedPhotos = false;
    switch (place.kind()) {
    case ClipPlace::Case::photos: {
        askedPhotos = true;
        const bool allow = services_.allowICloudDownloads();
        const auto photosItem = services_.photosItem;
        const QString localID = place.value();
        QFuture<std::optional<MediaSource>> asking = offMain([photosItem, localID, allow] {
            return photosItem(localID, allow);
        });
        item = co_await guard(std::move(asking));
        break;
    }
    case ClipPlace::Case::here: {
        MediaSource source;
        source.path = place.value().toStdString();
        source.name = clip.fileName.toStdString();
        item = source;
        break;
    }
    default: error = std::make_exception_ptr(FileError(FileError::Code::fileReadNoSuchFile)); break;
    }
    // The wait for Photos may have let a newer clip in, so nothing is changed before this check.
    if (token_ != token) co_return;
    put(clipID_, std::optional<QString>(clip.id()), PlayerField::clipID);
    if (item) {
        const std::uint64_t itemId = video_->replaceItem(std::move(item));
        // Cleared so that a failure of this item gets the plain unreadable text in
        // itemStatusChanged, not the handling of a Dropbox item.
        itemClip_.reset();
        seekThenPlay(clip, token, play, itemId);
        co_return;
    }
    video_->replaceItem(std::nullopt);
    itemClip_.reset();
    std::optional<QString> problem;
    if (clip.sourceKind == SourceRow::Kind::photos)
        problem = photosFailedText();
    else if (!askedPhotos)
        problem = dropboxPlayText(clip, error);
    put(problem_, problem, PlayerField::problem);
}

// Places the new item at the clip's moment; plays once the seek is over
// (landed or not) if nothing newer came meanwhile.
void PlayerController::seekThenPlay(const Clip& clip, quint64 token, bool play, std::uint64_t item) {
    QPointer<PlayerController> self(this);
    const QString id = clip.id();
    video_->seek(clip.clipStart, [self, token, play, id, item](bool) {
        // An item that failed meanwhile was taken out: nothing to play.
        if (!self || self->token_ != token || !play || self->video_->itemId() != item) return;
        self->video_->play();
        self->countPlay(id);
    });
}

// A failed item empties the player and says so: whatever the place, a file
// that can't be decoded plays nothing rather than a black picture.
void PlayerController::itemStatusChanged(std::uint64_t itemId, MediaPlayer::ItemStatus status) {
    if (status != MediaPlayer::ItemStatus::failed || itemId != video_->itemId()) return;
    // openDirectTask leaves its clip here, so the failure of a direct play goes to videoFailed
    // with that clip; for items from openItem it is empty.
    if (itemClip_) {
        videoFailed(*itemClip_, token_);
        return;
    }
    video_->pause();
    video_->replaceItem(std::nullopt);
    put(problem_, std::optional<QString>(unreadableText()), PlayerField::problem);
}

// MARK: play

void PlayerController::play(const Clip& clip) {
    if (const auto place = services_.resolve(clip)) {
        playAt(clip, *place);
        return;
    }
    // The token is captured without being raised: asking to play leaves the present clip alone
    // until the place is known, and a load made meanwhile drops the answer.
    const quint64 token = token_;
    spawnMain(this, [this, clip, token](TaskGuard guard) { return locateThen(guard, clip, token, false, true); });
}

void PlayerController::playAt(const Clip& clip, const ClipPlace& place) {
    if (place.kind() != ClipPlace::Case::dropbox) {
        load(clip, true);
        return;
    }
    const QString id = clip.id();
    // The clip is already in the sound player, or in the video player as a stream or direct play.
    // It goes back to its start on what is already open, with no new opening.
    const bool replay = (soundMaster_ && soundClipID_ == id) ||
                        ((stream_ || direct_) && clipID_ == id && video_->hasItem());
    if (replay) {
        // Forgetting the last count lets resume count the replay as another play.
        playCounted_.reset();
        seek(clip.clipStart);
        resume();
        return;
    }
    // A clip already cued keeps its cue; for another one, load first ends what was playing.
    if (!cued_ || !(*cued_ == clip)) load(clip, false);
    startDropbox(clip);
}

void PlayerController::startDropbox(const Clip& clip) {
    // One opening at a time; a second press while one runs does nothing.
    if (starting_) return;
    ++token_;
    countPlay(clip.id());
    put(starting_, true, PlayerField::starting);
    clear(problem_, PlayerField::problem);
    put(offerDirect_, false, PlayerField::offerDirect);
    put(direct_, false, PlayerField::direct);
    const bool knownFailing = failedOnce_.contains(clip.id());
    startPlayHold();
    const double startTime = now();
    // The sound may already be this clip's, as when resume asks again for a stream that is gone.
    // It then plays on from where it is instead of starting over.
    if (soundMaster_ && soundClipID_ == clip.id()) {
        if (sound_->rate() == 0) sound_->play();
    } else if (const auto file = keptSoundOf(clip)) {
        startSoundFirst(*file, clip, token_, startTime);
    }
    // Captured after the raise above, so that the stream about to open belongs to this start.
    const quint64 token = token_;
    spawnMain(this, [this, clip, knownFailing, token, startTime](TaskGuard guard) {
        return openStream(guard, clip, knownFailing, token, startTime);
    });
}

QCoro::Task<void> PlayerController::openStream(TaskGuard guard, Clip clip, bool knownFailing, quint64 token,
                                               double startTime) {
    const auto streams = services_.streams;
    // Handed into the opening so that the work off the main thread can learn that its owner
    // stopped.
    const std::stop_token stop = guard.stop();
    std::shared_ptr<PlaybackStream> stream;
    std::exception_ptr error;
    try {
        QFuture<std::shared_ptr<PlaybackStream>> opening = offMain([streams, clip, knownFailing, stop] {
            if (!streams) throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
            return streams->open(clip, knownFailing, clip.clipStart, stop);
        });
        stream = co_await guard(std::move(opening));
    } catch (const TaskEnded&) {
        // The owner's end isn't a play failure, so it passes through and never reaches
        // streamFailed.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // A failure of the work arrives before the owner is checked; a stream
    // that opened for a player that went is closed.
    if (!guard.alive() && stream) stream->close();
    // Ends the task here if the owner is gone, before either branch touches the controller.
    guard.check();
    if (error)
        streamFailed(clip, error, token);
    else
        streamOpened(clip, stream, token, startTime);
}

// MARK: transport

void PlayerController::resume() {
    // Counts only when there is something to play; countPlay ignores a clip it has already
    // counted, so pause and resume add nothing.
    if (soundMaster_ || video_->hasItem()) countPlay(clipID_);
    if (soundMaster_) {
        // The sound starts at once by itself, and the picture has to join it again: over the open
        // stream, or through a new start when no stream is left.
        soundAlone();
        sound_->play();
        aloneSince_ = now();
        if (stream_) {
            startPlayHold();
            stream_->setMode(PlaybackStream::Mode::filling);
            startJoining(stream_, token_);
        } else if (cued_ && !starting_) {
            startDropbox(*cued_);
        }
        return;
    }
    // Only Dropbox plays take the hold; a file or Photos item just plays.
    if (stream_ || direct_) {
        startPlayHold();
        if (stream_) stream_->setMode(PlaybackStream::Mode::filling);
    }
    video_->play();
}

void PlayerController::pause() {
    put(buffering_, false, PlayerField::buffering);
    // soundAlone sets soundFirst_ before the picture is paused. statusChanged would otherwise take
    // that paused status for a new pause and call this method again.
    if (soundMaster_) {
        cancelJoin();
        soundAlone();
        sound_->pause();
    }
    video_->pause();
    if (stream_) stream_->setMode(PlaybackStream::Mode::paused);
    endPlayHold();
}

void PlayerController::togglePlay() {
    // Checked before the cue, because a kept sound can play while its clip is still cued.
    if (soundMaster_) {
        if (sound_->rate() > 0)
            pause();
        else
            resume();
        return;
    }
    if (cued_) {
        startDropbox(*cued_);
        return;
    }
    // Buffering counts as playing, so a press during it pauses.
    if (buffering_ || video_->timeControl() == MediaPlayer::TimeControl::playing)
        pause();
    else
        resume();
}

void PlayerController::seek(double seconds) {
    // A time that isn't finite becomes 0, and so does a negative one: seek(-3) goes to 0.
    double t = playerFinite(seconds) ? seconds : 0;
    t = std::max(t, 0.0);
    if (soundMaster_) {
        seekSound(t);
        return;
    }
    // The stream is told before the player, so that it can turn to the new place before the player
    // reads there.
    if (stream_) stream_->seek(t);
    pendingSeek_ = t;
    QPointer<PlayerController> self(this);
    const quint64 token = token_;
    video_->seek(t, [self, token, t](bool) {
        // Only the latest seek clears the mark. After seeks to 10 and then 20, the end of the
        // first finds 20 pending and leaves it.
        if (self && self->token_ == token && self->pendingSeek_ == t) self->pendingSeek_.reset();
    });
}

void PlayerController::skip(double seconds) {
    // A seek under way is the base, so quick presses add up: at 12 s, two skips of 5 go to 17 and
    // then 22 even if the first hasn't landed.
    double base = pendingSeek_ ? *pendingSeek_ : soundMaster_ ? sound_->currentTime() : video_->currentTime();
    if (!playerFinite(base)) base = 0;
    seek(base + seconds);
}

void PlayerController::countPlay(const std::optional<QString>& id) {
    // Counts a clip once until load or a replay resets the mark, or another clip is counted.
    if (!id || playCounted_ == id) return;
    playCounted_ = id;
    services_.count(QStringLiteral("played"));
}

void PlayerController::close() {
    // Makes pending tasks and callbacks stale before anything is taken apart, so that none of them
    // puts an item back afterwards.
    ++token_;
    watchdog_.cancel();
    watchdog_ = TaskHandle();
    video_->pause();
    if (starting_) {
        put(starting_, false, PlayerField::starting);
        endPlayHold();
    }
    endRun(false);
    stopSound();
    video_->replaceItem(std::nullopt);
    itemClip_.reset();
}

// Unlike close, it keeps the video item. An opening under way is abandoned by raising the token,
// and what already plays is paused.
void PlayerController::stopIfBusy() {
    if (!isBusy()) return;
    if (starting_) {
        ++token_;
        put(starting_, false, PlayerField::starting);
        endRun(false);
        stopSound();
        endPlayHold();
    }
    pause();
}

void PlayerController::playDirect(const Clip& clip) {
    ++token_;
    // The place reached is read before endRun and stopSound, since stopSound empties the sound
    // player. A kept sound at 42 s makes the direct play begin at 42; with nothing loaded it
    // begins at the clip's start.
    double reached = clip.clipStart;
    if (soundMaster_) {
        reached = sound_->currentTime();
        if (!playerFinite(reached)) reached = 0;
    } else if (video_->hasItem()) {
        reached = video_->currentTime();
        if (!playerFinite(reached)) reached = 0;
    }
    endRun(false);
    stopSound();
    video_->setWaitsToMinimizeStalling(true);
    put(starting_, true, PlayerField::starting);
    put(offerDirect_, false, PlayerField::offerDirect);
    clear(problem_, PlayerField::problem);
    startPlayHold();
    const quint64 token = token_;
    spawnMain(this, [this, clip, token, reached](TaskGuard guard) { return openDirectTask(guard, clip, token, reached); });
}

// Gets the source off the main thread, then sets up the run, puts the item in and plays once the
// seek ends. A failure to get the source goes to streamFailed, as for a stream.
QCoro::Task<void> PlayerController::openDirectTask(TaskGuard guard, Clip clip, quint64 token, double time) {
    const auto directSource = services_.directSource;
    std::optional<MediaSource> source;
    std::exception_ptr error;
    try {
        QFuture<MediaSource> asking = offMain([directSource, clip] { return directSource(clip); });
        source = co_await guard(std::move(asking));
    } catch (const TaskEnded&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    guard.check();
    if (token != token_) co_return;
    if (error) {
        streamFailed(clip, error, token);
        co_return;
    }
    const double started = now();
    put(starting_, false, PlayerField::starting);
    put(direct_, true, PlayerField::direct);
    PlayRun run;
    run.started = started;
    run.direct = true;
    // endRun journals a direct play only when both direct_ and run_ are set, so both are in place
    // before the item goes in.
    run_ = run;
    startWatchdog();
    QVariantMap playLine;
    playLine.insert(QString::fromLatin1("direct"), true);
    // Whole decimal megabytes, cut off: 12,900,000 bytes give 12.
    playLine.insert(QString::fromLatin1("sizeMB"), qint64(clip.size / 1'000'000));
    services_.journal(QString::fromLatin1("dropbox.play"), playLine);
    const std::uint64_t itemId = video_->replaceItem(std::move(source));
    itemClip_ = clip;
    QPointer<PlayerController> self(this);
    const QString id = clip.id();
    video_->seek(time, [self, token, id, itemId](bool) {
        if (!self || self->token_ != token || self->video_->itemId() != itemId) return;
        self->video_->play();
        self->countPlay(id);
    });
}

// MARK: the sound first

void PlayerController::startSoundFirst(const QString& file, const Clip& clip, quint64 token, double startTime) {
    // Lets go of the former sound and its file before the fields below name the new one.
    stopSound();
    soundURL_ = file;
    soundClipID_ = clip.id();
    // Paired with doneFile, which stopSound or the destructor calls while soundURL_ is set.
    services_.useFile(file);
    // soundMaster_ says that the kept sound leads and takes the transport calls; soundFirst_ says
    // that it still plays without the picture.
    put(soundMaster_, true, PlayerField::soundMaster);
    put(soundFirst_, true, PlayerField::soundFirst);
    put(slowNote_, false, PlayerField::slowNote);
    aloneSince_ = now();
    put(soundAt_, clip.clipStart, PlayerField::soundAt);
    sound_->setVolume(1.0f);
    MediaSource source;
    source.path = file.toStdString();
    source.name = file.toStdString();
    sound_->replaceItem(source);
    loadWaveform(clip.clipStart);
    startWatchdog();
    playSoundFirst(clip, token, startTime);
}

// Can be called with no sound loaded: each part acts only on what is set, and resetting soundURL_
// keeps doneFile to one call for each use.
void PlayerController::stopSound() {
    cancelJoin();
    sound_->pause();
    if (sound_->hasItem()) sound_->replaceItem(std::nullopt);
    if (soundURL_) {
        services_.doneFile(*soundURL_);
        soundURL_.reset();
    }
    soundClipID_.reset();
    put(soundMaster_, false, PlayerField::soundMaster);
    put(soundFirst_, false, PlayerField::soundFirst);
    put(slowNote_, false, PlayerField::slowNote);
    aloneSince_.reset();
    if (waveform_) {
        waveform_.reset();
        emit changed(PlayerField::waveform);
    }
}

void PlayerController::cancelJoin() {
    joining_.cancel();
    joining_ = TaskHandle();
    if (muteAt_) {
        sound_->removeObserver(muteAt_);
        muteAt_ = 0;
    }
    // handingOver_ is cleared only after the pause, so that statusChanged ignores a paused status
    // reported within the call rather than pausing the sound too.
    if (handingOver_) video_->pause();
    handingOver_ = false;
}

void PlayerController::soundAlone() {
    // Does something only when the picture had joined: the sound returns to full volume and its
    // time alone starts afresh.
    if (!soundMaster_ || soundFirst_) return;
    put(soundFirst_, true, PlayerField::soundFirst);
    sound_->setVolume(1.0f);
    aloneSince_ = now();
}

void PlayerController::seekSound(double seconds) {
    cancelJoin();
    // soundFirst_ is set through soundAlone before the picture pauses; in the other order the
    // paused status could stop the sound as well.
    if (!soundFirst_) {
        soundAlone();
        video_->pause();
    }
    pendingSeek_ = seconds;
    put(soundAt_, seconds, PlayerField::soundAt);
    if (stream_) stream_->seek(seconds);
    QPointer<PlayerController> self(this);
    const quint64 token = token_;
    sound_->seek(seconds, [self, token, seconds](bool) {
        if (self) self->soundSeekDone(token, seconds);
    });
}

void PlayerController::soundSeekDone(quint64 token, double seconds) {
    // Both values are copies of one number, so exact comparison works; a newer seek or clip makes
    // this answer stale.
    if (token != token_ || pendingSeek_ != seconds) return;
    pendingSeek_.reset();
    // A paused sound starts no joining here; resume does that later.
    if (stream_ && soundMaster_ && sound_->rate() > 0) startJoining(stream_, token);
}

// MARK: observers and runs

void PlayerController::playerTick(double t) {
    if (stream_) stream_->setPlayhead(t);
    if (!stream_ && !direct_) return;
    if (!run_) return;
    if (video_->timeControl() == MediaPlayer::TimeControl::playing) {
        // Adds only small forward steps to the watched time. From 10.0 to 10.5 adds 0.5, while a
        // jump to 40 adds nothing but becomes the next starting point.
        if (run_->lastPlayhead && playerFinite(t) && t > *run_->lastPlayhead) {
            const double step = t - *run_->lastPlayhead;
            if (step < 2) run_->watched += step;
        }
        startPlayHold();
    }
    if (playerFinite(t)) run_->lastPlayhead = t;
}

void PlayerController::soundTick(double t) {
    if (!playerFinite(t) || !soundMaster_) return;
    // Small moves aren't published: after 5.0, a tick at 5.1 is skipped and one at 5.25 is passed
    // on.
    if (std::abs(t - soundAt_) >= 0.2) put(soundAt_, t, PlayerField::soundAt);
    // The picture's ticks renew the hold while it plays. With the sound alone this does it, at
    // most once in 30 seconds.
    if (soundFirst_ && stream_ && sound_->rate() > 0 && now() - lastRenew_ > 30) {
        lastRenew_ = now();
        startPlayHold();
    }
}

void PlayerController::statusChanged(MediaPlayer::TimeControl s) {
    using TC = MediaPlayer::TimeControl;
    if (soundMaster_) {
        if (s != TC::paused) {
            // A picture that starts while the sound is alone is stopped again, and the request
            // goes to the sound if that was paused. Once both play, a paused picture pauses both.
            if (soundFirst_ && !handingOver_) {
                video_->pause();
                if (sound_->rate() == 0) resume();
            }
        } else if (!soundFirst_ && !handingOver_) {
            pause();
        }
        return;
    }
    if (!stream_ && !direct_) return;
    // During buffering only playing counts; a paused status here must not end the hold or stop the
    // stream from filling.
    if (buffering_) {
        if (s != TC::playing) return;
        put(buffering_, false, PlayerField::buffering);
    }
    // Waiting is treated like playing, so the stream keeps filling while the player is short of
    // data.
    if (s != TC::paused) {
        startPlayHold();
        if (stream_) stream_->setMode(PlaybackStream::Mode::filling);
    } else if (!starting_) {
        if (stream_) stream_->setMode(PlaybackStream::Mode::paused);
        endPlayHold();
    }
}

// Writes the run's figures and closes the stream, then clears stream_, direct_ and run_, so a
// second call writes no second line. The figures are read before the stream closes.
void PlayerController::endRun(bool failed) {
    put(buffering_, false, PlayerField::buffering);
    if (stream_) {
        const PlaybackStream::Stats counts = stream_->stats();
        QVariantMap fields;
        fields.insert(QStringLiteral("bytes"), counts.bytes);
        fields.insert(QStringLiteral("requests"), counts.requests);
        fields.insert(QStringLiteral("sizeMB"), qint64(stream_->length() / 1'000'000));
        fields.insert(QStringLiteral("bytesPerSec"), qint64(counts.bytesPerSecond));
        fields.insert(QStringLiteral("direct"), false);
        fields.insert(QStringLiteral("failed"), failed);
        if (run_) {
            if (run_->soundFirst) {
                fields.insert(QStringLiteral("soundFirst"), true);
                fields.insert(QStringLiteral("joins"), run_->joins);
                fields.insert(QStringLiteral("backs"), run_->backs);
            }
            fields.insert(QStringLiteral("stalls"), run_->stalls);
            // A stall still open is added up to now: 3 s waited plus one begun 2 s ago gives 5000
            // ms.
            const double waited = run_->waited + (run_->stallSince ? now() - *run_->stallSince : 0);
            fields.insert(QStringLiteral("waitMs"), qint64(waited * 1000));
            // Rounded to one decimal, so 12.34 is written as 12.3.
            fields.insert(QStringLiteral("bitrateMbps"), std::round(run_->bitrate * 10) / 10);
            fields.insert(QStringLiteral("watchedS"), qint64(std::llround(run_->watched)));
            if (run_->firstFrame) fields.insert(QStringLiteral("firstFrameMs"), qint64(*run_->firstFrame * 1000));
        }
        services_.journal(QStringLiteral("dropbox.played"), fields);
        stream_->close();
        endPlayHold();
    } else if (direct_ && run_) {
        QVariantMap fields;
        fields.insert(QStringLiteral("direct"), true);
        fields.insert(QStringLiteral("stalls"), run_->stalls);
        fields.insert(QStringLiteral("waitMs"), qint64(run_->waited * 1000));
        fields.insert(QStringLiteral("watchedS"), qint64(std::llround(run_->watched)));
        services_.journal(QStringLiteral("dropbox.played"), fields);
        endPlayHold();
    }
    stream_.reset();
    streaming_.reset();
    put(direct_, false, PlayerField::direct);
    run_.reset();
}

}  // namespace sonark
