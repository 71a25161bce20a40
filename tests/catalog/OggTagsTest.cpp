/*
 * Checks that tags are read from the comment packet of Ogg Vorbis and Opus streams, and that other
 * or damaged streams yield none. One test reads encoded files from disk; the others assemble
 * streams in memory, where lace cuts a packet into segments and oggPage wraps them with a stream
 * number, a page number and flags. A good stream has its identification packet first and its
 * comment packet second, and most tests disturb one part of that layout.
 */
#include "TagBytes.h"

#include "catalog/tags/OggTags.h"
#include "catalog/tags/TagReader.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using namespace test::tagbytes;

// Takes the bytes straight from memory, so a test can damage a stream without writing a file.
TrackTags oggTags(const QByteArray& bytes) { return TagReader::readTags(TagReader::File(bytes)); }

// Files as our own encoder writes them, tags and all: what a label's Ogg
// masters look like.
TEST(OggTags, ReadsVorbisAndOpusFilesTheDecoderWrites) {
    test::TempDir dir;
    // Opus runs at 48 kHz, hence a different rate for each format.
    const struct {
        test::MediaFixtures::Kind kind;
        int rate;
        const char* name;
    } cases[] = {{test::MediaFixtures::Kind::ogg, 44100, "a.ogg"}, {test::MediaFixtures::Kind::opus, 48000, "b.opus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name;
        test::MediaFixtures::writeAudio(path.toStdString(), test::MediaFixtures::tone(440, 1.0, c.rate),
                                        c.kind, {{"title", "Night Drive"}, {"artist", "Ann Vale"},
                                                 {"album", "Roads"}, {"track", "3/12"}, {"ISRC", "GBXYZ0500001"}});
        const TrackTags t = TagReader::read(path);
        EXPECT_EQ(t.title, "Night Drive");
        EXPECT_EQ(t.artist, "Ann Vale");
        EXPECT_EQ(t.album, "Roads");
        // The single field "3/12" is split into the track's number and the number of tracks.
        EXPECT_EQ(t.trackNo, 3);
        EXPECT_EQ(t.trackCount, 12);
        EXPECT_EQ(t.isrc, "GBXYZ0500001");
        EXPECT_TRUE(t.fileDate.has_value());
    }
}

TEST(OggTags, ReadsACommentPacketThatSpansPages) {
    // Comments over 255 bytes lace into several segments, and a muxer may put
    // the rest of the packet on the next page.
    const QString longComment = "COMMENT=" + QString(600, u'x');
    // A Vorbis comment packet is the type byte 3, "vorbis", the comments and a closing framing
    // byte. The long comment alone is 608 bytes, so the packet needs at least three segments. The
    // first two, 510 bytes, go on page 1 and end inside that comment; ARTIST is therefore found
    // only if the rest is joined from page 2, whose flag 0x01 marks a continued packet.
    const QByteArray tags = QByteArray("\x03vorbis") + vorbisData({"TITLE=Long", longComment, "ARTIST=Late"}) + char(1);
    const QList<QByteArray> segments = lace(tags);
    const QByteArray id = QByteArray("\x01vorbis") + QByteArray(23, '\0');
    const QByteArray file = oggPage(1, 0, lace(id), 0x02) + oggPage(1, 1, segments.mid(0, 2)) +
                            oggPage(1, 2, segments.mid(2), 0x01);
    const TrackTags t = oggTags(file);
    EXPECT_EQ(t.title, "Long");
    EXPECT_EQ(t.artist, "Late");
    EXPECT_EQ(t.comment.size(), 600);
}

TEST(OggTags, FollowsOnlyTheFirstStream) {
    // A page of another stream woven between the heads is not part of ours.
    const QByteArray id = QByteArray("OpusHead") + QByteArray(11, '\0');
    // Stream 9 carries a valid comment packet of its own and its page lies before our comments.
    // Joining pages in file order, without looking at the stream number, would run into "Other"
    // first.
    const QByteArray other = QByteArray("\x03vorbis") + vorbisData({"TITLE=Other"}) + char(1);
    const QByteArray ours = QByteArray("OpusTags") + vorbisData({"TITLE=Ours"});
    const QByteArray file = oggPage(5, 0, lace(id), 0x02) + oggPage(9, 0, lace(other), 0x02) + oggPage(5, 1, lace(ours));
    EXPECT_EQ(oggTags(file).title, "Ours");
}

TEST(OggTags, HashesAPictureComment) {
    const QByteArray picture = flacPictureData(3, "art").toBase64();
    const TrackTags t = oggTags(oggVorbis({"TITLE=T", "METADATA_BLOCK_PICTURE=" + QString::fromLatin1(picture)}));
    // The hash covers only the image bytes inside the picture block, so it equals the hash of
    // "art" itself.
    EXPECT_EQ(t.artHash, TagReader::artHash("art"));
    // A value that can't be decoded leaves the hash empty.
    EXPECT_TRUE(oggTags(oggVorbis({"METADATA_BLOCK_PICTURE=not base64!"})).artHash.isEmpty());
}

TEST(OggTags, GivesNothingForOtherOrBrokenStreams) {
    const QByteArray vorbis = oggVorbis({"TITLE=T"});
    // In the first case the literal is split after \x7F because the F of FLAC is a hex digit and
    // would join the escape. In the second, searching from position 4 skips the first "OggS", so
    // the cut falls where the second page begins.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Ogg FLAC", oggPage(1, 0, lace("\x7F" "FLAC" + QByteArray(20, '\0')), 0x02) +
                         oggPage(1, 1, lace(flacBlock(4, vorbisData({"TITLE=T"}))))},
        {"identification only", vorbis.left(vorbis.indexOf("OggS", 4))},
        {"comment page cut off", vorbis.chopped(5)},
        {"heads swapped", oggPage(1, 0, lace(QByteArray("\x03vorbis") + vorbisData({"TITLE=T"})), 0x02) +
                              oggPage(1, 1, lace(QByteArray("\x01vorbis") + QByteArray(23, '\0')))},
        {"no capture pattern", QByteArray("OggS") + QByteArray(30, '\xFF')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole value also catches a broken stream that leaves some fields filled.
        EXPECT_EQ(oggTags(c.bytes), TrackTags{});
    }
}

TEST(OggTags, StopsAtTheSizeLimitOfAPacket) {
    // A packet that never ends (every segment 255 bytes) is read no further
    // than the tag limit allows, over no more than the page limit.
    const QList<QByteArray> full(255, QByteArray(255, 'x'));
    QByteArray file = oggPage(1, 0, lace(QByteArray("\x01vorbis") + QByteArray(23, '\0')), 0x02);
    for (quint32 page = 1; page < 40; ++page) file += oggPage(1, page, full);
    // Two packets are asked for, but only the identification packet comes back: the unfinished one
    // isn't returned in part.
    EXPECT_EQ(OggTags::firstPackets(TagReader::File(file), 2).size(), 1);
}

}  // namespace
}  // namespace sonark
