/*
 * Keeps one state per find and moves it from fetching to ready, failed or gone while a handout is
 * made. Both fetch and retry lead to start, which numbers the making, shows it at 0 at once and
 * runs the runner off the main thread. Progress and outcome come back as posted calls that end in
 * setState, which stores the change and emits changed. The state and token hashes have no lock, so
 * they may be touched on the main thread only; worker code gets copies and a weak pointer.
 */
#include "model/exports/HandoutBoard.h"

#include "exports/HandoutRunner.h"
#include "foundation/MacPaths.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/MainCalls.h"
#include "model/AppModel.h"
#include "model/Runtime.h"
#include "platform/PhotosLibrary.h"

#include <QDateTime>
#include <QFileInfo>

#include <memory>

namespace sonark {

namespace handout_board {

constexpr double handoutMaxAge = 86400;  // a handout lives a day after it was made

double wallNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

HandoutBoard::Runner hostRunner(AppModel& model) {
    HandoutBoard::Runner runner;
    // Both closures copy this shared pointer, so a making still running keeps the host alive.
    // Without the service, run and cancelAll stay empty, and start then turns a fetch straight
    // into a failure.
    const std::shared_ptr<HandoutRunner> host = model.services().handouts;
    if (host) {
        runner.run = [host](const ClipHandout::Request& request, const std::function<void(double)>& progress) {
            return host->run(request, progress);
        };
        runner.cancelAll = [host] { host->cancelAll(); };
    }
    // Read once and captured by value, because the sweep runs off the main thread and must not
    // reach into the model. A later change of dataFolder does not reach a board that already
    // exists.
    const QString folder = model.dataFolder.isEmpty() ? MacPaths::base() : model.dataFolder;
    runner.sweep = [folder](double maxAge) { return ClipHandout::sweep(folder, wallNow(), maxAge); };
    return runner;
}

// Strips full stops and white space from the end in any mix, so "Timed out. ." becomes "Timed out"
// and the notice can add its own full stop.
QString trimmedReason(QString reason) {
    while (!reason.isEmpty() && (reason.back() == u'.' || reason.back().isSpace())) reason.chop(1);
    return reason;
}

}  // namespace handout_board

QString HandoutBoard::refusedWholeText(bool photos) {
    if (photos)
        return QStringLiteral(
            "Only in Dropbox: the drop got the moment (30 s). Sonark never downloads whole videos from Dropbox; "
            "a Photos clip only in iCloud is downloaded for the drop.");
    return QStringLiteral(
        "Only in Dropbox: the drop got the moment (30 s). Sonark never downloads whole videos from Dropbox.");
}

bool HandoutBoard::photosHere(const AppModel& model) {
    const std::shared_ptr<PhotosLibrary> photos = model.services().photosLibrary;
    // Only a missing library or the unavailable state counts as none; every other authorization
    // picks the text that mentions Photos.
    return photos && photos->authorization() != PhotosAuthorization::unavailable;
}

QString handoutFailureNotice(const QString& reason) {
    return QStringLiteral("Couldn't fetch this clip: ") + handout_board::trimmedReason(reason) +
           QStringLiteral(". Try Again is under the player.");
}

HandoutBoard& HandoutBoard::of(AppModel& model) {
    // The board is looked up by type among the model's direct children, so the parent link is what
    // makes it the model's one board.
    if (auto* board = model.findChild<HandoutBoard*>(QString(), Qt::FindDirectChildrenOnly)) return *board;
    return *new HandoutBoard(model, handout_board::hostRunner(model));
}

HandoutBoard& HandoutBoard::install(AppModel& model, Runner runner) {
    // The old board has to go first, or of could still find it. References to it dangle from here
    // on, while makings it started see their weak pointer turn null and change no state.
    delete model.findChild<HandoutBoard*>(QString(), Qt::FindDirectChildrenOnly);
    return *new HandoutBoard(model, std::move(runner));
}

HandoutBoard::HandoutBoard(AppModel& model, Runner runner) : QObject(&model), model_(&model), runner_(std::move(runner)) {}

std::optional<HandoutBoard::State> HandoutBoard::state(const QString& clipID) const {
    const auto found = states_.constFind(clipID);
    if (found == states_.constEnd()) return std::nullopt;
    return *found;
}

bool HandoutBoard::anyFetching() const {
    for (const State& s : states_)
        if (std::holds_alternative<Fetching>(s)) return true;
    return false;
}

std::optional<QString> HandoutBoard::readyFile(const QString& clipID) const {
    const auto found = states_.constFind(clipID);
    if (found == states_.constEnd()) return std::nullopt;
    if (const auto* ready = std::get_if<Ready>(&*found)) return ready->file;
    return std::nullopt;
}

ClipHandout::Mode HandoutBoard::storedMode() const {
    if (!model_ || !model_->services().settings) return ClipHandout::Mode::moment;
    const std::optional<SettingValue> stored = model_->services().settings->value(QStringLiteral("clipHandoutMode"));
    // A stored value that is not text is treated like a missing one.
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    return ClipHandout::modeFromSetting(text ? *text : QString());
}

void HandoutBoard::fetch(const Clip& clip, const QString& songTitle, std::optional<ClipHandout::Mode> mode,
                         std::function<void(std::optional<QString>)> done) {
    // A second drag while the first making runs joins it rather than
    // starting the line over at 0.
    if (const auto s = state(clip.id()); s && std::holds_alternative<Fetching>(*s)) {
        // The joining caller gets none at once, not the file of the making it joined; that file
        // shows up only in the board's state.
        if (done) done(std::nullopt);
        return;
    }
    start(ClipHandout::Request{clip, songTitle, mode.value_or(storedMode())}, std::move(done));
}

void HandoutBoard::retry(const Clip& clip, const QString& songTitle) {
    // There is no check for a running making here. A retry during one starts a second beside it,
    // and the newer token makes the board ignore the first one's outcome.
    start(ClipHandout::Request{clip, songTitle, storedMode()}, {});
}

void HandoutBoard::start(const ClipHandout::Request& request, std::function<void(std::optional<QString>)> done) {
    const QString id = request.clip.id();
    // If making 1 is overtaken by making 2, the hash holds 2 when 1 ends, so 1 leaves the entry
    // alone. Tokens begin at 1 because looking up a find without a token gives 0, which then
    // matches no making.
    const quint64 token = ++nextToken_;
    tokens_[id] = token;
    // Must come before any report can arrive, since noteProgress drops reports for a find that is
    // not fetching.
    setState(id, Fetching{0});
    if (!runner_.run) {
        markFailed(id, ClipHandout::notHereText);
        if (done) done(std::nullopt);
        return;
    }
    QPointer<HandoutBoard> weak(this);
    // Shared because the progress closure is copied into std::function objects, while a Step holds
    // a mutex and cannot be copied; all copies must throttle against the same last value.
    auto step = std::make_shared<Step>();
    // The progress reports hold the board weakly; the outcome finds it again
    // by the token, so a making overtaken by a newer one changes nothing.
    auto progress = [weak, step, id](double fraction) {
        if (!step->pass(fraction)) return;
        postToMain([weak, id, fraction] {
            if (weak) weak->noteProgress(id, fraction);
        });
    };
    // The run function is copied into the job, so the work can finish even when the board is
    // deleted meanwhile.
    detail::enqueueOffMain([weak, run = runner_.run, request, progress, id, token, done = std::move(done)] {
        std::optional<ClipHandout::Handed> handed;
        // Success fills handed, a failure fills reason, and a cancellation leaves both empty,
        // which markFailed takes as going quietly.
        std::optional<QString> reason;
        try {
            handed = run(request, progress);
        } catch (const CancellationError&) {
        } catch (...) {
            reason = ClipHandout::reasonText(std::current_exception());
        }
        postToMain([weak, id, token, handed, reason, done] {
            if (weak && weak->tokens_.value(id) == token) {
                weak->tokens_.remove(id);
                if (handed) weak->markReady(id, *handed);
                else weak->markFailed(id, reason);
            }
            // Called even when the board is gone or the making was overtaken, so the caller hears
            // the result of its own making.
            if (done) done(handed ? std::optional<QString>(handed->url) : std::nullopt);
        });
    });
}

void HandoutBoard::cancelAll() {
    // No state changes here: each entry goes when its making ends with CancellationError.
    if (runner_.cancelAll) runner_.cancelAll();
}

void HandoutBoard::sweepOld(std::function<void(qint64)> done) {
    if (!runner_.sweep) {
        if (done) done(0);
        return;
    }
    // The file names are copied here because the states belong to the main thread, while the disk
    // checks run off it.
    QStringList readyFiles;
    for (const State& s : states_)
        if (const auto* ready = std::get_if<Ready>(&s)) readyFiles << ready->file;
    QPointer<HandoutBoard> weak(this);
    detail::enqueueOffMain([weak, sweep = runner_.sweep, readyFiles, done = std::move(done)] {
        const qint64 removed = sweep(handout_board::handoutMaxAge);
        QStringList gone;
        for (const QString& file : readyFiles)
            if (!QFileInfo::exists(file)) gone << file;
        postToMain([weak, removed, gone, done] {
            if (weak) {
                for (auto it = weak->states_.begin(); it != weak->states_.end();) {
                    const auto* ready = std::get_if<Ready>(&*it);
                    // Compared by file again, since the entry may have changed during the sweep; a
                    // find that is now fetching or has another file stays.
                    if (ready && gone.contains(ready->file)) {
                        const QString id = it.key();
                        ++it;
                        weak->setState(id, std::nullopt);
                    } else {
                        ++it;
                    }
                }
            }
            if (done) done(removed);
        });
    });
}

bool HandoutBoard::Step::pass(double fraction) {
    const std::lock_guard hold(lock_);
    // After 0.20 has passed, 0.205 is held back and 0.215 passes. Starting from -1, a first report
    // of 0 passes too.
    if (fraction >= 1 || fraction >= last_ + 0.01) {
        last_ = fraction;
        return true;
    }
    return false;
}

void HandoutBoard::noteProgress(const QString& clipID, double fraction) {
    // A late report never overwrites the outcome.
    const auto s = state(clipID);
    if (!s || !std::holds_alternative<Fetching>(*s)) return;
    setState(clipID, Fetching{fraction});
}

void HandoutBoard::markReady(const QString& clipID, const ClipHandout::Handed& handed) {
    setState(clipID, Ready{handed.url});
    if (handed.refusedWhole && model_) model_->showNotice(Notice::info(refusedWholeText(photosHere(*model_))));
}

void HandoutBoard::markFailed(const QString& clipID, const std::optional<QString>& reason) {
    if (!reason) {
        setState(clipID, std::nullopt);
        return;
    }
    setState(clipID, Failed{*reason});
    if (model_) model_->showNotice(Notice::problem(handoutFailureNotice(*reason)));
}

void HandoutBoard::setState(const QString& clipID, std::optional<State> state) {
    if (state) {
        const auto found = states_.constFind(clipID);
        // An equal state emits nothing: start already set 0, so a first report of 0 causes no
        // second signal.
        if (found != states_.constEnd() && *found == *state) return;
        states_.insert(clipID, *state);
    } else if (states_.remove(clipID) == 0) {
        return;
    }
    emit changed(HandoutField::states);
}

}  // namespace sonark
