// The release side of a snapshot: the plan, the release groups and the
// catalog the finds are grouped by, and the naming upgrade's notice and undo.

#include "model/ReleaseSide.h"

#include "foundation/Wording.h"
#include "model/AppModel.h"
#include "releases/ReleaseSuggester.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"

#include <QSet>

#include <variant>

namespace sonark {

QHash<QString, ReleaseSuggester::FolderRoot> folderRoots(const QList<SourceRow>& trackFolders) {
    QHash<QString, ReleaseSuggester::FolderRoot> roots;
    const auto byID = AppModel::sourcesByID(trackFolders);
    for (auto it = byID.cbegin(); it != byID.cend(); ++it) roots.insert(it.key(), {it->first, it->second});
    return roots;
}

QList<ReleaseFacts> releaseFactsOf(const QList<TrackRow>& tracks, const QList<SourceRow>& trackFolders,
                                   const ReleaseState& state) {
    return ReleaseSuggester::facts(tracks, state.tags, folderRoots(trackFolders));
}

// Drops the facts of tracks typed by hand and keeps the order of the rest. With no typed track the
// list goes back as it came.
QList<ReleaseFacts> untypedFacts(const QList<TrackRow>& tracks, const QList<ReleaseFacts>& facts) {
    QSet<QString> typed;
    for (const TrackRow& track : tracks)
        if (track.isTyped) typed.insert(track.id);
    if (typed.isEmpty()) return facts;
    QList<ReleaseFacts> kept;
    for (const ReleaseFacts& fact : facts)
        if (!typed.contains(fact.id)) kept.append(fact);
    return kept;
}

// The steps depend on each other: the plan's aliases go into the groups, and the groups' release
// names must be on the tracks before the catalog is built from them. Facts passed in are used
// instead of being computed, so they must include those of typed tracks, which are filtered out
// for the plan only.
Groups AppModel::buildReleases(const QList<TrackRow>& tracks, const QList<SourceRow>& trackFolders,
                               const ReleaseState& state, std::optional<QList<ReleaseFacts>> facts) {
    const QHash<QString, ReleaseSuggester::FolderRoot> roots = folderRoots(trackFolders);
    const QList<ReleaseFacts> all = facts ? std::move(*facts) : ReleaseSuggester::facts(tracks, state.tags, roots);
    // Tracks typed by hand are never suggested, but still carry their release.
    ReleasePlan plan = ReleaseSuggester::plan(untypedFacts(tracks, all), state);
    ReleaseGroups grouped = releaseGroups(tracks, state, all, plan.aliases);

    // Works on a copy, leaving the caller's rows alone. Each row's release is overwritten, and a
    // track without an entry in releaseName gets an empty one.
    QList<TrackRow> named = tracks;
    for (TrackRow& track : named) track.release = grouped.releaseName.value(track.id);
    // Turns the plan's aliases round for lookup by track: canonical A with ids B and C becomes B
    // to A and C to A. An id listed under two canonicals keeps the one inserted last.
    QHash<QString, QString> aliasOf;
    for (const auto& [canonical, ids] : plan.aliases)
        for (const QString& id : ids) aliasOf.insert(id, canonical);
    Groups groups(Grouping::Catalog(named, roots, grouped.creditOfTrack, aliasOf), std::move(grouped.groups),
                  std::move(grouped.releaseOfTrack));
    // releaseName and plan are moved out only now, because the loops above still read them.
    groups.releaseName = std::move(grouped.releaseName);
    groups.plan = std::move(plan);
    return groups;
}

ReleaseState AppModel::applyFolderReleases(Index& /*index*/, const QList<ReleaseFacts>& /*facts*/, ReleaseState state) {
    return state;
}

void AppModel::logSuggestions(const ReleasePlan& /*plan*/) {}

// Gathers what the screen shows into one value, so that warmLists needs only its arguments and
// reads no model fields.
AppModel::Warming AppModel::shownForWarming() const {
    Warming warming;
    warming.findsScreen = screen().listsFinds();
    warming.filter = filter();
    warming.scope = groupScope(screen(), newFrom());
    return warming;
}

void AppModel::warmLists(Groups& groups, const QList<Clip>& clips, const Warming& warming) {
    // Iterates over a copy, because list() is called on the same groups object inside the loop and
    // may change it.
    const QList<ReleaseGroup> releases = groups.releases;
    for (const ReleaseGroup& release : releases) groups.list(GroupScope{GroupScope::Release{release.id}}, ClipFilter{}, clips);
    if (!warming.findsScreen) return;
    // The current filter applies only to the lists of a finds screen; the release lists above use
    // an empty one.
    groups.list(GroupScope{GroupScope::All{}}, warming.filter, clips);
    if (warming.scope) groups.list(*warming.scope, warming.filter, clips);
}

Notice AppModel::namingUpgradeNotice(const NamingUpgrade::Done& done) {
    return Notice::info(NamingUpgrade::noticeText(done.tracks), NoticeAction{NoticeAction::UndoNaming{done}});
}

// One track needs its own sentence, as verb and pronoun change too; zero takes the plural.
QString AppModel::namesBackText(qint64 tracks) {
    if (tracks == 1) return QStringLiteral("1 track has its old name back.");
    return Wording::counted(tracks, QStringLiteral("track")) + QStringLiteral(" have their old names back.");
}

namespace {

// The number of tracks given back, or the code of the failed write.
using UndoOutcome = std::variant<qint64, int>;

}  // namespace

// Does the undo off the main thread, then reports on it after the wait. With no open index nothing
// happens, and a failed write ends in a failure notice without a reload.
QCoro::Task<void> AppModel::undoNamingUpgrade(NamingUpgrade::Done done) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    // The model can be destroyed during the wait, so members may be touched afterwards only once
    // this pointer is checked. The background step captures the shared index, not the model, and
    // so keeps the index alive by itself.
    const QPointer<AppModel> self(this);
    QFuture<UndoOutcome> undoing = offMain([library, changes = done.changes]() -> UndoOutcome {
        try {
            // Held for the whole undo and released before the outcome reaches the main thread.
            const std::lock_guard hold(NamingUpgrade::lock());
            return NamingUpgrade::undo(*library, changes);
        } catch (const std::exception& e) {
            // The failure travels back as a value: an int is an error code, a qint64 a number of
            // tracks. The two types must stay distinct for get_if to tell them apart.
            return writeFailureCode(e);
        }
    });
    const UndoOutcome outcome = co_await undoing;
    if (!self) co_return;
    if (const int* code = std::get_if<int>(&outcome)) {
        noteWriteFailure(WriteFailureKind::names(), *code);
        co_return;
    }
    notice.set(Notice::info(namesBackText(std::get<qint64>(outcome))));
    QCoro::Task<void> again = reload();
    co_await std::move(again);
}

}  // namespace sonark
