/*
 * Gives each song's finds as a slice that is either a view (positions and dates into one shared
 * FindList) or a list of its own copies, and compares, counts and hashes songs and artists on top
 * of it. Reading goes through at(), which works in both forms, and the owned_ flag picks the form.
 * The mutable operator[] and append() call detach() first, which turns a view into copies; nothing
 * here turns it back.
 */
#include "results/SongGroup.h"

#include "core/Confidence.h"

#include <QHashFunctions>

namespace sonark {

namespace {

// Mixes in whether there is a value before the value itself, so an empty optional and one holding
// 0 feed the hash differently.
template <typename T>
size_t combineOptional(QtPrivate::QHashCombine& combine, size_t seed, const std::optional<T>& value) {
    seed = combine(seed, value.has_value());
    return value ? combine(seed, *value) : seed;
}

}  // namespace

Clip ClipSlice::at(qsizetype i) const {
    if (owned_) return own_[i];
    Clip c = all_[positions_[i]];
    c.createdAt = dates_[i];
    return c;
}

Clip& ClipSlice::operator[](qsizetype i) {
    detach();
    return own_[i];
}

void ClipSlice::append(const Clip& clip) {
    detach();
    own_.append(clip);
}

void ClipSlice::reserve(qsizetype n) {
    if (owned_) {
        own_.reserve(n);
    } else {
        positions_.reserve(n);
        dates_.reserve(n);
    }
}

QList<Clip> ClipSlice::toList() const {
    if (owned_) return own_;
    QList<Clip> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) out.append(at(i));
    return out;
}

// The order matters: toList() still reads through all_, positions_ and dates_, so these are
// cleared after the copy is made and owned_ is set last. The copies carry the row dates, because
// at() writes them into createdAt.
void ClipSlice::detach() {
    if (owned_) return;
    own_ = toList();
    all_ = {};
    positions_ = {};
    dates_ = {};
    owned_ = true;
}

bool ClipSlice::operator==(const ClipSlice& other) const {
    if (size() != other.size()) return false;
    if (!owned_ && !other.owned_ && all_.sameAs(other.all_))
        if (positions_ == other.positions_ && dates_ == other.dates_) return true;
    for (qsizetype i = 0; i < size(); ++i) {
        if (dateAt(i) != other.dateAt(i)) return false;
        const Clip& a = undated(i);
        const Clip& b = other.undated(i);
        // The very same find, as slices of two copies of one list of finds
        // hold for every chunk the copies share: equal without reading it.
        if (&a == &b) continue;
        // The slice dates are already known to match here. If the stored dates match too, the
        // finds are compared in place without a copy. Otherwise the stored date must not count:
        // finds stored with dates 5 and 9 that both slices date 7 are compared as dated copies,
        // and can be equal.
        if (a.createdAt == b.createdAt ? !(a == b) : !(at(i) == other.at(i))) return false;
    }
    return true;
}

qint64 SongGroup::toReviewCount() const {
    qint64 n = 0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip& c = clips.undated(i);
        if (c.state == ClipState::open && confidenceOf(c) != Confidence::maybe) ++n;
    }
    return n;
}

// Hashes the dated finds, not the positions, so a view and a slice of copies that compare equal
// also hash equal.
size_t qHash(const ClipSlice& slice, size_t seed) noexcept {
    for (qsizetype i = 0; i < slice.size(); ++i) seed = qHash(slice.at(i), seed);
    return seed;
}

size_t qHash(const SongGroup& s, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = qHashMulti(seed, s.id, s.artist, s.title, s.releases, s.trackIDs, s.clips, s.confirmed, s.strong,
                      s.likely, s.maybe);
    seed = combineOptional(combine, seed, s.newest);
    seed = combineOptional(combine, seed, s.originalArtist);
    return combine(seed, s.foundIn);
}

size_t qHash(const ArtistGroup& a, size_t seed) noexcept {
    return qHashMulti(seed, a.id, a.name, a.songs, a.clipCount, a.releases, a.foundIn);
}

}  // namespace sonark
