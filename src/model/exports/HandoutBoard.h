#pragma once

// The main-thread state behind dragging finds out as files: per find, whether
// its handout is being made (with progress), ready, or failed with a reason.
// The making runs off the main thread through the host's handout runner and
// reports back by posting to the main thread; nothing here ever waits for it.
// One board per model, a child of the model (HandoutBoard::of).

#include "exports/ClipHandout.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace sonark {

class AppModel;

enum class HandoutField { states };

class HandoutBoard final : public QObject {
    Q_OBJECT
public:
    struct Fetching {
        double progress = 0;
        bool operator==(const Fetching&) const = default;
    };
    struct Ready {
        QString file;
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Fetching, Ready, Failed>;
    using States = QHash<QString, State>;  // by find key, videoID "#" trackID

    // Makes one handout: blocking, off the main thread; throws its failure
    // (CancellationError when stopped). Progress from any thread.
    using Run = std::function<ClipHandout::Handed(const ClipHandout::Request&, const std::function<void(double)>&)>;
    // Asks every running making to stop (any thread).
    using CancelAll = std::function<void()>;
    // Removes handout files older than `maxAge` seconds; the count removed.
    // Blocking, off the main thread.
    using Sweep = std::function<qint64(double maxAge)>;

    struct Runner {
        Run run;
        CancelAll cancelAll;
        Sweep sweep;
    };

    // The model's board, made on first use over the host's runner
    // (services().handouts) and the model's data folder.
    static HandoutBoard& of(AppModel& model);
    // Gives the model a board over `runner` in place of the one it has
    // (tests, hosts with a runner of their own).
    static HandoutBoard& install(AppModel& model, Runner runner);

    HandoutBoard(AppModel& model, Runner runner);

    const States& states() const { return states_; }
    std::optional<State> state(const QString& clipID) const;
    bool anyFetching() const;
    // The made file of the find while the board holds it ready; none else.
    std::optional<QString> readyFile(const QString& clipID) const;

    // Starts making the find's handout in `mode` (none: the setting
    // "clipHandoutMode"), unless it is being made already: the entry turns
    // `fetching` at 0 at once, and later ready, failed or (cancelled) gone.
    // `done` gets the file, or none on failure, on the main thread. Main thread.
    void fetch(const Clip& clip, const QString& songTitle, std::optional<ClipHandout::Mode> mode = std::nullopt,
               std::function<void(std::optional<QString>)> done = {});
    // "Try Again": a new making in the stored mode, whatever the state was.
    void retry(const Clip& clip, const QString& songTitle);
    // Stops every handout being made; their entries go without a notice.
    void cancelAll();
    // Removes handout files older than a day, off the main thread, and
    // forgets ready entries whose file went. `done` gets the count.
    void sweepOld(std::function<void(qint64)> done = {});

    // The mode a drag makes: "whole" stored under "clipHandoutMode" gives
    // the whole file, anything else (or nothing) the moment.
    ClipHandout::Mode storedMode() const;

    // The progress throttle of one making: a fraction passes when it is at
    // least 1 or at least 0.01 above the last passed one (the first always).
    class Step {
    public:
        bool pass(double fraction);

    private:
        std::mutex lock_;
        double last_ = -1;  // guarded by lock_
    };

    // The steps the posted reports run (main thread).
    void noteProgress(const QString& clipID, double fraction);
    void markReady(const QString& clipID, const ClipHandout::Handed& handed);
    // `reason` none: cancelled, the entry goes quietly.
    void markFailed(const QString& clipID, const std::optional<QString>& reason);

    // The notice of a whole file refused for Dropbox; without a photo
    // library on this system it speaks of Dropbox only.
    static QString refusedWholeText(bool photos);
    // Whether this system has a photo library the handouts can read.
    static bool photosHere(const AppModel& model);

signals:
    void changed(sonark::HandoutField field);

private:
    void setState(const QString& clipID, std::optional<State> state);
    void start(const ClipHandout::Request& request, std::function<void(std::optional<QString>)> done);

    QPointer<AppModel> model_;
    Runner runner_;
    States states_;
    quint64 nextToken_ = 0;
    QHash<QString, quint64> tokens_;  // the latest making of each find
};

// "Couldn't fetch this clip: " with the reason, its own closing full stop
// dropped, and ". Try Again is under the player."
QString handoutFailureNotice(const QString& reason);

}  // namespace sonark
