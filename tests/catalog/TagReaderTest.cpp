/*
 * Drives TagReader over files written to a scratch folder, from the choice of format to the
 * cleaned record with its file date. The fixture builds each file from the byte builders and sets
 * its modification time, so that whole records can be compared exactly. Further tests cover paths
 * that are no regular file and tags beyond 4 GiB. The last two check the positioned reads of
 * TagReader::File, once over bytes in memory and once over an opened file.
 */
#include "TagBytes.h"

#include "catalog/tags/TagReader.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace sonark {
namespace {

using namespace test::tagbytes;

// GoogleTest makes a new fixture object for each test, so each has its own folder and names such
// as "x" can be used again.
class TagReaderFiles : public ::testing::Test {
protected:
    // Writes `bytes` to a file of the scratch folder with the given
    // modification time (seconds since 1970).
    QString write(const QString& name, const QByteArray& bytes, double modified = 1'600'000'000.25) {
        const QString path = dir.file(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The file must be closed before its time is set: a later flush of buffered bytes would
        // move the modification time to now.
        file.close();
        // The first entry is the access time, the second the modification time. The default's
        // fraction .25 becomes 250000 microseconds and is exact in binary, so tests can compare
        // the date with ==.
        const timeval times[2] = {{1'600'000'000, 0}, {time_t(modified), suseconds_t((modified - time_t(modified)) * 1e6)}};
        EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        return path;
    }

    test::TempDir dir;
};

TEST_F(TagReaderFiles, ChoosesTheFormatByItsFirstBytesNotItsName) {
    const QByteArray id3 = tag(3, frame(3, "TIT2", latin1Text("From Id3")));
    // The name's ending contradicts the content here and in the next check; the later names have
    // no ending at all.
    EXPECT_EQ(TagReader::read(write("song.wav", id3 + QByteArray(64, '\xFF'))).title, "From Id3");
    EXPECT_EQ(TagReader::read(write("song.mp3", riff(infoChunk({{"INAM", "From Wav"}})))).title, "From Wav");
    EXPECT_EQ(TagReader::read(write("a", aiff(chunk("NAME", "From Aiff", true)))).title, "From Aiff");
    EXPECT_EQ(TagReader::read(write("b", flac(flacBlock(4, vorbisData({"TITLE=From Flac"}), true)))).title, "From Flac");
    EXPECT_EQ(TagReader::read(write("c", m4a(metaWithItems(box("\xA9" "nam", dataBox("From Mp4")))))).title, "From Mp4");
}

TEST_F(TagReaderFiles, UnknownOrTinyFilesGiveOnlyTheFileDate) {
    // Comparing with a whole record makes any stray field fail, not just a title.
    TrackTags onlyDate;
    onlyDate.fileDate = 1'600'000'000.25;
    // Ends in a complete 128-byte ID3v1 block (3 + 30 + 95) holding a title, which must not be
    // picked up.
    QByteArray v1 = QByteArray(400, '\xFF');
    v1 += "TAG" + QByteArray("Title").leftJustified(30, '\0') + QByteArray(95, '\0');
    const QByteArray files[] = {"ID3", QByteArray(), v1, "OggS" + QByteArray(60, '\0'), "fLa", "ftyp"};
    int n = 0;
    // `n` has already been increased when the message is printed, so a failure on file "0" shows
    // 1.
    for (const QByteArray& bytes : files) EXPECT_EQ(TagReader::read(write(QString::number(n++), bytes)), onlyDate) << n;
}

TEST_F(TagReaderFiles, CleansTheResult) {
    // The catalog number can come only from the comment, as no other frame carries one. In "0/12"
    // the number is dropped and the total kept, since each half is judged alone.
    const QByteArray id3 = tag(3, frame(3, "TIT2", latin1Text("  Two   Spaces ")) + frame(3, "TSRC", latin1Text("us-abc-19-12345")) +
                                      frame(3, "COMM", commentData("", "abc-123")) + frame(3, "TRCK", latin1Text("0/12")));
    const TrackTags t = TagReader::read(write("x", id3));
    EXPECT_EQ(t.title, "Two Spaces");
    EXPECT_EQ(t.isrc, "USABC1912345");
    EXPECT_EQ(t.catNo, "ABC-123");
    EXPECT_EQ(t.trackNo, std::nullopt);
    EXPECT_EQ(t.trackCount, 12);
}

TEST_F(TagReaderFiles, FillsALeadingId3TagFromTheFlacMetadataAfterIt) {
    // The padding counts in the tag's size: a 10-byte header, a 20-byte frame and 20 zero bytes
    // put "fLaC" at byte 50.
    const QByteArray id3 = tag(3, frame(3, "TIT2", latin1Text("Id3 Title")) + QByteArray(20, '\0'));  // with padding
    const QByteArray metadata = flac(flacBlock(4, vorbisData({"TITLE=Flac Title", "ARTIST=Flac Artist"})) +
                                     flacBlock(6, flacPictureData(3, "art"), true));
    const TrackTags t = TagReader::read(write("x", id3 + metadata));
    EXPECT_EQ(t.title, "Id3 Title");
    EXPECT_EQ(t.artist, "Flac Artist");
    EXPECT_EQ(t.artHash, TagReader::artHash("art"));
    // With a footer the FLAC metadata starts 10 bytes later.
    QByteArray footed = tag(4, frame(4, "TIT2", latin1Text("Id3 Title")), 0x10);
    // The footer repeats the header's version, flags and four size bytes under the reversed mark.
    // That size covers neither header nor footer, so the reader has to add these 10 bytes because
    // of flag 0x10.
    footed += QByteArray("3DI") + char(4) + '\0' + char(0x10) + footed.mid(6, 4);
    EXPECT_EQ(TagReader::read(write("y", footed + metadata)).artist, "Flac Artist");
}

TEST_F(TagReaderFiles, MissingFilesAndFoldersGiveEmptyRecords) {
    // Equality with an empty record also means that no file date is set.
    EXPECT_EQ(TagReader::read(dir.file("missing")), TrackTags());
    const TrackTags folder = TagReader::read(dir.path());
    EXPECT_EQ(folder.title, QString());
    EXPECT_TRUE(folder.fileDate.has_value());  // the file system still has a date
}

TEST_F(TagReaderFiles, ANamedPipeIsNotWaitedOn) {
    const QString pipe = dir.file("pipe");
    // Nothing ever opens the pipe for writing, so a reader that waits would hang the test run
    // instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const TrackTags t = TagReader::read(pipe);  // would block forever if opened for reading and read
    EXPECT_EQ(t.title, QString());
    EXPECT_TRUE(t.fileDate.has_value());
}

TEST_F(TagReaderFiles, ReachesTagsPastFourGiBByPositionedReads) {
    // Sparse files: the large sound data in front of the tags is never read.
    const quint64 gap = 0xFFFFFFF0;  // the largest even 32-bit chunk size below the RF64 placeholder
    // The RIFF size field says 4, the count for "WAVE" alone, so the tags are found only if the
    // reader goes on past that size.
    const QByteArray head = riff({}).left(12) + QByteArray("data") + le32(quint32(gap));
    const QByteArray tail = infoChunk({{"INAM", "After The Sound"}});
    const QString wavPath = write("big.wav", head);
    {
        QFile file(wavPath);
        // ReadWrite keeps the bytes already there; WriteOnly alone would empty the file. The inner
        // block closes the file, and so flushes it, before it is read back.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Seeking past the end and writing leaves a hole. The tags start at 20 + 4294967280 =
        // 4294967300, four bytes beyond 4 GiB, where a 32-bit offset would wrap.
        ASSERT_TRUE(file.seek(qint64(head.size() + gap)));
        file.write(tail);
    }
    EXPECT_EQ(TagReader::read(wavPath).title, "After The Sound");

    const quint64 mdat = 5ull << 30;  // a 64-bit box in front of "moov"
    // A size field of 1 means that the real size follows the type as 64 bits. That size includes
    // the box's own header, so "moov" belongs at ftyp().size() + mdat.
    const QByteArray mp4Head = ftyp() + be32(1) + "mdat" + be64(mdat);
    const QByteArray moov = box("moov", metaWithItems(box("\xA9" "nam", dataBox("At The End"))));
    const QString mp4Path = write("big.m4a", mp4Head);
    {
        QFile file(mp4Path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64(ftyp().size() + mdat)));
        file.write(moov);
    }
    EXPECT_EQ(TagReader::read(mp4Path).title, "At The End");
}

TEST(TagReaderFile, ReadsByPositionWithinTheFile) {
    const TagReader::File file(QByteArray("0123456789"));
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(file.read(2, 3), "234");
    EXPECT_EQ(file.read(8, 100), "89");
    EXPECT_EQ(file.read(10, 1), QByteArray());
    EXPECT_EQ(file.read(0, 0), QByteArray());
    EXPECT_EQ(file.read(0, -5), QByteArray());
    // Offset plus length would wrap around to 3 here, so a bounds check made by adding them would
    // wrongly let the read through.
    EXPECT_EQ(file.read(~quint64(0), 4), QByteArray());
}

TEST_F(TagReaderFiles, OpenFileReadsByPosition) {
    const TagReader::File file = TagReader::File::open(write("f", "0123456789"));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(file.read(7, 100), "789");
    EXPECT_EQ(file.read(12, 1), QByteArray());
    EXPECT_FALSE(TagReader::File::open(dir.file("none")).isOpen());
}

}  // namespace
}  // namespace sonark
