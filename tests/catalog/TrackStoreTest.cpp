/*
 * Exercises TrackStore, which files a copy of a source track in a folder under a fresh UUID name:
 * sound in certain formats becomes AAC in an .m4a, anything else is copied unchanged. The tests
 * follow a source from the chosen encoder settings through store() to the resulting file, then
 * inspect that file's name, bytes, sound and folder permissions. Failures are checked by three
 * things together: the return value, the journal lines and what is left in the folder.
 */
#include "catalog/store/TrackStore.h"

#include "support/LibraryFixture.h"
#include "media/MediaFile.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sonark {
namespace {

using test::MediaFixtures;

// The folder's files beside the marker that makes it ours.
QStringList filesIn(const QString& folder) {
    // Hidden and system entries are listed too, so a leftover part file with a dot name would show
    // up in the comparisons.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral(".sonark-folder"));
    return names;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty one, so comparing two
    // results means something only when the source is known to have content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The UUID is in upper case and 36 characters long. Capture 1 is what follows the dot and may be
// empty.
const QRegularExpression uuidName(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.*)$"));

TEST(TrackStore, aacSettingsFollowTheSource) {
    // The rate is capped at 48000 and the channels at two, with 128000 bits per second for each
    // channel kept. Lower rates pass through unchanged, and unknown values of 0 become 44100 and
    // one channel.
    EXPECT_EQ(TrackStore::aacSettings(96000, 2), (TrackStore::AacSettings{48000, 2, 256000}));
    EXPECT_EQ(TrackStore::aacSettings(22050, 1), (TrackStore::AacSettings{22050, 1, 128000}));
    EXPECT_EQ(TrackStore::aacSettings(44100, 6), (TrackStore::AacSettings{44100, 2, 256000}));
    EXPECT_EQ(TrackStore::aacSettings(0, 0), (TrackStore::AacSettings{44100, 1, 128000}));
    // The extension decides, in any letter case. A bare "wav" has no dot and is therefore a name,
    // not an extension.
    EXPECT_TRUE(TrackStore::isTranscoded(QStringLiteral("/a/B.WAV")));
    EXPECT_TRUE(TrackStore::isTranscoded(QStringLiteral("x.Wave")));
    EXPECT_TRUE(TrackStore::isTranscoded(QStringLiteral("x.caf")));
    EXPECT_FALSE(TrackStore::isTranscoded(QStringLiteral("x.mp3")));
    EXPECT_FALSE(TrackStore::isTranscoded(QStringLiteral("wav")));
}

// One source and the file expected from it. The name's extension matters as well as the kind, as
// it is what store() is given to judge by. `wantBitRate` is the encoder's setting, which the
// finished file meets only roughly.
struct TranscodeCase {
    const char* name;
    MediaFixtures::Kind kind;
    int rate;
    int channels;
    int wantRate;
    int wantChannels;
    double wantBitRate;
};

class TrackStoreTranscode : public ::testing::TestWithParam<TranscodeCase> {};

TEST_P(TrackStoreTranscode, makesAnM4aAtTheSourcesRateAndOneOrTwoChannels) {
    const TranscodeCase& c = GetParam();
    test::TempDir dir;
    const QString tracks = dir.file(QStringLiteral("Tracks"));
    const QString source = dir.file(QString::fromLatin1(c.name));
    const double seconds = 3;
    // Noise hardly compresses, so the encoder uses up its bit rate; silence or a pure tone could
    // give a much smaller file and make the size check below meaningless.
    MediaFixtures::writeAudio(source.toStdString(), MediaFixtures::noise(seconds, c.rate, c.channels, 0.4f),
                              c.kind);

    // The folder does not exist yet, so store() also has to create it.
    const std::optional<QString> name = TrackStore::store(source, tracks);
    ASSERT_TRUE(name);
    const QRegularExpressionMatch match = uuidName.match(*name);
    ASSERT_TRUE(match.hasMatch()) << name->toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("m4a"));
    // The list must equal this one name, so a second file of any kind fails the test.
    EXPECT_EQ(filesIn(tracks), QStringList{*name});  // no part file left

    const QString copy = tracks + u'/' + *name;
    const MediaFile file = MediaFile::open(copy.toStdString());
    ASSERT_TRUE(file.hasAudio());
    EXPECT_EQ(file.formatName().find("mp4") != std::string::npos || file.formatName().find("m4a") != std::string::npos,
              true);
    EXPECT_EQ(file.audioTracks().front().codec, "aac");
    EXPECT_EQ(file.audioTracks().front().sampleRate, c.wantRate);
    EXPECT_EQ(file.audioTracks().front().channels, c.wantChannels);
    // Noise fills every bit the encoder is given: the file's rate shows the setting.
    const double bitRate = QFileInfo(copy).size() * 8.0 / seconds;
    // The size includes the container's overhead, hence the wide band. It still tells the settings
    // apart: 128000 allows 89600 to 160000, while 256000 allows 179200 to 320000, and the two do
    // not overlap.
    EXPECT_GT(bitRate, 0.7 * c.wantBitRate);
    EXPECT_LT(bitRate, 1.25 * c.wantBitRate);
}

// The cases cover a rate above the cap with an upper-case extension, a low mono rate, six channels
// folded to two, and a compressed lossless source.
INSTANTIATE_TEST_SUITE_P(
    Sources, TrackStoreTranscode,
    ::testing::Values(TranscodeCase{"HIGH.WAV", MediaFixtures::Kind::wav, 96000, 2, 48000, 2, 256000},
                      TranscodeCase{"mono.wav", MediaFixtures::Kind::wav, 22050, 1, 22050, 1, 128000},
                      TranscodeCase{"six.aiff", MediaFixtures::Kind::aiff, 44100, 6, 44100, 2, 256000},
                      TranscodeCase{"lossless.flac", MediaFixtures::Kind::flac, 44100, 2, 44100, 2, 256000}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.name);
        // GoogleTest does not accept a dot in a parameter name, so "HIGH.WAV" becomes "HIGH_WAV".
        // The results must also stay unique.
        name.replace(u'.', u'_');
        return name.toStdString();
    });

TEST(TrackStore, copiesOtherFilesByteForByteUnderTheirOwnExtension) {
    test::TempDir dir;
    const QString tracks = dir.file(QStringLiteral("Tracks"));
    const QString mp3 = dir.file(QStringLiteral("song.Mp3"));
    MediaFixtures::writeAudio(mp3.toStdString(), MediaFixtures::tone(440, 1), MediaFixtures::Kind::mp3);
    QFile(mp3).setFileTime(QDateTime::fromSecsSinceEpoch(1000), QFileDevice::FileModificationTime);
    const QString bare = dir.file(QStringLiteral("noextension"));
    MediaFixtures::writeText(bare.toStdString(), "bytes");

    // Five seconds of slack allow for file systems that keep times coarsely.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    const std::optional<QString> mp3Name = TrackStore::store(mp3, tracks);
    ASSERT_TRUE(mp3Name);
    EXPECT_TRUE(uuidName.match(*mp3Name).hasMatch());
    // The extension keeps its own letter case.
    EXPECT_TRUE(mp3Name->endsWith(QStringLiteral(".Mp3")));
    EXPECT_EQ(bytesOf(tracks + u'/' + *mp3Name), bytesOf(mp3));
    EXPECT_GE(QFileInfo(tracks + u'/' + *mp3Name).lastModified(), before);

    const std::optional<QString> bareName = TrackStore::store(bare, tracks);
    ASSERT_TRUE(bareName);
    EXPECT_TRUE(bareName->endsWith(u'.'));
    // The 36 characters of the UUID and the dot, which stays even when there is no extension to
    // follow it.
    EXPECT_EQ(bareName->size(), 37);
}

// The copies are the label's music: the folder is the owner's alone, made so
// or tightened when an older run left it open to others.
TEST(TrackStore, theFolderOfCopiesIsTheOwnersAlone) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "made open before" : "made here");
        test::TempDir dir;
        // The parent "data" is missing as well, so in the first round store() must create both
        // levels.
        const QString tracks = dir.file(QStringLiteral("data/Tracks"));
        if (existed) {
            // mkpath is subject to the process's umask, so the mode is set explicitly afterwards
            // to be sure the folder starts out open to others.
            QDir().mkpath(tracks);
            ::chmod(tracks.toLocal8Bit().constData(), 0755);
        }
        const QString bare = dir.file(QStringLiteral("song.mp3"));
        MediaFixtures::writeText(bare.toStdString(), "bytes");
        ASSERT_TRUE(TrackStore::store(bare, tracks));
        struct stat status {};
        ASSERT_EQ(::stat(tracks.toLocal8Bit().constData(), &status), 0);
        // The mask leaves out the file type bits, which st_mode also holds.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
}

// The extension asks for a transcode but the content has no sound. That counts as an ordinary
// copy, unlike the cut file in the next test, whose transcode starts and then fails.
TEST(TrackStore, aTranscodedExtensionWithoutSoundIsCopiedWithoutAJournalLine) {
    test::TempDir dir;
    test::JournalRecorder journal;
    const QString tracks = dir.file(QStringLiteral("Tracks"));
    const QString fake = dir.file(QStringLiteral("notes.flac"));
    MediaFixtures::writeText(fake.toStdString(), "not a flac file at all");

    const std::optional<QString> name = TrackStore::store(fake, tracks);
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->endsWith(QStringLiteral(".flac")));
    EXPECT_EQ(bytesOf(tracks + u'/' + *name), bytesOf(fake));
    EXPECT_TRUE(journal.all().empty());
}

TEST(TrackStore, aTranscodeThatFailsJournalsAndLeavesNoPartFile) {
    test::TempDir dir;
    test::JournalRecorder journal;
    const QString tracks = dir.file(QStringLiteral("Tracks"));
    const QString cut = dir.file(QStringLiteral("cut.wav"));
    MediaFixtures::writeAudio(cut.toStdString(), MediaFixtures::noise(4, 44100, 2), MediaFixtures::Kind::wav);
    MediaFixtures::truncate(cut.toStdString(), 0.5);

    // transcode() is called directly because store() would hide the failure behind its plain copy.
    EXPECT_FALSE(TrackStore::transcode(cut, tracks));
    const auto failed = journal.named(QStringLiteral("track.transcodeFailed"));
    // ASSERT, since failed[0] below would be out of range on an empty list.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].value(QStringLiteral("why")).toString().startsWith(QStringLiteral("Media.")));
    EXPECT_TRUE(filesIn(tracks).isEmpty());

    // The store then falls back to a plain copy of the source.
    const std::optional<QString> name = TrackStore::store(cut, tracks);
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->endsWith(QStringLiteral(".wav")));
    // store() has tried and failed to transcode the file once more by now, so this also shows that
    // its own attempt leaves nothing beside the copy.
    EXPECT_EQ(filesIn(tracks), QStringList{*name});
}

TEST(TrackStore, aCopyThatCannotBeMadeJournalsAndGivesNone) {
    test::TempDir dir;
    test::JournalRecorder journal;
    // A regular file at the folder's path keeps the folder from being created, whatever rights the
    // test runs with.
    const QString notAFolder = dir.file(QStringLiteral("Tracks"));
    MediaFixtures::writeText(notAFolder.toStdString(), "a file where the folder should be");
    const QString mp3 = dir.file(QStringLiteral("a.mp3"));
    MediaFixtures::writeText(mp3.toStdString(), "bytes");

    EXPECT_FALSE(TrackStore::store(mp3, notAFolder));
    EXPECT_EQ(journal.named(QStringLiteral("track.copyFailed")).size(), 1u);
    // Just the blocking file and the source remain: the failed copy has left nothing next to them,
    // hidden files included.
    EXPECT_EQ(filesIn(dir.path()).size(), 2);
}

}  // namespace
}  // namespace sonark
