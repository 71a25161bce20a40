// Answers on finds: written to the index at once (no reload), laid over the
// model's finds, remembered for a reload already reading, and followed by the
// move to the next find that waits for an answer.

#include "copies/ClipCopies.h"
#include "index/IndexAnswers.h"
#include "index/IndexCorrections.h"
#include "model/AfterReturn.h"
#include "model/AppModel.h"

#include <QPointer>

#include <algorithm>

namespace sonark {

namespace {

// The result points into `songs` and is good only while that list lives unchanged. Null when there
// is no id or no song has it.
const SongGroup* songByID(const QList<SongGroup>& songs, const std::optional<QString>& id) {
    if (!id) return nullptr;
    const auto found = std::find_if(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == *id; });
    return found != songs.cend() ? &*found : nullptr;
}

// The song's finds in clip order.
QList<Clip> sortedFinds(const SongGroup& song, const ClipSort& order) {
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

bool holdsFind(const SongGroup& song, const QString& key) {
    for (qsizetype i = 0; i < song.clips.size(); ++i)
        if (song.clips.undated(i).id() == key) return true;
    return false;
}

// An open state is the result of taking an answer back, so it is counted as "cleared".
QString tallyName(ClipState state) {
    switch (state) {
    case ClipState::confirmed: return QStringLiteral("confirmed");
    case ClipState::rejected: return QStringLiteral("rejected");
    case ClipState::open: break;
    }
    return QStringLiteral("cleared");
}

}  // namespace

// Names the track the correction is undone on: the find's own when it has correctedFrom, which is
// tested first, otherwise the one in movedTo. Nothing is returned for a find with neither.
std::optional<CorrectionUndo> AppModel::correctionUndo(const Clip& clip) {
    if (!clip.correctedFrom.isEmpty()) return CorrectionUndo{clip.videoID, clip.trackID};
    if (!clip.movedTo.isEmpty()) return CorrectionUndo{clip.videoID, clip.movedTo};
    return std::nullopt;
}

// Works in a fixed order: note what is shown, store the answers, regroup, then move the selection.
// The old order must be taken first because regrouping can remove the answered find from its song,
// and the next find is looked for from its old place.
void AppModel::answer(const QList<Clip>& clips, ClipState state, bool advance) {
    // A clear of a corrected or moved find puts it back on its earlier track.
    if (state == ClipState::open) {
        QList<CorrectionUndo> undo;
        QList<Clip> plain;
        for (const Clip& clip : clips) {
            if (std::optional<CorrectionUndo> back = correctionUndo(clip))
                undo.append(*back);
            else
                plain.append(clip);
        }
        // A mixed list is split: of three finds with one corrected, the two plain ones are cleared
        // now and the undo runs after this call has returned. The inner call cannot split again,
        // as `plain` holds no find with an undo.
        if (!undo.isEmpty()) {
            afterReturn(this, [undo](AppModel& model) { model.undoCorrection(undo); });
            if (!plain.isEmpty()) answer(plain, state, advance);
            return;
        }
    }
    if (!index() || clips.isEmpty()) return;

    // What the screen showed before the answer.
    const std::optional<qsizetype> position = selectedSongPosition();
    // The last find given is the one the selection moves on from. The list is known not to be
    // empty here.
    const Clip anchor = clips.constLast();
    const QString anchorKey = anchor.id();
    const QList<SongGroup> oldSongs = songs();
    const SongGroup* anchorSong = nullptr;
    for (const SongGroup& song : oldSongs)
        if (holdsFind(song, anchorKey)) {
            anchorSong = &song;
            break;
        }
    // When no song holds the find, the order is that find alone and there is no song id, so the
    // focus step at the end is skipped.
    const QStringList oldOrder = anchorSong ? findKeys(sortedFinds(*anchorSong, clipSort())) : QStringList{anchorKey};
    const std::optional<QString> anchorSongID = anchorSong ? std::optional(anchorSong->id) : std::nullopt;
    QStringList oldSongIDs;
    oldSongIDs.reserve(oldSongs.size());
    for (const SongGroup& song : oldSongs) oldSongIDs.append(song.id);

    // One failed store does not stop the others. It only keeps the selection from moving on, so
    // the find that failed is not left behind.
    bool allStored = true;
    for (const Clip& clip : clips)
        if (!setAnswer(clip, state, catalog.sameSongTrackIDs(clip))) allStored = false;

    // Runs after a partial failure too, so the answers that were stored are shown.
    regroup();
    refreshShown(position);

    // A cleared find waits for an answer again, so clearing does not lead away from it.
    if (!allStored || state == ClipState::open) return;
    if (advance && autoAdvance()) {
        if (const std::optional<NextFind> next =
                nextOpenFind(anchorKey, oldOrder, anchorSongID, songs(), oldSongIDs, clipSort())) {
            select(next->songID, next->findID);
            return;
        }
    }
    // The focus keeps its position in the song the answered find left.
    if (!anchorSongID) return;
    const SongGroup* selected = songByID(songs(), selectedSongID());
    // The focus is moved only if the same song is still selected and the find has really left it.
    if (!selected || selected->id != *anchorSongID || holdsFind(*selected, anchorKey)) return;
    const qsizetype at = oldOrder.indexOf(anchorKey);
    if (at < 0 || selected->clips.isEmpty()) return;
    const QList<Clip> now = sortedFinds(*selected, clipSort());
    // With A, B, C and B gone, position 1 now holds C. With C gone, position 2 is past the end and
    // is cut to 1, which is B.
    select(selected->id, now.at(std::min(at, now.size() - 1)).id());
}

// Stores one answer for all versions of the find's song at the same place. The index is written
// before the model is touched, so a failed write returns false and leaves the shown finds as they
// were.
bool AppModel::setAnswer(const Clip& clip, ClipState state, const QStringList& sameSong) {
    const std::shared_ptr<Index> library = index();
    if (!library) return false;
    const double now = library->now();

    // The same footage: the same place key with the find's track or another
    // version of its song. The tracks are compared first: most finds differ
    // there, and a place key of a folder find is a new text.
    const QSet<QString> tracks(sameSong.cbegin(), sameSong.cend());
    const QString place = placeKey(clip);
    const QList<Clip>& all = clips();
    // Positions are kept rather than references, because modify may copy the list. They hold as
    // long as nothing is added to or removed from the list before the loop below.
    QList<qsizetype> changed;
    std::vector<IndexAnswers::Target> targets;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Clip& other = all[i];
        if (other.trackID != clip.trackID && !tracks.contains(other.trackID)) continue;
        if (placeKey(other) != place) continue;
        changed.append(i);
        targets.push_back({other.videoID, other.trackID});
    }

    try {
        IndexAnswers::store(*library, targets, state);
    } catch (const std::exception& e) {
        noteWriteFailure(WriteFailureKind::answer(), e);
        return false;
    }

    // Counted once per call, however many versions of the find were changed.
    services_.usage->tally(tallyName(state), 1);
    if (state == ClipState::confirmed) library->corrections().noteRetrack(clip.trackID);
    // Raised once per call, so the rows changed by one answer share a number and a later answer
    // has a higher one.
    ++answerSeq;
    // Each find is changed in place: the list is copied at most once, when
    // the groups still share it.
    for (const qsizetype i : changed) {
        clips.modify([&](QList<Clip>& list) { list[i].state = state; });
        clips.modify([&](QList<Clip>& list) { list[i].updatedAt = now; });
        // Read again after both changes, so the key is built from the list as it now stands.
        const Clip& stored = clips()[i];
        givenAnswers.insert(placeKey(stored) + u'\n' + stored.trackID, GivenAnswer{state, now, answerSeq});
    }
    // Old entries are looked for only once the count is over the limit, and they go by age alone:
    // recent answers stay even if the count remains above it.
    if (givenAnswers.size() > givenAnswersKept) {
        for (auto it = givenAnswers.begin(); it != givenAnswers.end();) {
            if (it->at <= now - givenAnswerAge)
                it = givenAnswers.erase(it);
            else
                ++it;
        }
    }
    return true;
}

// The finds an answer would apply to now. An empty list means none, and answer then changes
// nothing.
QList<Clip> AppModel::answerTargets() const {
    if (searchFieldFocused() || showExport() || retrack) return {};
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
    // Walking the sorted song instead of the set of keys gives clip order, so answer moves on from
    // the lowest chosen find. Keys of finds that are not in this song drop out.
    for (const Clip& clip : sortedFinds(*song, clipSort()))
        if (keys.contains(clip.id()) && settled(clip)) chosen.append(clip);
    // The focused find stands in when nothing chosen is left, also when the chosen ones are all
    // still being written.
    if (chosen.isEmpty())
        if (std::optional<Clip> focused = focusedClip(); focused && settled(*focused)) chosen.append(*focused);
    return chosen;
}

// Needs a selected song; finds on the home screen are answered through answerFromHome instead.
void AppModel::answerChosen(ClipState state) {
    if (!songByID(songs(), selectedSongID())) return;
    answer(answerTargets(), state, true);
}

// The same search as after an answer, but nothing has been stored, so the current songs serve as
// both the old and the new state. Without a focused find it starts from an empty key.
void AppModel::nextToReview() {
    const SongGroup* song = songByID(songs(), selectedSongID());
    const QStringList order = song ? findKeys(sortedFinds(*song, clipSort())) : QStringList{};
    const std::optional<Clip> focused = focusedClip();
    const QString start = focused ? focused->id() : QString();
    QStringList songIDs;
    for (const SongGroup& s : songs()) songIDs.append(s.id);
    const std::optional<NextFind> next = nextOpenFind(start, order, selectedSongID(), songs(), songIDs, clipSort());
    if (!next) return;
    selectedSongID.set(next->songID);
    selectedClipIDs.set({next->findID});
    const std::optional<Clip> now = focusedClip();
    // True only if the focus really changed. When the one open find is already focused, both ids
    // are equal and this is false. `focused` therefore has to be read before the selection is set.
    personPicked.set((focused ? std::optional(focused->id()) : std::nullopt) !=
                     (now ? std::optional(now->id()) : std::nullopt));
}

// The actions run later, when the person uses them, so they hold a guarded pointer and do nothing
// once the model is gone. No value means the current screen offers no actions.
std::optional<AppModel::ClipActions> AppModel::clipActions() {
    if (searchFieldFocused() || showExport() || retrack) return std::nullopt;
    const QPointer<AppModel> self(this);
    if (screen().kind == Screen::Kind::home) {
        if (const std::optional<Clip> clip = homeSelectedClip()) {
            // The home actions keep a copy of this find, so they answer the one they were made for
            // even if the selection changes.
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
    // The id is that of the focused find, but the targets are worked out when an action runs, so
    // it covers all finds chosen at that moment.
    return ClipActions{focused->id(), chosen(ClipState::confirmed), chosen(ClipState::rejected),
                       chosen(ClipState::open), [self] { if (self) self->askDifferentTrack(self->answerTargets()); }};
}

}  // namespace sonark
