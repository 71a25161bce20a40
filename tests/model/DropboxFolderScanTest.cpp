// A Dropbox folder source through the model: the listing pass stores the
// videos of its saved listing as "d:" rows and picks them for the scan, and
// each job opens through the same source, reading its sound from Dropbox.

#include "dropbox/footage/DropboxFootage.h"
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/ListingLive.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "model/scan/ListingPass.h"
#include "support/FakeDropbox.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark {
namespace {

namespace listing = dropbox::DropboxListing;

QCoro::Task<void> runDropboxFolderPass(TaskGuard guard, AppModel* model, ListingAsk ask,
                                       std::optional<ListingOutcome>* out) {
    QCoro::Task<ListingOutcome> pass = model->listBeforeScan(std::move(ask));
    *out = co_await guard(std::move(pass));
}

class DropboxFolderScanTest : public test::LibraryTest {
protected:
    DropboxFolderScanTest() {
        QDir(listing::folderPath()).removeRecursively();
        listing::stopAll();
        audio->folder = dir.path();
        FootageServices footage;
        footage.dropbox = client;
        footage.audio = audio;
        footage.kept = kept;
        footage.dropboxRoots = QStringList{};
        footage.dropboxFolder = dropbox::DropboxFootage::maker(footage);
        services = std::make_shared<const FootageServices>(footage);
        kit.services.footage = services;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
    }
    ~DropboxFolderScanTest() override { QDir(listing::folderPath()).removeRecursively(); }

    test::ModelKit kit;
    test::TempDir dir;
    std::shared_ptr<test::FakeDropbox> client = std::make_shared<test::FakeDropbox>();
    std::shared_ptr<test::FakeDropboxAudio> audio = std::make_shared<test::FakeDropboxAudio>();
    std::shared_ptr<test::FakeKeptSounds> kept = std::make_shared<test::FakeKeptSounds>();
    std::shared_ptr<const FootageServices> services;
    std::unique_ptr<AppModel> model;
};

TEST_F(DropboxFolderScanTest, AScanStoresTheFoldersVideosAndOpensEachThroughIt) {
    addSource("S", "dropbox", 1, true, "/Footage");
    listing::State state;
    state.folder = "/footage";
    state.complete = true;
    state.listedAt = 1.7e9;
    state.markers = QSet<QString>();
    for (const QString& display : QStringList{"/Footage/a.mov", "/Footage/day1/b.mp4", "/Footage/day2/c.mov"}) {
        listing::Video v;
        v.id = "id:" + display.section(u'/', -1);
        v.name = display.section(u'/', -1);
        v.path = display.toLower();
        v.display = display;
        v.size = 2000;
        v.modified = 1.6e9;
        v.rev = "r-" + v.name;
        state.videos.insert(v.id, v);
    }
    listing::save(state, listing::folderKey("/Footage"));

    const std::vector<SourceRow> rows = index->sources().all();
    writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
    ListingAsk ask;
    for (const SourceRow& row : model->sources()) ask.footage << row;
    std::optional<ListingOutcome> out;
    spawnMain(model.get(),
              [&](TaskGuard guard) { return runDropboxFolderPass(std::move(guard), model.get(), ask, &out); });
    ASSERT_TRUE(test::waitUntil([&] { return out.has_value(); }));

    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE source_id='S' AND id LIKE 'd:S:id:%'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE rel_path='day1/b.mp4'"), 1);
    ASSERT_EQ(out->jobs.size(), 3u);
    for (const ScanJob& job : out->jobs) {
        SCOPED_TRACE(job.videoID.toStdString());
        const OpenedVideo opened = FootageSource::openJob(job, false, index->sources(), *services, {});
        EXPECT_TRUE(opened.asset);
        EXPECT_TRUE(opened.keptSound);  // the fake keeps every read
    }
    QStringList names(audio->reads.begin(), audio->reads.end());
    names.sort();
    EXPECT_EQ(names, (QStringList{"id:a.mov", "id:b.mp4", "id:c.mov"}));
}

}  // namespace
}  // namespace sonark
