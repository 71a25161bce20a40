// Giving finds a different track and putting corrections back. Every index
// write runs off the main thread (the scan's writers may hold the connection
// for a while); the main thread only decides, journals, reloads and tells.

#include "copies/ClipCopies.h"
#include "core/Confidence.h"
#include "core/SongTitle.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexCorrections.h"
#include "model/AfterReturn.h"
#include "model/AppModel.h"
#include "model/review/ReviewWrites.h"
#include "model/FieldWrites.h"

#include <QPointer>

#include <algorithm>

namespace sonark {

namespace {

// What a retrack does with each given find.
struct RetrackPlan {
    // Finds already on the target's song: they are confirmed, not moved.
    QList<Clip> sameSong;
    // Finds once moved away from the target's song: that correction is undone, so no second one is
    // stacked on it.
    QList<CorrectionUndo> putBack;
    // The real moves. Only these are counted, journaled and given an undo entry.
    std::vector<IndexCorrections::Correction> corrections;
};

// What the screen showed before anything was written, for the selection after.
struct ShownBefore {
    QStringList songIDs;
    // Index of the selected song in songIDs; none when no listed song is selected.
    std::optional<qsizetype> position;
    Clip last;
    std::optional<QString> lastSong;
    // The clip ids of lastSong in the screen's sort order, or just the last clip's id when no song
    // holds it.
    QStringList order;
};

// Puts each clip into exactly one of the three lists. Songs are compared by key, not by track ID,
// so another track of the same song counts as the same target. Example: a find moved earlier from
// A to B and now sent to A goes to putBack as {video, B}; sent to C it becomes a new correction.
RetrackPlan planRetrack(const AppModel& model, const QList<Clip>& clips, const TrackRow& target) {
    const Grouping::Catalog& catalog = model.catalog;
    const QString targetKey = Grouping::trackSongKey(target, catalog.trackByID, catalog.folds, catalog.aliasOf);
    RetrackPlan plan;
    for (const Clip& clip : clips) {
        if (Grouping::songKey(clip, catalog.trackByID, catalog.folds, catalog.aliasOf) == targetKey) {
            plan.sameSong.append(clip);
            continue;
        }
        if (!clip.correctedFrom.isEmpty()) {
            const auto was = model.trackIndex.constFind(clip.correctedFrom);
            // The former track may have left the index. Its song is then unknown, and the clip is
            // treated as an ordinary move.
            if (was != model.trackIndex.cend() &&
                Grouping::trackSongKey(*was, catalog.trackByID, catalog.folds, catalog.aliasOf) == targetKey) {
                plan.putBack.append({clip.videoID, clip.trackID});
                continue;
            }
        }
        const QStringList sameSong = catalog.sameSongTrackIDs(clip);
        const QString recording = placeKey(clip);
        // The list of wrong tracks starts with the clip's own and gains the other tracks of that
        // song found at the same place. If T1 and T2 are one song and both were found there,
        // moving T1 yields {T1, T2}; with T1 alone, the old song would still be found there under
        // T2.
        IndexCorrections::Correction correction{clip.videoID, {clip.trackID}, clip.clipStart};
        for (const Clip& other : model.clips())
            if (other.trackID != clip.trackID && sameSong.contains(other.trackID) && placeKey(other) == recording)
                correction.wrong.append(other.trackID);
        plan.corrections.push_back(std::move(correction));
    }
    return plan;
}

// Must run before the first write: afterwards the model's lists may have been rebuilt, and the old
// order and position can no longer be read from them.
ShownBefore rememberShown(const AppModel& model, const Clip& last) {
    ShownBefore shown;
    shown.last = last;
    const QList<SongGroup>& songs = model.songs();
    for (qsizetype i = 0; i < songs.size(); ++i) {
        shown.songIDs.append(songs[i].id);
        if (model.selectedSongID() == songs[i].id && !shown.position) shown.position = i;
    }
    const QString key = last.id();
    for (const SongGroup& song : songs) {
        bool holds = false;
        for (qsizetype i = 0; i < song.clips.size() && !holds; ++i) holds = song.clips.undated(i).id() == key;
        if (!holds) continue;
        shown.lastSong = song.id;
        // Sorts a copy, so the model's own group keeps its order.
        QList<Clip> finds = song.clips.toList();
        model.clipSort().sort(finds);
        for (const Clip& clip : finds) shown.order.append(clip.id());
        break;
    }
    if (!shown.lastSong) shown.order = QStringList{key};
    return shown;
}

// After a move: the next open find (auto-advance), else the moved find on its
// new song, else the song at the old position.
void selectAfterMove(AppModel& model, const ShownBefore& shown, const QString& trackID) {
    const QString recording = placeKey(shown.last);
    // The moved find is recognised by its place and new track, because the remembered clip still
    // carries the old track.
    const auto movedFind = [&](const Clip& clip) { return clip.trackID == trackID && placeKey(clip) == recording; };
    const Screen::Kind kind = model.screen().kind;
    if (model.screen().listsFinds()) {
        if (model.autoAdvance()) {
            // Gets the order from before the move together with the songs as they are now: the
            // moved find may be missing from the new lists, and its old neighbours tell where to
            // go on.
            if (const std::optional<NextFind> next = nextOpenFind(shown.last.id(), shown.order, shown.lastSong,
                                                                  model.songs(), shown.songIDs, model.clipSort())) {
                model.select(next->songID, next->findID);
                return;
            }
        }
        for (const SongGroup& song : model.songs())
            for (qsizetype i = 0; i < song.clips.size(); ++i) {
                const Clip clip = song.clips.undated(i);
                if (movedFind(clip)) {
                    model.select(song.id, clip.id());
                    return;
                }
            }
        const QList<SongGroup>& songs = model.songs();
        // The old index is clamped to the shortened list: with the fifth of five songs selected
        // and four left, min(4, 3) picks the last one. An empty list or no earlier selection
        // leaves the selection alone.
        if (shown.position && !songs.isEmpty())
            model.select(songs.at(std::min(*shown.position, songs.size() - 1)).id, std::nullopt);
        return;
    }
    // The home screen follows the find only if it was the selected one. The moved find is tried
    // first, then the newest list's first entry, and an empty list clears the selection.
    if (kind == Screen::Kind::home && model.homeSelection() == shown.last.id()) {
        const QList<Clip>& latest = model.latestFinds();
        const auto moved = std::find_if(latest.cbegin(), latest.cend(), movedFind);
        if (moved != latest.cend())
            writeField(model.homeSelection).set(moved->id());
        else if (!latest.isEmpty())
            writeField(model.homeSelection).set(latest.constFirst().id());
        else
            writeField(model.homeSelection).set(std::nullopt);
    }
}

QString confidenceWord(const Clip& clip) {
    switch (confidenceOf(clip)) {
    case Confidence::confirmed: return QStringLiteral("confirmed");
    case Confidence::strong: return QStringLiteral("strong");
    case Confidence::likely: return QStringLiteral("likely");
    // Leaves the switch for the return below, so the function has a result on every path.
    case Confidence::maybe: break;
    }
    return QStringLiteral("maybe");
}

// For one clip: "Moved to Artist – Title. The old track keeps it under Not it." For three and a
// typed track: "Moved 3 clips to Artist – Title (typed). The old track keeps them under Not it."
// Without an artist the dash goes too.
QString movedText(const TrackRow& track, qint64 moved) {
    QString name = Grouping::songTitle(track.title, track.artist);
    if (track.isTyped) name += QStringLiteral(" (typed)");
    const QString head = moved == 1 ? QStringLiteral("Moved to")
                                    : QStringLiteral("Moved ") + Wording::counted(moved, QStringLiteral("clip")) +
                                          QStringLiteral(" to");
    const QString artist = track.artist.isEmpty() ? QString() : track.artist + QStringLiteral(" – ");
    return head + u' ' + artist + name + QStringLiteral(". The old track keeps ") +
           (moved == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" under Not it.");
}

// `removed` holds the titles of typed tracks that went away with the undo; an empty list leaves
// out the second sentence.
QString putBackText(qint64 n, const QStringList& removed) {
    QString text = n == 1 ? QStringLiteral("Put back as it was.")
                          : QStringLiteral("Put ") + Wording::counted(n, QStringLiteral("clip")) +
                                QStringLiteral(" back as they were.");
    if (!removed.isEmpty()) {
        QStringList named;
        for (const QString& title : removed) named.append(title + QStringLiteral(" (typed)"));
        text += QStringLiteral(" Removed ") + listInWords(named) + u'.';
    }
    return text;
}

void noteMoveFailure(AppModel& model, const std::exception_ptr& failure) {
    const int code = failureCodeOf(failure);
    // This code gets the same notice as a track missing from the index, since the track can vanish
    // between the check in retrackClips and the write. The branch writes its own journal line
    // because it bypasses noteWriteFailure, which handles the other codes.
    if (code == 19) {
        model.services().journal(QStringLiteral("index.writeFailed"),
                                 {{QStringLiteral("what"), WriteFailureKind::answer().journalValue()},
                                  {QStringLiteral("code"), code}});
        writeField(model.notice).set(Notice::problem(QStringLiteral("That track is no longer in the catalog. Nothing moved.")));
        return;
    }
    model.noteWriteFailure(WriteFailureKind::answer(), code);
}

void noteTrackGone(AppModel& model) {
    writeField(model.notice).set(Notice::problem(QStringLiteral("That track is no longer in the catalog. Nothing moved.")));
}

// The tier and the windows describe the last clip alone, as it was before the move, even when
// `many` is greater than one.
void journalRetrack(const AppModel& model, RetrackSource source, const Clip& last, qint64 many, bool newTyped) {
    model.services().journal(
        QStringLiteral("find.retrack"),
        {{QStringLiteral("source"), source == RetrackSource::typed ? QStringLiteral("typed") : QStringLiteral("collection")},
         {QStringLiteral("from"), retrackSourceName(source)},
         {QStringLiteral("tier"), confidenceWord(last)},
         {QStringLiteral("windows"), last.bestWindows()},
         {QStringLiteral("many"), many},
         {QStringLiteral("newTyped"), newTyped}});
}

void journalPutBack(const AppModel& model, qint64 many, qint64 typedRemoved) {
    model.services().journal(QStringLiteral("find.retrackUndo"), {{QStringLiteral("many"), many},
                                                                 {QStringLiteral("typedRemoved"), typedRemoved}});
}

QString differentTrackName() { return QStringLiteral("Different Track"); }

// std::unique removes only equal neighbours, so the sort must come first: (v2, t), (v1, t), (v2,
// t) becomes (v1, t), (v2, t). Works on a copy, as the caller's list keeps its order for
// comparison.
QList<CorrectionUndo> workList(QList<CorrectionUndo> undo) {
    std::sort(undo.begin(), undo.end(), [](const CorrectionUndo& a, const CorrectionUndo& b) {
        return a.videoID != b.videoID ? a.videoID < b.videoID : a.to < b.to;
    });
    undo.erase(std::unique(undo.begin(), undo.end()), undo.end());
    return undo;
}

QStringList keysOf(const QList<Clip>& clips) {
    QStringList keys;
    for (const Clip& clip : clips) keys.append(clip.id());
    return keys;
}

// A record holds no clip, so the key is put together from the video and the track the find is on
// now.
QStringList keysOf(const QList<CorrectionUndo>& undo) {
    QStringList keys;
    for (const CorrectionUndo& u : undo) keys.append(u.videoID + u'#' + u.to);
    return keys;
}

}  // namespace

// Lists are compared whole and in order, so callers must pass the very list that was registered,
// not the sorted one.
void AppModel::retireCorrectionUndo(const QList<CorrectionUndo>& undo) {
    // Runs backwards, so that removeAt does not shift entries still to be visited.
    for (qsizetype i = correctionEntries.size() - 1; i >= 0; --i) {
        if (correctionEntries[i].first != undo) continue;
        if (undoRegistrar) undoRegistrar->retire(correctionEntries[i].second);
        correctionEntries.removeAt(i);
    }
    // A notice about anything else, or about another correction, stays on screen.
    if (const std::optional<Notice>& shown = notice(); shown && shown->action)
        if (const auto* held = std::get_if<NoticeAction::UndoCorrection>(&shown->action->what); held && held->undo == undo)
            notice.set(std::nullopt);
}

// Starts the undo as a task of the model, for callers that cannot await, and always announces the
// result. The list is copied into the task because the caller's may be gone before it runs.
TaskHandle AppModel::undoCorrection(const QList<CorrectionUndo>& undo) {
    return spawnMain(this, [self = QPointer<AppModel>(this), undo](TaskGuard guard) {
        return awaitTask(std::move(guard), [self, undo] { return self->undoCorrection(undo, true); });
    });
}

// Works in a fixed order: plan, confirm the finds already on the song, put back, move the rest,
// reload, select. Returns false when there is nothing to do, the track is gone, the move fails or
// the model goes away during a wait.
QCoro::Task<bool> AppModel::retrackClips(QList<Clip> clips, QString trackID, RetrackSource source, bool newTyped) {
    const std::shared_ptr<Index> library = index();
    if (!library || clips.isEmpty()) co_return false;
    const auto found = trackIndex.constFind(trackID);
    if (found == trackIndex.cend()) {
        noteTrackGone(*this);
        co_return false;
    }
    // A copy, since the iterator may be invalid once a wait lets the index be reloaded. The plan
    // and the remembered screen are taken before the first wait for the same reason.
    const TrackRow target = *found;
    const RetrackPlan plan = planRetrack(*this, clips, target);
    const ShownBefore shown = rememberShown(*this, clips.constLast());
    // Lives to the end of the coroutine, so each early return ends it as well.
    const FindsInFlight flight(this, keysOf(clips));
    const QPointer<AppModel> self(this);

    for (const Clip& clip : plan.sameSong) {
        QCoro::Task<bool> answering = setAnswer(clip, ClipState::confirmed, catalog.sameSongTrackIDs(clip));
        co_await std::move(answering);
        if (!self) co_return false;
    }
    if (!plan.putBack.isEmpty()) {
        // With `false` this inner step shows no put-back notice of its own.
        QCoro::Task<void> puttingBack = undoCorrection(plan.putBack, false);
        co_await std::move(puttingBack);
        if (!self) co_return false;
    }
    // Everything was confirmed or put back: the lists are reloaded, with no new undo entry and no
    // move counted.
    if (plan.corrections.empty()) {
        QCoro::Task<void> reloading = reload();
        co_await std::move(reloading);
        co_return true;
    }

    // Read once, so all finds of this move carry the same time.
    const double now = library->now();
    const std::vector<IndexCorrections::Correction> corrections = plan.corrections;
    QCoro::Task<WriteOutcome> writing = writeOffMain([library, trackID, now, corrections]() -> qint64 {
        // All moves share one transaction, and noteRetrack follows only after it has gone through.
        library->transaction([&] { library->corrections().moveFinds(trackID, now, corrections); });
        library->corrections().noteRetrack(trackID);
        return 0;
    });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return false;
    if (written.failure) {
        noteMoveFailure(*this, written.failure);
        co_return false;
    }

    // Counts the real moves: of five clips with one on the same song and one put back, three are
    // reported.
    const auto moved = qint64(corrections.size());
    services_.usage->tally(QString::fromLatin1("corrected"), moved);
    journalRetrack(*this, source, shown.last, moved, newTyped);
    QList<CorrectionUndo> undo;
    // The video and its new track identify a correction, which is what undoCorrection looks up.
    for (const IndexCorrections::Correction& c : corrections) undo.append({c.videoID, trackID});
    if (undoRegistrar) {
        // The entry may outlive the model, hence the test of `self`. The token is kept with the
        // list so that retireCorrectionUndo can take the entry back.
        const qint64 token = undoRegistrar->add(differentTrackName(), [self, undo] {
            if (self) self->undoCorrection(undo);
        });
        correctionEntries.append({undo, token});
    }

    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return false;
    // Only after the reload do the lists hold the find under its new track, which the selection
    // searches for.
    selectAfterMove(*this, shown, trackID);
    // Carries the same list, in the same order, as the registered entry; retireCorrectionUndo
    // depends on that.
    notice.set(Notice::info(movedText(target, moved), NoticeAction{NoticeAction::UndoCorrection{undo}}));
    co_return true;
}

QCoro::Task<void> AppModel::undoCorrection(QList<CorrectionUndo> undo, bool announce) {
    const std::shared_ptr<Index> library = index();
    if (!library || undo.isEmpty()) co_return;
    // The notice's button and the window's entry hold one list: using either
    // takes the other away.
    retireCorrectionUndo(undo);
    // Sorted and freed of duplicates only now, after the entries were matched against the list as
    // given.
    const QList<CorrectionUndo> work = workList(undo);
    const FindsInFlight flight(this, keysOf(work));
    const QPointer<AppModel> self(this);

    qint64 changed = 0;
    // Each record has its own transaction and is awaited in turn, so a failure at the third leaves
    // the first two put back.
    for (const CorrectionUndo& record : work) {
        const QString videoID = record.videoID;
        const QString to = record.to;
        QCoro::Task<WriteOutcome> writing = writeOffMain([library, videoID, to] {
            return library->transaction([&] { return library->corrections().undoCorrection(videoID, to); });
        });
        const WriteOutcome written = co_await std::move(writing);
        if (!self) co_return;
        if (written.failure) {
            noteWriteFailure(WriteFailureKind::answer(), failureCodeOf(written.failure));
            // The records before this one stay put back: show them.
            if (changed > 0) {
                QCoro::Task<void> reloading = reload();
                co_await std::move(reloading);
            }
            co_return;
        }
        changed += written.rows;
    }
    // Nothing was left to put back (an undo used twice): nothing to tell.
    if (changed == 0) co_return;

    // Typed tracks among those the finds were moved to are candidates for removal. Several finds
    // may share one, so each ID is tried once. This comes after all records are put back, when the
    // finds no longer need the track.
    QStringList typedIDs;
    for (const CorrectionUndo& record : work) {
        const auto track = trackIndex.constFind(record.to);
        if (track != trackIndex.cend() && track->isTyped && !typedIDs.contains(record.to)) typedIDs.append(record.to);
    }
    QStringList removed;
    for (const QString& typedID : typedIDs) {
        // Read before the wait, while the index still lists the track; the removal itself returns
        // only the title.
        const QString artist = trackIndex.value(typedID).artist;
        QFuture<std::optional<QString>> removing = offMain([library, typedID]() -> std::optional<QString> {
            try {
                return library->corrections().removeTypedTrackIfUnused(typedID);
            } catch (const std::exception&) {
                return std::nullopt;  // the track stays and is not named
            }
        });
        const std::optional<QString> title = co_await removing;
        if (!self) co_return;
        if (title) removed.append(Grouping::songTitle(*title, artist));
    }

    const auto n = qint64(work.size());
    services_.usage->tally(QString::fromLatin1("uncorrected"), n);
    journalPutBack(*this, n, removed.size());
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    // The reload above is done either way; only the notice depends on `announce`.
    if (!self || !announce) co_return;
    notice.set(Notice::info(putBackText(n, removed)));
}

}  // namespace sonark
