/*
 * Runs the sound backfill between the main thread and the pool. A pass lists candidates from the
 * index on the pool, builds an engine on the main thread, runs it on the pool and writes the final
 * progress back into SoundBackfillState. While it runs, the engine posts progress to the main
 * thread and asks there whether it must hold. The coroutines keep the index alive by shared
 * pointer but watch the model through a QPointer, which they check after each wait before touching
 * the model again.
 */
#include "model/playback/SoundBackfillCalls.h"

#include "dropbox/client/DropboxClient.h"
#include "footage/DropboxRoots.h"
#include "footage/FootageSource.h"
#include "foundation/concurrency/MainCalls.h"
#include "foundation/concurrency/Traffic.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/player/PlayerController.h"
#include "model/playback/ProgramPlayback.h"
#include "model/playback/SoundBackfillState.h"
#include "recognition/KeptSound.h"

#include <QPointer>

#include <future>

namespace sonark::SoundBackfillCalls {

namespace {

// The fetch a model's backfill uses, kept on the model as a property so that
// a test's model can have its own.
const char* const backfillFetchProperty = "sonark.soundBackfillFetch";

// Wraps the function so that a plain pointer to it can sit in a QVariant property.
struct FetchBox {
    Fetch fetch;
};

// Returns a copy, so an engine already built keeps its fetch when setFetch is called later.
// Without footage services the default fetch runs with the audio and Dropbox services left as
// KeepServices makes them.
Fetch fetchOf(AppModel& model) {
    const QVariant held = model.property(backfillFetchProperty);
    if (held.isValid()) {
        if (auto* box = static_cast<FetchBox*>(held.value<void*>())) return box->fetch;
    }
    SoundBackfill::KeepServices keep;
    const std::shared_ptr<const FootageServices> footage = model.services().footage;
    if (footage) {
        keep.audio = footage->audio;
        keep.dropbox = footage->dropbox;
    }
    const auto journal = model.services().journal;
    keep.journal = [journal](const QString& event, const QVariantMap& fields) {
        if (journal) journal(event, fields);
    };
    return [keep](const SoundBackfill::Candidate& candidate, bool retried, bool whole, std::stop_token stop) {
        return SoundBackfill::keep(candidate, retried, whole, keep, stop);
    };
}

// The kept sound the model's playback service keeps (its own folder when it
// was given one), else the process's.
bool keptSoundOverCapOf(PlaybackPort& playback) {
    if (const auto* program = dynamic_cast<const ProgramPlayback*>(&playback)) return program->keptSoundOverCap();
    return KeptSoundCache::shared().keptSoundOverCap();
}

// The client's own sign-in; without a client, the port's.
bool dropboxConnected(AppModel& model) {
    // When a client exists its answer is final: a signed-out client means not connected, whatever
    // the port would say.
    if (const auto& client = model.services().dropboxClient) return client->isConnected();
    const auto& dropbox = model.services().dropbox;
    return dropbox && dropbox->isConnected();
}

// Asks the main thread and waits for its answer (from the engine's thread;
// the main thread never waits on the engine). A model that went, or an event
// loop that no longer runs, answers offline: the run ends.
std::optional<SoundBackfill::Hold> holdFromMain(QPointer<AppModel> model) {
    // Shared with the posted call, which may run after the ten-second wait has given up and must
    // still find a promise to fill.
    auto answer = std::make_shared<std::promise<std::optional<SoundBackfill::Hold>>>();
    std::future<std::optional<SoundBackfill::Hold>> asked = answer->get_future();
    postToMain([model, answer] {
        // The model is looked at only inside this call, on the main thread, since it could go at
        // any moment while the engine's thread waits.
        answer->set_value(model ? soundBackfillHold(*model) : std::optional(SoundBackfill::Hold::offline));
    });
    if (asked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return SoundBackfill::Hold::offline;
    return asked.get();
}

// Call on the main thread, as it reads the model's property and services. The engine's callbacks
// hold copies and a QPointer, so the engine can outlast the model.
SoundBackfill::Engine makeEngine(AppModel& model, bool whole) {
    QPointer<AppModel> self(&model);
    const Fetch fetch = fetchOf(model);
    SoundBackfill::Engine engine;
    engine.fetch = [fetch, whole](const SoundBackfill::Candidate& candidate, bool retried, std::stop_token stop) {
        // A whole read passes retried as true whatever the engine says; an ordinary pass hands on
        // the engine's own value.
        return whole ? fetch(candidate, true, true, stop) : fetch(candidate, retried, false, stop);
    };
    engine.hold = [self] { return holdFromMain(self); };
    engine.report = [self](const SoundBackfill::Progress& progress) {
        postToMain([self, progress] {
            if (self) writeField(SoundBackfillState::of(*self).progress).set(progress);
        });
    };
    engine.pollSeconds = 1.0;
    const auto journal = model.services().journal;
    engine.journal = [journal](const QString& event, const QVariantMap& fields) {
        if (journal) journal(event, fields);
    };
    return engine;
}

QString allowanceNoticeText() {
    return QStringLiteral(
        "Today’s Dropbox download allowance is used up: the rest are read in full tomorrow, or raise it in Settings → "
        "Dropbox.");
}

}  // namespace

QStringList localDropboxRoots() { return DropboxRoots::local(); }  // none in the tests mode

void setFetch(AppModel& model, Fetch fetch) {
    // A second call gives the property a new box and leaves the earlier one to its own keeper, so
    // each box is deleted once.
    auto* box = new FetchBox{std::move(fetch)};
    QObject* keeper = new QObject(&model);  // frees the box with the model
    QObject::connect(keeper, &QObject::destroyed, [box] { delete box; });
    model.setProperty(backfillFetchProperty, QVariant::fromValue(static_cast<void*>(box)));
}

// The first reason found wins: with a scan running and Dropbox signed out, the answer is scan, not
// offline.
std::optional<SoundBackfill::Hold> soundBackfillHold(AppModel& model) {
    using Hold = SoundBackfill::Hold;
    if (model.runner()) return Hold::scan;
    if (model.engine) return Hold::scan;
    if (Traffic::shared().active()) return Hold::playback;
    const PlayerController& player = model.player();
    // A paused player has rate 0 and does not hold the backfill.
    if (player.player()->rate() > 0) return Hold::playback;
    if (player.soundPlayer()->rate() > 0) return Hold::playback;
    const auto& playback = model.services().playback;
    if (playback && playback->available() && keptSoundOverCapOf(*playback)) return Hold::cap;
    if (!dropboxConnected(model)) return Hold::offline;
    return std::nullopt;
}

QCoro::Task<void> reloadRefusedSounds(AppModel& model) {
    QPointer<AppModel> self(&model);
    const std::shared_ptr<Index> index = model.index();
    // Without an index the list on show stays as it was.
    if (!index) co_return;
    const QStringList roots = localDropboxRoots();
    QFuture<std::vector<SoundBackfill::Candidate>> listing =
        offMain([index, roots] { return SoundBackfill::refusedCandidates(*index, roots); });
    const std::vector<SoundBackfill::Candidate> refused = co_await std::move(listing);
    if (!self) co_return;
    writeField(SoundBackfillState::of(*self).refusedSounds).set(refused);
}

QCoro::Task<void> runSoundBackfill(AppModel& model, std::shared_ptr<Index> index) {
    QPointer<AppModel> self(&model);
    // Checked once before the listing; later changes reach a running engine through its hold
    // callback.
    if (!dropboxConnected(model) || model.fullReadTask() || !index) co_return;
    const QStringList roots = localDropboxRoots();
    QFuture<std::vector<SoundBackfill::Candidate>> listing =
        offMain([index, roots] { return SoundBackfill::candidates(*index, roots); });
    const std::vector<SoundBackfill::Candidate> list = co_await std::move(listing);
    if (!self) co_return;
    // With no candidates the engine is not run and the last progress stays in place, but the
    // refused list is still refreshed.
    if (!list.empty()) {
        const SoundBackfill::Engine engine = makeEngine(*self, false);
        QFuture<SoundBackfill::Progress> running =
            offMain([engine, list, index] { return SoundBackfill::run(engine, list, *index); });
        const SoundBackfill::Progress end = co_await std::move(running);
        if (!self) co_return;
        writeField(SoundBackfillState::of(*self).progress).set(end);
    }
    QCoro::Task<void> reloading = reloadRefusedSounds(*self);
    co_await std::move(reloading);
}

// The list and the index are taken by value so that they live in the coroutine across its waits;
// the model reference is used only before the first wait.
QCoro::Task<void> readInFull(AppModel& model, std::vector<SoundBackfill::Candidate> refused,
                             std::shared_ptr<Index> index) {
    QPointer<AppModel> self(&model);
    const SoundBackfill::Engine engine = makeEngine(model, true);
    QFuture<SoundBackfill::Progress> running =
        offMain([engine, refused, index] { return SoundBackfill::run(engine, refused, *index); });
    const SoundBackfill::Progress end = co_await std::move(running);
    if (!self) co_return;
    writeField(SoundBackfillState::of(*self).progress).set(end);
    QCoro::Task<void> reloading = reloadRefusedSounds(*self);
    co_await std::move(reloading);
    if (!self) co_return;
    // Cleared after the refused list is fresh: while it is set, neither runSoundBackfill nor
    // readRefusedInFull starts anything, so no new read can begin from the old list.
    if (self->fullReadTask()) writeField(self->fullReadTask).set(std::nullopt);
    if (end.held == SoundBackfill::Hold::budget) writeField(self->notice).set(Notice::info(allowanceNoticeText()));
}

}  // namespace sonark::SoundBackfillCalls
