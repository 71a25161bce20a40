#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/SQLiteDB.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

// Tags and notes of videos and finds.
// Given out by Index::tags(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexTags : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: tags and notes (IndexTags.cpp)

    // What a video tag names; stored as its text (see tagKindText).
    enum class TagKind { who, place, city, event, tag };
    static QString tagKindText(TagKind kind);
    // Exact comparison; any other text names no kind.
    static std::optional<TagKind> tagKindFromText(const QString& text);

    struct Tag {
        TagKind kind = TagKind::tag;
        QString value;

        // The kind's stored text, U+001F and the value.
        QString id() const { return tagKindText(kind) + QChar(0x1F) + value; }
        bool operator==(const Tag&) const = default;
        friend size_t qHash(const Tag& tag, size_t seed = 0) noexcept {
            return qHashMulti(seed, tagKindText(tag.kind), tag.value);
        }
    };
    // One removed tag row, for undo.
    struct TagRow {
        QString videoID;
        double addedAt = 0;

        bool operator==(const TagRow&) const = default;
    };
    // The note and tags of one find.
    struct FindNote {
        QString note;
        std::vector<Tag> tags;

        bool operator==(const FindNote&) const = default;
    };
    // Everything the notes cache searches: " " + value per tag row by video id,
    // and the note by video id + U+001F + track id.
    struct NotesIndex {
        QHash<QString, QString> byVideo;
        QHash<QString, QString> byFind;
    };

    // The tags of the videos, each once at its earliest row, by kind. Fails.
    std::vector<Tag> ofVideos(const QStringList& videoIDs) const;
    // The newest note of the track among the videos; '' without one. Fails.
    QString note(const QStringList& videoIDs, const QString& trackID) const;
    // Values of the kind most used first, kept when a word begins with the typed
    // text (folded); at most limit. Fails.
    QStringList tagSuggestions(TagKind kind, const QString& typed, qsizetype limit) const;
    // Stores the value (words joined by one space, at most 80 characters, in the
    // spelling the library already knows); whether a row was added. Fails.
    bool addTag(TagKind kind, const QString& value, const QString& videoID);
    // Removes the tag from the videos in one transaction; the rows removed. Fails.
    std::vector<TagRow> removeTag(TagKind kind, const QString& value, const QStringList& videoIDs);
    // Puts removed rows back with their times, in one transaction. Fails.
    void restoreTag(TagKind kind, const QString& value, const std::vector<TagRow>& rows);
    // Stores the note on the video and removes it from its copies (an empty note
    // only removes), in one transaction. Fails.
    void setNote(const QString& videoID, const QString& trackID, const QStringList& copies, const QString& note);
    // By video id + "#" + track id, only finds with a note or a tag. Never fails:
    // answers with what it could read.
    std::map<QString, FindNote> findNotes(const std::vector<Clip>& clips) const;
    // Fails with SQLiteDB::Failure.
    NotesIndex notesIndex() const;
};

}  // namespace sonark
