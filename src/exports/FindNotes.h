#pragma once

// The note and tags of one find, as the exports write them. Callers key them
// by the find key: the video id, "#" and the track id.

#include "index/IndexTags.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>

namespace sonark {

struct FindNotes {
    QString note;
    QStringList tags;  // each as its kind's title, ": " and the value ("Who: Ana"), in the index's order

    bool operator==(const FindNotes&) const = default;
};

// A tag kind's title as tags are shown and written: "Who", "Where", "City",
// "Event", "Tag".
QString tagKindTitle(IndexTags::TagKind kind);

// The index's notes of finds as the exports take them.
QHash<QString, FindNotes> findNotesFrom(const std::map<QString, IndexTags::FindNote>& notes);

}  // namespace sonark
