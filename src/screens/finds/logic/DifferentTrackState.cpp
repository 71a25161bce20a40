/*
 * Builds and drives the list for choosing another track for one or more finds. RowBuilder numbers
 * the songs of the entries once and then answers each query with also-heard, recent and ranked
 * rows, listing a song once, under the first group that takes it. State holds those rows with the
 * highlighted index, moves over rows that may not be picked, and turns the highlight into a
 * Choice. The free functions below word the rows and the sheet. Rows point into the entry list
 * instead of copying it, so that list must outlive them.
 */
#include "screens/finds/logic/DifferentTrackState.h"

#include "core/Confidence.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QChar>
#include <QHash>
#include <QString>

namespace sonark::DifferentTrack {

namespace {

// Other white space, such as line breaks, is left in place, unlike with QString::trimmed().
QString trimSpacesAndTabs(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t')) ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t')) --to;
    return s.mid(from, to - from);
}

}  // namespace

// The prefix keeps the groups apart, so one entry has different ids as a recent row and as a track
// row.
QString Row::id() const {
    switch (kind) {
    case Kind::alsoHeard: return clip ? QStringLiteral("a:") + clip->videoID + u'#' + clip->trackID : QStringLiteral("a:");
    case Kind::recent: return QStringLiteral("r:") + (entry ? entry->id : QString());
    case Kind::track: return QStringLiteral("t:") + (entry ? entry->id : QString());
    case Kind::typeIt: break;
    }
    return QStringLiteral("type");
}

// Compares what the pointers point to, so rows built from separate but equal copies are equal. Two
// null pointers match; a null and a set one do not.
bool Row::operator==(const Row& other) const {
    const auto same = [](const auto* a, const auto* b) { return a == b || (a && b && *a == *b); };
    return kind == other.kind && same(clip.get(), other.clip.get()) && same(entry, other.entry);
}

struct RowBuilder::Lookups {
    QHash<QString, qsizetype> songOfKey;
    QHash<QString, qsizetype> firstOfKey;
    QHash<QString, qsizetype> firstOfTrack;
    // Runs parallel to the entry list: the song number of each entry.
    std::vector<qsizetype> songOf;
    qsizetype songs = 0;

    // Entries with song keys A, B, A give songOf {0, 1, 0} and songs 2, with firstOfKey pointing A
    // to entry 0 and B to entry 1. A track id held by several entries also belongs to the first of
    // them.
    explicit Lookups(const QList<Entry>& list) {
        // Each song key gets a number; the first entry of a key stands for it.
        songOf.reserve(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Entry& entry = list[i];
            const auto known = songOfKey.constFind(entry.songKey);
            if (known != songOfKey.cend()) {
                songOf.push_back(*known);
            } else {
                songOf.push_back(songs);
                songOfKey.insert(entry.songKey, songs++);
                firstOfKey.insert(entry.songKey, i);
            }
            for (const QString& id : entry.trackIDs)
                if (!firstOfTrack.contains(id)) firstOfTrack.insert(id, i);
        }
    }

    // The sheet opens again and again over the entries of one publish, which
    // never change: the last list's look-ups are kept while that list lives.
    // Per thread, so builders on different threads share nothing.
    static std::shared_ptr<const Lookups> of(const std::shared_ptr<const QList<Entry>>& entries) {
        thread_local std::weak_ptr<const QList<Entry>> lastEntries;
        thread_local std::shared_ptr<const Lookups> last;
        // The weak pointer does not keep the list alive. Once the list is gone it locks to null,
        // so a new list that happens to get the same address is not mistaken for the old one.
        if (last && lastEntries.lock() == entries) return last;
        auto made = std::make_shared<const Lookups>(*entries);
        // The sheet lists the finds' own songs before the catalog's arrive:
        // that empty list must not push out the one it is waiting for.
        if (entries->isEmpty()) return made;
        lastEntries = entries;  // a list the caller does not share (no owner) is never found again
        last = made;
        return made;
    }
};

RowBuilder::RowBuilder() : RowBuilder(std::make_shared<const QList<Entry>>(), {}, {}) {}
RowBuilder::RowBuilder(RowBuilder&&) noexcept = default;
RowBuilder& RowBuilder::operator=(RowBuilder&&) noexcept = default;
RowBuilder::~RowBuilder() = default;

// `entries` must not be null. The parameter is moved into entries_ first and the other two members
// read from there, which requires entries_ to be declared before them.
RowBuilder::RowBuilder(std::shared_ptr<const QList<Entry>> entries, const QList<std::pair<Clip, QString>>& alsoHeard,
                       const QStringList& recentIDs)
    : entries_(std::move(entries)),
      ranker_(std::make_unique<TrackSearch::Ranker>(*entries_)),
      lookups_(Lookups::of(entries_)) {
    const QList<Entry>& list = *entries_;
    const Lookups& lookups = *lookups_;
    songs_ = lookups.songs;
    // Also-heard finds whose song the entries lack get songs of their own,
    // one per key.
    QHash<QString, qsizetype> extraSongOfKey;
    for (const auto& [clip, key] : alsoHeard) {
        Heard heard{std::make_shared<const Clip>(clip), 0, nullptr};
        const auto known = lookups.songOfKey.constFind(key);
        if (known != lookups.songOfKey.cend()) {
            heard.song = *known;
            heard.entry = &list[lookups.firstOfKey.value(key)];
        } else if (const auto extra = extraSongOfKey.constFind(key); extra != extraSongOfKey.cend()) {
            heard.song = *extra;
        } else {
            // New numbers continue after those of the entries: with 5 songs there, the first
            // unknown key gets 5 and a second find with that key gets 5 again. The entry stays
            // null, so such a row has only its clip.
            heard.song = songs_;
            extraSongOfKey.insert(key, songs_++);
        }
        heard_.push_back(std::move(heard));
    }
    // Ids that no entry holds give nothing; two ids of one song give it twice
    // (the second is skipped when listing, yet counts among the 6).
    for (const QString& id : recentIDs) {
        // The limit is on ids that were found; unknown ids use up no place.
        if (qsizetype(recent_.size()) == mostRecent) break;
        const auto found = lookups.firstOfTrack.constFind(id);
        if (found != lookups.firstOfTrack.cend()) recent_.push_back(*found);
    }
}

qsizetype RowBuilder::lastTested() const { return ranker_->lastTested(); }

// Ranks the entries for the query, then fills the groups in order of priority. The entry pointers
// in the result lead into the builder's list.
QList<Row> RowBuilder::rows(const QString& query) {
    const QList<Entry>& list = *entries_;
    const std::vector<qsizetype> matches = ranker_->rank(query);
    // A query that folds to nothing counts as no query, and then also-heard and recent rows are
    // listed without a match.
    const bool active = !TrackSearch::fold(query).isEmpty();
    std::vector<char> matched;
    if (active) {
        // Matches are marked per song, not per entry, so a recent entry stays listed when only
        // another version of its song matched. An also-heard song that the entries lack is never
        // marked and so shows only without an active query.
        matched.assign(size_t(songs_), 0);
        for (const qsizetype i : matches) matched[size_t(lookups_->songOf[size_t(i)])] = 1;
    }
    std::vector<char> shown(size_t(songs_), 0);
    // Whether the song may be listed here: matched when the query is active,
    // and not listed before.
    const auto takes = [&](qsizetype song, bool needsMatch) {
        if (needsMatch && active && !matched[size_t(song)]) return false;
        if (shown[size_t(song)]) return false;
        shown[size_t(song)] = 1;
        return true;
    };

    QList<Row> rows;
    rows.reserve(qsizetype(heard_.size() + recent_.size() + matches.size()) + 1);
    for (const Heard& heard : heard_)
        if (takes(heard.song, true)) rows.append(Row{Row::Kind::alsoHeard, heard.clip, heard.entry});
    for (const qsizetype i : recent_)
        if (takes(lookups_->songOf[size_t(i)], true)) rows.append(Row{Row::Kind::recent, nullptr, &list[i]});
    // No match is asked for here, since these entries are the matches themselves. A song already
    // listed above is skipped.
    for (const qsizetype i : matches)
        if (takes(lookups_->songOf[size_t(i)], false)) rows.append(Row{Row::Kind::track, nullptr, &list[i]});
    // This last row is added whatever the query, so the result is never empty.
    rows.append(Row{});
    return rows;
}

QList<Row> buildRows(const QString& query, const QList<Entry>& entries,
                     const QList<std::pair<Clip, QString>>& alsoHeard, const QStringList& recentIDs) {
    // Not owned: the caller keeps the entries.
    RowBuilder builder(std::shared_ptr<const QList<Entry>>(std::shared_ptr<void>(), &entries), alsoHeard, recentIDs);
    return builder.rows(query);
}

// Compares song keys, so another version of a find's own song is current too. An also-heard row
// never is, even if its entry has such a key.
bool isCurrent(const Row& row, const QSet<QString>& ownSongs) {
    return (row.kind == Row::Kind::recent || row.kind == Row::Kind::track) && row.entry &&
           ownSongs.contains(row.entry->songKey);
}

bool isPickable(const Row& row, const QSet<QString>& ownSongs) { return !isCurrent(row, ownSongs); }

std::optional<Target> target(const Row& row, const QSet<QString>& ownSongs) {
    switch (row.kind) {
    case Row::Kind::alsoHeard:
        if (!row.clip) return std::nullopt;
        // Takes the track id from the clip, not from the entry, which is merely the first one of
        // that song.
        return Target{row.clip->trackID, RetrackSource::alsoHeard};
    case Row::Kind::recent:
    case Row::Kind::track:
        if (!row.entry || isCurrent(row, ownSongs)) return std::nullopt;
        return Target{row.entry->id, row.kind == Row::Kind::recent ? RetrackSource::recent : RetrackSource::search};
    case Row::Kind::typeIt: break;
    }
    return std::nullopt;
}

// A title belongs to the first row of each run of one kind, which relies on rows() keeping the
// kinds together.
std::optional<QString> sectionTitle(const QList<Row>& rows, qsizetype i) {
    if (i < 0 || i >= rows.size()) return std::nullopt;
    const Row::Kind kind = rows[i].kind;
    if (kind == Row::Kind::typeIt) return std::nullopt;
    if (i > 0 && rows[i - 1].kind == kind) return std::nullopt;
    switch (kind) {
    case Row::Kind::alsoHeard: return QStringLiteral("Also heard");
    case Row::Kind::recent: return QStringLiteral("Recent");
    default: break;
    }
    return QStringLiteral("Your tracks");
}

std::pair<QString, QString> splitQuery(const QString& query) {
    const QString trimmed = query.trimmed();
    // The separators are tried in this order over the whole text, so a spaced hyphen wins over a
    // dash further left: "A – B - C" gives "A – B" and "C". "A - B - C" splits at the first hyphen
    // into "A" and "B - C". "A-B" has no spaces and becomes the title as a whole.
    for (const QString& separator : {QStringLiteral(" - "), QStringLiteral(" – "), QStringLiteral(" — ")}) {
        const qsizetype at = trimmed.indexOf(separator);
        if (at < 0) continue;
        return {trimSpacesAndTabs(trimmed.left(at)), trimSpacesAndTabs(trimmed.mid(at + separator.size()))};
    }
    return {QString(), trimmed};
}

// ownSongs must be set before this call, as it decides which rows may be picked. The highlight
// goes to the first such row, not to where it was before.
void State::setRows(QList<Row> built) {
    rows = std::move(built);
    picked.reset();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (isPickable(rows[i], ownSongs)) {
            picked = i;
            break;
        }
}

std::optional<Row> State::highlighted() const {
    if (!picked || *picked < 0 || *picked >= rows.size()) return std::nullopt;
    return rows[*picked];
}

void State::moveHighlight(int d) {
    if (rows.isEmpty() || d == 0) return;
    // With no highlight the search starts just outside the list, so a step of 1 lands on the first
    // row and a step of -1 on the last.
    qsizetype start = picked ? *picked : (d > 0 ? -1 : rows.size());
    for (;;) {
        const qsizetype i = start + d;
        // There is no wrapping round: if no pickable row lies ahead, the highlight stays where it
        // is. From row 1 with row 2 not pickable, a step of 1 ends on row 3.
        if (i < 0 || i >= rows.size()) return;
        if (isPickable(rows[i], ownSongs)) {
            picked = i;
            return;
        }
        start = i;
    }
}

void State::click(qsizetype i) {
    if (i >= 0 && i < rows.size() && isPickable(rows[i], ownSongs)) picked = i;
}

// A missing highlight or a row without a target gives the default Choice, which canUse() tests
// against `nothing`.
Choice State::choose() const {
    const std::optional<Row> row = highlighted();
    if (!row) return {};
    if (row->kind == Row::Kind::typeIt) return Choice{Choice::Kind::typeIt, {}};
    const std::optional<Target> aim = target(*row, ownSongs);
    if (!aim) return {};
    return Choice{Choice::Kind::retrack, *aim};
}

bool State::canUse() const { return choose().kind != Choice::Kind::nothing; }

Typing State::startTyping() {
    // The query fills the fields only while both are empty, so what was entered there survives
    // going back and forth.
    if (artist.isEmpty() && title.isEmpty()) {
        auto [a, t] = splitQuery(query);
        artist = a;
        title = t;
    }
    typing = true;
    return Typing{artist, title, !artist.isEmpty()};
}

bool hasLetter(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Letters beyond the basic plane take two code units. They are joined before the test and
        // the second one is skipped, as neither half is a letter by itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isLetter(c)) return true;
    }
    return false;
}

QString subtitle(const QList<Clip>& clips, const std::function<QString(const QString&)>& trackLabel,
                 const std::function<QString(const Clip&)>& songKey) {
    if (clips.isEmpty()) return {};
    const Clip& first = clips.first();
    if (clips.size() == 1)
        return first.fileName + QStringLiteral(" · heard from ") + clockTime(first.clipStart) + QStringLiteral(" as ") +
               trackLabel(first.trackID);
    // Songs are counted by key, so clips of two versions of one song still read as clips of one
    // track, under the label of the first clip.
    QSet<QString> songs;
    for (const Clip& clip : clips) songs.insert(songKey(clip));
    const QString count = QString::number(clips.size());
    if (songs.size() == 1) return count + QStringLiteral(" clips of ") + trackLabel(first.trackID);
    return count + QStringLiteral(" clips");
}

QString entryDetail(const Entry& entry, bool current) {
    QStringList parts;
    if (current) parts.append(QStringLiteral("this one"));
    if (entry.typed) parts.append(QStringLiteral("typed"));
    if (entry.versions > 1) parts.append(QString::number(entry.versions) + QStringLiteral(" versions"));
    if (!entry.release.isEmpty()) parts.append(entry.release);
    return parts.join(QStringLiteral(" · "));
}

QString entryName(const Entry& entry) {
    return entry.artist.isEmpty() ? entry.title : entry.artist + QStringLiteral(" – ") + entry.title;
}

QString alsoHeardDetail(const Clip& clip) {
    return confidenceName(confidenceOf(clip)) + QStringLiteral(" · ") +
           Wording::counted(clip.bestWindows(), QStringLiteral("window"));
}

QString typeItTitle(const QString& query, qsizetype rowCount) {
    // Fewer than two rows means that nothing but the closing row from rows() is left. Only then
    // does the title quote the query.
    if (!TrackSearch::fold(query).isEmpty() && rowCount < 2)
        return QStringLiteral("Type it: “") + trimSpacesAndTabs(query) + QStringLiteral("”");
    return QStringLiteral("Type it");
}

}  // namespace sonark::DifferentTrack
