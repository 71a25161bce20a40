// The release side of a snapshot: the plan, the release groups and the
// catalog the finds are grouped by; the release refresh at load that runs
// before the plan on the build's thread; and the naming upgrade's notice and
// undo.

#include "model/releases/ReleaseSide.h"

#include "foundation/Journal.h"
#include "foundation/Wording.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "releases/AutoRelease.h"
#include "releases/ReleaseDecisions.h"
#include "releases/ReleaseRefresh.h"
#include "releases/ReleaseSuggester.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"
#include "model/FieldWrites.h"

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

// Keeps the order of the given facts; with no typed track the list comes back as it is.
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

// Facts the caller already has are used instead of being worked out again. The plan comes first
// because releaseGroups needs its aliases; groups and catalog then cover the typed tracks too.
Groups AppModel::buildReleases(const QList<TrackRow>& tracks, const QList<SourceRow>& trackFolders,
                               const ReleaseState& state, std::optional<QList<ReleaseFacts>> facts) {
    const QHash<QString, ReleaseSuggester::FolderRoot> roots = folderRoots(trackFolders);
    const QList<ReleaseFacts> all = facts ? std::move(*facts) : ReleaseSuggester::facts(tracks, state.tags, roots);
    // Tracks typed by hand are never suggested, but still carry their release.
    ReleasePlan plan = ReleaseSuggester::plan(untypedFacts(tracks, all), state);
    ReleaseGroups grouped = releaseGroups(tracks, state, all, plan.aliases);

    QList<TrackRow> named = tracks;
    for (TrackRow& track : named) track.release = grouped.releaseName.value(track.id);
    // Turns the aliases round for lookup by id: canonical A with ids B and C gives B to A and C to
    // A.
    QHash<QString, QString> aliasOf;
    for (const auto& [canonical, ids] : plan.aliases)
        for (const QString& id : ids) aliasOf.insert(id, canonical);
    Groups groups(Grouping::Catalog(named, roots, grouped.creditOfTrack, aliasOf), std::move(grouped.groups),
                  std::move(grouped.releaseOfTrack));
    groups.releaseName = std::move(grouped.releaseName);
    groups.plan = std::move(plan);
    return groups;
}

namespace {

// Files the folder rule's tracks as one release decision, without notice or
// reload: the frame's write, its undo record dropped.
bool writeFolderReleases(Index& index, const ReleaseRefresh::FolderWrite& write, AppModel::FolderRefresh* refresh) {
    Decision decision;
    decision.rows = write.rows;
    decision.decisions = write.decisions;
    try {
        AppModel::writeReleaseDecision(index, decision, index.now());
    } catch (const std::exception& e) {
        // Tried again at the next load; one line per run of refusals.
        if (!refresh || !refresh->writeRefused)
            journal(QStringLiteral("index.writeFailed"),
                    {{QStringLiteral("what"), QStringLiteral("folderRule")}, {QStringLiteral("code"), writeFailureCode(e)}});
        if (refresh) refresh->writeRefused = true;
        return false;
    }
    if (refresh) refresh->writeRefused = false;
    return true;
}

}  // namespace

// Runs steps that build on each other: naming upgrade, the folder rule's pass, new folder
// releases, their write, the state read back. A failed pass or write sets refresh->owed and the
// state reached so far is returned. A null refresh only drops these reports.
ReleaseState AppModel::applyFolderReleases(Index& index, const QList<ReleaseFacts>& given, ReleaseState state,
                                           FolderRefresh* refresh) {
    QList<ReleaseFacts> fresh;
    bool renamed = false;
    if (std::optional<NamingUpgrade::Done> done = NamingUpgrade::run(index)) {
        // The later steps must see the new names.
        fresh = freshFacts(index, state.tags);
        renamed = true;
        if (refresh && refresh->renamed) refresh->renamed(*done);
    }
    const QList<ReleaseFacts>& facts = renamed ? fresh : given;

    bool passFailed = false;
    state = releaseRulePass(index, facts, std::move(state), &passFailed);
    // Set from this pass alone, which clears a debt left from earlier; a refused write below sets
    // it again.
    if (refresh) refresh->owed = passFailed;

    const QList<AutoRelease> made = AutoRelease::make(facts, state, index.now());
    if (made.isEmpty()) {
        // With nothing to write no refusal is left standing, so a later one starts a new run and
        // is journaled.
        if (refresh) refresh->writeRefused = false;
        return state;
    }
    const ReleaseRefresh::FolderWrite write = ReleaseRefresh::folderWrite(made, state);
    if (!writeFolderReleases(index, write, refresh)) {
        if (refresh) refresh->owed = true;
        return state;
    }
    // One row per new release; the rest of made joined releases that were there already. Five made
    // with three rows gives releases 3, joined 2.
    const qint64 rows = qint64(write.rows.size());
    journal(QStringLiteral("release.auto"), {{QStringLiteral("releases"), rows},
                                             {QStringLiteral("joined"), qint64(made.size()) - rows},
                                             {QStringLiteral("tracks"), qint64(write.decisions.size())}});
    // The write changed the library, so the state is read back for the caller. If that read fails
    // the write still stands, and the state from before it is returned.
    try {
        return index.releases().releaseState();
    } catch (const std::exception& e) {
        detail::noteTolerated("releaseState", e);
        return state;
    }
}

// The two reads are caught apart: when only the folders cannot be read, the tracks still get
// facts, just without folder roots. The tags are the caller's and are not read again.
QList<ReleaseFacts> AppModel::freshFacts(Index& index, const std::map<QString, TrackTags>& tags) {
    std::vector<TrackRow> tracks;
    std::vector<SourceRow> sources;
    try {
        tracks = index.tracks().all();
    } catch (const std::exception& e) {
        detail::noteTolerated("tracks", e);
    }
    try {
        sources = index.sources().all(SourceRow::Kind::trackFolder);
    } catch (const std::exception& e) {
        detail::noteTolerated("sources", e);
    }
    QList<TrackRow> untyped;
    untyped.reserve(qsizetype(tracks.size()));
    // Drops the typed tracks as untypedFacts does. The rows are moved out, so tracks must not be
    // read after this loop.
    for (TrackRow& track : tracks)
        if (!track.isTyped) untyped.append(std::move(track));
    return ReleaseSuggester::facts(untyped, tags, folderRoots(QList<SourceRow>(sources.begin(), sources.end())));
}

// Journals a plan's counts only when they differ from those of the plan before. The held list
// starts out empty, so the first plan is journaled even when all five counts are 0.
void AppModel::logSuggestions(const ReleasePlan& plan, Swapper<QList<qint64>>& last) {
    qint64 tracks = 0;
    // A track offered by two suggestions counts twice: suggestions of 12 and 8 tracks give 20
    // whatever they share.
    for (const ReleaseSuggestion& suggestion : plan.suggestions) tracks += suggestion.trackIDs.size();
    const QList<qint64> counts = {qint64(plan.suggestions.size()), qint64(plan.sureCount()), qint64(plan.splits.size()),
                                  tracks, qint64(plan.unfiled.size())};
    // One swap both stores and fetches, so two builds ending together cannot both compare with the
    // same earlier counts.
    if (last.swap(counts) == counts) return;
    journal(QStringLiteral("release.suggested"), {{QStringLiteral("suggestions"), counts[0]},
                                                  {QStringLiteral("sure"), counts[1]},
                                                  {QStringLiteral("splits"), counts[2]},
                                                  {QStringLiteral("tracks"), counts[3]},
                                                  {QStringLiteral("unfiled"), counts[4]}});
}

// Gathers what the model shows into a plain value, so that warmLists reads nothing of the model
// while it runs.
AppModel::Warming AppModel::shownForWarming() const {
    Warming warming;
    warming.findsScreen = screen().listsFinds();
    warming.filter = filter();
    warming.scope = groupScope(screen(), newFrom());
    return warming;
}

// The returned lists are dropped; the calls matter for what they leave in groups. Releases are
// asked for with an empty filter, the finds lists with the one in warming.
void AppModel::warmLists(Groups& groups, const FindList& clips, const Warming& warming) {
    const QList<ReleaseGroup> releases = groups.releases;
    for (const ReleaseGroup& release : releases) groups.list(GroupScope{GroupScope::Release{release.id}}, ClipFilter{}, clips);
    if (!warming.findsScreen) return;
    groups.list(GroupScope{GroupScope::All{}}, warming.filter, clips);
    if (warming.scope) groups.list(*warming.scope, warming.filter, clips);
}

Notice AppModel::namingUpgradeNotice(const NamingUpgrade::Done& done) {
    // Nothing listed, nothing to give back.
    if (done.changes.isEmpty()) return Notice::info(NamingUpgrade::noticeText(done.tracks));
    return Notice::info(NamingUpgrade::noticeText(done.tracks), NoticeAction{NoticeAction::UndoNaming{done}});
}

namespace {

QCoro::Task<void> reloadAfterNaming(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> again = self->reload();
    co_await guard(std::move(again));
}

}  // namespace

void AppModel::announceNamingUpgrade(const NamingUpgrade::Done& done) {
    notice.set(namingUpgradeNotice(done));
    spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return reloadAfterNaming(std::move(guard), self); });
}

void AppModel::watchNamingUpgrade() {
    // The connection converts to true once made, so a second call adds no second watcher.
    if (releaseReview.namingWatch) return;
    NamingUpgradeUI& naming = releaseReview.naming;
    const auto take = [this] {
        std::optional<NamingUpgrade::Done> pending = releaseReview.naming.pending();
        if (!pending) return;
        // Cleared before it is announced: the change signal this sets off calls take again, which
        // then finds nothing pending and stops.
        writeField(releaseReview.naming.pending).set(std::nullopt);
        announceNamingUpgrade(*pending);
    };
    releaseReview.namingWatch = QObject::connect(&naming, &NamingUpgradeUI::changed, this, [take](NamingUpgradeField field) {
        if (field == NamingUpgradeField::pending) take();
    });
    // An upgrade already pending before the connection was made sent its signal to nobody, so it
    // is taken here.
    take();
}

QString AppModel::namesBackText(qint64 tracks) {
    if (tracks == 1) return QStringLiteral("1 track has its old name back.");
    return Wording::counted(tracks, QStringLiteral("track")) + QStringLiteral(" have their old names back.");
}

namespace {

// The number of tracks given back, or the code of the failed write.
using UndoOutcome = std::variant<qint64, int>;

}  // namespace

// Does nothing without an open library. The background job holds the library by shared pointer and
// its own copy of the changes, so the undo can finish even if the model is deleted meanwhile.
QCoro::Task<void> AppModel::undoNamingUpgrade(NamingUpgrade::Done done) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    QFuture<UndoOutcome> undoing = offMain([library, changes = done.changes]() -> UndoOutcome {
        try {
            const std::lock_guard hold(NamingUpgrade::lock());
            return NamingUpgrade::undo(*library, changes);
        } catch (const std::exception& e) {
            // Has to stay an int: the variant tells code from count by type alone, and a qint64
            // would be shown as a number of tracks.
            return writeFailureCode(e);
        }
    });
    const UndoOutcome outcome = co_await undoing;
    if (!self) co_return;
    // A refused undo is said as the refused write it is, not as "0 tracks".
    if (const int* code = std::get_if<int>(&outcome))
        noteWriteFailure(WriteFailureKind::names(), *code);
    else
        notice.set(Notice::info(namesBackText(std::get<qint64>(outcome))));
    // Reloads after a refused undo too, so the lists show the names the library really holds.
    QCoro::Task<void> again = reload();
    co_await std::move(again);
}

}  // namespace sonark
