#pragma once

// The songs and artists the finds screens list. Plain values; equal when all
// fields are equal, hashed over all fields.

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// One song: a song key with one find per shown video.
struct SongGroup {
    QString id;  // the song key
    QString artist;
    QString title;
    QStringList releases;
    QStringList trackIDs;
    // Each shown row's representative find, dated by the row's first find;
    // by band, then filmed latest first.
    QList<Clip> clips;
    qint64 confirmed = 0;
    qint64 strong = 0;
    qint64 likely = 0;
    qint64 maybe = 0;
    std::optional<double> newest;  // the latest filmed date of the shown finds
    std::optional<QString> originalArtist;
    // Videos the song was found in among the finds the list covers, shown or not.
    qint64 foundIn = 0;

    bool operator==(const SongGroup&) const = default;

    // The open finds of a band above maybe.
    qint64 toReviewCount() const;
};

// One artist: the songs credited to it that have shown rows.
struct ArtistGroup {
    QString id;  // the credited artist in lower case
    QString name;
    QList<SongGroup> songs;
    qint64 clipCount = 0;
    QStringList releases;
    qint64 foundIn = 0;

    bool operator==(const ArtistGroup&) const = default;
};

size_t qHash(const SongGroup& song, size_t seed = 0) noexcept;
size_t qHash(const ArtistGroup& artist, size_t seed = 0) noexcept;

}  // namespace sonark
