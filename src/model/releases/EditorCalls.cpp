/*
 * Changes the editor's shared state through writeField and keeps the add pane's candidate list,
 * stamped with the publish number it was built from. loadAddCandidates copies the published
 * fields, a worker builds the list from the copy, and buildCandidates stores it in the review and
 * emits changed. Readers take whatever list is held, so an older one goes on answering until its
 * successor lands; addCandidatesCurrent tells the two apart. The slot CandidateBuilds::loading
 * keeps a second call for the same publish from starting a second build.
 */
#include "model/releases/EditorCalls.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <QPointer>

namespace sonark::EditorCalls {

void closeEditor(AppModel& model) {
    auto& editing = model.releaseReview.edit.editing;
    if (!editing()) return;
    // Reset in place: GCC 12 warns falsely about an empty optional text
    // handed over by value.
    writeField(editing).modify([](std::optional<QString>& id) { id.reset(); });
}

void showAdding(AppModel& model, bool on) {
    ReleaseEditUI& edit = model.releaseReview.edit;
    writeField(edit.adding).set(on);
    writeField(edit.ticked).set({});
}

void setTick(AppModel& model, const QString& trackID, bool on) {
    ReleaseEditUI& edit = model.releaseReview.edit;
    // Ticking a track that is ticked already compares true with true and returns, so the set is
    // neither copied nor written.
    if (edit.ticked().contains(trackID) == on) return;
    QSet<QString> now = edit.ticked();
    if (on) now.insert(trackID);
    else now.remove(trackID);
    writeField(edit.ticked).set(std::move(now));
}

void setTicks(AppModel& model, const QStringList& trackIDs) {
    writeField(model.releaseReview.edit.ticked).set(QSet<QString>(trackIDs.begin(), trackIDs.end()));
}

CandidateBuilds& candidateBuilds(AppModel& model) {
    static const QString name = QStringLiteral("sonarkCandidateBuilds");
    // The object name is the only link between this lookup and the object made below: without it
    // each call would make another, and listeners would follow one that never emits.
    if (auto* found = model.findChild<CandidateBuilds*>(name, Qt::FindDirectChildrenOnly)) return *found;
    auto* made = new CandidateBuilds(&model);
    made->setObjectName(name);
    return *made;
}

namespace editor_calls {

struct CandidateInputs {
    QList<TrackRow> tracks;
    QHash<QString, QString> releaseOfTrack;
    QList<ReleaseGroup> releases;
    ReleasePlan plan;
};

// The body as a coroutine function of its own (GCC 12 and lambda coroutines).
QCoro::Task<void> buildCandidates(QPointer<AppModel> self, TaskGuard guard, qint64 build, CandidateInputs inputs) {
    QFuture<AddCandidates> building = offMain([inputs = std::move(inputs)] {
        return AddCandidates(inputs.tracks, inputs.releaseOfTrack, inputs.releases, inputs.plan);
    });
    AddCandidates built = co_await guard(std::move(building));
    // The model may have been destroyed during the wait, so self is tested before anything of it
    // is touched.
    if (!self) co_return;
    CandidateBuilds& builds = candidateBuilds(*self);
    // Cleared only while the slot is still this build's: if 7 arrives when 8 is loading, the entry
    // for 8 must stay, or the next call would start 8 again.
    if (builds.loading && builds.loading->first == build) builds.loading.reset();
    // A later publish made this list stale before it arrived: its own load
    // replaces it.
    if (self->publishedBuild != build) co_return;
    // Stored before the signal, so a slot that calls shownAddCandidates reads the new list.
    self->releaseReview.candidates.emplace(build, std::move(built));
    emit builds.changed(CandidatesField::built);
}

}  // namespace editor_calls

TaskHandle loadAddCandidates(AppModel& model) {
    const qint64 build = model.publishedBuild;
    const auto& held = model.releaseReview.candidates;
    if (held && held->first == build) return TaskHandle();
    CandidateBuilds& builds = candidateBuilds(model);
    if (builds.loading && builds.loading->first == build) return builds.loading->second;
    // Copied here, on the main thread, where the published fields live; the
    // lists share their data, so the copy is cheap.
    editor_calls::CandidateInputs inputs{model.tracks(), model.releaseOfTrack, model.releases(), model.releasePlan()};
    const QPointer<AppModel> self(&model);
    TaskHandle task = spawnMain(&model, [self, build, inputs = std::move(inputs)](TaskGuard guard) mutable {
        return editor_calls::buildCandidates(self, std::move(guard), build, std::move(inputs));
    });
    // Replaces the entry of an earlier publish. Should that older list still arrive,
    // buildCandidates turns it away by its number.
    builds.loading.emplace(build, task);
    return task;
}

QList<AddCandidate> shownAddCandidates(const AppModel& model, const QString& releaseID, const QString& search) {
    const auto& held = model.releaseReview.candidates;
    if (!held) return {};
    return held->second.list(releaseID, search);
}

bool addCandidatesCurrent(const AppModel& model) {
    const auto& held = model.releaseReview.candidates;
    return held && held->first == model.publishedBuild;
}

bool addCandidatesHeld(const AppModel& model) { return model.releaseReview.candidates.has_value(); }

}  // namespace sonark::EditorCalls
