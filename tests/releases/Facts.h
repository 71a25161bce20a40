#pragma once

// Small release facts for the tables of the release tests: only the fields a
// case is about are set.

#include "core/ReleaseFacts.h"
#include "core/SongTitle.h"

#include "support/Utf8.h"

#include <QList>
#include <QStringList>

namespace sonark::testing {

struct FactsMaker {
    ReleaseFacts f;

    explicit FactsMaker(const char* id) {
        f.id = u8(id);
        f.key = QStringLiteral("ck-") + f.id;
    }
    // The song, its key and its version are read from the title as the
    // facts builder reads them.
    FactsMaker& by(const char* artist, const char* title) {
        f.artist = u8(artist);
        f.title = u8(title);
        f.song = Grouping::songTitle(f.title, f.artist);
        f.songKey = ReleaseFacts::songKeyOf(f.title, f.artist);
        f.version = ReleaseFacts::versionOf(f.title);
        f.remix = ReleaseFacts::remixOf(f.title);
        return *this;
    }
    FactsMaker& in(const char* folderKey, const char* folderName, bool inMasters = false) {
        f.folderKey = u8(folderKey);
        f.folderName = u8(folderName);
        f.inMasters = inMasters;
        return *this;
    }
    FactsMaker& album(const char* album, const char* albumArtist = "") {
        f.tags.album = u8(album);
        f.tags.albumArtist = u8(albumArtist);
        return *this;
    }
    // The track number a file stem opens with («A1 - x», «07 x»).
    FactsMaker& numbered(const char* stem) {
        if (const auto n = ReleaseFacts::trackNumber(u8(stem))) {
            f.number = n->value;
            f.numberText = n->text;
        }
        return *this;
    }
    FactsMaker& isrc(const char* code, double duration, qint64 seq = 0) {
        f.tags.isrc = u8(code);
        f.duration = duration;
        f.seq = seq;
        return *this;
    }
    // Any other field.
    template <class Edit>
    FactsMaker& with(Edit edit) {
        edit(f);
        return *this;
    }
    operator ReleaseFacts() const { return f; }
};

inline FactsMaker facts(const char* id) { return FactsMaker(id); }

inline QStringList idsOf(const QList<ReleaseFacts>& list) {
    QStringList out;
    for (const ReleaseFacts& f : list) out.append(f.id);
    return out;
}

}  // namespace sonark::testing
