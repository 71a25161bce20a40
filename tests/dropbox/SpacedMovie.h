#pragma once

// A movie whose sound chunks are few and far apart: read by single ranges, one
// request a chunk, and as large as wanted on disk for little space.

#include "RemoteTestKit.h"

#include <QFile>
#include <QString>

#include <string>
#include <vector>

namespace sonark::test {

// A movie with `count` sound chunks of 100 bytes, `gap` bytes apart, its moov
// first; chunk i is filled with byte i. The file is sparse between chunks.
inline QByteArray spacedMovie(const QString& file, int count, qint64 gap) {
    HandMoov::Trak trak;
    trak.sizes.assign(std::size_t(count), 100);
    std::vector<std::uint64_t> offsets(std::size_t(count), 0);
    trak.stco = offsets;
    const Bytes ftyp = ftypBox();
    const std::size_t moovSize = HandMoov::moov({HandMoov::trak(trak)}).size();
    const std::uint64_t mdatData = ftyp.size() + moovSize + 8;
    for (int i = 0; i < count; ++i) offsets[std::size_t(i)] = mdatData + std::uint64_t(i) * std::uint64_t(gap);
    trak.stco = offsets;
    const Bytes moov = HandMoov::moov({HandMoov::trak(trak)});
    const qint64 mdatSize = qint64(count) * gap + 8;
    Bytes head = HandMoov::cat({ftyp, moov});
    const std::uint32_t size32 = std::uint32_t(mdatSize);
    for (int shift : {24, 16, 8, 0}) head.push_back(std::uint8_t(size32 >> shift));
    for (char c : std::string("mdat")) head.push_back(std::uint8_t(c));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(qbytes(head));
    for (int i = 0; i < count; ++i) {
        out.seek(qint64(offsets[std::size_t(i)]));
        out.write(QByteArray(100, char(i)));
    }
    out.resize(qint64(head.size()) + mdatSize - 8);
    out.close();
    return fileBytes(file);
}

}  // namespace sonark::test
