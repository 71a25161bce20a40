#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    QString artistKey;             // the artist lower-cased, when the builder fills it
    QString titleKey;              // the title lower-cased, when the builder fills it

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
// The same order as positions in `entries`, copying no entry. Keys an entry
// leaves empty are worked out once per call.
std::vector<qsizetype> rank(const QString& query, const QList<Entry>& entries);

// Whether every entry matching the folded query `next` also matches the folded
// query `previous`, so that a search for `next` need only look at the
// previous one's matches: `next` extends `previous`, and a typo-tolerant test
// cannot admit for `next` what `previous` left out (that test starts at 5
// characters; a last word growing across that length can match more). Only
// for ASCII queries, where a character is one code unit.
bool narrows(const QString& previous, const QString& next);

// The search of a list asked again and again, as a search field asks at each
// keystroke: sort keys are made once, the name order of the empty query once,
// and a query that extends the one before (see `narrows`) is tried only on
// that one's matches. The same result as `rank`. Holds a reference to the
// entries, which must outlive it unchanged. Not thread-safe.
class Ranker {
public:
    explicit Ranker(const QList<Entry>& entries);
    std::vector<qsizetype> rank(const QString& query);
    // How many entries the last `rank` tested (all, or the earlier matches).
    qsizetype lastTested() const { return lastTested_; }

private:
    // Each entry's place in title order (title key, then id), made on the
    // first query that needs it: matches then sort by integers.
    const std::vector<qsizetype>& titleRanks();

    const QList<Entry>& entries_;
    std::vector<QString> titleKeys_;  // in NFC, so comparisons need not normalise again
    std::vector<qsizetype> titleRanks_;
    std::vector<qsizetype> byName_;  // the empty query's order, made on first ask
    QString lastFolded_;
    std::vector<qsizetype> lastMatched_;  // ascending positions
    qsizetype lastTested_ = 0;
};

}  // namespace sonark::TrackSearch
