#pragma once

// The tags and notes the user gave videos and finds, in memory and lower
// case, so that the finds search can match them without reading the index.
// One process-wide cache; the app model fills it from the index's notes
// index and fills it again after every tag or note edit. Until then every
// note is empty and the search matches names only.

#include "core/Rows.h"
#include "index/IndexTags.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace sonark {

class ClipNotes {
public:
    // The cache of the process, made on first use and never freed.
    static ClipNotes& shared();

    // Replaces every tag and note by those of `notes`, lower-cased. The
    // lower-casing runs before the lock is taken; readers see the old or the
    // new contents, never a mix.
    void replace(const IndexTags::NotesIndex& notes);

    // The tags and notes of the find's places (its copies, or its own video)
    // in order: each video's tags, then a space and the find's note in that
    // video. Empty when the cache holds nothing.
    QString note(const Clip& clip) const;

private:
    mutable std::mutex lock_;
    QHash<QString, QString> byVideo_;
    QHash<QString, QString> byFind_;  // video id, U+001F, track id
};

}  // namespace sonark
