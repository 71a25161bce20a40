/*
 * Stores tags per video and notes per video and track, and gathers both for finds whose recording
 * may lie in several copies. Reads take all copies of a find together: tags are merged without
 * duplicates and the newest note wins. Writing a note clears it from the other copies, so that one
 * row remains. Bulk reads share inList for their placeholders and inTagOrder for the final order.
 * Rows returned by removeTag can be passed to restoreTag to undo the removal with the original
 * times.
 */
#include "index/IndexTags.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "core/Text.h"
#include "core/TrackSearch.h"
#include "index/IndexText.h"
#include "index/TagValue.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

namespace sonark {

namespace {

constexpr qsizetype tagValueLength = 80;  // characters a tag value keeps
constexpr qsizetype noteLength = 2000;    // characters a note keeps
constexpr qsizetype chunkSize = 500;      // ids per statement of a bulk read

// Ties a tag kind to the text stored in video_tags.kind. Both conversion functions search this one
// table, so they cannot drift apart.
struct KindText {
    IndexTags::TagKind kind;
    const char* text;
};
// The texts are stored data, and place is written as "where". Changing a text here would leave
// existing rows with a kind that no longer resolves, and the reads below would skip them.
constexpr std::array<KindText, 5> kindTexts{{{IndexTags::TagKind::who, "who"},
                                             {IndexTags::TagKind::place, "where"},
                                             {IndexTags::TagKind::city, "city"},
                                             {IndexTags::TagKind::event, "event"},
                                             {IndexTags::TagKind::tag, "tag"}}};

// One "?" per bound id. Lists are padded to a few fixed lengths by repeating
// their last id (which changes no result of an IN list), so that the
// connection's statement cache holds a handful of texts, not one per length.
struct InList {
    std::string placeholders;
    SQLArgs args;
};
// Needs at least one id, as the padding repeats the last one; callers return early or do not loop
// when there is none. Three ids a, b, c give "?,?,?,?" bound to a, b, c, c. With 300 ids the
// doubling reaches 512 and is cut to 500, while 600 ids get exactly 600. Leading arguments are
// bound first, so their placeholders must come before the IN list in the SQL.
InList inList(const QStringList& ids, SQLArgs leading = {}) {
    qsizetype padded = 1;
    while (padded < ids.size()) padded *= 2;
    if (padded > chunkSize) padded = std::max(chunkSize, ids.size());
    InList list{std::string(), std::move(leading)};
    for (qsizetype i = 0; i < padded; ++i) {
        list.placeholders += i == 0 ? "?" : ",?";
        list.args.emplace_back(ids[std::min(i, ids.size() - 1)]);
    }
    return list;
}

// Each (kind, value) once, at its first place in the list, then by kind; the
// sort keeps the first-row order within a kind.
std::vector<IndexTags::Tag> inTagOrder(const std::vector<IndexTags::Tag>& byRow) {
    // The input order decides which duplicate survives and the order within a kind, so callers
    // pass rows oldest first. Values B, A, B of one kind come out as B, A.
    std::vector<IndexTags::Tag> tags;
    QSet<IndexTags::Tag> seen;
    for (const IndexTags::Tag& tag : byRow)
        if (!seen.contains(tag)) {
            seen.insert(tag);
            tags.push_back(tag);
        }
    // Must be a stable sort: the comparison looks at the kind alone, and an unstable one could
    // shuffle the values inside a kind.
    std::stable_sort(tags.begin(), tags.end(), [](const IndexTags::Tag& a, const IndexTags::Tag& b) {
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    return tags;
}

// What removeTag hands back: the rows as they were read.
std::vector<IndexTags::TagRow> asRemovedRows(std::vector<IndexTags::TagRow> rows) { return rows; }

// A statement that cannot run is skipped, one that fails midway keeps the rows
// read before; either leaves its journal line (detail::tolerate).
template <class Reader>
void readQuietly(SQLiteDB& db, const std::string& sql, const SQLArgs& args, Reader&& reader) {
    // Held outside the try so that the statement prepared there can still be stepped afterwards,
    // where a failure is handled differently.
    std::optional<SQLiteDB::Statement> statement;
    try {
        statement.emplace(db.prepare(sql));
        statement->bind(args);
    } catch (const std::exception& e) {
        detail::noteTolerated("findNotes", e);
        return;
    }
    detail::tolerate("findNotes", [&] {
        while (statement->step()) reader(statement->row());
    });
}

}  // namespace

// Joins the words with single spaces before cutting, so extra spacing neither makes a second tag
// nor uses up the length limit.
QString normalTagValue(const QString& value) {
    return text::leftCharacters(splitWords(value).join(u' '), tagValueLength);
}

QString IndexTags::tagKindText(TagKind kind) {
    for (const KindText& k : kindTexts)
        if (k.kind == kind) return QString::fromLatin1(k.text);
    return QStringLiteral("tag");
}

// No value for an unknown text, in contrast to tagKindText, which falls back to "tag". Readers use
// this to leave out rows they cannot place.
std::optional<IndexTags::TagKind> IndexTags::tagKindFromText(const QString& text) {
    for (const KindText& k : kindTexts)
        if (text == QLatin1String(k.text)) return k.kind;
    return std::nullopt;
}

// Merges the tags of all given videos. The rowid settles ties between rows with equal added_at, so
// the order does not vary from one read to the next.
std::vector<IndexTags::Tag> IndexTags::ofVideos(const QStringList& videoIDs) const {
    if (videoIDs.isEmpty()) return {};
    const InList in = inList(videoIDs);
    std::vector<Tag> byRow;
    db_->query("SELECT kind, value FROM video_tags WHERE video_id IN (" + in.placeholders + ") ORDER BY added_at, rowid",
               in.args, [&byRow](const SQLiteDB::Row& row) {
                   if (const std::optional<TagKind> kind = tagKindFromText(row.text(0)))
                       byRow.push_back({*kind, row.text(1)});
                   return 0;
               });
    return inTagOrder(byRow);
}

QString IndexTags::note(const QStringList& videoIDs, const QString& trackID) const {
    if (videoIDs.isEmpty()) return {};
    // The track id goes in as a leading argument because track_id=? stands before the IN list.
    const InList in = inList(videoIDs, {trackID});
    const std::vector<QString> notes =
        db_->query("SELECT note FROM clip_notes WHERE track_id=? AND video_id IN (" + in.placeholders +
                       ") ORDER BY updated_at DESC LIMIT 1",
                   in.args, [](const SQLiteDB::Row& row) { return row.text(0); });
    return notes.empty() ? QString() : notes.front();
}

// Values come most used first, then most recently added. The limit is applied in the loop and not
// in the SQL, since matching happens here and a limited query could cut off values that would have
// matched.
QStringList IndexTags::tagSuggestions(TagKind kind, const QString& typed, qsizetype limit) const {
    const std::vector<QString> values = db_->query(
        "SELECT value, COUNT(*) AS n, MAX(added_at) AS last FROM video_tags WHERE kind=? GROUP BY value ORDER BY n "
        "DESC, last DESC",
        {tagKindText(kind)}, [](const SQLiteDB::Row& row) { return row.text(0); });
    const QString q = TrackSearch::fold(typed);
    QStringList chosen;
    for (const QString& value : values) {
        if (chosen.size() >= limit) break;
        if (q.isEmpty()) {
            chosen.append(value);
            continue;
        }
        const QString folded = TrackSearch::fold(value);
        // The test on the whole value lets typed text span words, as "new y" does for "new york";
        // the loop below adds matches on later words, as "yor" does.
        bool matches = folded.startsWith(q);
        for (const QString& word : folded.split(u' ', Qt::SkipEmptyParts))
            matches = matches || word.startsWith(q);
        if (matches) chosen.append(value);
    }
    return chosen;
}

// Returns true when a row was added, and false for an empty value or when the insert was ignored.
bool IndexTags::addTag(TagKind kind, const QString& value, const QString& videoID) {
    QString stored = normalTagValue(value);
    if (stored.isEmpty()) return false;
    const QString kindText = tagKindText(kind);
    // A value the library knows in other letter case is stored as it is known.
    const std::vector<QString> known =
        db_->query("SELECT value FROM video_tags WHERE kind=? AND lower(value)=lower(?) LIMIT 1", {kindText, stored},
                   [](const SQLiteDB::Row& row) { return row.text(0); });
    // With "Berlin" stored, adding "berlin" to another video writes "Berlin", so suggestions,
    // which group by exact value, show one entry and not two.
    if (!known.empty()) stored = known.front();
    return db_->run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) VALUES(?,?,?,?)",
                    {videoID, kindText, stored, now()}) > 0;
}

// Compares the value exactly and does not normalise it, so callers pass it as stored. An id listed
// twice is reported once, because its row is already gone at the second pass.
std::vector<IndexTags::TagRow> IndexTags::removeTag(TagKind kind, const QString& value, const QStringList& videoIDs) {
    const QString kindText = tagKindText(kind);
    std::vector<TagRow> removed;
    db_->transaction([&] {
        for (const QString& id : videoIDs) {
            // Read before the DELETE, since added_at would otherwise be lost and restoreTag could
            // not put the tag back at its old place in the order.
            db_->query("SELECT video_id, added_at FROM video_tags WHERE video_id=? AND kind=? AND value=?",
                       {id, kindText, value}, [&removed](const SQLiteDB::Row& row) {
                           removed.push_back({row.text(0), row.real(1)});
                           return 0;
                       });
            db_->run("DELETE FROM video_tags WHERE video_id=? AND kind=? AND value=?", {id, kindText, value});
        }
    });
    return asRemovedRows(std::move(removed));
}

// Expects the kind and value given to removeTag. It writes the old times instead of now(), and one
// transaction restores the rows together or not at all.
void IndexTags::restoreTag(TagKind kind, const QString& value, const std::vector<TagRow>& rows) {
    const QString kindText = tagKindText(kind);
    db_->transaction([&] {
        for (const TagRow& row : rows)
            db_->run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) VALUES(?,?,?,?)",
                     {row.videoID, kindText, value, row.addedAt});
    });
}

void IndexTags::setNote(const QString& videoID, const QString& trackID, const QStringList& copies, const QString& note) {
    // Trimmed and cut before the emptiness test below, so a note with nothing left after trimming
    // acts as a deletion.
    const QString stored = text::leftCharacters(IndexText::trimmedLines(note), noteLength);
    QSet<QString> videos(copies.begin(), copies.end());
    videos.insert(videoID);
    // Deletes for every copy, then inserts for videoID alone. With copies v1 and v2 and videoID
    // v1, both old notes go and one new row stands on v1. Without the wider delete, note() could
    // find an older text on v2 after the user had emptied the note.
    db_->transaction([&] {
        for (const QString& id : videos)
            db_->run("DELETE FROM clip_notes WHERE video_id=? AND track_id=?", {id, trackID});
        if (!stored.isEmpty())
            db_->run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES(?,?,?,?)",
                     {videoID, trackID, stored, now()});
    });
}

// Works in three steps: collect the distinct video ids of all clips, read their notes and tags in
// chunks, then assemble each clip from memory. Read failures are tolerated, so the result may lack
// entries without the caller being told.
std::map<QString, IndexTags::FindNote> IndexTags::findNotes(const std::vector<Clip>& clips) const {
    QStringList ids;
    QSet<QString> seen;
    for (const Clip& clip : clips)
        for (const ClipCopy& place : clip.places())
            if (!seen.contains(place.videoID)) {
                seen.insert(place.videoID);
                ids.append(place.videoID);
            }

    struct Note {
        QString text;
        double updatedAt = 0;
    };
    struct TagAt {
        QString videoID;
        Tag tag;
        double addedAt = 0;
        qint64 rowid = 0;
    };
    QHash<QString, Note> notes;  // video id + tab + track id
    std::vector<TagAt> tagRows;
    // For 1200 ids this makes chunks of 500, 500 and 200, the last padded to 256 placeholders,
    // with two statements each.
    for (qsizetype at = 0; at < ids.size(); at += chunkSize) {
        const InList in = inList(ids.mid(at, chunkSize));
        readQuietly(*db_,
                    "SELECT video_id, track_id, note, updated_at FROM clip_notes WHERE video_id IN (" +
                        in.placeholders + ")",
                    in.args, [&notes](const SQLiteDB::Row& row) {
                        notes.insert(row.text(0) + u'\t' + row.text(1), Note{row.text(2), row.real(3)});
                    });
        readQuietly(*db_,
                    "SELECT video_id, kind, value, added_at, rowid FROM video_tags WHERE video_id IN (" +
                        in.placeholders + ")",
                    in.args, [&tagRows](const SQLiteDB::Row& row) {
                        if (const std::optional<TagKind> kind = tagKindFromText(row.text(1)))
                            tagRows.push_back({row.text(0), Tag{*kind, row.text(2)}, row.real(3), row.integer(4)});
                    });
    }

    // Sorted here because rows arrive chunk by chunk and no single query could order them across
    // chunks.
    std::stable_sort(tagRows.begin(), tagRows.end(), [](const TagAt& a, const TagAt& b) {
        return std::tie(a.addedAt, a.rowid) < std::tie(b.addedAt, b.rowid);
    });
    // Per video, the numbers of its rows in that order.
    QHash<QString, std::vector<std::size_t>> rowsOfVideo;
    // After the sort a row's number is its rank in time, so merging several videos' rows takes no
    // more than sorting these numbers.
    for (std::size_t n = 0; n < tagRows.size(); ++n) rowsOfVideo[tagRows[n].videoID].push_back(n);

    std::map<QString, FindNote> found;
    for (const Clip& clip : clips) {
        const QList<ClipCopy> places = clip.places();
        FindNote entry;
        std::optional<double> newest;
        std::vector<std::size_t> numbers;
        for (const ClipCopy& place : places) {
            if (const auto n = notes.constFind(place.videoID + u'\t' + clip.trackID); n != notes.constEnd())
                if (!newest || n->updatedAt > *newest) {
                    newest = n->updatedAt;
                    entry.note = n->text;
                }
            if (const auto rows = rowsOfVideo.constFind(place.videoID); rows != rowsOfVideo.constEnd())
                numbers.insert(numbers.end(), rows->begin(), rows->end());
        }
        // Brings the rows of the different places back into one time order, which inTagOrder
        // relies on for its first occurrences.
        std::sort(numbers.begin(), numbers.end());
        std::vector<Tag> byRow;
        byRow.reserve(numbers.size());
        for (std::size_t n : numbers) byRow.push_back(tagRows[n].tag);
        entry.tags = inTagOrder(byRow);
        // Clips with neither note nor tags get no entry, so a missing id means there is nothing to
        // show.
        if (!entry.note.isEmpty() || !entry.tags.empty()) found[clip.id()] = std::move(entry);
    }
    return found;
}

// Loads both tables whole. Each value is appended after a space, so a video tagged "Berlin" and
// "Ann" holds both in one text with a leading space. Finds are keyed by video id, the character
// 0x1F and track id, so lookups must build the key the same way. Failures here reach the caller,
// unlike in findNotes.
IndexTags::NotesIndex IndexTags::notesIndex() const {
    NotesIndex index;
    db_->query("SELECT video_id, value FROM video_tags", {}, [&index](const SQLiteDB::Row& row) {
        index.byVideo[row.text(0)] += u' ' + row.text(1);
        return 0;
    });
    db_->query("SELECT video_id, track_id, note FROM clip_notes", {}, [&index](const SQLiteDB::Row& row) {
        index.byFind.insert(row.text(0) + QChar(0x1F) + row.text(1), row.text(2));
        return 0;
    });
    return index;
}

}  // namespace sonark
