#pragma once

// The name and artist a whole tracks folder gets when it is proposed as one
// new release: from its album and album-artist tags, its name and its tracks'
// names, passing over poor candidates (a folder named after one of its songs,
// an album tag that is only a track title, a various-artists credit in front
// of a compilation's name). Pure functions.

#include "core/ReleaseFacts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sonark::ReleaseSuggester {

// The artist of a release made of tracks by several artists.
inline constexpr char16_t compilationArtist[] = u"Various artists";

// Whether the release name of the text (Naming::releaseName), in its artist
// form, is one of the names of a track of the group: its title, its song, its
// song name, or either after «artist - ».
bool namesATrack(const QString& text, const QList<ReleaseFacts>& tracks);

struct FolderName {
    QString name;
    QString artist;

    bool operator==(const FolderName&) const = default;
};

// The folder's tracks (never empty) and the strong reasons of the whole
// folder's score give the release its name and artist.
FolderName wholeFolderName(const QList<ReleaseFacts>& tracks, const QStringList& reasons);

}  // namespace sonark::ReleaseSuggester
