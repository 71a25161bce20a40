/*
 * Runs the PhotosModel operations against a fake host and checks three things they leave behind:
 * the actions they start, the settings they store and the iCloud question they put on the host.
 * The host keeps the last known access status while its library reports the current one, and the
 * access check acts on the difference between the two. The iCloud question is built from the
 * host's skipped videos, its video total, its free space and the download tally, and answering it
 * writes the settings that decide whether it is offered again.
 */
#include "footage/ICloudTally.h"
#include "footage/PhotosHost.h"
#include "core/ReasonTexts.h"
#include "foundation/Journal.h"
#include "foundation/SettingsStore.h"

#include "support/FakePhotosLibrary.h"
#include "support/QtPrint.h"

#include "EnglishLocale.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace sonark;

namespace {

// The app model as the Photos operations see it, recording what they start.
class FakeHost final : public PhotosHost {
public:
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    test::FakePhotosLibrary library;
    // Built from the store, so it must stay declared after it: members are initialised in the
    // order of their declaration. Both share one store, which lets a test set the tally's figures
    // through the store's keys.
    ICloudTally tally{store};
    PhotosAuthorization status = PhotosAuthorization::notDetermined;
    std::optional<PhotosWords::ICloudAsk> ask;
    QList<SourceRow> sourceRows;
    QList<VideoRow> skipped;
    std::optional<qint64> photosTotal;
    std::optional<qint64> freeBytes = 500'000'000'000;
    // Compared as a whole list, so the order of the actions counts and an unexpected extra one
    // fails the test.
    QStringList calls;  // the actions started, and the journal lines without their time

    PhotosAuthorization photosStatus() const override { return status; }
    void setPhotosStatus(PhotosAuthorization s) override { status = s; }
    std::optional<PhotosWords::ICloudAsk> photosICloudAsk() const override { return ask; }
    void setPhotosICloudAsk(std::optional<PhotosWords::ICloudAsk> a) override { ask = std::move(a); }
    QList<SourceRow> sources() const override { return sourceRows; }
    QList<VideoRow> skippedVideos() const override { return skipped; }
    std::optional<qint64> photosVideoTotal() const override { return photosTotal; }
    void addPhotosLibrary() override { calls << QStringLiteral("addPhotosLibrary"); }
    void watchPhotos() override { calls << QStringLiteral("watchPhotos"); }
    void enqueueSettingsScan() override { calls << QStringLiteral("scan settings"); }
    void queueICloudClips() override { calls << QStringLiteral("queueICloudClips"); }
    SettingsStore& settings() override { return *store; }
    void journal(const QString& event, const QVariantMap& fields) override {
        // The line is made with an empty time, and trimming takes off the blank space around what
        // is left, so the text is the same on each run.
        calls << journalLine(QString(), event, fields).trimmed();
    }
    PhotosLibrary& photosLibrary() override { return library; }
    ICloudTally& iCloudTally() override { return tally; }
    std::optional<qint64> homeFreeBytes() override { return freeBytes; }

    void addPhotosSource() {
        SourceRow row;
        row.id = QStringLiteral("photos");
        row.kind = SourceRow::Kind::photos;
        sourceRows << row;
    }
    // Each video carries the reason text by which the model picks out the clips that are only in
    // iCloud. A duration of 0 stands for an unknown length. The ids start again at "p:0" on each
    // call.
    void addICloudOnly(int n, double duration = 60) {
        for (int i = 0; i < n; ++i) {
            VideoRow video;
            video.id = QStringLiteral("p:") + QString::number(i);
            video.reason = ReasonText::iCloudOnly.toString();
            video.duration = duration;
            skipped << video;
        }
    }
};

}  // namespace

TEST(PhotosAccessCheck, ActsOnlyOnAChange) {
    struct Case {
        const char* name;
        PhotosAuthorization was;
        PhotosAuthorization now;
        bool wanted;
        bool hasSource;
        QStringList calls;
    };
    using A = PhotosAuthorization;
    // Limited access counts as granted. A change to granted access adds the library when it is
    // wanted and has no source yet; when the source is already there, the check starts watching
    // and queues a scan instead. Losing access starts nothing.
    const Case cases[] = {
        {"unchanged, though a source was added", A::authorized, A::authorized, true, true, {}},
        {"granted and wanted", A::notDetermined, A::authorized, true, false, {QStringLiteral("addPhotosLibrary")}},
        {"limited and wanted", A::denied, A::limited, true, false, {QStringLiteral("addPhotosLibrary")}},
        {"granted, not wanted", A::notDetermined, A::authorized, false, false, {}},
        {"granted, already added",
         A::denied,
         A::authorized,
         true,
         true,
         {QStringLiteral("watchPhotos"), QStringLiteral("scan settings")}},
        {"taken away", A::authorized, A::denied, true, true, {}},
        {"no library here", A::notDetermined, A::unavailable, true, false, {}},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.status = c.was;
        // The host still holds the old status and the library the new one, which is how the check
        // comes to see a change.
        host.library.setAuthorization(c.now);
        host.store->set(PhotosModel::wantedKey, c.wanted);
        if (c.hasSource) host.addPhotosSource();
        PhotosModel::checkPhotosAccess(host);
        // The new status is stored on the host even in the cases where no action follows.
        EXPECT_EQ(host.status, c.now) << c.name;
        EXPECT_EQ(host.calls, c.calls) << c.name;
    }
}

TEST(PhotosAccessCheck, OpeningSettingsJournalsTheAccess) {
    FakeHost host;
    host.status = PhotosAuthorization::unavailable;
    PhotosModel::openPhotosSettings(host);
    // The host's status is unavailable, yet the journal line says denied: the two are written
    // alike.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("photos.openSettings access=denied")});
    EXPECT_EQ(host.library.settingsOpened(), 1);
}

TEST(ICloudQuestion, OfferedOnlyWhenItMayBe) {
    const test::EnglishLocale english;
    struct Case {
        const char* name;
        bool allowed;
        bool asked;
        bool force;
        bool shown;
        int iCloudOnly;
        bool offered;
    };
    // Forcing overrides one thing only, an earlier answer. It does not bring the question up when
    // downloads are already on, when a question is showing, or when no clip is only in iCloud.
    const Case cases[] = {
        {"first time", false, false, false, false, 3, true},
        {"downloads on", true, false, true, false, 3, false},
        {"answered before", false, true, false, false, 3, false},
        {"answered before, asked again", false, true, true, false, 3, true},
        {"one is shown", false, false, true, true, 3, false},
        {"none only in iCloud", false, false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.store->set(PhotosModel::allowICloudKey, c.allowed);
        host.store->set(PhotosModel::iCloudAskedKey, c.asked);
        if (c.shown) host.ask = PhotosWords::ICloudAsk{1, 1, QStringLiteral("shown"), {}, true};
        host.addICloudOnly(c.iCloudOnly);
        // Skipped for another reason, so it must not be counted: the title below says 3 and not 4.
        // In the last case it is the only skipped video, and no question may come of it.
        VideoRow other;
        other.reason = QStringLiteral("No sound in this video.");
        host.skipped << other;
        host.photosTotal = 10;
        PhotosModel::offerICloudDownloads(host, c.force);
        if (!c.offered) {
            // Either there is no question at all, or the one already showing was left in place and
            // not replaced.
            EXPECT_TRUE(!host.ask || host.ask->title == QStringLiteral("shown")) << c.name;
            continue;
        }
        ASSERT_TRUE(host.ask) << c.name;
        EXPECT_EQ(host.ask->title, QStringLiteral("3 of your 10 Photos videos are only in iCloud")) << c.name;
        EXPECT_EQ(host.ask->clips, 3);
        EXPECT_TRUE(host.ask->fits);
        // With nothing in the tally a default rate applies: 3 clips of 60 s are 180 s, and at
        // 600,000 bytes a second that makes 108 MB.
        EXPECT_TRUE(host.ask->message.contains(QStringLiteral("about 108 MB"))) << host.ask->message.toStdString();
    }
}

TEST(ICloudQuestion, PricedFromEarlierDownloads) {
    const test::EnglishLocale english;
    FakeHost host;
    // 2,000,000,000 bytes over 1,000 s give the 2 MB a second used below. At the default rate the
    // same five clips would come to 90 MB, so the expected 300 MB shows that the tally was used.
    host.store->set(ICloudTally::bytesKey, qint64(2'000'000'000));
    host.store->set(ICloudTally::clipsKey, qint64(20));
    host.store->set(ICloudTally::secondsKey, 1000.0);
    host.addICloudOnly(5, 0);
    PhotosModel::offerICloudDownloads(host, false);
    ASSERT_TRUE(host.ask);
    // No count for the source: the clips are all there is. 5 × 30 s at 2 MB/s.
    EXPECT_EQ(host.ask->title, QStringLiteral("All 5 Photos videos are only in iCloud"));
    EXPECT_TRUE(host.ask->message.contains(QStringLiteral("about 300 MB"))) << host.ask->message.toStdString();
}

TEST(ICloudQuestion, Answers) {
    {
        FakeHost host;
        // There is no question on the host here. The answer still counts: the journal gets zeros
        // for both numbers, the settings are stored and the clips are queued.
        PhotosModel::answerICloudAsk(host, true);
        EXPECT_EQ(host.calls, (QStringList{QStringLiteral("photos.iCloudAsk answer=read total=0 videos=0"),
                                           QStringLiteral("queueICloudClips")}));
        EXPECT_TRUE(host.store->boolValue(PhotosModel::iCloudAskedKey));
        EXPECT_TRUE(host.store->boolValue(PhotosModel::allowICloudKey));
    }
    {
        FakeHost host;
        host.ask = PhotosWords::ICloudAsk{3, 10, QStringLiteral("t"), QStringLiteral("m"), true};
        PhotosModel::answerICloudAsk(host, false);
        EXPECT_EQ(host.calls, QStringList{QStringLiteral("photos.iCloudAsk answer=local total=10 videos=3")});
        EXPECT_EQ(host.ask, std::nullopt);
        // Remembered for a refusal too, which is what keeps a later unforced offer from asking
        // again.
        EXPECT_TRUE(host.store->boolValue(PhotosModel::iCloudAskedKey));
        // Checks for the key and not its value: a refusal leaves the download setting unset
        // instead of storing false.
        EXPECT_FALSE(host.store->contains(PhotosModel::allowICloudKey));
    }
}
