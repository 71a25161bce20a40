/*
 * Finds and orders the entries that fit a typed query. Ranker::rank() folds the query, prepare()
 * splits it into words, and tierOf() gives each candidate a tier or rejects it; the rest are
 * sorted by tier, recency, clips and title place. Between calls a Ranker keeps the last folded
 * query with its matches, which narrows() lets the next call reuse, and the two name orders, each
 * made when first needed. The free rank() and search() build a Ranker for a single call and so
 * reuse nothing. tier(), isNear() and narrows() expect text that is already folded.
 */
#include "core/TrackSearch.h"

#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sonark::TrackSearch {

QString fold(const QString& s) {
    const QString folded = text::lowercased(text::foldedForComparison(s));
    QString out;
    out.reserve(folded.size());
    const auto* p = reinterpret_cast<const UChar*>(folded.utf16());
    const int32_t n = int32_t(folded.size());
    // Set while characters are being skipped. The space is written only when the next kept
    // character arrives, so "--ac//dc!" gives "ac dc": the leading run finds `out` empty and the
    // trailing run is never followed by anything.
    bool gap = false;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        // Moves `i` past one whole code point, so the units from `at` to `i` are one character, a
        // surrogate pair included.
        U16_NEXT(p, i, n, c);
        if (!text::isAlphanumeric(char32_t(c))) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty()) out.append(u' ');
        gap = false;
        out.append(QStringView(folded).mid(at, i - at));
    }
    return out;
}

}  // namespace sonark::TrackSearch

namespace sonark::TrackSearch {

namespace {

using Chars = std::vector<QStringView>;

// The user-perceived characters (grapheme clusters) of a text, as views into it.
Chars characters(const QString& s) {
    // The views point into `s`, so the result is good only while that string lives unchanged.
    Chars out;
    bool ascii = true;
    for (QChar c : s) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < s.size(); ++i) out.push_back(QStringView(s).mid(i, 1));
        return out;
    }
    // Kept per thread, because making an iterator is costly and one iterator cannot serve two
    // threads at once.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    if (!breaks) {  // no break data: one character per UTF-16 unit
        for (qsizetype i = 0; i < s.size(); ++i) out.push_back(QStringView(s).mid(i, 1));
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(s.utf16()), s.size(), &status);
    // The iterator outlives this call but the text does not, so each use must set its own text
    // before first().
    breaks->setText(&ut, status);
    int32_t at = breaks->first();
    // Each boundary and the one before it enclose a cluster: "e", a combining acute and "x" have
    // boundaries 0, 2 and 3, which gives views of two units and one.
    for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE; next = breaks->next()) {
        out.push_back(QStringView(s).mid(at, next - at));
        at = next;
    }
    utext_close(&ut);
    return out;
}

bool isAscii(QStringView s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Nearness is tried only for query words of this many characters or more.
constexpr qsizetype nearFrom = 5;

// Whether a[aFrom, aEnd) equals b[bFrom, bEnd). `Seq` is a list of characters:
// the code units of an ASCII text or the clusters of any other.
template <typename Seq>
bool sameRun(const Seq& a, size_t aFrom, size_t aEnd, const Seq& b, size_t bFrom, size_t bEnd) {
    // The from and end tests come before the subtractions, which would wrap round in size_t.
    if (aFrom > aEnd || bFrom > bEnd || aEnd - aFrom != bEnd - bFrom) return false;
    for (size_t i = 0; bFrom + i < bEnd; ++i)
        if (a[qsizetype(aFrom + i)] != b[qsizetype(bFrom + i)]) return false;
    return true;
}

// Whether x and the first yn characters of y are equal, or one insertion,
// deletion or substitution apart: at the first difference one character is
// skipped in the longer (in both when the lengths are equal) and the rest must
// be equal.
template <typename Seq>
bool withinOneEdit(const Seq& x, const Seq& y, size_t yn) {
    const size_t xn = size_t(x.size());
    // Lengths two or more apart cannot be a single edit. Adding 1 rather than subtracting keeps
    // the unsigned sizes from wrapping.
    if (xn > yn + 1 || yn > xn + 1) return false;
    size_t i = 0;
    while (i < xn && i < yn && x[qsizetype(i)] == y[qsizetype(i)]) ++i;
    if (i == xn && i == yn) return true;
    // Substitution: "hello" and "hallo" differ at 1, and "llo" equals "llo" after it.
    if (xn == yn) return sameRun(x, i + 1, xn, y, i + 1, yn);
    // One character too many in x: "beyonnce" and "beyonce" part at 5; without that "n", "ce"
    // meets "ce". The last line is the same with the roles exchanged, and also covers x ending
    // first, as "hell" against "hello", where both remaining runs are empty.
    if (xn > yn) return sameRun(x, i + 1, xn, y, i, yn);
    return sameRun(y, i + 1, yn, x, i, xn);
}

// Compares `q` with the whole of `w` and with its beginnings one shorter than, as long as and one
// longer than `q`; other lengths could not pass withinOneEdit(). So "beyonse" is near
// "beyonceknowles" through its first seven characters.
template <typename Seq>
bool nearIn(const Seq& q, const Seq& w) {
    const qsizetype qn = qsizetype(q.size()), wn = qsizetype(w.size());
    if (wn < qn - 1) return false;
    for (const qsizetype n : {wn, qn - 1, qn, qn + 1}) {
        // Leaves out beginnings longer than the word, and the empty one that a query of one
        // character would ask for.
        if (n < 1 || n > wn) continue;
        if (withinOneEdit(q, w, size_t(n))) return true;
    }
    return false;
}

// An empty `part` would be found in any text. tierOf() turns the empty query away beforehand and
// prepare() drops empty words.
bool anyContains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part)) return true;
    return false;
}

bool anyStartsWith(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.startsWith(part)) return true;
    return false;
}

// A folded query taken apart once, not once per entry.
struct Prepared {
    // The lists below run parallel to `words`: place i in each belongs to word i.
    QString folded;
    QStringList words;
    std::vector<bool> ascii;       // per word
    std::vector<Chars> clusters;   // per word, only for a word that is not ASCII
    std::vector<qsizetype> length; // per word, in characters
};

// Splits at single spaces only and does not fold, so the text must come from fold().
Prepared prepare(const QString& folded) {
    Prepared q;
    q.folded = folded;
    q.words = folded.split(u' ', Qt::SkipEmptyParts);
    for (const QString& word : std::as_const(q.words)) {
        const bool ascii = isAscii(word);
        q.ascii.push_back(ascii);
        // These views point into the strings held in q.words, which must not be modified
        // afterwards.
        q.clusters.push_back(ascii ? Chars() : characters(word));
        q.length.push_back(ascii ? word.size() : qsizetype(q.clusters.back().size()));
    }
    return q;
}

bool wordMatches(const Prepared& q, size_t at, const Entry& entry) {
    const QString& word = q.words[qsizetype(at)];
    if (anyContains(entry.fields, word)) return true;
    // Short words have too many neighbours one edit away: "halo" must be contained as it is, while
    // "beyonse" may still find "beyonce".
    if (q.length[at] < nearFrom) return false;
    // Both sides must be the same kind of list. When an ASCII query word meets an entry word that
    // is not ASCII, it is split into characters here, since prepare() left its clusters empty.
    for (const QString& w : entry.words) {
        // Most catalogs fold to ASCII: compared unit by unit, nothing is made.
        const bool near = q.ascii[at] && isAscii(w)
                              ? nearIn(QStringView(word), QStringView(w))
                              : nearIn(q.ascii[at] ? characters(word) : q.clusters[at], characters(w));
        if (near) return true;
    }
    return false;
}

// The tests run from the strongest tier down and the first that holds decides, so their order is
// part of the result.
std::optional<int> tierOf(const Prepared& q, const Entry& entry) {
    if (q.folded.isEmpty()) return std::nullopt;
    if (entry.titles.contains(q.folded)) return 6;
    if (anyStartsWith(entry.titles, q.folded)) return 5;
    const QStringList& words = q.words;
    // The words may come in any order: "hal bey" reaches this tier for "beyonce halo".
    if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return anyStartsWith(entry.words, w); }))
        return 4;
    if (anyContains(entry.fields, q.folded) ||
        std::all_of(words.begin(), words.end(), [&](const QString& w) { return anyContains(entry.fields, w); }))
        return 3;
    // Had each word been contained in a field, the test above would have returned 3, so a 2 means
    // that at least one word matched only by nearness.
    for (size_t i = 0; i < size_t(words.size()); ++i)
        if (!wordMatches(q, i, entry)) return std::nullopt;
    return 2;
}

QString sortKey(const QString& given, const QString& text) {
    return given.isEmpty() && !text.isEmpty() ? text::lowercased(text) : given;
}

}  // namespace

// Sets no minimum length itself; wordMatches() does that before it looks for near words.
bool isNear(const QString& queryWord, const QString& entryWord) {
    if (isAscii(queryWord) && isAscii(entryWord)) return nearIn(QStringView(queryWord), QStringView(entryWord));
    return nearIn(characters(queryWord), characters(entryWord));
}

std::optional<int> tier(const QString& query, const Entry& entry) { return tierOf(prepare(query), entry); }

bool narrows(const QString& previous, const QString& next) {
    if (previous.isEmpty() || !next.startsWith(previous) || !isAscii(next)) return false;
    // The last word of `previous`, and what it became in `next`.
    const qsizetype start = previous.lastIndexOf(u' ') + 1;
    // Looks from the end of `previous`, because its last word may have gone on growing in `next`.
    // Words after that only add conditions, so they cannot let in new entries.
    qsizetype end = next.indexOf(u' ', previous.size());
    if (end < 0) end = next.size();
    // From "hal" to "halo" neither reaches 5 characters, so the earlier matches suffice. From
    // "beyo" to "beyon" the near test sets in and can admit "beyan", which "beyo" had left out, so
    // all entries must be tested again.
    return !(previous.size() - start < nearFrom && end - start >= nearFrom);
}

Ranker::Ranker(const QList<Entry>& entries) : entries_(entries) {
    titleKeys_.reserve(size_t(entries.size()));
    for (const Entry& e : entries) titleKeys_.push_back(text::nfc(sortKey(e.titleKey, e.title)));
}

const std::vector<qsizetype>& Ranker::titleRanks() {
    // The size tells whether the ranks have been made; this holds because the entries may not
    // change during the Ranker's life.
    if (titleRanks_.size() == size_t(entries_.size())) return titleRanks_;
    std::vector<QString> ids;
    ids.reserve(size_t(entries_.size()));
    for (const Entry& e : entries_) ids.push_back(text::nfc(e.id));
    std::vector<qsizetype> order(size_t(entries_.size()));
    for (qsizetype i = 0; i < entries_.size(); ++i) order[size_t(i)] = i;
    // Stable, so entries equal in both keep their places, as a stable sort of
    // the matches by the keys themselves would.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (const int c = text::compareNormal(titleKeys_[size_t(a)], titleKeys_[size_t(b)])) return c < 0;
        return text::compareNormal(ids[size_t(a)], ids[size_t(b)]) < 0;
    });
    titleRanks_.assign(order.size(), 0);
    // Turns the order round, from entry at a place to place of an entry: order {2, 0, 1} gives
    // ranks {1, 2, 0}.
    for (size_t place = 0; place < order.size(); ++place) titleRanks_[size_t(order[place])] = qsizetype(place);
    return titleRanks_;
}

std::vector<qsizetype> Ranker::rank(const QString& query) {
    const QString folded = fold(query);
    if (folded.isEmpty()) {
        // Forgets the last query. narrows() refuses an empty `previous`, so the next query is
        // tried on every entry.
        lastFolded_.clear();
        lastMatched_.clear();
        lastTested_ = 0;
        if (byName_.size() != size_t(entries_.size())) {
            std::vector<QString> artistKeys;
            artistKeys.reserve(size_t(entries_.size()));
            for (const Entry& e : entries_) artistKeys.push_back(text::nfc(sortKey(e.artistKey, e.artist)));
            byName_.resize(size_t(entries_.size()));
            for (qsizetype i = 0; i < entries_.size(); ++i) byName_[size_t(i)] = i;
            const auto before = [&](qsizetype a, qsizetype b) {
                if (const int c = text::compareNormal(artistKeys[size_t(a)], artistKeys[size_t(b)])) return c < 0;
                if (const int c = text::compareNormal(titleKeys_[size_t(a)], titleKeys_[size_t(b)])) return c < 0;
                return text::plainLess(entries_[a].id, entries_[b].id);
            };
            // A list kept in name order (the sheet's) is only checked.
            if (!std::is_sorted(byName_.begin(), byName_.end(), before))
                std::stable_sort(byName_.begin(), byName_.end(), before);
        }
        return byName_;
    }
    const Prepared q = prepare(folded);
    struct Found {
        qsizetype at;
        int tier;
    };
    std::vector<Found> found;
    const auto test = [&](qsizetype i) {
        if (const std::optional<int> t = tierOf(q, entries_[i])) found.push_back({i, *t});
    };
    // Must be asked before lastFolded_ is replaced below. If the earlier query matched nothing,
    // one that narrows it tests nothing.
    if (narrows(lastFolded_, folded)) {
        lastTested_ = qsizetype(lastMatched_.size());
        for (const qsizetype i : lastMatched_) test(i);
    } else {
        lastTested_ = entries_.size();
        for (qsizetype i = 0; i < entries_.size(); ++i) test(i);
    }
    lastFolded_ = folded;
    // Saved before `found` is sorted, so the positions stay ascending and a narrowed search meets
    // its candidates in the same order as a full one.
    lastMatched_.clear();
    lastMatched_.reserve(found.size());
    for (const Found& f : found) lastMatched_.push_back(f.at);

    // With one match or none there is nothing to order, and the title ranks need not be made.
    if (found.size() > 1) {
        const std::vector<qsizetype>& titleRank = titleRanks();
        std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
            if (a.tier != b.tier) return a.tier > b.tier;
            const Entry& x = entries_[a.at];
            const Entry& y = entries_[b.at];
            // A smaller place goes first and an entry without one goes last. Two entries that both
            // lack it compare equal here and go on to the clips.
            if (x.recency != y.recency) {
                if (!x.recency) return false;
                if (!y.recency) return true;
                return *x.recency < *y.recency;
            }
            if (x.clips != y.clips) return x.clips > y.clips;
            return titleRank[size_t(a.at)] < titleRank[size_t(b.at)];
        });
    }
    std::vector<qsizetype> order;
    order.reserve(found.size());
    for (const Found& f : found) order.push_back(f.at);
    return order;
}

std::vector<qsizetype> rank(const QString& query, const QList<Entry>& entries) {
    Ranker ranker(entries);
    return ranker.rank(query);
}

QList<Entry> search(const QString& query, const QList<Entry>& entries) {
    const std::vector<qsizetype> order = rank(query, entries);
    QList<Entry> out;
    out.reserve(qsizetype(order.size()));
    for (const qsizetype i : order) out.append(entries[i]);
    return out;
}

}  // namespace sonark::TrackSearch
