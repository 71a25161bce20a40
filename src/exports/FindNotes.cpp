/*
 * Rewrites the index's notes for the exports, keeping each key and turning every tag into one
 * string such as "City: Rome".
 */
#include "exports/FindNotes.h"

namespace sonark {

QString tagKindTitle(IndexTags::TagKind kind) {
    switch (kind) {
    case IndexTags::TagKind::who: return QStringLiteral("Who");
    case IndexTags::TagKind::place: return QStringLiteral("Where");
    case IndexTags::TagKind::city: return QStringLiteral("City");
    case IndexTags::TagKind::event: return QStringLiteral("Event");
    // Leaves the switch for the shared return below, which also covers values outside the enum.
    case IndexTags::TagKind::tag: break;
    }
    return QStringLiteral("Tag");
}

QHash<QString, FindNotes> findNotesFrom(const std::map<QString, IndexTags::FindNote>& notes) {
    QHash<QString, FindNotes> out;
    out.reserve(qsizetype(notes.size()));
    for (const auto& [key, found] : notes) {
        FindNotes entry{found.note, {}};
        for (const IndexTags::Tag& tag : found.tags) entry.tags.append(tagKindTitle(tag.kind) + QStringLiteral(": ") + tag.value);
        out.insert(key, std::move(entry));
    }
    return out;
}

}  // namespace sonark
