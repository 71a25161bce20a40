#include "results/SongGroup.h"

#include "core/Confidence.h"

#include <QHashFunctions>

namespace sonark {

namespace {

template <typename T>
size_t combineOptional(QtPrivate::QHashCombine& combine, size_t seed, const std::optional<T>& value) {
    seed = combine(seed, value.has_value());
    return value ? combine(seed, *value) : seed;
}

}  // namespace

qint64 SongGroup::toReviewCount() const {
    qint64 n = 0;
    for (const Clip& c : clips)
        if (c.state == ClipState::open && confidenceOf(c) != Confidence::maybe) ++n;
    return n;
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
