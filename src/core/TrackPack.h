#pragma once

// The track pack: the fingerprints of chosen catalog tracks, never their
// sound, in one file the phone app reads. This program only writes packs.
//
// Layout, all integers little-endian, no padding: the magic "SNKT", a version
// byte (1), the manifest's length L (unsigned 32-bit), the manifest (compact
// JSON, keys sorted at every level, every blob replaced by its length), then
// the blobs end to end: per track its signature, its copies' signatures in
// order, its waveform. The file is exactly 9 + L + the sum of the lengths.

#include "core/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sonark::TrackPackFile {

// The limits a valid pack keeps.
inline constexpr qsizetype maxTracks = 5000;
inline constexpr qsizetype maxSignatureBytes = 4'194'304;
inline constexpr qsizetype maxCopies = 32;
inline constexpr qsizetype maxWaveformBytes = 4096;
inline constexpr qint64 maxManifestBytes = 16'777'216;
inline constexpr qint64 maxFileBytes = 536'870'912;
inline constexpr double maxDuration = 21'600;
// Texts are cut to this many user-perceived characters.
inline constexpr qsizetype maxTextCharacters = 300;
// The recognition engine's version this program writes.
inline constexpr int engineVersion = 4;
inline constexpr quint8 formatVersion = 1;

// One speed, stretch or pitch copy of a track's fingerprint.
struct Copy {
    QString family;  // "speed", "stretch" or "pitch"
    float rate = 1;
    float pitch = 1;
    QByteArray signature;

    bool operator==(const Copy&) const = default;
};

struct Track {
    QString title;
    QString artist;
    QString release;
    QString familyKey;
    QString fileName;
    double duration = 0;  // seconds
    bool excluded = false;
    QByteArray signature;
    QList<Copy> copies;
    std::optional<QByteArray> waveform;

    bool operator==(const Track&) const = default;
};

struct Pack {
    double createdAt = 0;  // seconds since 1970, with fraction
    QString from;
    int engine = engineVersion;
    QList<Track> tracks;

    bool operator==(const Pack&) const = default;
};

// The error shared with a reader of packs; its texts are for the reader on
// the phone. The writer throws only damaged and tooBig.
class FormatError : public Failure {
public:
    enum class Kind { unknownVersion, notAPack, damaged, tooBig, badSignature };

    explicit FormatError(Kind kind, quint8 version = 0);

    Kind kind() const noexcept { return kind_; }
    // The version found, for unknownVersion.
    quint8 version() const noexcept { return version_; }
    static QString text(Kind kind, quint8 version = 0);

    bool operator==(const FormatError& other) const noexcept {
        return kind_ == other.kind_ && (kind_ != Kind::unknownVersion || version_ == other.version_);
    }

private:
    Kind kind_;
    quint8 version_;
};

// What goes before the blobs, once every check of the pack has passed: the
// magic, the version, the manifest's length and the manifest. `total` is the
// whole file's length. Throws FormatError (damaged or tooBig) at the first
// check that fails, tracks in order. Pure.
struct Head {
    QByteArray bytes;
    qint64 total = 0;
};
Head head(const Pack& pack);

// Hands the pack's blobs to `piece` in file order, one at a time, so a writer
// never needs the whole file in memory; stops at the first piece refused.
// Whether every piece was taken. Pure but for what `piece` does.
bool forEachBlob(const Pack& pack, const std::function<bool(const QByteArray&)>& piece);

// The pack's bytes, built in one buffer reserved at the final size: head()
// then every blob. Throws as head() does; nothing is returned then. Pure.
QByteArray write(const Pack& pack);

// What the tracks' pack would weigh, roughly; applies none of write's checks.
qint64 estimatedSize(const QList<Track>& tracks);

// "Sonark tracks (N).sonarktracks".
QString fileName(qint64 count);

// The display title a track's entry carries: the title without surrounding
// white space and line breaks, cut to 300 characters; else the file name cut
// to 300; else "Untitled".
QString entryTitle(const Track& track);

}  // namespace sonark::TrackPackFile
