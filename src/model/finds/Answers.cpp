// Answers on finds: written to the index off the main thread and awaited,
// laid over the model's finds (no reload), remembered for a reload already
// reading, and followed by the move to the next find that waits for an answer.

#include "copies/ClipCopies.h"
#include "index/IndexAnswers.h"
#include "index/IndexCorrections.h"
#include "model/finds/AnsweredFinds.h"
#include "model/AppModel.h"
#include "model/review/ReviewWrites.h"
#include "model/FieldWrites.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace sonark {

namespace {

// Gives a pointer into the list passed in, so it holds only until that list is replaced. A missing
// id and an id that no song has both give null, which the callers take as no song chosen.
const SongGroup* songByID(const QList<SongGroup>& songs, const std::optional<QString>& id) {
    if (!id) return nullptr;
    const auto found = std::find_if(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == *id; });
    return found != songs.cend() ? &*found : nullptr;
}

// The song's finds in clip order.
QList<Clip> sortedFinds(const SongGroup& song, const ClipSort& order) {
    // Sorting works on this list, so the song's own order stays as it is.
    QList<Clip> finds = song.clips.toList();
    order.sort(finds);
    return finds;
}

QStringList findKeys(const QList<Clip>& finds) {
    QStringList keys;
    keys.reserve(finds.size());
    for (const Clip& clip : finds) keys.append(clip.id());
    return keys;
}

// Looks through the song's finds in their stored order, which is enough for a yes or no and spares
// the sorted list.
bool holdsFind(const SongGroup& song, const QString& key) {
    for (qsizetype i = 0; i < song.clips.size(); ++i)
        if (song.clips.undated(i).id() == key) return true;
    return false;
}

QString tallyName(ClipState state) {
    switch (state) {
    case ClipState::confirmed: return QStringLiteral("confirmed");
    case ClipState::rejected: return QStringLiteral("rejected");
    // An open state stored as an answer takes an earlier answer back, so it is counted under
    // cleared.
    case ClipState::open: break;
    }
    return QStringLiteral("cleared");
}

// The answered finds are held from the call on, so that a second press
// before the write has landed does not answer them again.
// The answered finds are held in flight from the call on, so that a second
// press before the write has landed does not answer them again. The task's
// body owns the hold, which goes when the task ends.
std::shared_ptr<FindsInFlight> holdAnswered(AppModel* model, const QList<Clip>& clips) {
    QStringList keys;
    keys.reserve(clips.size());
    for (const Clip& clip : clips) keys.append(clip.id());
    return std::make_shared<FindsInFlight>(model, keys);
}

qsizetype positionOfHomeFind(const QList<Clip>& finds, const QString& key) {
    for (qsizetype i = 0; i < finds.size(); ++i)
        if (finds[i].id() == key) return i;
    return -1;
}

// What the screen showed before an answer, for the move after it.
struct ShownBeforeAnswer {
    // The selected song's place among the songs, handed to refreshShown once the groups are
    // rebuilt.
    std::optional<qsizetype> position;
    QString anchorKey;
    QStringList oldOrder;
    std::optional<QString> anchorSongID;
    QStringList oldSongIDs;
};

// Must run before the first setAnswer: once the answer is stored and the songs are regrouped, the
// find may have left its song, and its old neighbours could no longer be told. The keys and ids
// are copied out, so they outlast the song list they came from.
ShownBeforeAnswer shownBeforeAnswer(const AppModel& model, const Clip& anchor) {
    ShownBeforeAnswer shown;
    shown.position = model.selectedSongPosition();
    shown.anchorKey = anchor.id();
    const QList<SongGroup>& oldSongs = model.songs();
    const SongGroup* anchorSong = nullptr;
    for (const SongGroup& song : oldSongs)
        if (holdsFind(song, shown.anchorKey)) {
            anchorSong = &song;
            break;
        }
    // A find that is in no song gets an order holding just itself and no song id. The search for
    // the next open find can still start from it, while the fallback that keeps the position is
    // skipped.
    shown.oldOrder = anchorSong ? findKeys(sortedFinds(*anchorSong, model.clipSort())) : QStringList{shown.anchorKey};
    shown.anchorSongID = anchorSong ? std::optional(anchorSong->id) : std::nullopt;
    shown.oldSongIDs.reserve(oldSongs.size());
    for (const SongGroup& song : oldSongs) shown.oldSongIDs.append(song.id);
    return shown;
}

// After a stored answer: the next open find (advance and auto-advance), else
// the focus keeps its position in the song the answered find left.
void moveOnAfterAnswer(AppModel& model, const ShownBeforeAnswer& shown, bool advance) {
    if (advance && model.autoAdvance()) {
        if (const std::optional<NextFind> next = nextOpenFind(shown.anchorKey, shown.oldOrder, shown.anchorSongID,
                                                              model.songs(), shown.oldSongIDs, model.clipSort())) {
            model.select(next->songID, next->findID);
            return;
        }
    }
    // The fallback acts only while the find's old song is still the selected one and no longer
    // holds the find. If the find is still listed there, or another song was selected meanwhile,
    // the selection is left alone.
    if (!shown.anchorSongID) return;
    const SongGroup* selected = songByID(model.songs(), model.selectedSongID());
    if (!selected || selected->id != *shown.anchorSongID || holdsFind(*selected, shown.anchorKey)) return;
    const qsizetype at = shown.oldOrder.indexOf(shown.anchorKey);
    if (at < 0 || selected->clips.isEmpty()) return;
    const QList<Clip> now = sortedFinds(*selected, model.clipSort());
    // The find that moved up into the freed place takes the focus, or the last one when the end
    // was answered. With a, b, c and b answered, at is 1 and c is selected; with c answered, at is
    // 2, the limit is 1 and b is selected.
    model.select(selected->id, now.at(std::min(at, now.size() - 1)).id());
}

// Answers the finds one after another, each write awaited before the next starts, then rebuilds
// the groups once for all of them. The last find is the anchor from which the move starts, so the
// list must not be empty; answer() returns before spawning when it is.
QCoro::Task<void> answerFinds(QPointer<AppModel> self, QList<Clip> clips, ClipState state, bool advance) {
    const ShownBeforeAnswer shown = shownBeforeAnswer(*self, clips.constLast());
    bool allStored = true;
    for (const Clip& clip : clips) {
        const QStringList sameSong = self->catalog.sameSongTrackIDs(clip);
        QCoro::Task<bool> storing = self->setAnswer(clip, state, sameSong);
        const bool stored = co_await std::move(storing);
        // The model can go away during the await, so the pointer is checked before each further
        // use.
        if (!self) co_return;
        if (!stored) allStored = false;
    }
    // Runs even when a write failed, since the other finds of the list may have been stored and
    // changed.
    self->regroup();
    self->refreshShown(shown.position);
    // A failed write keeps the focus where the user can answer again, and a clear leaves the find
    // open, so neither moves on.
    if (!allStored || state == ClipState::open) co_return;
    moveOnAfterAnswer(*self, shown, advance);
}

// Stores one answer given on the home screen, then moves the home selection if the find dropped
// out of the latest finds. The position is read before the write, because regroup() publishes a
// new list.
QCoro::Task<void> answerHomeFind(QPointer<AppModel> self, Clip clip, ClipState stored) {
    const QString key = clip.id();
    const qsizetype was = positionOfHomeFind(self->latestFinds(), key);
    const QStringList sameSong = self->catalog.sameSongTrackIDs(clip);
    QCoro::Task<bool> storing = self->setAnswer(clip, stored, sameSong);
    const bool written = co_await std::move(storing);
    if (!self || !written) co_return;
    self->regroup();
    self->refreshShown(self->selectedSongPosition());

    const QList<Clip>& finds = self->latestFinds();
    // The selection moves only if it still rests on this find, the find was listed before and is
    // gone now. A selection the user changed during the write is kept.
    if (self->homeSelection() != key || was < 0 || positionOfHomeFind(finds, key) >= 0) co_return;
    // With three finds and the last answered, was is 2; if two remain, the index is limited to 1
    // and the new last find is selected. An empty list clears the selection.
    writeField(self->homeSelection).set(finds.isEmpty() ? std::nullopt
                                            : std::optional(finds[std::min(was, finds.size() - 1)].id()));
}

}  // namespace

// Names the track whose correction is to be undone: the clip's own track when it was corrected
// from another, else the track it was moved to. The first case wins when both fields are set, and
// a find with neither gives nothing.
std::optional<CorrectionUndo> AppModel::correctionUndo(const Clip& clip) {
    if (!clip.correctedFrom.isEmpty()) return CorrectionUndo{clip.videoID, clip.trackID};
    if (!clip.movedTo.isEmpty()) return CorrectionUndo{clip.videoID, clip.movedTo};
    return std::nullopt;
}

TaskHandle AppModel::answer(const QList<Clip>& clips, ClipState state, bool advance) {
    QList<Clip> plain = clips;
    TaskHandle puttingBack;
    // A clear of a corrected or moved find puts it back on its earlier track.
    if (state == ClipState::open) {
        QList<CorrectionUndo> undo;
        // A clear splits the finds: of three with one corrected, one goes to undoCorrection and
        // two are stored as open. For any other state plain stays the full list.
        plain.clear();
        for (const Clip& clip : clips) {
            if (std::optional<CorrectionUndo> back = correctionUndo(clip))
                undo.append(*back);
            else
                plain.append(clip);
        }
        if (!undo.isEmpty()) puttingBack = undoCorrection(undo);
    }
    if (!index() || plain.isEmpty()) return puttingBack;
    std::shared_ptr<FindsInFlight> hold = holdAnswered(this, plain);
    return spawnMain(this, [self = QPointer<AppModel>(this), plain, state, advance, hold](TaskGuard guard) {
        return awaitTask(std::move(guard), [self, plain, state, advance] { return answerFinds(self, plain, state, advance); });
    });
}

TaskHandle AppModel::answerFromHome(const Clip& clip, ClipState state) {
    if (!index()) return {};
    // Pressing the state a find already has takes it back, so confirming a confirmed find counts
    // as a clear. A clear undoes a correction first, if there is one, and stores no answer then.
    if (state == clip.state || state == ClipState::open) {
        if (std::optional<CorrectionUndo> back = correctionUndo(clip)) return undoCorrection(QList<CorrectionUndo>{*back});
    }
    const ClipState stored = state == clip.state ? ClipState::open : state;
    std::shared_ptr<FindsInFlight> hold = holdAnswered(this, {clip});
    return spawnMain(this, [self = QPointer<AppModel>(this), clip, stored, hold](TaskGuard guard) {
        return awaitTask(std::move(guard), [self, clip, stored] { return answerHomeFind(self, clip, stored); });
    });
}

QList<qsizetype> answerReach(const FindList& finds, const Clip& clip, const QSet<QString>& sameSong) {
    // The tracks are compared first: most finds differ there, and a place key
    // of a folder find is a new text.
    const QString place = placeKey(clip);
    // Positions are gathered in rising order and count only for this very list; another list may
    // hold other finds at the same places.
    QList<qsizetype> reached;
    for (qsizetype i = 0; i < finds.size(); ++i) {
        const Clip& other = finds[i];
        if (other.trackID != clip.trackID && !sameSong.contains(other.trackID)) continue;
        if (placeKey(other) == place) reached.append(i);
    }
    return reached;
}

AnsweredFinds layAnswer(FindList finds, QList<qsizetype> positions, ClipState state, double at) {
    AnsweredFinds made;
    made.from = finds;
    made.state = state;
    made.at = at;
    // With nothing reached, answered stays an empty list. storeAnswered() returns on empty
    // positions before its swap, which would otherwise replace the model's finds with nothing.
    if (!positions.isEmpty()) {
        made.answered = std::move(finds);
        made.answered.modifyAt(positions, [&](Clip& clip) {
            clip.state = state;
            clip.updatedAt = at;
        });
    }
    made.positions = std::move(positions);
    return made;
}

void storeAnswered(AppModel& model, AnsweredFinds made) {
    if (made.positions.isEmpty()) return;
    const FindList& current = model.clips();
    if (current.sameAs(made.from)) {
        // The swap leaves the model's former list in made, so that it too is given to the pool at
        // the end.
        writeField(model.clips).modify([&](FindList& list) { std::swap(list, made.answered); });
    } else {
        // A reload replaced the finds while the answer was written: they are
        // found again by key, and only their chunks are copied.
        QSet<QString> keys;
        // The keys are read from the list the positions belong to. In the reloaded list the same
        // position may hold a different find.
        for (const qsizetype i : made.positions) keys.insert(made.from[i].id());
        QList<qsizetype> changed;
        for (qsizetype i = 0; i < current.size(); ++i)
            if (keys.contains(current[i].id())) changed.append(i);
        if (!changed.isEmpty())
            writeField(model.clips).modify([&](FindList& list) {
                list.modifyAt(changed, [&](Clip& clip) {
                    clip.state = made.state;
                    clip.updatedAt = made.at;
                });
            });
    }
    // The lists given up may hold the last reference to many chunks of finds.
    offMain([given = std::move(made)]() mutable { given = {}; });
}

// Gives true once the answer is written and laid over the model's finds, and false without an
// index, after a failed write or when the model is gone. Regrouping is left to the caller, so that
// several answers share one.
QCoro::Task<bool> AppModel::setAnswer(Clip clip, ClipState state, QStringList sameSong) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return false;

    // The same footage: the same place key with the find's track or another
    // version of its song. Found, written and laid over a copy of the finds
    // off the main thread; the finds are shared there, read only.
    const QSet<QString> tracks(sameSong.cbegin(), sameSong.cend());
    const QString trackID = clip.trackID;
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    AnsweredFinds made;
    try {
        QFuture<AnsweredFinds> writing = offMain([library, finds = clips(), clip, tracks, state, trackID] {
            QList<qsizetype> reached = answerReach(finds, clip, tracks);
            std::vector<IndexAnswers::Target> targets;
            targets.reserve(size_t(reached.size()));
            for (const qsizetype i : reached) targets.push_back({finds[i].videoID, finds[i].trackID});
            // One time is taken for the whole answer: it becomes updatedAt on each reached find
            // and the age of the remembered answers.
            const double at = library->now();
            // The index is written before the copy is made, so a write that throws leaves made
            // empty and the model's finds unchanged.
            IndexAnswers::store(*library, targets, state);
            if (state == ClipState::confirmed) library->corrections().noteRetrack(trackID);
            return layAnswer(finds, std::move(reached), state, at);
        });
        made = co_await writing;
    } catch (...) {
        // Kept until the model is known to be alive, since noting the failure uses its members.
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (failure) {
        noteWriteFailure(WriteFailureKind::answer(), failureCodeOf(failure));
        co_return false;
    }

    services_.usage->tally(tallyName(state), 1);
    ++answerSeq;
    const double now = made.at;
    const QString place = placeKey(clip);
    QSet<QString> answeredTracks;
    // Collected before made is moved into storeAnswered(), which gives its lists away.
    for (const qsizetype i : made.positions) answeredTracks.insert(made.from[i].trackID);
    storeAnswered(*this, std::move(made));
    for (const QString& answered : answeredTracks)
        givenAnswers.insert(place + u'\n' + answered, GivenAnswer{state, now, answerSeq});
    // Old entries are dropped only once the table has outgrown its limit, and then by age alone,
    // so it can stay above the limit while the entries are recent. Were the age 600 and now 1000,
    // an entry from 400 would go and one from 401 would stay.
    if (givenAnswers.size() > givenAnswersKept) {
        for (auto it = givenAnswers.begin(); it != givenAnswers.end();) {
            if (it->at <= now - givenAnswerAge)
                it = givenAnswers.erase(it);
            else
                ++it;
        }
    }
    co_return true;
}

// The finds come in the order shown, so the last one chosen becomes the anchor of the move. When
// no chosen find can be answered, the focused one stands in, unless it is in flight too.
QList<Clip> AppModel::answerTargets() const {
    if (searchFieldFocused() || showExport() || retrack()) return {};
    // A find whose correction is being written is not answered meanwhile.
    const auto settled = [this](const Clip& clip) { return !findsInFlight.contains(clip.id()); };
    if (screen().kind == Screen::Kind::home) {
        const std::optional<Clip> chosen = homeSelectedClip();
        if (chosen && settled(*chosen)) return {*chosen};
        return {};
    }
    if (!screen().listsFinds()) return {};
    const SongGroup* song = songByID(songs(), selectedSongID());
    if (!song) return {};
    QList<Clip> chosen;
    const QSet<QString>& keys = selectedClipIDs();
    for (const Clip& clip : sortedFinds(*song, clipSort()))
        if (keys.contains(clip.id()) && settled(clip)) chosen.append(clip);
    if (chosen.isEmpty())
        if (std::optional<Clip> focused = focusedClip(); focused && settled(*focused)) chosen.append(*focused);
    return chosen;
}

TaskHandle AppModel::answerChosen(ClipState state) {
    if (!songByID(songs(), selectedSongID())) return {};
    return answer(answerTargets(), state, true);
}

void AppModel::nextToReview() {
    const SongGroup* song = songByID(songs(), selectedSongID());
    const QStringList order = song ? findKeys(sortedFinds(*song, clipSort())) : QStringList{};
    const std::optional<Clip> focused = focusedClip();
    const QString start = focused ? focused->id() : QString();
    QStringList songIDs;
    for (const SongGroup& s : songs()) songIDs.append(s.id);
    // Nothing was answered here, so the present order and song ids also serve as the old ones.
    // Without a focused find the start key is empty.
    const std::optional<NextFind> next = nextOpenFind(start, order, selectedSongID(), songs(), songIDs, clipSort());
    if (!next) return;
    selectedSongID.set(next->songID);
    selectedClipIDs.set({next->findID});
    // Read again after the two selections are set, to compare the focus before and after. The flag
    // becomes true only if the focus reached another find; landing on the same one sets it to
    // false.
    const std::optional<Clip> now = focusedClip();
    personPicked.set((focused ? std::optional(focused->id()) : std::nullopt) !=
                     (now ? std::optional(now->id()) : std::nullopt));
}

std::optional<AppModel::ClipActions> AppModel::clipActions() {
    if (searchFieldFocused() || showExport() || retrack()) return std::nullopt;
    const QPointer<AppModel> self(this);
    if (screen().kind == Screen::Kind::home) {
        if (const std::optional<Clip> clip = homeSelectedClip()) {
            // The home actions keep a copy of the find and answer that one, even if the selection
            // moves before they are called. The actions of the finds screens look up their targets
            // at the time of the call.
            const Clip c = *clip;
            const auto home = [self, c](ClipState state) {
                return [self, c, state] { if (self) self->answerFromHome(c, state); };
            };
            return ClipActions{c.id(), home(ClipState::confirmed), home(ClipState::rejected), home(ClipState::open),
                               [self, c] { if (self) self->askDifferentTrack({c}); }};
        }
    }
    const Screen::Kind kind = screen().kind;
    const bool findsScreen = kind == Screen::Kind::found || kind == Screen::Kind::release ||
                             kind == Screen::Kind::newFinds || kind == Screen::Kind::toReview;
    if (!findsScreen) return std::nullopt;
    const std::optional<Clip> focused = focusedClip();
    if (!focused) return std::nullopt;
    const auto chosen = [self](ClipState state) {
        return [self, state] { if (self) self->answerChosen(state); };
    };
    return ClipActions{focused->id(), chosen(ClipState::confirmed), chosen(ClipState::rejected),
                       chosen(ClipState::open), [self] { if (self) self->askDifferentTrack(self->answerTargets()); }};
}

}  // namespace sonark
