#include "exports/FindNotes.h"

namespace sonark {

QHash<QString, FindNotes> findNotesFrom(const std::map<QString, IndexTags::FindNote>& notes) {
    QHash<QString, FindNotes> out;
    out.reserve(qsizetype(notes.size()));
    for (const auto& [key, found] : notes) {
        FindNotes entry{found.note, {}};
        for (const IndexTags::Tag& tag : found.tags) entry.tags.append(tag.value);
        out.insert(key, std::move(entry));
    }
    return out;
}

}  // namespace sonark
