// After a track import: the new tracks that plainly belong to a release the
// label already has are joined to it (one decision, how=tags, written on the
// review's writer like any other decision), and one notice sums the import up.

#include "catalog/import/LeftOutLists.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/releases/ReleaseSide.h"
#include "releases/ReleaseSuggester.h"

#include <QSet>

#include <optional>
#include <set>
#include <variant>

namespace sonark {

namespace {

// The joins of the new tracks, worked out off the main thread over copies.
QList<ReleaseSuggester::Join> plannedJoins(const QList<TrackRow>& tracks, const QList<SourceRow>& folders,
                                           const ReleaseState& state, const QSet<QString>& fresh) {
    return ReleaseSuggester::joins(releaseFactsOf(tracks, folders, state), fresh, state);
}

// The join decision: one pending decision per content key, the later join
// of a repeated key winning.
Decision joinDecision(const QList<ReleaseSuggester::Join>& joins) {
    Decision decision;
    for (const ReleaseSuggester::Join& join : joins)
        decision.decisions[join.key] = IndexReleases::ReleaseChoice{join.releaseID, ReleaseHow::tags};
    return decision;
}

// What the join write gave: the undo record, or the refused write's code.
struct JoinWritten {
    // Set only when the write went through; code has a meaning only while this is empty.
    std::optional<ReleaseUndo> undo;
    int code = 0;
};

// The review target of the fresh tracks (step 3 of the summary): the one
// folder whose split holds them all, else the whole sheet (none).
std::optional<QString> summaryReviewFolder(const ReleasePlan& plan, const QStringList& fresh) {
    std::set<QString> folders;
    for (const QString& id : fresh) {
        const auto of = plan.suggestionOf.find(id);
        const QString suggestion = of != plan.suggestionOf.end() ? of->second : QString();
        for (const FolderSplit& split : plan.splits) {
            if (split.unfiled.contains(id) || split.suggestionIDs.contains(suggestion)) {
                folders.insert(split.folderKey);
                // The first split that holds the track decides its folder; later splits are not
                // asked.
                break;
            }
        }
    }
    // The set folds repeats: three tracks of folder A leave one entry and A is returned, while
    // tracks of A and B leave two and give none. A track found in no split adds nothing, so it
    // does not keep a single folder from being returned.
    if (folders.size() == 1) return *folders.begin();
    return std::nullopt;
}

}  // namespace

// Plans the joins, writes them as one decision, reloads, and returns what importSummary needs to
// tell of them. None is returned when no index is open, no track has this epoch, nothing joins,
// the write is refused, or the model goes away during a wait. Members are used again after a wait
// only once self has been tested.
QCoro::Task<std::optional<Joined>> AppModel::joinNewTracks(qint64 epoch) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return std::nullopt;
    QSet<QString> fresh;
    // The epoch is what ties a track to this import: tracks stamped with another one never enter
    // the plan as new.
    for (const TrackRow& track : tracks())
        if (track.epoch == epoch) fresh.insert(track.id);
    if (fresh.isEmpty()) co_return std::nullopt;

    QList<SourceRow> folders;
    for (const SourceRow& source : sources())
        if (source.kind == SourceRow::Kind::trackFolder) folders.append(source);
    const QPointer<AppModel> self(this);
    // The worker gets its own values of everything it reads, since the model may publish again or
    // be destroyed while it runs.
    QFuture<QList<ReleaseSuggester::Join>> planning =
        offMain([all = tracks(), folders, state = releaseState, fresh] { return plannedJoins(all, folders, state, fresh); });
    const QList<ReleaseSuggester::Join> joins = co_await planning;
    if (!self || joins.isEmpty()) co_return std::nullopt;

    // Written on the review's one writer, after the decisions asked before.
    QFuture<JoinWritten> writing = offMain(releaseReview.writer, [library, decision = joinDecision(joins)] {
        JoinWritten written;
        try {
            // The time is read when the write runs, not when it was queued behind other decisions.
            written.undo = writeReleaseDecision(*library, decision, library->now());
        } catch (const std::exception& e) {
            // Failures become a code here on the writer, so the await below gets a plain result
            // and does not throw for a refused write.
            written.code = writeFailureCode(e);
        } catch (...) {
            written.code = -1;
        }
        return written;
    });
    JoinWritten written = co_await writing;
    if (!self) co_return std::nullopt;
    // Told of both outcomes: a success passes no code, which clears an earlier refusal of "join".
    noteBackgroundWrite(QString::fromLatin1("join"), written.undo ? std::nullopt : std::optional<int>(written.code));
    if (!written.undo) co_return std::nullopt;

    QSet<QString> releaseIDs;
    QSet<QString> joinedIDs;
    for (const ReleaseSuggester::Join& join : joins) {
        releaseIDs.insert(join.releaseID);
        joinedIDs.insert(join.trackID);
    }
    // Tracks counts the joins and releases the distinct targets: five joins into two releases are
    // journaled as 5 and 2.
    services_.journal(QString::fromLatin1("release.join"),
                      {{QString::fromLatin1("tracks"), qint64(joins.size())}, {QString::fromLatin1("releases"), qint64(releaseIDs.size())}});
    // The reload comes before Joined is filled, because releaseGroup below has to answer from the
    // state that includes the join.
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return std::nullopt;

    Joined joined;
    joined.trackIDs = joinedIDs;
    joined.count = joins.size();
    // The first join gives the name and the reason for the notice; a release no longer found after
    // the reload is called "a release".
    const std::optional<ReleaseGroup> release = releaseGroup(joins.first().releaseID);
    joined.release = release ? release->name : QString::fromLatin1("a release");
    joined.why = joins.first().why;
    joined.undo = std::move(*written.undo);
    co_return joined;
}

// Builds the text piece by piece, then picks at most two actions. It reads the published state, so
// it has to run after the reload that brought the new tracks and their joins in.
Notice AppModel::importSummary(const CatalogImporter::Result& result, const std::optional<Joined>& joined,
                               const std::optional<SourceRow>& folder) const {
    QStringList fresh;
    // Joined tracks are left out of the counts below, as they get a sentence of their own at the
    // end.
    for (const TrackRow& track : tracks())
        if (track.epoch == result.epoch && !(joined && joined->trackIDs.contains(track.id))) fresh.append(track.id);

    QString head = QStringLiteral("Added ") + Wording::counted(result.added, QStringLiteral("track"));
    std::optional<NoticeAction> review;
    if (result.added >= 1) {
        const ReleasePlan& plan = releasePlan();
        QSet<QString> releaseIDs;
        QSet<QString> suggestionIDs;
        qint64 unfiled = 0;
        for (const QString& id : fresh) {
            const QString release = releaseOfTrack.value(id);
            if (!release.isEmpty()) releaseIDs.insert(release);
            // Suggestions are counted once each, unfiled tracks one by one: eight tracks of one
            // suggestion and two unfiled ones read "1 suggested, 2 unfiled".
            if (const auto of = plan.suggestionOf.find(id); of != plan.suggestionOf.end()) suggestionIDs.insert(of->second);
            if (plan.unfiledWhy.count(id)) ++unfiled;
        }
        QStringList pieces;
        if (!releaseIDs.isEmpty()) pieces << Wording::counted(releaseIDs.size(), QStringLiteral("release"));
        if (!suggestionIDs.isEmpty())
            pieces << QLocale().toString(qint64(suggestionIDs.size())) + QStringLiteral(" suggested");
        if (unfiled > 0) pieces << QLocale().toString(unfiled) + QStringLiteral(" unfiled");
        if (!pieces.isEmpty()) head += QStringLiteral(": ") + pieces.join(QStringLiteral(", "));
        // Review is offered only when something is left to decide; tracks that are all on releases
        // already give no action.
        if (suggestionIDs.size() + unfiled >= 1)
            review = NoticeAction{NoticeAction::ReviewReleases{summaryReviewFolder(plan, fresh)}};
    }

    QStringList parts{head};
    if (result.excludedAsSets > 0)
        parts << QString::number(result.excludedAsSets) + QStringLiteral(" over 10 min switched off as sets");
    QList<CatalogImporter::LeftOut> shownLeftOut;
    // Unreadable files are kept out of this line; the failed files have their own part below.
    for (const CatalogImporter::LeftOut& file : result.leftOut)
        if (file.why != CatalogImporter::Why::unreadable) shownLeftOut << file;
    if (const std::optional<QString> line = CatalogImporter::leftOutLine(shownLeftOut)) parts << *line;
    if (!result.failed.isEmpty()) parts << QString::number(result.failed.size()) + QStringLiteral(" could not be read");
    QString text = parts.join(QStringLiteral(" \u00B7 ")) + u'.';

    std::optional<NoticeAction> leftOut;
    // Tests the whole list, not shownLeftOut, so unreadable files alone still offer the action. It
    // needs the folder because the action carries its id.
    if (folder && !result.leftOut.isEmpty()) leftOut = NoticeAction{NoticeAction::LeftOut{folder->id}};
    std::optional<NoticeAction> first;
    std::optional<NoticeAction> second;
    // The order sets what wins the first place: undoing a join goes before reviewing, and with a
    // join the review action is not shown at all. The left-out files come second, or first when
    // there is nothing else.
    if (joined) {
        text += u' ' + (joined->count == 1 ? QStringLiteral("1 joined") : QString::number(joined->count) + QStringLiteral(" joined")) +
                u' ' + joined->release + QStringLiteral(" (") + joined->why + QStringLiteral(").");
        first = NoticeAction{NoticeAction::UndoReleases{joined->undo}};
        second = leftOut;
    } else if (review) {
        first = review;
        second = leftOut;
    } else {
        first = leftOut;
    }
    // An import that added nothing is a problem only if files failed; one whose files were all
    // left out on purpose stays an info.
    const bool problem = result.added == 0 && !result.failed.isEmpty();
    return problem ? Notice::problem(text, first, second) : Notice::info(text, first, second);
}

// Journals only the first refusal in a row for each kind of write. Three refused joins give one
// entry; after a success has removed the name, the next refusal is journaled again.
void AppModel::noteBackgroundWrite(const QString& what, std::optional<int> refusedCode) {
    if (!refusedCode) {
        refusedBackgroundWrites.remove(what);
        return;
    }
    if (refusedBackgroundWrites.contains(what)) return;
    refusedBackgroundWrites.insert(what);
    services_.journal(QStringLiteral("index.writeFailed"), {{QStringLiteral("what"), what}, {QStringLiteral("code"), *refusedCode}});
}

}  // namespace sonark
