/*
 * Builds small RIFF and AIFF files in memory and checks which tags come out of them. Most cases go
 * through TagReader::readTags, so they cover the walk over the chunks as well as the merging of
 * their results; a few hand one chunk's payload straight to ChunkTags to test a parser alone. The
 * cases fix which source wins when several name the same field, and the limits at which the walk
 * stops or passes over a chunk.
 */
#include "TagBytes.h"

#include "catalog/tags/ChunkTags.h"
#include "catalog/tags/TagReader.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using namespace test::tagbytes;

TrackTags wav(const QByteArray& chunks, const char* magic = "RIFF") {
    return TagReader::readTags(TagReader::File(riff(chunks, magic)));
}
TrackTags aiffTags(const QByteArray& chunks) { return TagReader::readTags(TagReader::File(aiff(chunks))); }

const QByteArray fmt = chunk("fmt ", QByteArray(16, '\1'));
const QByteArray sound = chunk("data", QByteArray(101, '\0'));  // odd: followed by a pad byte

TEST(WavTags, ReadsAnInfoList) {
    // The sound chunk stands ahead of the list on purpose: a walk that forgot the pad byte after
    // its 101 bytes would look for the next header one byte early and lose every tag.
    const TrackTags t = wav(fmt + sound +
                            infoChunk({{"INAM", QByteArray("Title\0\0", 7)}, {"IART", " Artist "}, {"IPRD", "Album"},
                                       {"ITRK", "2/10"}, {"ICRD", "2020"}, {"ICMT", "Comment"}, {"ILBL", "Label"},
                                       {"ISRC", "GBXYZ0500001"}, {"INAM", "Second Title"}}));
    EXPECT_EQ(t.title, "Second Title");  // a later sub-chunk replaces
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album, "Album");
    // "2/10" is split at the slash into number and count.
    EXPECT_EQ(t.trackNo, 2);
    EXPECT_EQ(t.trackCount, 10);
    EXPECT_EQ(t.date, "2020");
    EXPECT_EQ(t.comment, "Comment");
    EXPECT_EQ(t.label, "Label");
    EXPECT_EQ(t.isrc, "GBXYZ0500001");
}

TEST(WavTags, DecodesInfoTextAsUtf8ElseLatin1) {
    // C3 A9 is valid UTF-8 for é. A lone E9 is not valid UTF-8, so the next case reaches é through
    // Latin-1.
    EXPECT_EQ(ChunkTags::infoList("INFO" + chunk("INAM", "Caf\xC3\xA9")).title, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(ChunkTags::infoList("INFO" + chunk("INAM", "Caf\xE9")).title, QStringLiteral("Caf\u00e9"));
    // The list type is checked first: under "adtl" even a well-formed INAM gives nothing.
    EXPECT_EQ(ChunkTags::infoList("adtl" + chunk("INAM", "Title")), TrackTags());
    // A sub-chunk running past the list ends it.
    QByteArray list = "INFO" + chunk("IART", "Artist") + chunk("INAM", "Title");
    // "Title" has five bytes and a pad byte, so cutting one byte would remove only the padding.
    // Cutting two makes the declared size run past the end.
    list.chop(2);
    const TrackTags t = ChunkTags::infoList(list);
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.title, QString());
}

TEST(WavTags, FirstInfoListWinsAndLaterOnesFillWhatIsEmpty) {
    // Inside one list the last value wins, but between lists the first one does: the second list
    // may supply the missing title, not replace the artist.
    const TrackTags t = wav(infoChunk({{"IART", "First Artist"}}) +
                            infoChunk({{"INAM", "Second Title"}, {"IART", "Second Artist"}}));
    EXPECT_EQ(t.artist, "First Artist");
    EXPECT_EQ(t.title, "Second Title");
}

TEST(WavTags, MergesId3ThenInfoThenBroadcastExtension) {
    const QByteArray id3 = tag(3, frame(3, "TIT2", latin1Text("Id3 Title")) + frame(3, "TRCK", latin1Text("7")));
    // The chunks stand in the reverse of their priority, so the result can't come from file order.
    // The 1999 of ICRD beats the 2021 date of the broadcast chunk, whose description survives
    // because neither other source has a comment.
    const TrackTags t = wav(fmt + bextChunk("Broadcast description", "2021:03:04") +
                            infoChunk({{"INAM", "Info Title"}, {"IART", "Info Artist"}, {"ICRD", "1999"}}) +
                            chunk("id3 ", id3) + sound);
    EXPECT_EQ(t.title, "Id3 Title");
    EXPECT_EQ(t.trackNo, 7);
    EXPECT_EQ(t.artist, "Info Artist");
    EXPECT_EQ(t.date, "1999");
    EXPECT_EQ(t.comment, "Broadcast description");

    for (const char* id : {"ID3 ", "ID32"}) EXPECT_EQ(wav(chunk(id, id3)).title, "Id3 Title") << id;
    // A later ID3 chunk replaces the earlier one's result.
    EXPECT_EQ(wav(chunk("id3 ", id3) + chunk("id3 ", tag(3, frame(3, "TPE1", latin1Text("Artist"))))).title, QString());
}

TEST(WavTags, ReadsTheBroadcastExtension) {
    const struct {
        QByteArray description;
        QByteArray date;
        const char* wantDate;
        const char* wantIsrc;
    } cases[] = {
        {"plain", "2021:03:04", "2021-03-04", ""},
        {"plain", "2021/03/04", "2021-03-04", ""},
        {"plain", "2021-03-04", "2021-03-04", ""},
        {"plain", "", "", ""},
        {"plain", "21-03-04", "", ""},
        {"Master ISRC: GB-XYZ-05-00001 final", "", "", "GBXYZ0500001"},
        {"ISRC=USABC1912345", "", "", "USABC1912345"},
        {"isrc: USABC1912345", "", "", ""},  // the pattern is case-sensitive
    };
    for (const auto& c : cases) {
        // The expected values are those after cleaned(). A null QString equals "", so an empty
        // expectation also covers a field that was never set.
        const TrackTags t = wav(bextChunk(c.description, c.date)).cleaned();
        EXPECT_EQ(t.date, c.wantDate) << c.description.constData() << " " << c.date.constData();
        EXPECT_EQ(t.isrc, c.wantIsrc) << c.description.constData();
        EXPECT_EQ(t.comment, QString::fromLatin1(c.description));
    }
    // Under 338 bytes the chunk gives nothing; invalid UTF-8 gives an empty description.
    EXPECT_EQ(ChunkTags::broadcastExtension(QByteArray(337, 'a')), TrackTags());
    // 400 bytes clear the 338-byte minimum, so only the invalid E9 can empty the comment. Unlike
    // INFO text, the description has no Latin-1 fallback.
    QByteArray latin(400, '\0');
    latin.replace(0, 4, "Caf\xE9");
    EXPECT_EQ(ChunkTags::broadcastExtension(latin).comment, QString());
}

TEST(WavTags, StopsAtAnRf64PlaceholderSize) {
    const QByteArray ds64 = chunk("ds64", QByteArray(28, '\0'));
    // Written by hand because the size field must hold the placeholder, not the real 64 bytes.
    // With no usable size the next chunk can't be found, so only tags ahead of the sound are read.
    const QByteArray data = QByteArray("data") + le32(0xFFFFFFFF) + QByteArray(64, '\0');
    const QByteArray after = infoChunk({{"INAM", "After"}});
    EXPECT_EQ(wav(ds64 + infoChunk({{"IART", "Before"}}) + data + after, "RF64").artist, "Before");
    EXPECT_EQ(wav(ds64 + data + after, "RF64").title, QString());
}

TEST(WavTags, LooksAtNoMoreThan64Chunks) {
    QByteArray filler;
    // With 63 fillers the list is the 64th chunk and is read; one more filler makes it the 65th.
    for (int i = 0; i < 63; ++i) filler += chunk("junk", "x");
    EXPECT_EQ(wav(filler + infoChunk({{"INAM", "Last"}})).title, "Last");
    EXPECT_EQ(wav(filler + chunk("junk", "x") + infoChunk({{"INAM", "Late"}})).title, QString());
}

TEST(WavTags, PassesOverTagChunksOver16MiB) {
    // A LIST that claims to be over the limit is passed over, and the walk goes on after it.
    const QByteArray huge = QByteArray("LIST") + le32(16 * 1024 * 1024 + 2) + "INFO";
    const TrackTags t = TagReader::readTags(TagReader::File(riff(infoChunk({{"IART", "Artist"}}) + huge)));
    EXPECT_EQ(t.artist, "Artist");
}

TEST(AiffTags, ReadsTextChunksAndAnEmbeddedId3Tag) {
    const QByteArray id3 = tag(3, frame(3, "TIT2", latin1Text("Id3 Title")));
    // ID3 outranks the text chunks here too. Among the notes the first one with text is kept, so
    // the empty ANNO doesn't block "First note", while a repeated NAME replaces the earlier one.
    const TrackTags t = aiffTags(chunk("COMM", QByteArray(18, '\0'), true) + chunk("NAME", "Name", true) +
                                 chunk("AUTH", QByteArray("Author\0", 7), true) + chunk("ANNO", "", true) +
                                 chunk("ANNO", "First note", true) + chunk("ANNO", "Second note", true) +
                                 chunk("ID3 ", id3, true) + chunk("SSND", QByteArray(9, '\0'), true));
    EXPECT_EQ(t.title, "Id3 Title");
    EXPECT_EQ(t.artist, "Author");
    EXPECT_EQ(t.comment, "First note");
    EXPECT_EQ(aiffTags(chunk("NAME", "One", true) + chunk("NAME", "Two", true)).title, "Two");
}

TEST(AiffTags, ReadsAtMost4096BytesOfText) {
    // The text is cut at 4096 bytes, but the walk must still step over all 5000 to find AUTH.
    const TrackTags t = aiffTags(chunk("NAME", QByteArray(5000, 'n'), true) + chunk("AUTH", "Next", true));
    EXPECT_EQ(t.title, QString(4096, u'n'));
    EXPECT_EQ(t.artist, "Next");
}

}  // namespace
}  // namespace sonark
