/*
 * Turns a pack into the bytes of a file. head() checks the tracks, writes the manifest and adds up
 * the blob lengths; forEachBlob() then hands out the blobs in the very order the manifest lists
 * them. The two share no state, so the pack must stay unchanged between them or the lengths no
 * longer fit the bytes. forEachBlob() checks nothing itself, so head() has to come first, as it
 * does in write(), which joins both in one buffer. estimatedSize() stands apart and never throws a
 * FormatError.
 */
#include "core/TrackPack.h"

#include "core/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace sonark::TrackPackFile {

namespace {

using Kind = FormatError::Kind;

// The names a copy's family may have, compared exactly: head() refuses "Speed".
const QSet<QString>& families() {
    static const QSet<QString> set{QStringLiteral("speed"), QStringLiteral("stretch"), QStringLiteral("pitch")};
    return set;
}

QString cut(const QString& s) { return text::leftCharacters(s, maxTextCharacters); }

// White space and line breaks (the Unicode White_Space property) off both ends.
QString trimmedWhiteSpace(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end) {
        // A surrogate pair is joined first, so that a character above U+FFFF is judged whole and
        // skipped as two units. A high surrogate in the last place has no partner and is tested
        // alone.
        const char32_t c = QChar::isHighSurrogate(s[begin].unicode()) && begin + 1 < end
                               ? QChar::surrogateToUcs4(s[begin], s[begin + 1])
                               : s[begin].unicode();
        if (!text::isWhiteSpace(c)) break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    // This scan stops at `begin`, so a text of white space alone ends with begin == end and comes
    // out empty.
    while (end > begin) {
        const char32_t c = QChar::isLowSurrogate(s[end - 1].unicode()) && end - 2 >= begin
                               ? QChar::surrogateToUcs4(s[end - 2], s[end - 1])
                               : s[end - 1].unicode();
        if (!text::isWhiteSpace(c)) break;
        end -= c > 0xFFFF ? 2 : 1;
    }
    return s.mid(begin, end - begin);
}

// Both ends belong to the range: 0.5 and 2.0 pass, NaN and the infinities do not.
bool inRange(float value) { return std::isfinite(value) && value >= 0.5f && value <= 2.0f; }

// Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is appended as 04
// 03 02 01.
void appendU32(QByteArray& out, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8) out.append(char((value >> shift) & 0xFF));
}

}  // namespace

// text() is static, so it can be called here, where the base is built before kind_ and version_
// are set.
FormatError::FormatError(Kind kind, quint8 version)
    : Failure(text(kind, version).toStdString(), "trackPack"), kind_(kind), version_(version) {}

QString FormatError::text(Kind kind, quint8 version) {
    switch (kind) {
    case Kind::unknownVersion:
        // `version` matters for this kind alone. The default 0 falls on the second text; 2 and up
        // count as newer.
        return version >= 2
                   ? QStringLiteral("This track pack was made by a newer Sonark for Mac. Update Sonark on this phone to "
                                    "open it.")
                   : QStringLiteral("This track pack is in a format Sonark doesn’t know. Send it again from Sonark for "
                                    "Mac.");
    case Kind::notAPack:
        return QStringLiteral("This isn’t an Sonark track pack.");
    case Kind::damaged:
        return QStringLiteral("This track pack is damaged. Send it again from Sonark for Mac.");
    case Kind::tooBig:
        return QStringLiteral(
            "This track pack is too big to open. Send fewer tracks at a time from Sonark for Mac.");
    case Kind::badSignature:
        return QStringLiteral(
            "A fingerprint in this track pack can’t be read, so nothing was added. Send it again from Sonark for Mac.");
    }
    return {};
}

QString entryTitle(const Track& track) {
    QString title = cut(trimmedWhiteSpace(track.title));
    // Tested after the trim, so a title of spaces alone also gives way to the file name.
    if (title.isEmpty()) title = cut(track.fileName);
    if (title.isEmpty()) title = QStringLiteral("Untitled");
    return title;
}

Head head(const Pack& pack) {
    if (pack.tracks.isEmpty()) throw FormatError(Kind::damaged);
    if (pack.tracks.size() > maxTracks) throw FormatError(Kind::tooBig);

    // Each entry is made and written out on its own, so the manifest's JSON
    // values are never all held at once: for a full pack they weigh several
    // times its text. The bytes are QJsonDocument's own, as one tree would give.
    //
    // "tracks" sorts last, so the document with no tracks ends in "[]}" and
    // the entries go between those brackets, straight into the head.
    const QByteArray outer = QJsonDocument(QJsonObject{{QStringLiteral("createdAt"), pack.createdAt},
                                                       {QStringLiteral("engine"), pack.engine},
                                                       {QStringLiteral("from"), cut(pack.from)},
                                                       {QStringLiteral("tracks"), QJsonArray()}})
                                 .toJson(QJsonDocument::Compact);
    Q_ASSERT(outer.endsWith("[]}"));
    Head out;
    out.bytes.append("SNKT", 4);
    out.bytes.append(char(formatVersion));
    // These four bytes sit at positions 5 to 8 and are filled in at the end, when the manifest's
    // length is known.
    appendU32(out.bytes, 0);  // the manifest's length, once known
    // Without its last two bytes the text stops just after "[", ready for the entries; the loop is
    // followed by the "]}" left out here.
    out.bytes.append(outer.constData(), outer.size() - 2);
    const qsizetype firstEntry = out.bytes.size();

    // 64 bits are needed: 5000 tracks of 33 signatures of 4,194,304 bytes would add up to about
    // 692 billion before the total is tested.
    qint64 blobTotal = 0;
    for (const Track& track : pack.tracks) {
        // Empty signatures are looked for before sizes, so a track with both an empty and an
        // oversized one is reported as damaged.
        if (track.signature.isEmpty()) throw FormatError(Kind::damaged);
        for (const Copy& copy : track.copies)
            if (copy.signature.isEmpty()) throw FormatError(Kind::damaged);

        if (track.signature.size() > maxSignatureBytes) throw FormatError(Kind::tooBig);
        if (track.copies.size() > maxCopies) throw FormatError(Kind::tooBig);
        for (const Copy& copy : track.copies)
            if (copy.signature.size() > maxSignatureBytes) throw FormatError(Kind::tooBig);
        // A missing waveform and an empty one both become length 0, and forEachBlob() passes over
        // both.
        const qsizetype waveform = track.waveform ? track.waveform->size() : 0;
        if (waveform > maxWaveformBytes) throw FormatError(Kind::tooBig);

        if (!std::isfinite(track.duration) || track.duration <= 0 || track.duration > maxDuration)
            throw FormatError(Kind::damaged);

        QJsonArray copies;
        for (const Copy& copy : track.copies) {
            if (!families().contains(copy.family) || !inRange(copy.rate) || !inRange(copy.pitch))
                throw FormatError(Kind::damaged);
            // Rates and pitches are widened from float, so 1.1f is written as about 1.1000000238.
            copies.append(QJsonObject{{QStringLiteral("bytes"), qint64(copy.signature.size())},
                                      {QStringLiteral("family"), copy.family},
                                      {QStringLiteral("pitch"), double(copy.pitch)},
                                      {QStringLiteral("rate"), double(copy.rate)}});
            blobTotal += copy.signature.size();
        }
        // QJsonObject keeps its keys sorted, so the compact form is the sorted form.
        const QJsonObject entry{{QStringLiteral("artist"), cut(track.artist)},
                                {QStringLiteral("bytes"), qint64(track.signature.size())},
                                {QStringLiteral("copies"), copies},
                                {QStringLiteral("duration"), track.duration},
                                {QStringLiteral("excluded"), track.excluded},
                                {QStringLiteral("familyKey"), cut(track.familyKey)},
                                {QStringLiteral("fileName"), cut(track.fileName)},
                                {QStringLiteral("release"), cut(track.release)},
                                {QStringLiteral("title"), entryTitle(track)},
                                {QStringLiteral("waveform"), qint64(waveform)}};
        // The buffer has grown past `firstEntry` once an entry is in it, so the comma goes before
        // every entry but the first.
        if (out.bytes.size() > firstEntry) out.bytes.append(',');
        // An object inside an array is written exactly as a document of it alone.
        out.bytes.append(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        blobTotal += track.signature.size() + waveform;
    }
    out.bytes.append("]}", 2);

    // The 9 bytes before the manifest are the magic (4), the version (1) and the length (4). The
    // limit is tested before the length is narrowed to 32 bits below.
    const qint64 manifestBytes = qint64(out.bytes.size()) - 9;
    if (manifestBytes > maxManifestBytes) throw FormatError(Kind::tooBig);
    out.total = 9 + manifestBytes + blobTotal;
    if (out.total > maxFileBytes) throw FormatError(Kind::tooBig);
    // Lowest byte first: a manifest of 300 bytes (0x012C) puts 2C 01 00 00 at positions 5 to 8.
    for (int k = 0; k < 4; ++k) out.bytes[5 + k] = char((quint32(manifestBytes) >> (8 * k)) & 0xFF);
    return out;
}

// The order here must follow the entries made in head(): a reader has only the lengths to find
// where a blob starts. After a false, the pieces already taken are an incomplete file.
bool forEachBlob(const Pack& pack, const std::function<bool(const QByteArray&)>& piece) {
    for (const Track& track : pack.tracks) {
        if (!piece(track.signature)) return false;
        for (const Copy& copy : track.copies)
            if (!piece(copy.signature)) return false;
        if (track.waveform && !track.waveform->isEmpty() && !piece(*track.waveform)) return false;
    }
    return true;
}

QByteArray write(const Pack& pack) {
    Head first = head(pack);
    QByteArray out;
    out.reserve(first.total);
    out.append(first.bytes);
    // Frees the head's own buffer before the blobs are copied, so the manifest is not held twice
    // meanwhile.
    first.bytes = QByteArray();
    forEachBlob(pack, [&out](const QByteArray& blob) {
        out.append(blob);
        return true;
    });
    return out;
}

// One track with a signature of 1000 bytes, one copy of 500 and no waveform gives 73 + 300 + 1000
// + 60 + 500 = 1933. Text lengths are not counted, so the real size differs.
qint64 estimatedSize(const QList<Track>& tracks) {
    qint64 size = 73;
    for (const Track& track : tracks) {
        size += 300 + track.signature.size();
        for (const Copy& copy : track.copies) size += 60 + copy.signature.size();
        if (track.waveform) size += track.waveform->size();
    }
    return size;
}

// The number is written without group separators: 1200 gives "Sonark tracks (1200).sonarktracks".
QString fileName(qint64 count) {
    return QStringLiteral("Sonark tracks (") + QString::number(count) + QStringLiteral(").sonarktracks");
}

}  // namespace sonark::TrackPackFile
