#pragma once

#include "core/Rows.h"
#include "footage/ClipPlace.h"
#include "footage/PlaybackStream.h"
#include "model/Runtime.h"
#include "playback/MediaPlayer.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sonark {

class Scheduler;

// The clip player's fields the screens watch.
enum class PlayerField {
    clipID,
    problem,
    cued,
    starting,
    offerDirect,
    direct,
    buffering,
    soundMaster,
    soundFirst,
    slowNote,
    waveform,
    soundAt,
};

// The statistics of one playback from Dropbox, written to the journal as
// "dropbox.played" when it ends. Times are seconds on the scheduler's clock.
struct PlayRun {
    double started = 0;
    double bitrate = 0;  // Mbit/s of the whole video
    std::optional<double> firstFrame;
    int stalls = 0;
    double waited = 0;
    double watched = 0;
    std::optional<double> stallSince;
    bool stallCounted = false;
    std::optional<double> lastPlayhead;
    bool direct = false;
    bool hasPlayed = false;
    bool soundFirst = false;
    int joins = 0;
    int backs = 0;
};

// The window of the kept sound's peaks around the playhead that the
// sound-first bar draws.
struct PlayerWaveform {
    double from = 0;
    double to = 0;
    std::vector<float> peaks;
    bool operator==(const PlayerWaveform&) const = default;
};

// What the clip player works with. fill() gives every empty one its default.
struct PlayerServices {
    std::shared_ptr<MediaPlayer> video;  // none: a player that plays nothing
    std::shared_ptr<MediaPlayer> sound;
    std::shared_ptr<Scheduler> scheduler;  // required
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
    // Adds one to a usage counter ("played").
    std::function<void(const QString& counter)> count;
    // The playback hold on Dropbox traffic; default: Traffic::shared().
    std::function<void()> startPlayHold;
    std::function<void()> endPlayHold;
    // The quick place look-up (ClipPlace::resolve) and the full one
    // (ClipPlace::locate; blocking, run off the main thread).
    std::function<std::optional<ClipPlace>(const Clip&)> resolve;
    std::function<ClipPlace(const Clip&, const std::optional<QStringList>& roots, double limit)> locate;
    // A Photos video by local identifier, downloading when allowed; none
    // when the library gives none. Blocking. Default: none.
    std::function<std::optional<MediaSource>(const QString& localID, bool allowNetwork)> photosItem;
    // The setting "allowICloudDownloads" (false when unset).
    std::function<bool()> allowICloudDownloads;
    // Dropbox: the video's stream, and its whole-file source for playing it
    // directly (blocking, throw the play failures). Default: not connected.
    std::shared_ptr<PlaybackStreams> streams;
    std::function<MediaSource(const Clip&)> directSource;
    // The kept-sound files in use, so the cache's trimming leaves them.
    std::function<void(const QString& file)> useFile;
    std::function<void(const QString& file)> doneFile;
    // This computer's Dropbox folders; none: the footage layer finds them.
    std::optional<QStringList> dropboxRoots;

    static PlayerServices fill(PlayerServices services);
};

// The application's one clip player: plays the moment of a find from this
// computer, from Photos, or from Dropbox (its stream, the kept sound first).
// Lives on the main thread; every operation is called there. Every command
// that starts something new raises the play token; an answer that comes back
// (a place, an opening, a seek, a stream) does its work only while the token
// is the one it started with, so a late answer never touches a newer play.
class PlayerController final : public QObject {
    Q_OBJECT
public:
    static constexpr double locateLimit = 4;
    static constexpr double periodicInterval = 0.25;
    static constexpr double watchdogInterval = 0.25;
    static constexpr double stallSeconds = 3;
    static constexpr double prebufferTimeout = 20;

    explicit PlayerController(PlayerServices services, QObject* parent = nullptr);
    ~PlayerController() override;

    // The sentences of this player's own failures.
    static QString photosFailedText();
    static QString unreadableText();
    // The Dropbox playback's lines under the player.
    static QString slowConnectionText();
    static QString stoppedSendingText();
    static QString soundPlaysOnText();

    // ---- the screens' reads ---------------------------------------------
    const std::shared_ptr<MediaPlayer>& player() const { return video_; }
    const std::shared_ptr<MediaPlayer>& soundPlayer() const { return sound_; }
    const std::optional<QString>& clipID() const { return clipID_; }
    const std::optional<QString>& problem() const { return problem_; }
    const std::optional<Clip>& cued() const { return cued_; }
    bool starting() const { return starting_; }
    bool offerDirect() const { return offerDirect_; }
    bool direct() const { return direct_; }
    bool buffering() const { return buffering_; }
    bool soundMaster() const { return soundMaster_; }
    bool soundFirst() const { return soundFirst_; }
    bool slowNote() const { return slowNote_; }
    const std::optional<PlayerWaveform>& waveform() const { return waveform_; }
    double soundAt() const { return soundAt_; }
    bool isBusy() const;

    // Set once at start-up: the kept-sound file of a clip's video.
    void setKeptSound(std::function<std::optional<QString>(const Clip&)> keptSound);

    // ---- commands --------------------------------------------------------
    void load(const Clip& clip, bool play);
    void play(const Clip& clip);
    void togglePlay();
    void resume();
    void pause();
    void seek(double seconds);
    void skip(double seconds);
    void playDirect(const Clip& clip);
    void close();
    void stopIfBusy();

    // ---- what the Dropbox playback builds on -----------------------------
    void startDropbox(const Clip& clip);
    void countPlay(const std::optional<QString>& id);
    void endRun(bool failed);
    void startSoundFirst(const QString& file, const Clip& clip, quint64 token, double startTime);
    void stopSound();
    void cancelJoin();
    void soundAlone();
    void seekSound(double seconds);
    void startJoining(std::shared_ptr<PlaybackStream> stream, quint64 token);
    void streamOpened(const Clip& clip, std::shared_ptr<PlaybackStream> stream, quint64 token, double startTime);
    void streamFailed(const Clip& clip, std::exception_ptr error, quint64 token);
    void videoFailed(const Clip& clip, quint64 token);

    // The 0.25 s watchdog of a Dropbox play: stalls, buffering, failures,
    // and the sound side while the sound is the clock.
    void startWatchdog();
    void watchdogTick();
    void watchSound();
    // The kept sound can't play ("unreadable") or never started
    // ("neverPlayed"): the picture plays alone.
    void soundFailed(quint64 token, const QString& reason);
    // Loads the peaks of the kept sound around `seconds` for the bar.
    void loadWaveform(double seconds);
    bool waveformLoading() const { return waveformLoading_; }

    // The observers' work (run by the players' callbacks; public for tests).
    void playerTick(double seconds);
    void soundTick(double seconds);
    void statusChanged(MediaPlayer::TimeControl status);

    // Internal state the tests and the Dropbox playback read.
    quint64 token() const { return token_; }
    const std::optional<double>& pendingSeek() const { return pendingSeek_; }
    const std::optional<QString>& playCounted() const { return playCounted_; }
    const std::shared_ptr<PlaybackStream>& stream() const { return stream_; }
    const std::optional<PlayRun>& run() const { return run_; }
    PlayRun* runForUpdate() { return run_ ? &*run_ : nullptr; }
    const std::optional<QString>& soundClipID() const { return soundClipID_; }
    bool handingOver() const { return handingOver_; }
    const QSet<QString>& failedOnce() const { return failedOnce_; }

signals:
    void changed(sonark::PlayerField field);

private:
    void open(const Clip& clip, const ClipPlace& place, bool play, quint64 token);
    void playAt(const Clip& clip, const ClipPlace& place);
    QCoro::Task<void> locateThen(TaskGuard guard, Clip clip, quint64 token, bool load, bool play);
    QCoro::Task<void> openItem(TaskGuard guard, Clip clip, ClipPlace place, bool play, quint64 token);
    QCoro::Task<void> openStream(TaskGuard guard, Clip clip, bool knownFailing, quint64 token, double startTime);
    QCoro::Task<void> openDirectTask(TaskGuard guard, Clip clip, quint64 token, double time);
    void seekThenPlay(const Clip& clip, quint64 token, bool play, std::uint64_t item);
    void playSoundFirst(const Clip& clip, quint64 token, double startTime);
    QCoro::Task<void> prebufferThenPlay(TaskGuard guard, Clip clip, std::shared_ptr<PlaybackStream> stream,
                                        quint64 token, double startTime, qint64 indexBytes, std::uint64_t item);
    QCoro::Task<void> watchdogLoop(TaskGuard guard);
    QCoro::Task<void> joinPicture(TaskGuard guard, std::shared_ptr<PlaybackStream> stream, quint64 token);
    enum class HandOver { handedOver, late, notYet };
    QCoro::Task<HandOver> scheduleHandOver(TaskGuard guard, std::shared_ptr<PlaybackStream> stream, quint64 token,
                                           double target, double lead);
    void joined(const std::shared_ptr<PlaybackStream>& stream, quint64 token, double target, double lead);
    QCoro::Task<void> videoAlone(TaskGuard guard, std::shared_ptr<PlaybackStream> stream, quint64 token);
    QCoro::Task<void> waveformTask(TaskGuard guard, QString file, double from, double to);
    void journalPlay(const std::shared_ptr<PlaybackStream>& stream, qint64 indexBytes, const QVariantMap& extra);
    void soundSeekDone(quint64 token, double seconds);
    void itemStatusChanged(std::uint64_t itemId, MediaPlayer::ItemStatus status);
    void startPlayHold();
    void endPlayHold();
    double now() const;
    std::optional<QString> keptSoundOf(const Clip& clip) const;

    template <class T>
    void put(T& member, T value, PlayerField field) {
        if (member == value) return;
        member = std::move(value);
        emit changed(field);
    }

    template <class T>
    void clear(std::optional<T>& member, PlayerField field) {
        if (!member) return;
        member.reset();
        emit changed(field);
    }

    PlayerServices services_;
    std::shared_ptr<MediaPlayer> video_;
    std::shared_ptr<MediaPlayer> sound_;
    std::function<std::optional<QString>(const Clip&)> keptSound_;

    std::optional<QString> clipID_;
    std::optional<QString> problem_;
    std::optional<Clip> cued_;
    bool starting_ = false;
    bool offerDirect_ = false;
    bool direct_ = false;
    bool buffering_ = false;
    bool soundMaster_ = false;
    bool soundFirst_ = false;
    bool slowNote_ = false;
    std::optional<PlayerWaveform> waveform_;
    double soundAt_ = 0;

    std::shared_ptr<PlaybackStream> stream_;
    std::optional<Clip> streaming_;
    // The Dropbox clip whose video item is loaded (its failure is a play
    // failure of Dropbox, not of a file here).
    std::optional<Clip> itemClip_;
    quint64 token_ = 0;
    std::optional<PlayRun> run_;
    QSet<QString> failedOnce_;
    std::optional<double> pendingSeek_;
    std::optional<QString> playCounted_;
    std::optional<QString> soundURL_;
    std::optional<QString> soundClipID_;
    TaskHandle joining_;
    TaskHandle watchdog_;
    MediaPlayer::ObserverId muteAt_ = 0;
    bool handingOver_ = false;
    std::optional<double> aloneSince_;
    bool waveformLoading_ = false;
    double lastRenew_ = -1e300;
    std::vector<MediaPlayer::ObserverId> observers_;
    std::vector<MediaPlayer::ObserverId> soundObservers_;
};

}  // namespace sonark
