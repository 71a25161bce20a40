#pragma once

// Movies for the tests of remote planning: hand-made boxes, and the FFmpeg
// fixtures laid out as a remote reader meets them (the "mdat" grown by a
// gigabyte of holes, so the "moov" lies far beyond the head).

#include "core/RemoteAudioFailure.h"
#include "dropbox/remote/RemoteAudio.h"
#include "media/testing/HandMoov.h"
#include "media/testing/MediaFixtures.h"
#include "support/FileBytes.h"

#include <QByteArray>
#include <QFile>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sonark::RemoteAudio {
inline void PrintTo(const Failure& f, std::ostream* os) { *os << '"' << f.what() << "\" (" << f.code() << ')'; }
}  // namespace sonark::RemoteAudio

namespace sonark::test {

using Bytes = HandMoov::Bytes;

inline QByteArray qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

inline Bytes ftypBox(std::size_t total = 20) {
    Bytes payload = HandMoov::text("isom");
    payload.resize(total - 8, 0);
    return HandMoov::box("ftyp", payload);
}

// A moov whose one sound trak has one 100-byte chunk at `offset`.
inline Bytes soundMoov(std::uint64_t offset, std::vector<Bytes> more = {}) {
    HandMoov::Trak trak;
    trak.stco = std::vector<std::uint64_t>{offset};
    more.insert(more.begin(), HandMoov::trak(trak));
    return HandMoov::moov(more);
}

// ftyp, moov, mdat: the chunk is the mdat's first 100 bytes.
inline Bytes fastStart(const Bytes& ftyp = ftypBox(), std::vector<Bytes> moovMore = {}) {
    const std::size_t moovSize = soundMoov(0, moovMore).size();
    const Bytes moov = soundMoov(ftyp.size() + moovSize + 8, moovMore);
    return HandMoov::cat({ftyp, moov, HandMoov::box("mdat", Bytes(200, 7))});
}

// An FFmpeg movie (moov after the mdat) with `extra` bytes of holes added at
// the end of its mdat, and `after` appended behind the moov: a sparse layout
// (offset → bytes) and the file's length. The chunks still point at the
// mdat's real bytes.
struct Spread {
    qint64 length = 0;
    std::map<qint64, QByteArray> pieces;
    qint64 moovAt = 0;
    qint64 moovSize = 0;
};

inline Spread spreadMoovLast(const QByteArray& movie, qint64 extra, const QByteArray& after = {}) {
    Spread out;
    qint64 pos = 0;
    QByteArray front;
    QByteArray back;
    bool pastMdat = false;
    while (pos + 8 <= movie.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(movie.constData()) + pos;
        const qint64 size = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
        const QByteArray type = movie.mid(pos + 4, 4);
        QByteArray box = movie.mid(pos, size);
        if (type == "mdat") {
            const qint64 grown = size + extra;
            box[0] = char(grown >> 24);
            box[1] = char(grown >> 16);
            box[2] = char(grown >> 8);
            box[3] = char(grown);
            front += box;
            pastMdat = true;
        } else if (pastMdat) {
            if (type == "moov") {
                out.moovAt = front.size() + extra + back.size();
                out.moovSize = size;
            }
            back += box;
        } else {
            front += box;
        }
        pos += size;
    }
    back += after;
    out.pieces[0] = front;
    out.pieces[front.size() + extra] = back;
    out.length = front.size() + extra + back.size();
    return out;
}

// An FFmpeg movie with a picture and 1.5 s of AAC sound, written to `path`.
inline QByteArray ffmpegMovie(const QString& path, bool headerFirst, bool fragmented = false) {
    MediaFixtures::MovieLayout m;
    m.seconds = 1.5;
    m.gop = 10;
    m.container = "mp4";
    m.sound = MediaFixtures::tone(440, 1.5, 44100, 2);
    m.headerFirst = headerFirst;
    m.fragmented = fragmented;
    MediaFixtures::writeVideo(path.toStdString(), m);
    return fileBytes(path);
}

}  // namespace sonark::test
