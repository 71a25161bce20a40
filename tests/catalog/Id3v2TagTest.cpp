/*
 * Builds ID3v2 tags in memory and checks what Id3v2Tag::parse reads out of them, so no audio file
 * is needed. The helpers of test::tagbytes nest: a text, comment or picture body goes into a
 * frame, frames are joined with +, and tag() wraps them with a version and optional header flags.
 * Results are compared field by field, or with a default TrackTags where nothing must be read. The
 * tests share no state and can run in any order.
 */
#include "TagBytes.h"

#include "catalog/tags/Id3v2Tag.h"
#include "catalog/tags/TagReader.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using namespace test::tagbytes;

// Frames passed here must be built for version 3: version 4 writes sizes syncsafe, and the two
// forms differ once a body reaches 128 bytes.
TrackTags parse23(const QByteArray& frames) { return Id3v2Tag::parse(tag(3, frames)); }

TEST(Id3v2Tag, ReadsTheCommonTextFrames) {
    // Bodies this short have the same size bytes in both versions; the test of plain sizes below
    // covers the lengths where they differ.
    for (const int version : {3, 4}) {
        // The last TIT2 body needs its explicit length of 13: it starts with a zero byte, where a
        // C string would end.
        const TrackTags t = Id3v2Tag::parse(tag(version, frame(version, "TIT2", latin1Text("Title")) +
                                                          frame(version, "TPE1", latin1Text("Artist")) +
                                                          frame(version, "TPE2", latin1Text("Album Artist")) +
                                                          frame(version, "TALB", latin1Text("Album")) +
                                                          frame(version, "TPOS", latin1Text("1/2")) +
                                                          frame(version, "TPUB", latin1Text("Morva")) +
                                                          frame(version, "TSRC", latin1Text("GBXYZ0500001")) +
                                                          frame(version, "TIT2", text(0, QByteArray("\0Second\0Third", 13)))));
        EXPECT_EQ(t.title, "Second") << version;  // a later frame replaces; the first non-empty piece counts
        EXPECT_EQ(t.artist, "Artist");
        EXPECT_EQ(t.albumArtist, "Album Artist");
        EXPECT_EQ(t.album, "Album");
        EXPECT_EQ(t.discNo, 1);
        EXPECT_EQ(t.label, "Morva");
        EXPECT_EQ(t.isrc, "GBXYZ0500001");
    }
}

TEST(Id3v2Tag, ReadsTrackNumberPairs) {
    // The expected values hold after parse and cleaned() together. In "/12" nothing stands before
    // the slash, so 12 becomes the track number and not the total. In the last row the later "5"
    // replaces the whole pair, so the earlier total of 12 must not linger.
    const struct {
        QByteArray frames;
        std::optional<qint64> number;
        std::optional<qint64> total;
    } cases[] = {
        {frame(3, "TRCK", latin1Text("03/12")), 3, 12},
        {frame(3, "TRCK", latin1Text("0/12")), std::nullopt, 12},
        {frame(3, "TRCK", latin1Text("/12")), 12, std::nullopt},
        {frame(3, "TRCK", latin1Text("3/12")) + frame(3, "TRCK", latin1Text("5")), 5, std::nullopt},
    };
    for (const auto& c : cases) {
        const TrackTags t = parse23(c.frames).cleaned();
        EXPECT_EQ(t.trackNo, c.number);
        EXPECT_EQ(t.trackCount, c.total);
    }
}

TEST(Id3v2Tag, BuildsTheDateFromYearAndDayMonthUnlessARecordingDateIsThere) {
    // TDAT is day then month: "0305" with 2019 is 3 May, so 2019-05-03. A TDAT of three digits is
    // ignored and the year stands alone, while a TDAT without a year gives no date. TDRC wins over
    // the pair although it comes after it, and a TDRL that follows does not replace it.
    const struct {
        QByteArray frames;
        const char* date;
    } cases[] = {
        {frame(3, "TYER", latin1Text("2019")) + frame(3, "TDAT", latin1Text("0305")), "2019-05-03"},
        {frame(3, "TYER", latin1Text("2019")) + frame(3, "TDAT", latin1Text("305")), "2019"},
        {frame(3, "TYER", latin1Text("2019")), "2019"},
        {frame(3, "TDAT", latin1Text("0305")), ""},
        {frame(3, "TYER", latin1Text("2019")) + frame(3, "TDAT", latin1Text("0305")) +
             frame(3, "TDRC", latin1Text("2018-01-02")),
         "2018-01-02"},
        {frame(3, "TDRC", latin1Text("2018")) + frame(3, "TDRL", latin1Text("2020")), "2018"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse23(c.frames).date, c.date);
}

TEST(Id3v2Tag, DecodesEveryTextEncodingAlike) {
    // The note sign lies outside ISO-8859-1, so this title fits the Unicode encodings alone;
    // encoding 0 is checked separately below.
    const QString title = QStringLiteral("Caf\u00e9 \u00fcber \u266b");
    // The first argument of text() is the encoding byte: 1 is UTF-16 with a mark, 2 big-endian
    // UTF-16, 3 UTF-8. In the last body the two zero bytes must be dropped, or the title would end
    // in a null character and compare unequal.
    const QByteArray bodies[] = {
        text(1, QByteArray("\xFF\xFE", 2) + utf16le(title)),
        text(1, QByteArray("\xFE\xFF", 2) + utf16be(title)),
        text(1, utf16le(title)),  // no mark: little-endian
        text(2, utf16be(title)),
        text(3, title.toUtf8()),
        text(1, QByteArray("\xFF\xFE", 2) + utf16le(title) + QByteArray(2, '\0')),  // terminated
    };
    for (const QByteArray& body : bodies) EXPECT_EQ(parse23(frame(3, "TIT2", body)).title, title);

    EXPECT_EQ(parse23(frame(3, "TIT2", text(0, "Caf\xE9"))).title, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(parse23(frame(3, "TIT2", text(7, "Caf\xE9"))).title, QStringLiteral("Caf\u00e9"));  // unknown: ISO-8859-1
    // In UTF-8, E9 opens a three-byte sequence that never comes, so one replacement character
    // stands for it and "Caf" is kept. The broken UTF-16 below is treated differently: D800
    // followed by "A" empties the whole title, "A" included.
    EXPECT_EQ(parse23(frame(3, "TIT2", text(3, "Caf\xE9"))).title, QStringLiteral("Caf\ufffd"));
    // An unpaired surrogate cannot be decoded.
    EXPECT_EQ(parse23(frame(3, "TIT2", text(1, QByteArray("\xFF\xFE\x00\xD8\x41\x00", 6)))).title, QString());
}

TEST(Id3v2Tag, ReadsUserTextFramesByDescription) {
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("catalog_number", "ABC 123"))).catNo, "ABC 123");
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("Catalogue Number", "ABC 124"))).catNo, "ABC 124");
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("Label", "From User"))).label, "From User");
    // Both orders are checked because a later frame usually replaces an earlier one; here TPUB
    // must win over the user label wherever it stands.
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("Label", "From User")) + frame(3, "TPUB", latin1Text("Publisher")))
                  .label,
              "Publisher");
    EXPECT_EQ(parse23(frame(3, "TPUB", latin1Text("Publisher")) + frame(3, "TXXX", userText("LABEL", "From User")))
                  .label,
              "Publisher");
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("album_artist", "AA"))).albumArtist, "AA");
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("ISRC", "USABC1912345"))).isrc, "USABC1912345");
    // Comparing the whole object shows that an unknown description touches no field.
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("MOOD", "calm"))), TrackTags());
    // UTF-16 descriptions end at two zero bytes at an even distance.
    const QByteArray utf16User = text(1, QByteArray("\xFF\xFE", 2) + utf16le("CATNO") + QByteArray(2, '\0') +
                                             QByteArray("\xFF\xFE", 2) + utf16le("MRV-7"));
    // "CATNO" ends in the bytes 4F 00, so with the terminator the data runs 4F 00 00 00. The first
    // pair of zeros begins at the odd offset 11, inside the "O"; cutting there would shift the
    // value by one byte. The real terminator begins at offset 12.
    EXPECT_EQ(parse23(frame(3, "TXXX", utf16User)).catNo, "MRV-7");
    // A description without its terminator leaves the value empty.
    EXPECT_EQ(parse23(frame(3, "TXXX", text(0, "CATNO"))).catNo, QString());
}

// Comments follow the opposite rule to titles: the first non-empty one stays. COMM and the user
// descriptions COMMENT and DESCRIPTION rank equally, so position alone decides between them.
TEST(Id3v2Tag, TakesTheFirstNonEmptyComment) {
    EXPECT_EQ(parse23(frame(3, "COMM", commentData("", "")) + frame(3, "COMM", commentData("d", "First")) +
                      frame(3, "TXXX", userText("COMMENT", "Second")))
                  .comment,
              "First");
    EXPECT_EQ(parse23(frame(3, "TXXX", userText("DESCRIPTION", "Desc")) + frame(3, "COMM", commentData("", "C")))
                  .comment,
              "Desc");
    // An encoding byte and "eng" make 4 bytes, which leaves no room for a description's
    // terminator.
    EXPECT_EQ(parse23(frame(3, "COMM", text(0, "eng"))).comment, QString());  // under 5 bytes
}

TEST(Id3v2Tag, HashesTheFrontCoverAmongPictures) {
    const QByteArray back("back picture");
    const QByteArray front("front picture");
    // Type 3 is the front cover and 4 the back. The front comes second here, so taking the first
    // picture would fail. The hash covers the picture bytes alone, without the MIME type or
    // description.
    EXPECT_EQ(parse23(frame(3, "APIC", pictureData(4, back)) + frame(3, "APIC", pictureData(3, front))).artHash,
              TagReader::artHash(front));
    EXPECT_EQ(parse23(frame(3, "APIC", pictureData(4, back))).artHash, TagReader::artHash(back));
    // A chosen cover with no bytes gives no hash, even beside another picture.
    EXPECT_EQ(parse23(frame(3, "APIC", pictureData(4, back)) + frame(3, "APIC", pictureData(3, {}))).artHash,
              QString());
    // A MIME type without its end, or a description that runs off the frame, is not collected.
    EXPECT_EQ(parse23(frame(3, "APIC", text(0, "image/png"))).artHash, QString());
    EXPECT_EQ(parse23(frame(3, "APIC", QByteArray(1, '\0') + "image/png" + '\0' + char(3) + "no end")).artHash,
              QString());
    // A version 2.2 picture: encoding, a 3-character format, the type, a description.
    const QByteArray pic22 = QByteArray(1, '\0') + "PNG" + char(3) + "d" + '\0' + front;
    // The 2.2 format field has a fixed width and no terminator, so the type byte follows "PNG"
    // directly.
    EXPECT_EQ(Id3v2Tag::parse(tag(2, frame22("PIC", pic22))).artHash, TagReader::artHash(front));
}

TEST(Id3v2Tag, ReadsAVersion22Tag) {
    // Version 2.2 has three-character ids and a 6-byte frame header without flags; the values
    // still land in the same fields as those of later versions.
    const TrackTags t = Id3v2Tag::parse(tag(2, frame22("TT2", latin1Text("Title")) + frame22("TP1", latin1Text("Artist")) +
                                                   frame22("TAL", latin1Text("Album")) +
                                                   frame22("TRK", latin1Text("2/9")) +
                                                   frame22("TYE", latin1Text("1999"))));
    EXPECT_EQ(t.title, "Title");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.trackNo, 2);
    EXPECT_EQ(t.trackCount, 9);
    EXPECT_EQ(t.date, "1999");
}

TEST(Id3v2Tag, ReadsA24TagWrittenWithPlainSizes) {
    // 200 bytes of text: its plain size (0x000000C9) differs from its syncsafe reading (0x49).
    const QByteArray longTitle = latin1Text(QByteArray(200, 'x').constData());
    // Writes a 2.4 frame whose size is an ordinary big-endian number, followed by two zero flag
    // bytes.
    auto plainFrame = [](const char* id, const QByteArray& data) {
        return QByteArray(id, 4) + be32(quint32(data.size())) + QByteArray(2, '\0') + data;
    };
    // Reading the first size as 73 instead of 201 would look for the next header 128 bytes too
    // early, among the x's, and lose the artist and album.
    const TrackTags t =
        Id3v2Tag::parse(tag(4, plainFrame("TIT2", longTitle) + plainFrame("TPE1", latin1Text("Artist")) +
                                   plainFrame("TALB", latin1Text(QByteArray(150, 'a').constData()))));
    EXPECT_EQ(t.title, QString(200, u'x'));
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album, QString(150, u'a'));
    // Proper syncsafe sizes of the same frames read the same.
    const TrackTags proper = Id3v2Tag::parse(tag(4, frame(4, "TIT2", longTitle) + frame(4, "TPE1", latin1Text("Artist"))));
    // Here 201 is stored as 00 00 01 49, that is 128 + 73. Read as a plain number it would be 329,
    // past the end of the tag.
    EXPECT_EQ(proper.title, QString(200, u'x'));
    EXPECT_EQ(proper.artist, "Artist");
}

TEST(Id3v2Tag, UnsynchronisedTagReadsTheSame) {
    // FF 00 is real picture data. It becomes FF 00 00 below, and undoing that must remove one
    // zero, not both.
    const QByteArray picture("\xFF\x00\xFF\xE0picture", 11);
    // The literal "\xFF" "Artist" is split because "A" is a hex digit and would otherwise join the
    // escape.
    const QByteArray frames = frame(3, "TIT2", text(0, "Title")) + frame(3, "APIC", pictureData(3, picture)) +
                              frame(3, "TPE1", text(0, "\xFF" "Artist"));
    const TrackTags plain = parse23(frames);
    QByteArray unsynchronised;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        unsynchronised += frames[i];
        // The zeros go in after the frames are built, so the frame sizes still count the bytes
        // without them. They have to be removed before those sizes are used to step through the
        // tag.
        if (quint8(frames[i]) == 0xFF) unsynchronised += '\0';
    }
    EXPECT_EQ(Id3v2Tag::parse(tag(3, unsynchronised, 0x80)), plain);
    EXPECT_EQ(plain.artHash, TagReader::artHash(picture));
    EXPECT_EQ(plain.artist, QStringLiteral("\u00ffArtist"));

    // Version 2.4 marks it per frame.
    QByteArray data = text(0, "\xFF" "Artist");
    // Offset 2 is just after the FF, which follows the encoding byte. The insertion comes before
    // frame() is called, so this time the frame size counts the extra zero.
    data.insert(2, '\0');
    EXPECT_EQ(Id3v2Tag::parse(tag(4, frame(4, "TPE1", data, 0x02))).artist, QStringLiteral("\u00ffArtist"));
}

TEST(Id3v2Tag, SkipsCompressedAndEncryptedFramesAndReadsOn) {
    // In version 2.3, 0x80 marks compression and 0x40 encryption; version 2.4 uses 0x08 and 0x04.
    // The body is really plain text, so it is the flag that drops the title, and the frame's size
    // must still lead to the artist.
    for (const quint8 flags : {0x80, 0x40, 0xC0}) {
        const TrackTags t = parse23(frame(3, "TIT2", latin1Text("Hidden"), flags) + frame(3, "TPE1", latin1Text("Artist")));
        EXPECT_EQ(t.title, QString());
        EXPECT_EQ(t.artist, "Artist");
    }
    for (const quint8 flags : {0x08, 0x04}) {
        const TrackTags t =
            Id3v2Tag::parse(tag(4, frame(4, "TIT2", latin1Text("Hidden"), flags) + frame(4, "TPE1", latin1Text("Artist"))));
        EXPECT_EQ(t.title, QString());
        EXPECT_EQ(t.artist, "Artist");
    }
}

TEST(Id3v2Tag, DropsGroupAndDataLengthBytes) {
    // Flag 0x20 puts a group byte before the text. Left in place, the 7 would be taken for the
    // encoding.
    EXPECT_EQ(parse23(frame(3, "TIT2", QByteArray(1, char(7)) + latin1Text("Grouped"), 0x20)).title, "Grouped");
    // 0x41 joins grouping (0x40) and data length (0x01): one group byte, then four length bytes.
    // The 8 counts the encoding byte and the seven letters.
    EXPECT_EQ(Id3v2Tag::parse(tag(4, frame(4, "TIT2", QByteArray(1, char(7)) + be32(8) + latin1Text("Grouped"), 0x41)))
                  .title,
              "Grouped");
}

TEST(Id3v2Tag, SkipsExtendedHeaders) {
    const QByteArray frames = frame(3, "TIT2", latin1Text("Title"));
    // The 2.3 size leaves out its own four bytes: 6 means ten bytes to skip. With the huge size
    // further down, adding those four in 32 bits would wrap round to 3.
    EXPECT_EQ(Id3v2Tag::parse(tag(3, be32(6) + QByteArray(6, '\0') + frames, 0x40)).title, "Title");
    const QByteArray frames4 = frame(4, "TIT2", latin1Text("Title"));
    // The 2.4 size counts itself, so the same 6 covers four size bytes and just two more.
    EXPECT_EQ(Id3v2Tag::parse(tag(4, syncsafe(6) + raw({1, 0}) + frames4, 0x40)).title, "Title");
    // An extended header longer than the tag leaves no frames.
    EXPECT_EQ(Id3v2Tag::parse(tag(3, be32(0xFFFFFFFF) + frames, 0x40)), TrackTags());
}

TEST(Id3v2Tag, EndsTheWalkAtPaddingGarbageOrAFrameRunningPastTheTag) {
    const QByteArray title = frame(3, "TIT2", latin1Text("Title"));
    const QByteArray artist = frame(3, "TPE1", latin1Text("Artist"));
    EXPECT_EQ(parse23(title + QByteArray(64, '\0') + artist).artist, QString());
    // "tit2" with six zeros has the shape of a 10-byte header with an empty body. If lower case
    // were accepted, the walk would step on to the artist.
    EXPECT_EQ(parse23(title + "tit2" + QByteArray(6, '\0') + artist).artist, QString());
    QByteArray tooLong = artist;
    // Byte 7 is the lowest size byte, after four id bytes: the frame now claims 127 bytes but
    // holds 7. The title read before it must survive.
    tooLong[7] = char(0x7F);
    const TrackTags t = parse23(title + tooLong);
    EXPECT_EQ(t.title, "Title");
    EXPECT_EQ(t.artist, QString());
    // A footer ends the walk without harm.
    const QByteArray footer = QByteArray("3DI") + char(4) + '\0' + '\0' + syncsafe(20);
    EXPECT_EQ(Id3v2Tag::parse(tag(4, frame(4, "TIT2", latin1Text("Title")) + footer, 0x10)).title, "Title");
}

// Covers input too short for the 10-byte header, another signature, and a proper header with no
// frames.
TEST(Id3v2Tag, GivesNothingForShortOrForeignBytes) {
    EXPECT_EQ(Id3v2Tag::parse("ID3"), TrackTags());
    EXPECT_EQ(Id3v2Tag::parse(QByteArray("TAG") + QByteArray(200, 'x')), TrackTags());
    EXPECT_EQ(Id3v2Tag::parse(tag(3, {})), TrackTags());
}

}  // namespace
}  // namespace sonark
