/*
 * Checks the tags read from FLAC metadata blocks and from MP4 boxes, both built in memory by the
 * TagBytes helpers. Whole-file cases go through TagReader::readTags and so include the walk over
 * blocks or boxes; the others call FlacTags::vorbisComments or Mp4Tags::fromMovie on a bare
 * payload. Besides the mapping of names to fields, the cases fix what happens with duplicates,
 * with sizes that run past the data, and just at and just over each limit.
 */
#include "TagBytes.h"

#include "catalog/tags/FlacTags.h"
#include "catalog/tags/Mp4Tags.h"
#include "catalog/tags/TagReader.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using namespace test::tagbytes;

TrackTags flacTags(const QByteArray& blocks) { return TagReader::readTags(TagReader::File(flac(blocks))); }
// Skips the FLAC container and hands the parser only the comment block's payload.
TrackTags comments(const QStringList& list) { return FlacTags::vorbisComments(vorbisData(list)); }

TEST(FlacTags, ReadsVorbisComments) {
    const TrackTags t = flacTags(flacBlock(4, vorbisData({"TITLE=One", "title=Two", "ARTIST=First", "Artist=Second",
                                                          "ALBUM=Album", "albumartist=AA", "DISCNUMBER=2/3",
                                                          "DATE=2019", "YEAR=2018", "ORGANIZATION=Org", "LABEL=Lab",
                                                          "CATALOGNUMBER=MRV001", "ISRC=GBXYZ0500001",
                                                          "DESCRIPTION=Desc", "COMMENT=Com", "no equals sign",
                                                          "CATALOG_NUMBER=ignored"}),
                                           true));
    // Names match in either case, but duplicates are not treated alike: a later title replaces the
    // earlier one, while the first artist stays.
    EXPECT_EQ(t.title, "Two");
    EXPECT_EQ(t.artist, "First");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.albumArtist, "AA");
    EXPECT_EQ(t.discNo, 2);
    EXPECT_EQ(t.date, "2019");
    // ORGANIZATION and LABEL fill the same field, as do DATE and YEAR, and DESCRIPTION and
    // COMMENT. In each pair the value listed first is kept.
    EXPECT_EQ(t.label, "Org");
    EXPECT_EQ(t.catNo, "MRV001");
    EXPECT_EQ(t.isrc, "GBXYZ0500001");
    EXPECT_EQ(t.comment, "Desc");
    EXPECT_EQ(comments({"Album_Artist=Under"}).albumArtist, "Under");
    EXPECT_EQ(comments({"ALBUM ARTIST=Spaced"}).albumArtist, "Spaced");
}

TEST(FlacTags, CombinesTrackNumberAndTotal) {
    // A total written after the slash beats TRACKTOTAL in either order: "4/12" with a total of 10
    // gives 12. A later plain "5" changes the number and leaves that 12 in place. Text that isn't
    // a number gives no value, not zero.
    const struct {
        QStringList list;
        std::optional<qint64> number;
        std::optional<qint64> total;
    } cases[] = {
        {{"TRACKNUMBER=4", "TRACKTOTAL=10"}, 4, 10},
        {{"TRACKNUMBER=4/12", "TRACKTOTAL=10"}, 4, 12},
        {{"TRACKTOTAL=10", "TRACKNUMBER=4/12"}, 4, 12},
        {{"TRACKTOTAL=ten"}, std::nullopt, std::nullopt},
        {{"TOTALTRACKS= 9\t"}, std::nullopt, 9},
        {{"TRACKNUMBER=4/12", "TRACKNUMBER=5"}, 5, 12},
        {{"TRACKNUMBER=x"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const TrackTags t = comments(c.list).cleaned();
        EXPECT_EQ(t.trackNo, c.number) << c.list.join(u',').toStdString();
        EXPECT_EQ(t.trackCount, c.total) << c.list.join(u',').toStdString();
    }
}

TEST(FlacTags, FirstCommentBlockWins) {
    // The first block wins field by field, not as a whole: the second still supplies the artist
    // the first one lacks.
    const TrackTags t = flacTags(flacBlock(4, vorbisData({"TITLE=First"})) +
                                 flacBlock(4, vorbisData({"TITLE=Second", "ARTIST=Second Artist"}), true));
    EXPECT_EQ(t.title, "First");
    EXPECT_EQ(t.artist, "Second Artist");
}

TEST(FlacTags, HashesTheFrontCover) {
    const QByteArray back("back");
    const QByteArray front("front");
    // Picture type 3 is the front cover and 4 the back cover. The front is preferred although it
    // comes second; the back is used only when no front picture has data.
    EXPECT_EQ(flacTags(flacBlock(6, flacPictureData(4, back)) + flacBlock(6, flacPictureData(3, front), true)).artHash,
              TagReader::artHash(front));
    EXPECT_EQ(flacTags(flacBlock(6, flacPictureData(4, back), true)).artHash, TagReader::artHash(back));
    EXPECT_EQ(flacTags(flacBlock(6, flacPictureData(3, {})) + flacBlock(6, flacPictureData(4, back), true)).artHash,
              TagReader::artHash(back));  // a picture with no data is ignored
    // Bytes 4 to 7 hold the MIME length, right after the picture type. 0x7FFFFFFF is the largest
    // signed 32-bit value, so a bounds check that adds an offset to it in 32 bits would overflow.
    QByteArray lying = flacPictureData(3, front);
    lying.replace(4, 4, be32(0x7FFFFFFF));  // a MIME length past the block
    EXPECT_EQ(flacTags(flacBlock(6, lying, true)).artHash, QString());
}

TEST(FlacTags, StopsAfterTheLastBlockOrACutOffBlock) {
    // The padding block carries the last-block flag, so the comment block behind it must not be
    // read although it is complete.
    EXPECT_EQ(flacTags(flacBlock(1, QByteArray(8, '\0'), true) + flacBlock(4, vorbisData({"TITLE=After"}))).title,
              QString());
    // The block's declared size is now one byte more than the file holds, and the whole block is
    // dropped, not parsed in part.
    QByteArray cut = flacBlock(4, vorbisData({"TITLE=Cut"}));
    cut.chop(1);
    EXPECT_EQ(flacTags(cut).title, QString());
    // A comment running past its block ends the list, keeping what came before.
    QByteArray block = vorbisData({"TITLE=Kept", "ARTIST=Lost"});
    block.chop(2);
    const TrackTags t = FlacTags::vorbisComments(block);
    EXPECT_EQ(t.title, "Kept");
    EXPECT_EQ(t.artist, QString());
}

TEST(FlacTags, ReadsNoMoreThan128Blocks) {
    QByteArray padding;
    // Stream info, 126 padding blocks and the comments make 128 blocks, the last one allowed. One
    // more padding block moves the comments to 129th place.
    for (int i = 0; i < 126; ++i) padding += flacBlock(1, {});
    EXPECT_EQ(flacTags(padding + flacBlock(4, vorbisData({"TITLE=In"}), true)).title, "In");  // stream info is the first
    EXPECT_EQ(flacTags(padding + flacBlock(1, {}) + flacBlock(4, vorbisData({"TITLE=Out"}), true)).title, QString());
}

TEST(FlacTags, ReadsAtMost1000Comments) {
    QStringList list;
    // The fillers count towards the limit although "X" fills no field: the title is comment 1001
    // at first, and comment 1000 once a filler is removed.
    for (int i = 0; i < 1000; ++i) list << "X=y";
    EXPECT_EQ(comments(list + QStringList{"TITLE=Late"}).title, QString());
    list.removeLast();
    EXPECT_EQ(comments(list + QStringList{"TITLE=In"}).title, "In");
    // A count far larger than the block is bounded by the block itself.
    EXPECT_EQ(FlacTags::vorbisComments(le32(0) + le32(0xFFFFFFFF) + le32(7) + "TITLE=T").title, "T");
}

// An item's value sits in a "data" box inside the box named after the item.
QByteArray item(const char* type, const QByteArray& value) { return box(type, dataBox(value)); }

TEST(Mp4Tags, ReadsTheItemList) {
    // The literals are split after \xA9 because a hex escape takes every hex digit that follows:
    // in "\xA9alb" the "a" would become part of the escape.
    const QByteArray items = item("\xA9" "alb", "Album") + item("aART", "AA") + item("\xA9" "ART", "Artist") +
                             item("\xA9" "nam", "Title") + item("\xA9" "day", "2019-05-03") +
                             item("\xA9" "cmt", "Comment") + item("\xA9" "pub", "Publisher") +
                             item("trkn", be16(0) + be16(3) + be16(0) + be16(0)) +
                             item("disk", be16(0) + be16(2) + be16(4)) + box("covr", dataBox({}) + dataBox("cover"));
    // The item list comes after another box in the movie, so the reader has to step over "mvhd" to
    // reach it.
    const TrackTags t = TagReader::readTags(TagReader::File(m4a(box("mvhd", QByteArray(100, '\0')) + metaWithItems(items))));
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.albumArtist, "AA");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.title, "Title");
    EXPECT_EQ(t.date, "2019-05-03");
    EXPECT_EQ(t.comment, "Comment");
    EXPECT_EQ(t.label, "Publisher");
    EXPECT_EQ(t.trackNo, 3);
    // The track item stores 3 and then 0; a total of 0 means unknown and is given as no value.
    EXPECT_EQ(t.trackCount, std::nullopt);
    EXPECT_EQ(t.discNo, 2);
    // The first picture in "covr" is empty, so the hash must come from the second.
    EXPECT_EQ(t.artHash, TagReader::artHash("cover"));
}

TEST(Mp4Tags, FindsTheItemListUnderUserData) {
    const QByteArray items = item("\xA9" "nam", "Under udta");
    EXPECT_EQ(TagReader::readTags(TagReader::File(m4a(box("udta", metaWithItems(items))))).title, "Under udta");
    // A "meta" without version and flags, beginning straight with its handler.
    const QByteArray bare = box("meta", box("hdlr", QByteArray(25, '\0')) + box("ilst", items));
    // Here the first child starts where the version and flags would be. A reader that always
    // skipped four bytes would misread the "hdlr" header and never reach the items.
    EXPECT_EQ(TagReader::readTags(TagReader::File(m4a(bare))).title, "Under udta");
}

TEST(Mp4Tags, ReadsFreeformItemsOfItsOwnKind) {
    auto freeformItem = [](const QByteArray& mean, const char* name, const char* value) {
        QByteArray children;
        // A null QByteArray leaves the "mean" box out, while "" is empty but not null and writes a
        // box with no text. The cases below need both forms.
        if (!mean.isNull()) children += box("mean", be32(0) + mean);
        children += box("name", be32(0) + name) + dataBox(value);
        return box("----", children);
    };
    // Items are accepted with the iTunes "mean", with an empty one or with none; another program's
    // "mean" makes the item ignored. Names match in either case.
    const QByteArray items = freeformItem("com.apple.iTunes", "ISRC", "GBXYZ0500001") +
                             freeformItem(QByteArray(), "catalognumber", "MRV-1") +
                             freeformItem("org.other.app", "LABEL", "Other") +
                             freeformItem("", "LABEL", "Freeform Label") + item("aART", "AA") +
                             freeformItem("com.apple.iTunes", "ALBUM ARTIST", "Freeform AA");
    const TrackTags t = Mp4Tags::fromMovie(metaWithItems(items));
    EXPECT_EQ(t.isrc, "GBXYZ0500001");
    EXPECT_EQ(t.catNo, "MRV-1");
    EXPECT_EQ(t.label, "Freeform Label");
    // A freeform album artist doesn't replace the one from "aART".
    EXPECT_EQ(t.albumArtist, "AA");
}

TEST(Mp4Tags, GivesNoTagsForAHugeMovieBoxOrABrokenTopLevel) {
    // The payload claims 32 MiB + 1 bytes; only its header is in the file.
    const QByteArray huge = ftyp() + be32(32 * 1024 * 1024 + 9) + "moov" + metaWithItems(item("\xA9" "nam", "T"));
    // The size is 8 header bytes plus 32 MiB + 1. The title is present in the file, so getting no
    // tags shows that the declared size alone decides.
    EXPECT_EQ(TagReader::readTags(TagReader::File(huge)), TrackTags());
    // A 64-bit size of exactly 32 MiB of payload is still read (and runs short here).
    const QByteArray large64 = ftyp() + be32(1) + "moov" + be64(32 * 1024 * 1024 + 16) + metaWithItems(item("\xA9" "nam", "T"));
    // The header takes 16 bytes here, which leaves exactly 32 MiB: the limit itself is allowed,
    // and the items that are present are read although the payload is short.
    EXPECT_EQ(TagReader::readTags(TagReader::File(large64)).title, "T");
    // A box smaller than its header ends the walk with no tags.
    EXPECT_EQ(TagReader::readTags(TagReader::File(ftyp() + be32(4) + "free" + box("moov", metaWithItems(item("\xA9" "nam", "T"))))),
              TrackTags());
    // A "moov" of size 0 runs to the end of the file.
    EXPECT_EQ(TagReader::readTags(TagReader::File(ftyp() + be32(0) + "moov" + metaWithItems(item("\xA9" "nam", "T")))).title,
              "T");
}

TEST(Mp4Tags, LooksAtNoMoreThan64TopLevelBoxes) {
    QByteArray free;
    // "ftyp", 62 free boxes and the movie make 64 boxes; with one more free box the movie is the
    // 65th and isn't looked at.
    for (int i = 0; i < 62; ++i) free += box("free", {});
    const QByteArray moov = box("moov", metaWithItems(item("\xA9" "nam", "T")));
    EXPECT_EQ(TagReader::readTags(TagReader::File(ftyp() + free + moov)).title, "T");
    EXPECT_EQ(TagReader::readTags(TagReader::File(ftyp() + free + box("free", {}) + moov)), TrackTags());
}

TEST(Mp4Tags, SkipsItemsWithoutDataAndShortNumbers) {
    // The title has a child but no "data" box. The track item has only four bytes, so it is
    // refused although the 3 is already in them. Neither stops the walk before the artist.
    const TrackTags t = Mp4Tags::fromMovie(metaWithItems(box("\xA9" "nam", box("name", be32(0) + "x")) +
                                                        item("trkn", be16(0) + be16(3)) +
                                                        item("\xA9" "ART", "Artist")));
    EXPECT_EQ(t.title, QString());
    EXPECT_EQ(t.trackNo, std::nullopt);
    EXPECT_EQ(t.artist, "Artist");
    // A child running past its parent ends that walk.
    QByteArray list = metaWithItems(item("\xA9" "ART", "Artist") + item("\xA9" "nam", "Title"));
    // The missing byte makes the outermost "meta" box run past the data, so the walk ends before
    // it gets to the artist, which is still whole.
    list.chop(1);
    EXPECT_EQ(Mp4Tags::fromMovie(list), TrackTags());
}

}  // namespace
}  // namespace sonark
