// Random, mutated and truncated bytes through every tag reader, with a fixed
// seed so that a failure repeats. The readers must neither crash (the sanitizer
// build catches overruns and undefined arithmetic) nor hand back values that
// break the record's rules.
#include "TagBytes.h"

#include "catalog/tags/ChunkTags.h"
#include "catalog/tags/FlacTags.h"
#include "catalog/tags/Id3v2Tag.h"
#include "catalog/tags/Mp4Tags.h"
#include "catalog/tags/OggTags.h"
#include "catalog/tags/TagReader.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <random>

namespace sonark {
namespace {

using namespace test::tagbytes;

// One well-formed file of each kind, as the starting point of mutations.
QList<QByteArray> seeds() {
    // These version 3 frames are reused in four seeds: a bare tag, a tag in front of FLAC
    // metadata, a WAV chunk and an AIFF chunk. The title is UTF-16 behind a byte order mark, so
    // the two-byte text path is covered as well as ISO-8859-1.
    const QByteArray id3Frames = frame(3, "TIT2", text(1, QByteArray("\xFF\xFE", 2) + utf16le("Title"))) +
                                 frame(3, "TRCK", latin1Text("3/12")) + frame(3, "TXXX", userText("CATNO", "MRV-1")) +
                                 frame(3, "COMM", commentData("d", "abc-123")) +
                                 frame(3, "APIC", pictureData(3, "picture")) + frame(3, "TYER", latin1Text("2019")) +
                                 frame(3, "TDAT", latin1Text("0305"));
    const QByteArray id3v4 = tag(4, frame(4, "TIT2", text(3, "Title"), 0x03) + frame(4, "TPE1", latin1Text("A"), 0x40) +
                                        QByteArray(8, '\0'),
                                 0x80);
    // The track total is given twice with different values, 12 in the number pair and 10 on its
    // own, so the reader has to settle a conflict. Only the last block carries the end flag.
    const QByteArray flacFile = flac(flacBlock(4, vorbisData({"TITLE=T", "TRACKNUMBER=4/12", "TRACKTOTAL=10"})) +
                                     flacBlock(6, flacPictureData(3, "art"), true));
    // Shared by two seeds that differ only in where the "meta" box sits: directly in "moov", or
    // one level deeper in "udta".
    const QByteArray items = box("\xA9" "nam", dataBox("T")) + box("trkn", dataBox(be16(0) + be16(3) + be16(9))) +
                             box("covr", dataBox("art")) +
                             box("----", box("mean", be32(0) + "com.apple.iTunes") + box("name", be32(0) + "ISRC") +
                                             dataBox("GBXYZ0500001"));
    // MutatedSeeds draws from one generator across this whole list, so adding, removing or
    // reordering an entry changes the mutations of the entries after it. The 33 bytes of sound
    // data are an odd size, which makes chunk() add a pad byte.
    return {
        tag(3, id3Frames),
        id3v4,
        tag(2, frame22("TT2", latin1Text("T")) + frame22("PIC", QByteArray(1, '\0') + "PNG" + char(3) + "d" + '\0' + "x")),
        tag(3, id3Frames) + flacFile,
        riff(infoChunk({{"INAM", "T"}, {"ITRK", "2/9"}}) + bextChunk("ISRC: GB-XYZ-05-00001", "2021:03:04") +
             chunk("id3 ", tag(3, id3Frames)) + chunk("data", QByteArray(33, '\0'))),
        aiff(chunk("NAME", "N", true) + chunk("ANNO", "note", true) + chunk("ID3 ", tag(3, id3Frames), true)),
        flacFile,
        m4a(metaWithItems(items)),
        m4a(box("udta", metaWithItems(items))),
        oggVorbis({"TITLE=T", "TRACKNUMBER=2/9", "METADATA_BLOCK_PICTURE=" + QString::fromLatin1(flacPictureData(3, "art").toBase64())}),
    };
}

// The cleaned record keeps its promises whatever the bytes were.
void expectWellFormed(const TrackTags& raw) {
    // Static, so the patterns are compiled once and not again for each of the many inputs.
    static const QRegularExpression isrc(QStringLiteral("^[A-Z]{2}[A-Z0-9]{3}[0-9]{7}$"));
    static const QRegularExpression hash(QStringLiteral("^[0-9a-f]{24}$"));
    // The rules hold for the cleaned record only: a reader may well return a raw track number of
    // 0, as from "0/12", which cleaning then drops.
    const TrackTags t = raw.cleaned();
    EXPECT_TRUE(t.isrc.isEmpty() || isrc.match(t.isrc).hasMatch());
    EXPECT_TRUE(t.artHash.isEmpty() || hash.match(t.artHash).hasMatch());
    for (const auto& n : {t.trackNo, t.trackCount, t.discNo}) EXPECT_TRUE(!n || *n >= 1);
    // Cleaning must be stable: a second pass over a cleaned record may change nothing.
    EXPECT_EQ(t.cleaned(), t);
}

// Every reader on the same bytes: the whole-file sniffing reader and each
// structure reader on its own.
void throughEveryReader(const QByteArray& bytes) {
    const TagReader::File file(bytes);
    expectWellFormed(TagReader::readTags(file));
    // Calling the readers directly gets past the choice by first bytes, so each one also meets
    // data of every other format. Those that take plain bytes get the whole input as if it were
    // their own inner structure.
    expectWellFormed(Id3v2Tag::parse(bytes));
    expectWellFormed(FlacTags::read(file, 0));
    expectWellFormed(FlacTags::vorbisComments(bytes));
    expectWellFormed(Mp4Tags::read(file));
    expectWellFormed(Mp4Tags::fromMovie(bytes));
    expectWellFormed(OggTags::read(file));
    expectWellFormed(ChunkTags::readWav(file));
    expectWellFormed(ChunkTags::readAiff(file));
    expectWellFormed(ChunkTags::infoList(bytes));
    expectWellFormed(ChunkTags::broadcastExtension(bytes));
}

// A few random edits: bytes changed, sizes made large or small, pieces cut
// out or doubled.
QByteArray mutate(QByteArray bytes, std::mt19937& rng) {
    // Gives an index from 0 to n - 1, and 0 when n is 0, because the distribution needs a range
    // that is not reversed. The distribution's algorithm is left to the standard library, so a
    // seed repeats a failure with the same library but not necessarily with another.
    auto pick = [&rng](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(n - 1, 0))(rng); };
    const int edits = 1 + int(rng() % 4);
    // Truncating or removing can empty the array between edits. Stopping then keeps the byte
    // writes below from indexing into nothing.
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const qsizetype at = pick(bytes.size());
        switch (rng() % 6) {
        case 0:
            bytes[at] = char(rng());
            break;
        case 1: {  // an extreme 32-bit value, as sizes are
            // The values sit on both sides of the 7-bit, 8-bit, signed and unsigned 32-bit limits.
            // Both `% 9` below must follow the number of entries.
            static const quint32 extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
            const QByteArray v = (rng() % 2) ? be32(extremes[rng() % 9]) : le32(extremes[rng() % 9]);
            // Near the end fewer than four bytes are replaced but all four are put in, so the
            // array can grow: at offset 8 of 10 bytes, two are replaced and the size becomes 12.
            bytes.replace(at, std::min<qsizetype>(4, bytes.size() - at), v);
            break;
        }
        case 2:
            bytes.truncate(at);
            break;
        case 3:
            bytes.remove(at, pick(16) + 1);
            break;
        case 4:
            bytes.insert(at, bytes.mid(pick(bytes.size()), pick(32) + 1));
            break;
        default:
            // Flips exactly one bit. Going through quint8 keeps a negative char from being
            // sign-extended first.
            bytes[at] = char(quint8(bytes[at]) ^ (1u << (rng() % 8)));
            break;
        }
    }
    return bytes;
}

// A new seed therefore needs a title, whatever its format.
TEST(TagFuzz, SeedsAreReadable) {
    // Mutations explore real structures only if the seeds themselves read.
    for (const QByteArray& seed : seeds()) EXPECT_FALSE(TagReader::readTags(TagReader::File(seed)).title.isEmpty());
}

TEST(TagFuzz, EveryTruncationOfEverySeed) {
    // Lengths run from 0 to the full size, so both the empty input and the untouched seed are
    // included. The work grows with the seed's size times the number of readers, a reason to keep
    // seeds small.
    for (const QByteArray& seed : seeds())
        for (qsizetype n = 0; n <= seed.size(); ++n) throughEveryReader(seed.left(n));
}

TEST(TagFuzz, MutatedSeeds) {
    std::mt19937 rng(20261213);
    for (const QByteArray& seed : seeds())
        for (int i = 0; i < 400; ++i) throughEveryReader(mutate(seed, rng));
}

TEST(TagFuzz, RandomBytesBehindEachMagic) {
    std::mt19937 rng(17);
    // The MP4 entry starts with a size because a box has its type at offset 4. It is built with
    // be32 since a plain literal would end at its first zero byte. "INFO" is how the payload of a
    // LIST chunk begins, not a whole file.
    const QByteArray magics[] = {"ID3\x03", "ID3\x04", "ID3\x02", "RIFF", "RF64", "FORM",
                                 "fLaC",     "INFO",     be32(16) + "ftyp"};
    for (const QByteArray& magic : magics) {
        for (int i = 0; i < 200; ++i) {
            QByteArray bytes = magic;
            const int length = int(rng() % 300);
            for (int b = 0; b < length; ++b) bytes += char(rng());
            throughEveryReader(bytes);
        }
    }
}

}  // namespace
}  // namespace sonark
