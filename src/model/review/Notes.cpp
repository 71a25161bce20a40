// Tags on the footage of a find and a note on the find: loading, adding,
// removing, saving, the undo of the last edit, and the refresh of the notes
// search cache that every edit ends with. Index work runs off the main thread.

#include "exports/FindNotes.h"
#include "index/Index.h"
#include "index/IndexTags.h"
#include "model/AppModel.h"
#include "model/review/ReviewWrites.h"
#include "results/ClipNotes.h"
#include "model/FieldWrites.h"

#include <QPointer>

namespace sonark {

namespace {

// One video ID per place, in the order of the places; a video that occurs twice is listed twice.
QStringList videosOf(const Clip& clip) {
    QStringList videos;
    for (const ClipCopy& place : clip.places()) videos.append(place.videoID);
    return videos;
}

// Both limits count UTF-16 units, as QString::left does, not visible characters.
constexpr qsizetype noteLimit = 2000;
constexpr qsizetype tagLimit = 80;

QString savedText(bool removed) { return removed ? QStringLiteral("Note removed.") : QStringLiteral("Note saved."); }

QString tagLine(const char* verb, IndexTags::TagKind kind, const QString& value) {
    return QString::fromLatin1(verb) + u' ' + AppModel::tagKindTitle(kind) + QStringLiteral(": ") + value + u'.';
}

// The journal gets the kind, the length and the operation. Callers pass a size, so the words of a
// tag or note stay out of it.
void journalEdit(const AppModel& model, const QString& kind, qint64 length, const QString& op) {
    model.services().journal(QStringLiteral("notes.edit"), {{QStringLiteral("kind"), kind},
                                                             {QStringLiteral("len"), length},
                                                             {QStringLiteral("op"), op}});
}

// A refused tag write: one journal line and one problem notice.
void noteTagFailure(AppModel& model, const std::exception_ptr& failure) {
    model.services().journal(QStringLiteral("index.writeFailed"),
                             {{QStringLiteral("what"), QStringLiteral("tags")},
                              {QStringLiteral("code"), failureCodeOf(failure)}});
    writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn’t save the tag. Nothing changed.")));
}

void noteNoteFailure(AppModel& model) {
    writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn’t save the note. Nothing changed.")));
}

void noteUndoFailure(AppModel& model) {
    writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn’t undo that. Nothing changed.")));
}

// An empty `after` is tested first and so counts as a removal. Both being empty does not occur
// here, because saveNote returns earlier when the text is unchanged.
QString opOf(const QString& before, const QString& after) {
    if (after.isEmpty()) return QStringLiteral("remove");
    if (before.isEmpty()) return QStringLiteral("add");
    return QStringLiteral("change");
}

QString kindNote() { return QStringLiteral("note"); }
QString kindUndo() { return QStringLiteral("undo"); }
QString opAdd() { return QStringLiteral("add"); }
QString opRemove() { return QStringLiteral("remove"); }

// The tag as the index stored it (its known spelling), none when nothing was added.
std::optional<IndexTags::Tag> addedTag(Index& library, IndexTags::TagKind kind, const QString& value,
                                       const QString& videoID) {
    if (!library.tags().addTag(kind, value, videoID)) return std::nullopt;
    // The typed value is brought to a comparable form before the search: "  Red   Car " becomes
    // "red car" and finds a stored "Red Car". The caller then shows and later removes the stored
    // spelling, not the typed one.
    const QString wanted = value.simplified().left(tagLimit).toLower();
    for (const IndexTags::Tag& tag : library.tags().ofVideos({videoID}))
        if (tag.kind == kind && tag.value.toLower() == wanted) return tag;
    // Added but not found again under that form: the value as typed stands in, so the edit still
    // gets an undo entry.
    return IndexTags::Tag{kind, value};
}

// Runs the undo's write; fails as the index does.
void undoWrite(Index& library, const NotesState::Undo& undo) {
    // One branch for each alternative of NotesState::Undo. A new alternative needs its own branch
    // here, or its undo would write nothing and still be reported as done.
    if (const auto* note = std::get_if<NotesState::NoteUndo>(&undo)) {
        library.tags().setNote(note->videoID, note->trackID, note->copies, note->before);
    } else if (const auto* added = std::get_if<NotesState::AddedUndo>(&undo)) {
        library.tags().removeTag(added->tag.kind, added->tag.value, {added->videoID});
    } else if (const auto* removed = std::get_if<NotesState::RemovedUndo>(&undo)) {
        std::vector<IndexTags::TagRow> rows;
        // The two lists run in parallel: entry i of `rows` belongs to entry i of `addedAt`. The
        // loop stops at the shorter one, so no index runs past an end.
        for (qsizetype i = 0; i < removed->rows.size() && i < removed->addedAt.size(); ++i)
            rows.push_back({removed->rows[i], removed->addedAt[i]});
        library.tags().restoreTag(removed->tag.kind, removed->tag.value, rows);
    }
}

}  // namespace

// The `sonark::` prefix is needed: without it the name would resolve to this member, which would
// then call itself without end.
QString AppModel::tagKindTitle(IndexTags::TagKind kind) { return sonark::tagKindTitle(kind); }

// The clip is taken by value, so it lives in the coroutine's frame across the wait. The worker
// captures the shared pointer and its own copies and never touches the model, which may go away
// meanwhile.
QCoro::Task<AppModel::FindTagsAndNote> AppModel::loadNotes(Clip clip) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return FindTagsAndNote();
    const QStringList videos = videosOf(clip);
    const QString trackID = clip.trackID;
    QFuture<FindTagsAndNote> reading = offMain([library, videos, trackID] {
        FindTagsAndNote found;
        // Tags and note are read under separate guards: if one read fails, its half stays empty
        // and the other is still returned.
        try {
            found.tags = library->tags().ofVideos(videos);
        } catch (const std::exception&) {
        }
        try {
            found.note = library->tags().note(videos, trackID);
        } catch (const std::exception&) {
        }
        return found;
    });
    FindTagsAndNote found = co_await reading;
    co_return found;
}

// Asks for at most 8 values. A failed read gives an empty list, the same answer as no match.
QCoro::Task<QStringList> AppModel::tagSuggestions(IndexTags::TagKind kind, QString typed) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return QStringList();
    QFuture<QStringList> reading = offMain([library, kind, typed] {
        try {
            return library->tags().tagSuggestions(kind, typed, 8);
        } catch (const std::exception&) {
            return QStringList();
        }
    });
    QStringList values = co_await reading;
    co_return values;
}

// The tag goes onto the clip's own video alone, not onto each copy, which is why AddedUndo keeps a
// single video ID. The model may be destroyed during the write, so `self` is tested before any
// member is used again.
QCoro::Task<void> AppModel::addTag(IndexTags::TagKind kind, QString value, Clip clip) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    const QString videoID = clip.videoID;
    // Shared between the worker that fills it and this coroutine that reads it after the wait. The
    // shared pointer keeps it valid for the worker even if this coroutine is gone first.
    const auto added = std::make_shared<std::optional<IndexTags::Tag>>();
    QCoro::Task<WriteOutcome> writing = writeOffMain([library, kind, value, videoID, added]() -> qint64 {
        *added = addedTag(*library, kind, value, videoID);
        return added->has_value() ? 1 : 0;
    });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return;
    if (written.failure) {
        noteTagFailure(*this, written.failure);
        co_return;
    }
    // Nothing was added, so there is nothing to undo: the earlier undo entry, the edit count and
    // the journal stay as they are.
    if (!*added) co_return;
    const IndexTags::Tag tag = **added;
    // There is room for one entry, so this replaces the previous edit's undo. It is set before the
    // count goes up, so whoever reloads on `edits` already finds the new entry.
    writeField(notes.undo).set(NotesState::Entry{NotesState::AddedUndo{tag, videoID}, tagLine("Added", kind, tag.value),
                                     library->now()});
    writeField(notes.edits).set(notes.edits() + 1);
    journalEdit(*this, IndexTags::tagKindText(kind), tag.value.size(), opAdd());
    QCoro::Task<void> refreshing = notesChanged();
    co_await std::move(refreshing);
}

// Unlike addTag this works on the videos of all the clip's places. The rows that come back say
// which of them really had the tag and since when; the undo is built from those rows, so it does
// not put the tag on a video that never had it.
QCoro::Task<void> AppModel::removeTag(IndexTags::TagKind kind, QString value, Clip clip) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    const QStringList videos = videosOf(clip);
    const auto rows = std::make_shared<std::vector<IndexTags::TagRow>>();
    QCoro::Task<WriteOutcome> writing = writeOffMain([library, kind, value, videos, rows]() -> qint64 {
        *rows = library->tags().removeTag(kind, value, videos);
        return qint64(rows->size());
    });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return;
    if (written.failure) {
        noteTagFailure(*this, written.failure);
        co_return;
    }
    if (rows->empty()) co_return;
    NotesState::RemovedUndo undo{IndexTags::Tag{kind, value}, {}, {}};
    // Both lists grow in the same step and keep equal length, as undoWrite pairs them by index.
    for (const IndexTags::TagRow& row : *rows) {
        undo.rows.append(row.videoID);
        undo.addedAt.append(row.addedAt);
    }
    writeField(notes.undo).set(NotesState::Entry{undo, tagLine("Removed", kind, value), library->now()});
    writeField(notes.edits).set(notes.edits() + 1);
    journalEdit(*this, IndexTags::tagKindText(kind), value.size(), opRemove());
    QCoro::Task<void> refreshing = notesChanged();
    co_await std::move(refreshing);
}

// Reads the stored note first, because the undo needs the earlier text and an unchanged note must
// not be written. The write is given the clip's video, the track and all copies; NoteUndo keeps
// the same three, so the undo addresses the same footage.
QCoro::Task<void> AppModel::saveNote(QString text, Clip clip) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    const QStringList videos = videosOf(clip);
    const QString videoID = clip.videoID;
    const QString trackID = clip.trackID;
    QFuture<QString> reading = offMain([library, videos, trackID] {
        try {
            return library->tags().note(videos, trackID);
        } catch (const std::exception&) {
            return QString();
        }
    });
    const QString before = co_await reading;
    if (!self) co_return;
    // Trimmed before it is cut: 2,000 characters followed by three spaces are kept whole. A text
    // of spaces alone becomes empty and is then saved, told and journaled as a removal.
    const QString after = text.trimmed().left(noteLimit);
    // Saving the same text again makes no write and leaves the last undo entry alone.
    if (after == before) co_return;

    QCoro::Task<WriteOutcome> writing = writeOffMain([library, videoID, trackID, videos, after]() -> qint64 {
        library->tags().setNote(videoID, trackID, videos, after);
        return 1;
    });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return;
    if (written.failure) {
        noteNoteFailure(*this);
        co_return;
    }
    writeField(notes.undo).set(NotesState::Entry{NotesState::NoteUndo{videoID, trackID, videos, before}, savedText(after.isEmpty()),
                                     library->now()});
    writeField(notes.edits).set(notes.edits() + 1);
    journalEdit(*this, kindNote(), after.size(), opOf(before, after));
    QCoro::Task<void> refreshing = notesChanged();
    co_await std::move(refreshing);
}

// Copies the entry before the wait, since another edit may replace `notes.undo` while the write
// runs. The undo makes no entry of its own, so there is no redo.
QCoro::Task<void> AppModel::undoNotesEdit() {
    const std::shared_ptr<Index> library = index();
    if (!library || !notes.undo()) co_return;
    const QPointer<AppModel> self(this);
    const NotesState::Entry entry = *notes.undo();
    const NotesState::Undo undo = entry.u;
    QCoro::Task<WriteOutcome> writing = writeOffMain([library, undo]() -> qint64 {
        undoWrite(*library, undo);
        return 1;
    });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return;
    if (written.failure) {
        // The entry stays, so the user can try again.
        noteUndoFailure(*this);
        co_return;
    }
    // Cleared only if it is still the entry that was undone. If a newer edit finished during the
    // write, its entry stays and can be undone next.
    if (notes.undo() == entry) writeField(notes.undo).set(std::nullopt);
    writeField(notes.edits).set(notes.edits() + 1);
    journalEdit(*this, kindUndo(), 0, kindUndo());
    QCoro::Task<void> refreshing = notesChanged();
    co_await std::move(refreshing);
}

// Reads all notes and tags off the main thread and swaps the result into the shared cache in one
// step on the main thread.
QCoro::Task<void> AppModel::fillClipNotes() {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    // Each fill takes a number, and only the latest may fill the cache. If fills 7 and 8 overlap
    // and 7 ends last, 7 no longer equals the counter and its older read is dropped.
    const qint64 number = ++clipNotesFills;
    // A failed read empties the cache until the next good one.
    QFuture<IndexTags::NotesIndex> reading = offMain([library, hook = testHooks.afterNotesRead] {
        IndexTags::NotesIndex read;
        try {
            read = library->tags().notesIndex();
        } catch (const std::exception&) {
            // `read` stays empty
        }
        // Runs on the worker, after the read and before the result is handed back, so it must not
        // touch main-thread state.
        if (hook) hook(read);
        return read;
    });
    const IndexTags::NotesIndex read = co_await reading;
    if (!self || number != clipNotesFills) co_return;
    ClipNotes::shared().replace(read);
}

// The cache is filled first and the lists are matched afterwards; the other way round the search
// would still see the old tags and notes.
QCoro::Task<void> AppModel::notesChanged() {
    const QPointer<AppModel> self(this);
    if (index()) {
        QCoro::Task<void> filling = fillClipNotes();
        co_await std::move(filling);
        if (!self) co_return;
    }
    // Without search text the lists are left as they are, which spares a regroup after each edit.
    if (filter().search.trimmed().isEmpty()) co_return;
    // The lists are matched again against the new tags and notes.
    const std::optional<qsizetype> position = selectedSongPosition();
    // The selected position was taken above, before the regroup can reorder or shorten the list it
    // refers to.
    regroup();
    shownKey.reset();
    refreshShown(position);
}

// The value replaces the search text, while the other filter fields stay as set. The selected song
// is cleared only on the switch to the found screen; a screen that already lists finds is kept.
void AppModel::showClipsWithTag(const QString& value) {
    ClipFilter changed = filter();
    changed.search = value;
    setFilter(changed);
    if (!screen().listsFinds()) {
        setScreen(Screen::found());
        selectedSongID.set(std::nullopt);
    }
}

}  // namespace sonark
