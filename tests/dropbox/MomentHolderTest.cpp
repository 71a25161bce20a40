// A cut moment's file lives as long as whoever reads it: the clip export, the
// hand-out's movie and the thumbnail grab each hold the cut until they are
// done, and "Dropbox Moments" is empty afterwards. The Dropbox side is the
// fakes of the test kit serving a generated movie; the cut is the real one.
#include "dropbox/moments/DropboxMomentCutter.h"
#include "exports/ClipExport.h"
#include "exports/ClipHandout.h"
#include "exports/ExportTemp.h"
#include "media/VideoFacts.h"
#include "media/testing/MediaFixtures.h"
#include "playback/ThumbnailCache.h"

#include "support/FakeClipServices.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sonark::moment_holder_test {
namespace {

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct Scene : test::FakeClipServices {
    test::TempDir dir;
    QString moments = dir.file(QStringLiteral("Dropbox Moments"));
    std::shared_ptr<ExportTemp> temp = std::make_shared<ExportTemp>(dir.file(QStringLiteral("cache/Export")));

    ClipServices real() {
        ClipServices s = services();
        s.moments = std::make_shared<dropbox::DropboxMomentCutter>(moments);
        return s;
    }

    // A find in a 6 s movie that only Dropbox holds; the fake fetcher serves it.
    Clip dropboxFind() {
        const QString path = dir.file(QStringLiteral("a.mov"));
        test::MediaFixtures::MovieLayout m;
        m.seconds = 6;
        m.gop = 15;
        m.sound = test::MediaFixtures::tone(440, 6, 44100, 2);
        test::MediaFixtures::writeVideo(path.toStdString(), m);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        fetchers->fetcher->file = file.readAll();
        Clip c;
        c.videoID = QStringLiteral("d:D1:/videos/a.mov");
        c.trackID = QStringLiteral("t1");
        c.sourceID = QStringLiteral("D1");
        c.sourceKind = SourceRow::Kind::dropbox;
        c.sourcePath = QStringLiteral("/Videos");
        c.relPath = QStringLiteral("a.mov");
        c.fileName = QStringLiteral("a.mov");
        c.size = file.size();
        c.duration = 6;
        c.clipStart = 1;
        c.artist = QStringLiteral("Mara");
        c.title = QStringLiteral("Low Tide");
        dropbox->linkSize = c.size;
        return c;
    }
};

TEST(MomentHolder, AnExportLeavesNoMoment) {
    Scene scene;
    const Clip find = scene.dropboxFind();
    ClipExporter::Request request;
    request.folder = scene.dir.file(QStringLiteral("Out"));
    request.finds = {find};
    request.layout = ClipExporter::Layout::flat;
    request.title = [](const Clip& c) { return c.title; };
    request.release = [](const Clip&) { return QString(); };
    request.night = [](const Clip&) { return QString(); };
    const ClipExporter::Result result = ClipExporter::Writer(scene.real(), scene.temp).exportClips(request);
    ASSERT_EQ(result.exported.size(), 1) << result.failed.value(0).reason.toStdString();
    EXPECT_NEAR(VideoFacts::read(result.exported[0].toStdString()).duration, 6, 0.1);
    EXPECT_TRUE(entriesOf(scene.moments).isEmpty()) << entriesOf(scene.moments).join(u' ').toStdString();
}

TEST(MomentHolder, AThumbnailGrabLeavesNoMoment) {
    Scene scene;
    ThumbnailCache::Grab grab;
    grab.clip = scene.dropboxFind();
    grab.viaDropbox = true;
    grab.at = 2;
    const std::optional<QImage> picture = ThumbnailCache::grabFrame(grab, scene.real(), {});
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->isNull());
    EXPECT_TRUE(entriesOf(scene.moments).isEmpty()) << entriesOf(scene.moments).join(u' ').toStdString();
}

// The hand-out's answer and the clip asset each keep the file until dropped.
TEST(MomentHolder, TheFileLivesWhileHeld) {
    Scene scene;
    const Clip find = scene.dropboxFind();
    const ClipServices services = scene.real();
    {
        const ClipHandout::Got got =
            ClipHandout::remoteMoment(find, 1, 4, services, {}, [](double) {}, {});
        ASSERT_TRUE(got.holder);
        EXPECT_TRUE(QFileInfo::exists(got.file));
        EXPECT_EQ(QFileInfo(got.file).path(), scene.moments);
    }
    EXPECT_TRUE(entriesOf(scene.moments).isEmpty());
    {
        const ClipAsset asset = openClipAsset(find, false, 1, 3, false, services, std::nullopt);
        EXPECT_EQ(asset.kind, ClipAsset::Kind::moment);
        EXPECT_TRUE(QFileInfo::exists(asset.file));
        EXPECT_TRUE(asset.asset->loadAudioTrack({}));
        const ClipMoment moment = clipMomentAsset(find, services, std::nullopt, 2);
        EXPECT_TRUE(QFileInfo::exists(moment.asset.file));
        EXPECT_LE(moment.inOut, 2);
        EXPECT_EQ(entriesOf(scene.moments).size(), 2);
    }
    EXPECT_TRUE(entriesOf(scene.moments).isEmpty());
}

}  // namespace
}  // namespace sonark::moment_holder_test
