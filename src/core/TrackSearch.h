#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::TrackSearch {

// The folded form under which names are compared loosely (track search, tag
// suggestions, release features): compared without case, diacritics and width
// (no locale), then lowercased; only Unicode letters, marks and numbers are
// kept, and each run of other characters between two kept ones becomes one
// space (none at either end). «Beyoncé – Halo (Live)» folds to «beyonce halo
// live», «AC/DC» to «ac dc», punctuation alone to the empty text. Pure; any
// thread; the same under every process locale.
QString fold(const QString& s);

// One song as the search sees it. The calling screen builds the entries, folded
// texts included, so that a search folds only its query.
struct Entry {
    QString id;                    // one song
    QStringList trackIDs;          // the catalog tracks it stands for
    QString title;                 // as shown
    QString artist;                // as shown
    QString release;               // as shown
    qint64 versions = 0;           // catalog tracks of the song
    bool typed = false;            // made of typed tracks (no sound)
    QString songKey;               // the song's grouping key
    std::optional<qint64> recency; // smallest place among the recent picks; none when not there
    qint64 clips = 0;              // finds of its tracks
    QStringList titles;            // folded: the title, and artist + " " + title
    QStringList words;             // the distinct single words of `fields`
    QStringList fields;            // folded, non-empty: title, artist, releases, file names without extension

    bool operator==(const Entry&) const = default;
};

// How well an entry matches a folded query: 6 an exact title, 5 a title that
// begins with it, 4 every word begins a word, 3 a field contains it (or each of
// its words), 2 every word is contained or (5 characters or more) one typo away
// from a word; none when nothing matches. An empty query is not tiered.
std::optional<int> tier(const QString& foldedQuery, const Entry& entry);

// Whether the query word is within one edit of the start of the entry word
// (the near-miss test for typos); only tried for words of 5 characters or more.
bool isNear(const QString& queryWord, const QString& entryWord);

// The entries that match the query, best first: by tier, then recency (none
// last), more clips, title lowercased, id. An empty or punctuation-only query
// gives every entry by artist, title (both lowercased) and id. Pure.
QList<Entry> search(const QString& query, const QList<Entry>& entries);

}  // namespace sonark::TrackSearch
