#pragma once

// The Different Track sheet's plain half: the rows for a query (also heard,
// recent, your tracks, type it), which rows can be picked, the highlight and
// its arrow moves, what choosing does, the split of the query into artist
// and title for the typed form, and the sheet's texts. Pure.

#include "core/Rows.h"
#include "core/TrackSearch.h"
#include "model/review/RetrackRequest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sonark::DifferentTrack {

using Entry = TrackSearch::Entry;

// A row refers to its entry, not a copy of it: an empty search lists every
// song of the catalog, and the list is built again at each keystroke.
struct Row {
    enum class Kind { alsoHeard, recent, track, typeIt };
    Kind kind = Kind::typeIt;
    std::shared_ptr<const Clip> clip;  // alsoHeard
    // recent and track; alsoHeard when the catalog has its song. Points into
    // the entries the rows were built from, which outlive the rows.
    const Entry* entry = nullptr;

    // "a:" video "#" track, "r:" id, "t:" id, "type".
    QString id() const;
    // The same case with equal finds and entries.
    bool operator==(const Row& other) const;
};

// At most this many recent songs are listed.
inline constexpr qsizetype mostRecent = 6;

// The rows of one opened sheet for each query it is asked: the also-heard
// finds (each with its song key), then at most 6 recent songs, then the songs
// the search matched, each song once, then the type-it row. With an active
// query only matched songs show. What does not change while the sheet is
// open is worked out once (the song of each recent id and also-heard find,
// the search's sort keys, the name order), and a query that extends the one
// before is searched among that one's matches only, so a keystroke costs
// its search and its rows. The rows point into `entries`, which the builder
// keeps alive. Not thread-safe.
class RowBuilder {
public:
    RowBuilder();
    RowBuilder(std::shared_ptr<const QList<Entry>> entries, const QList<std::pair<Clip, QString>>& alsoHeard,
               const QStringList& recentIDs);
    RowBuilder(RowBuilder&&) noexcept;
    RowBuilder& operator=(RowBuilder&&) noexcept;
    ~RowBuilder();

    QList<Row> rows(const QString& query);
    const QList<Entry>& entries() const { return *entries_; }
    // How many songs the last search tested (all, or the earlier matches).
    qsizetype lastTested() const;

private:
    struct Heard {
        std::shared_ptr<const Clip> clip;
        qsizetype song = 0;
        const Entry* entry = nullptr;
    };
    std::shared_ptr<const QList<Entry>> entries_;
    std::unique_ptr<TrackSearch::Ranker> ranker_;  // over *entries_
    std::vector<Heard> heard_;
    std::vector<qsizetype> recent_;  // positions in entries, most recent first, at most 6
    // Per entry its song (entries of one song key share one), the first entry
    // of each song key and of each track id: the same for every opening over
    // one list of entries, so made once per list.
    struct Lookups;
    std::shared_ptr<const Lookups> lookups_;
    qsizetype songs_ = 0;  // the entries' songs, then the also-heard songs the entries lack
};

// The same rows once, over entries the caller keeps alive.
QList<Row> buildRows(const QString& query, const QList<Entry>& entries,
                     const QList<std::pair<Clip, QString>>& alsoHeard, const QStringList& recentIDs);

// A row on the finds' own song (`ownSongs`) cannot be picked.
bool isCurrent(const Row& row, const QSet<QString>& ownSongs);
bool isPickable(const Row& row, const QSet<QString>& ownSongs);

struct Target {
    QString trackID;
    RetrackSource source = RetrackSource::search;
    bool operator==(const Target&) const = default;
};
std::optional<Target> target(const Row& row, const QSet<QString>& ownSongs);

// "Also heard", "Recent" or "Your tracks" above the first row of a run.
std::optional<QString> sectionTitle(const QList<Row>& rows, qsizetype i);

// What a choice does.
struct Choice {
    enum class Kind { nothing, typeIt, retrack };
    Kind kind = Kind::nothing;
    Target target;
    bool operator==(const Choice&) const = default;
};

// The artist and title proposed from the query, and where focus goes.
struct Typing {
    QString artist;
    QString title;
    bool focusTitle = false;  // else the artist field
    bool operator==(const Typing&) const = default;
};
// The query trimmed and split at the first of " - ", " – ", " — ".
std::pair<QString, QString> splitQuery(const QString& query);

// The sheet's view state.
struct State {
    QString query;
    QList<Row> rows{Row{}};
    std::optional<qsizetype> picked;
    bool typing = false;
    QString artist;
    QString title;
    QString release;
    QSet<QString> ownSongs;

    bool operator==(const State&) const = default;

    // The rows for the query; the highlight moves to the first pickable row.
    void setRows(QList<Row> built);
    std::optional<Row> highlighted() const;
    void moveHighlight(int d);
    // A single click: highlights a pickable row only.
    void click(qsizetype i);
    // Return, "Use Track", a double click (after `click`).
    Choice choose() const;
    // Whether "Use Track" is enabled.
    bool canUse() const;
    // Enters the typed form: the query's split fills the fields unless one of
    // them holds text already.
    Typing startTyping();
};

// The form saves only when the title holds a letter of any script.
bool hasLetter(const QString& text);

// The header's subtitle: "IMG_1.MOV · heard from 1:15 as Ann – A", "2 clips
// of Ann – A", "2 clips"; empty with no finds.
QString subtitle(const QList<Clip>& clips, const std::function<QString(const QString&)>& trackLabel,
                 const std::function<QString(const Clip&)>& songKey);
// "this one · typed · 3 versions · Night Drive EP", the parts that apply.
QString entryDetail(const Entry& entry, bool current);
// "Ann – Night", or the title alone without an artist.
QString entryName(const Entry& entry);
// "Strong · 1,200 windows" (the locale's grouping).
QString alsoHeardDetail(const Clip& clip);
// The type-it row's title: «Type it: “…”» when the query is active and
// nothing else is listed, else "Type it".
QString typeItTitle(const QString& query, qsizetype rowCount);

inline const QString title = QStringLiteral("Different track");
inline const QString searchPlaceholder = QStringLiteral("Track, artist or release");
inline const QString searchAccessible = QStringLiteral("Search your tracks");
inline const QString typeItButton = QStringLiteral("Type It…");
inline const QString typeItHelp = QStringLiteral("A track that isn't in your collection (Ctrl+T)");
inline const QString typeItLine = QStringLiteral("A track that isn't in your collection");
inline const QString cancelButton = QStringLiteral("Cancel");
inline const QString useButton = QStringLiteral("Use Track");
inline const QString backButton = QStringLiteral("Back");
inline const QString saveButton = QStringLiteral("Save Track");
inline const QString optionalWord = QStringLiteral("optional");
inline const QString typedNote = QStringLiteral(
    "Saved as a typed track with no audio. Add its file later and Sonark fingerprints it and finds it in your "
    "other videos.");

}  // namespace sonark::DifferentTrack
