/*
 * Runs ProgramPlayback over a real folder of kept sound files and the fixture's library, checking
 * what it removes, counts and reports. The tests put files of known size in the cache's folder,
 * some with matching rows in the index, then compare the counts playback returns with what is left
 * on disk and in the table. The cache also keeps a running total of its own, which a removal makes
 * void.
 */
#include "model/playback/ProgramPlayback.h"

#include "foundation/SettingsStore.h"
#include "index/IndexLinks.h"
#include "playback/ThumbnailCache.h"
#include "recognition/KeptSound.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

class ProgramPlaybackTest : public LibraryTest {
protected:
    QString write(const QString& name, qint64 bytes) {
        QFile file(kept.folder() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return file.fileName();
    }

    MemorySettingsStore settings;
    // Members are built in declaration order: the cache needs settings, and playback needs both
    // the cache and the thumbnails, so these lines can't be reordered.
    KeptSoundCache kept{dir.file(QStringLiteral("Dropbox Sound")), settings};
    std::shared_ptr<ThumbnailCache> thumbnails = [this] {
        ThumbnailCache::Options options;
        options.folder = dir.file(QStringLiteral("Thumbnails"));
        // The grab yields no image, so no test here depends on decoding a video.
        options.grab = [](const ThumbnailCache::Grab&, std::stop_token) { return std::optional<QImage>(); };
        return ThumbnailCache::make(options);
    }();
    ProgramPlayback playback{kept, *thumbnails};
};

TEST_F(ProgramPlaybackTest, ARemovedSourcesKeptFilesGoUnlessInUseOrNotPlainNames) {
    write(QStringLiteral("s-a.mov"), 10);
    const QString held = write(QStringLiteral("s-b.mov"), 20);
    write(QStringLiteral("s-c.mov"), 30);
    EXPECT_FALSE(kept.keptSoundOverCap());  // counts the folder
    const auto handle = kept.open(held, QStringLiteral("r"), true);

    // One name for each outcome: s-a.mov is closed and goes, s-b.mov is held by the open handle,
    // ../s-c.mov is not a plain name, and s-x.mov has no file. That leaves 1 file and 10 bytes
    // removed.
    const auto removed = playback.removeKeptSounds(
        {QStringLiteral("s-a.mov"), QStringLiteral("s-b.mov"), QStringLiteral("../s-c.mov"), QStringLiteral("s-x.mov")});
    EXPECT_EQ(removed, (PlaybackPort::Removed{1, 10}));
    EXPECT_EQ(QDir(kept.folder()).entryList(QDir::Files), (QStringList{"s-b.mov", "s-c.mov"}));
    EXPECT_EQ(kept.runningTotal(), std::nullopt);  // counted again at the next look
}

TEST_F(ProgramPlaybackTest, TheStateCountsFilesBytesAndRows) {
    write(QStringLiteral("s-a.mov"), 10);
    // This file stays out of the state below, which reports 1 file and 10 bytes, not 2 and 20.
    write(QStringLiteral("s-b.MOV"), 10);
    addSource(QStringLiteral("s1"), QStringLiteral("link"));
    addVideo({.id = QStringLiteral("v1"), .source = QStringLiteral("s1"), .status = 1});
    addVideo({.id = QStringLiteral("v2"), .source = QStringLiteral("s1"), .status = 1});
    // Two videos share one kept file, so rows is 2 while files and bytes count it once.
    index->links().keepSound({QStringLiteral("s-a.mov"), QStringLiteral("r"), 10}, QStringLiteral("v1"));
    index->links().keepSound({QStringLiteral("s-a.mov"), QStringLiteral("r"), 10}, QStringLiteral("v2"));
    settings.set(QStringLiteral("dropbox.soundCapGB"), qint64(5));
    const auto state = playback.keptSound(index.get());
    EXPECT_EQ(state.files, 1);
    EXPECT_EQ(state.bytes, 10);
    EXPECT_EQ(state.rows, 2);
    EXPECT_EQ(state.capGB, 5);
    // The setting is in decimal gigabytes: 5 becomes 5 * 1000^3 bytes.
    EXPECT_EQ(playback.keptSoundCap(), 5'000'000'000);
    // A limit of 0 bytes leaves no room for s-a.mov; both rows pointing at it go with the file.
    EXPECT_EQ(playback.trimKeptSoundFiles(index.get(), 0), (PlaybackPort::Removed{1, 10}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 0);
}

TEST_F(ProgramPlaybackTest, AFindWithNoPlaceGetsThePlaySentence) {
    Clip clip;
    clip.videoID = QStringLiteral("v1");
    clip.sourceKind = SourceRow::Kind::videoFolder;
    // This folder is never created, so the clip has no place on disk and the picture carries a
    // sentence instead of a file.
    clip.sourcePath = dir.file(QStringLiteral("unplugged"));
    clip.relPath = QStringLiteral("a.mov");
    clip.size = 10;
    const auto picture = playback.thumbnail(clip);
    EXPECT_EQ(picture.file, std::nullopt);
    EXPECT_EQ(picture.problem, QStringLiteral("The file isn't on this computer right now. Is its drive plugged in?"));
}

}  // namespace
}  // namespace sonark::test
