#pragma once

// Song titles: the one name a song is shown under, whichever of its versions
// was found («Night Drive (Extended Mix)» and «Night Drive - Radio Edit» both
// show as «Night Drive»). Patterns are ICU regular expressions compiled once
// per process; everything but the memo keeps no state.

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>

namespace sonark {

// The spacing clean-up of any name: no white space just inside round
// brackets, runs of white space as one space, trimmed of spaces and tabs.
// Square brackets are left alone.
QString tidySpaces(const QString& s);

// Whether a piece of a title only names a version («Radio Edit», «V2 Final»,
// «mp3 128»): its words, numbers and version numbers («24bit», «v3») left
// out, are all version words, and at least one word is left.
bool isVersionWords(const QString& s);

// The base title of a song: trailing bracketed and « - » parts that only name
// a version removed, at most four rounds of one bracket and one dash part.
// A title that is nothing but a version keeps its tidied text.
QString stripVersionSuffixes(const QString& title);

namespace Grouping {

// The song titles asked for so far, by title and artist. Finds and tracks ask
// for their song title on every reload from the main thread and from the
// background regrouping at once: the lock is held for one lookup or one store
// only, and a missing title is worked out outside it (two threads may both
// work it out; they store the same value).
class Names {
public:
    // More entries than this and the next new title empties the memo first:
    // a bound on memory that costs only time.
    static constexpr qsizetype cap = 50000;

    // stripVersionSuffixes of the title without a leading «Artist - » that
    // names this artist (Naming::bareTitle).
    QString songTitle(const QString& title, const QString& artist);

    qsizetype size() const;
    // How many titles were worked out rather than found in the memo.
    quint64 computed() const { return computed_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex lock_;
    QHash<QString, QString> map_;
    std::atomic<quint64> computed_{0};
};

// The process-wide memo, made on first use and never freed.
Names& names();

// names().songTitle(title, artist).
QString songTitle(const QString& title, const QString& artist);

}  // namespace Grouping

}  // namespace sonark
