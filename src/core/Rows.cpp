/*
 * Translates source kinds and stored integers to and from their enums, works out the file path of
 * a find, and hashes the records. toText is the one table of kind names, and sourceKindFromText
 * searches it in reverse. A Clip gets its path by building a ClipCopy from its own fields, so the
 * checks on relative paths stand in one place. The record hashes all run through Fold, which mixes
 * the fields in the order they are listed.
 */
#include "core/Rows.h"

#include <QHashFunctions>

#include <type_traits>

namespace sonark {

// These words are what the index stores, so changing one would leave rows already written with a
// kind that sourceKindFromText no longer recognizes.
QString toText(SourceRow::Kind kind) {
    using K = SourceRow::Kind;
    switch (kind) {
    case K::videoFolder: return QStringLiteral("videos");
    case K::photos: return QStringLiteral("photos");
    case K::dropbox: return QStringLiteral("dropbox");
    case K::dropboxLink: return QStringLiteral("link");
    case K::trackFolder: return QStringLiteral("tracks");
    }
    return QStringLiteral("videos");
}

// sourceKindFromText tries only the kinds listed here: one left out could still be written through
// toText but not read back.
QList<SourceRow::Kind> allSourceKinds() {
    using K = SourceRow::Kind;
    return {K::videoFolder, K::photos, K::dropbox, K::dropboxLink, K::trackFolder};
}

std::optional<SourceRow::Kind> sourceKindFromText(const QString& text) {
    for (SourceRow::Kind k : allSourceKinds())
        if (toText(k) == text) return k;
    return std::nullopt;
}

bool isDropbox(SourceRow::Kind kind) {
    return kind == SourceRow::Kind::dropbox || kind == SourceRow::Kind::dropboxLink;
}

bool isRemote(SourceRow::Kind kind) { return kind == SourceRow::Kind::photos || isDropbox(kind); }

std::optional<VideoStatus> videoStatusFromInt(qint64 value) {
    // The bounds are the first and last enumerators and must move when a status is added. The test
    // has to come before the cast, which narrows to int: 4294967296 would otherwise turn into 0,
    // pending.
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<VideoStatus>(value);
}

std::optional<ClipState> clipStateFromInt(qint64 value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<ClipState>(value);
}

// The views point into folder and relative, so both strings must outlive the result. "/a" and "b"
// give "/a", "/", "b"; "/a/" and "/b" give "/a/", an empty slash and "b", the doubled separator
// being dropped from the tail.
PathPieces pathPieces(const QString& folder, const QString& relative) {
    // Static, because the returned slash view still points at it after the call ends.
    static constexpr char16_t slash[] = u"/";
    if (folder.isEmpty()) return {relative, {}, {}};
    if (relative.isEmpty()) return {folder, {}, {}};
    const bool slashEnd = folder.endsWith(u'/');
    const bool slashStart = relative.startsWith(u'/');
    if (slashEnd && slashStart) return {folder, {}, QStringView(relative).mid(1)};
    if (slashEnd || slashStart) return {folder, {}, relative};
    return {folder, QStringView(slash, 1), relative};
}

QString appendPath(const QString& folder, const QString& relative) {
    if (folder.isEmpty()) return relative;
    if (relative.isEmpty()) return folder;
    const PathPieces p = pathPieces(folder, relative);
    QString joined;
    joined.reserve(p.head.size() + p.slash.size() + p.tail.size());
    return joined.append(p.head).append(p.slash).append(p.tail);
}

std::optional<QString> ClipCopy::fileURL() const {
    if (isRemote(sourceKind)) return std::nullopt;
    // The relative path comes from the index, which a damaged or foreign file
    // may fill: it must name a file inside the source folder, never the folder
    // itself or a place outside it.
    if (relPath.isEmpty() || relPath.startsWith(u'/')) return std::nullopt;
    // Whole parts are compared, so "a/../b" is refused while "a..b/c" passes.
    for (QStringView part : QStringView(relPath).split(u'/'))
        if (part == u"..") return std::nullopt;
    return appendPath(sourcePath, relPath);
}

// The list is never empty. When copies exist they are returned alone, without adding the find's
// own video to them.
QList<ClipCopy> Clip::places() const {
    if (!copies.isEmpty()) return copies;
    return {ClipCopy{videoID, sourceID, sourceKind, sourcePath, relPath, fileName, size}};
}

// Looks only at the find's own video, even when copies are present.
std::optional<QString> Clip::fileURL() const {
    return ClipCopy{videoID, sourceID, sourceKind, sourcePath, relPath, fileName, size}.fileURL();
}

namespace {

// Folds fields into one hash, in order; an absent optional differs from any
// present value.
struct Fold {
    size_t seed;

    // Qt's combining step, written out: an empty combiner member made GCC's
    // sanitizer builds warn that the temporary might be uninitialized.
    static size_t mix(size_t seed, size_t hash) { return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2)); }

    // Built-in types get no argument-dependent lookup, and sonark's qHash overloads would hide
    // Qt's global ones, so both sets are brought in by name. Enums are hashed as their integer
    // value.
    template <class T>
    static size_t part(const T& value) {
        using ::qHash;
        using sonark::qHash;
        if constexpr (std::is_enum_v<T>)
            return qHash(static_cast<qint64>(value));
        else
            return qHash(value);
    }
    template <class T>
    static size_t part(const std::optional<T>& value) {
        return value ? part(*value) ^ size_t(1) : size_t(0x9e3779b9);
    }
    // The length goes in first and each element is mixed into the result so far, so both the count
    // and the order of the elements matter.
    template <class T>
    static size_t part(const QList<T>& values) {
        size_t h = part(values.size());
        for (const T& value : values) h = mix(h, part(value));
        return h;
    }

    // The comma fold runs from left to right, each step mixing into the seed left by the one
    // before; reordering the arguments of a call changes the hash.
    template <class... T>
    size_t operator()(const T&... fields) {
        ((seed = mix(seed, part(fields))), ...);
        return seed;
    }
};

}  // namespace

// The defaulted == in the header takes in a new field by itself, but these argument lists do not:
// it must be added by hand here and in the functions below. A forgotten one still gives equal
// records equal hashes, but records differing only in that field would collide.
size_t qHash(const SourceRow::Link& l, size_t seed) noexcept {
    return Fold{seed}(l.hash, l.isFolder, l.expires, l.requests, l.bytes, l.day, l.dayRequests, l.dayBytes, l.raisedDay,
                      l.skipOverBytes);
}

size_t qHash(const SourceRow& r, size_t seed) noexcept {
    return Fold{seed}(r.id, r.kind, r.name, r.path, r.bookmark, r.addedAt, r.enabled, r.lastWalkAt, r.problem,
                      r.mastersOnly, r.link);
}

size_t qHash(const VideoRow& r, size_t seed) noexcept {
    return Fold{seed}(r.id, r.sourceID, r.relPath, r.name, r.size, r.mtime, r.created, r.duration, r.status, r.reason,
                      r.attempts, r.windows, r.musicness, r.scannedAt, r.matchedThrough);
}

size_t qHash(const TrackRow& r, size_t seed) noexcept {
    return Fold{seed}(r.seq, r.id, r.title, r.artist, r.release, r.familyKey, r.sourcePath, r.fileName, r.localFile,
                      r.duration, r.excluded, r.setSuggested, r.epoch, r.addedAt, r.folderID, r.variantCount, r.size,
                      r.contentKey, r.isTyped);
}

size_t qHash(const Moment& m, size_t seed) noexcept {
    return Fold{seed}(m.clipStart, m.trackOffset, m.windows, m.playedRate, m.playedPitch, m.looped, m.heldWindows);
}

size_t qHash(const ClipCopy& c, size_t seed) noexcept {
    return Fold{seed}(c.videoID, c.sourceID, c.sourceKind, c.sourcePath, c.relPath, c.fileName, c.size);
}

// copies and alsoHeard are hashed element by element through the ClipCopy and Moment overloads
// above, so the cost grows with both lists.
size_t qHash(const Clip& c, size_t seed) noexcept {
    return Fold{seed}(c.videoID, c.trackID, c.windows, c.familyWindows, c.clipStart, c.trackOffset, c.playedRate,
                      c.playedPitch, c.state, c.createdAt, c.sourceID, c.sourceKind, c.sourcePath, c.relPath,
                      c.fileName, c.filmed, c.duration, c.size, c.title, c.artist, c.release, c.songKey, c.recording,
                      c.updatedAt, c.typed, c.byPerson, c.correctedFrom, c.movedTo, c.copies, c.alsoHeard, c.looped,
                      c.heldWindows, c.halvesAgree);
}

size_t qHash(const RemovalCounts& r, size_t seed) noexcept {
    return Fold{seed}(r.videos, r.fingerprinted, r.keptElsewhere, r.finds, r.answers, r.tracks, r.readFailed);
}

}  // namespace sonark
