/*
 * Checks how AppModel::homeInputs gathers the model's separate fields into one HomeCards::Inputs
 * value. The tests make a model from the kit's services, fill its fields mostly through
 * writeField, and compare what comes out. Fakes for Photos and Dropbox go into the kit first,
 * because the model is handed the services when it is constructed. The bool argument decides
 * whether moving details, such as scan counts and import progress, are carried or left at their
 * defaults.
 */
#include "ModelTestKit.h"

#include "core/ReasonTexts.h"
#include "footage/PhotosHost.h"
#include "model/AppModel.h"
#include "model/home/HomeInputs.h"
#include "support/FakePhotosLibrary.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using SK = SkipGroup::Kind;

// A Dropbox client that is signed in.
class SignedInDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};

// Sets only the id and the reason. The count of videos waiting for Dropbox goes by the reason, so
// the other fields can keep their defaults.
VideoRow skipped(QString id, QString reason) {
    VideoRow video;
    video.id = std::move(id);
    video.reason = std::move(reason);
    return video;
}

class HomeInputsTest : public ::testing::Test {
protected:
    test::ModelKit kit;
};

TEST_F(HomeInputsTest, AnUntouchedModelGivesTheEmptyFactsOfThisSystem) {
    AppModel model(kit.services);
    const HomeCards::Inputs inputs = model.homeInputs(true);
    HomeCards::Inputs expected = HomeCards::Inputs::empty();
    // The time can't be known beforehand, so it is copied to let the whole-struct comparison pass,
    // then checked by itself at the end with five seconds of room.
    expected.now = inputs.now;
    expected.name = inputs.name;  // the account's, whatever it is
    expected.photosAccess = PhotosAccess::denied;  // no photo library here
    expected.photosAllowed = false;
    expected.pathDone = false;
    expected.photosAvailable = expected.dropboxAvailable = expected.linksAvailable = false;
    EXPECT_EQ(inputs, expected);
    EXPECT_LE(qAbs(inputs.now.secsTo(QDateTime::currentDateTime())), 5);
}

TEST_F(HomeInputsTest, EachFactComesFromItsField) {
    auto photos = std::make_shared<test::FakePhotosLibrary>();
    photos->setAuthorization(PhotosAuthorization::limited);
    kit.services.photosLibrary = photos;
    kit.services.dropbox = std::make_shared<SignedInDropbox>();
    // Stored before the model is made, so the wish for Photos is there however early the model
    // reads its settings. It comes back as photosWanted.
    kit.settings->set(PhotosModel::wantedKey, true);
    AppModel model(kit.services);

    IndexTotals counts;
    counts.videos = 12;
    counts.footage = 1;
    counts.indexed = 1;
    writeField(model.counts).set(counts);
    TrackRow track;
    track.id = "t1";
    // The same row twice still counts as 2: the input is the length of the list, not the number of
    // different ids.
    writeField(model.tracks).set({track, track});
    // The numbers per folder are added up: 2 + 3 gives the 5 expected in tracksNotAdded.
    writeField(model.tracksNotAdded).set({{"a", 2}, {"b", 3}});
    writeField(model.releases).set(QList<ReleaseGroup>(3));
    writeField(model.newCount).set(4);
    writeField(model.newSince).set(1700000000.0);
    writeField(model.toReviewCount).set(5);
    writeField(model.failedForGood).set(6);
    SourceRow folder;
    folder.id = "f";
    folder.name = "Gigs";
    writeField(model.sources).set({folder});
    writeField(model.sourceCounts).set({{"f", SourceCount{7, 1, 0, 0}}});
    writeField(model.leftOut).set({{"f", "Stems"}});
    writeField(model.photosStatus).set(PhotosStatus::limited);
    writeField(model.skippedVideos).set({skipped("v1", ReasonText::dropboxNotConnected.toString()),
                             skipped("v2", ReasonText::dropboxNotConnected.toString()),
                             skipped("v3", ReasonText::onlineOnly.toString())});
    // One field feeds three inputs: kinds becomes notRead, bySource becomes notReadBySource, and
    // dropboxPlaceholders becomes onlineOnlyInDropbox.
    AppModel::NotRead notRead;
    notRead.kinds = {{SK::onlineOnly, 1}};
    notRead.bySource = {{"f", {{SK::onlineOnly, 1}}}};
    notRead.dropboxPlaceholders = 1;
    writeField(model.notRead).set(notRead);
    ReleasePlan plan;
    ReleaseSuggestion first;
    first.name = "Night Drive";
    first.reasons = {"same folder", "same artist"};
    // The blank second suggestion raises the count to 2 but adds nothing to the reason line, which
    // is made from the first: its name, a colon, then its reasons joined by a middle dot.
    plan.suggestions = {first, ReleaseSuggestion{}};
    FolderSplit split;
    split.folderKey = "k";
    plan.splits = {split};
    writeField(model.releasePlan).set(plan);
    writeField(model.lastScanLine).set(QString("Read 1 video in 4 s"));
    writeField(model.homePathDone).set(true);
    Clip found = test::find("v", "t", "Kova", "Night Drive");
    found.fileName = "IMG_0042.MOV";
    // In seconds: 83 is one minute and 23 seconds, shown as 1:23 in the line about the first find.
    found.clipStart = 83;
    writeField(model.latestFinds).set({found});
    writeField(model.indexReadProblem).set(5);
    writeField(model.engineUpgrade).set(EngineUpgradeState{"old", true, 2, 9});
    IndexCopies::CopyGroup group;
    group.id = "g";
    // Three members in one group are expected as {2, 1}, which fits two members beyond the first
    // and one group.
    group.members = {{"a", {}}, {"b", {}}, {"c", {}}};
    writeField(model.copies.groups).set({group});

    // Asked for without details, and all the facts below must still arrive. Only the progress of
    // running work depends on the argument.
    const HomeCards::Inputs in = model.homeInputs(false);
    EXPECT_EQ(in.counts, counts);
    EXPECT_EQ(in.tracks, 2);
    EXPECT_EQ(in.tracksNotAdded, 5);
    EXPECT_EQ(in.releases, 3);
    EXPECT_EQ(in.newCount, 4);
    EXPECT_EQ(in.newSince, 1700000000.0);
    EXPECT_EQ(in.toReview, 5);
    EXPECT_EQ(in.failed, 6);
    EXPECT_EQ(in.sources, model.sources());
    EXPECT_EQ(in.sourceCounts, model.sourceCounts());
    EXPECT_EQ(in.leftOut, model.leftOut());
    EXPECT_TRUE(in.photosAvailable);
    EXPECT_TRUE(in.photosAllowed);
    EXPECT_EQ(in.photosAccess, PhotosAccess::limited);
    EXPECT_TRUE(in.photosWanted);
    EXPECT_FALSE(in.iCloudSoFar);  // nothing downloaded yet
    EXPECT_TRUE(in.dropboxAvailable);
    EXPECT_TRUE(in.dropboxConnected);
    EXPECT_FALSE(in.dropboxName);
    EXPECT_FALSE(in.linksAvailable);
    // v1 and v2 carry the not-connected reason. v3 is online only, a different reason, and is not
    // counted.
    EXPECT_EQ(in.waitingForDropbox, 2);
    EXPECT_EQ(in.notRead, notRead.kinds);
    EXPECT_EQ(in.notReadBySource, notRead.bySource);
    EXPECT_EQ(in.onlineOnlyInDropbox, 1);
    EXPECT_EQ(in.releaseSplits, plan.splits);
    EXPECT_EQ(in.suggestedReleases, 2);
    EXPECT_EQ(in.suggestionReason, "Night Drive: same folder · same artist");
    EXPECT_FALSE(in.ruleUndone);
    EXPECT_EQ(in.lastScanLine, "Read 1 video in 4 s");
    EXPECT_TRUE(in.pathDone);
    EXPECT_EQ(in.firstFind, "Night Drive · Kova, in IMG_0042.MOV at 1:23");
    EXPECT_EQ(in.indexReadProblem, 5);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would split the macro's arguments.
    EXPECT_EQ(in.engineUpgrade, (EngineUpgradeState{"old", true, 2, 9}));
    EXPECT_EQ(in.copies, (HomeCards::CopiesPending{2, 1}));

    // A new list of skipped videos is counted again.
    writeField(model.skippedVideos).set({skipped("v1", ReasonText::dropboxNotConnected.toString())});
    EXPECT_EQ(model.homeInputs(false).waitingForDropbox, 1);
    // Changes a reason in place while the list keeps its length of one. A count remembered by
    // length, or refreshed only when the whole list is set, would still say 1.
    writeField(model.skippedVideos).modify([](QList<VideoRow>& videos) { videos[0].reason = ReasonText::onlineOnly.toString(); });
    EXPECT_EQ(model.homeInputs(false).waitingForDropbox, 0);
}

TEST_F(HomeInputsTest, WithoutDetailsTheScanCarriesOnlyItsPhase) {
    AppModel model(kit.services);
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::paused;
    progress.total = 10;
    progress.done = 4;
    progress.message = "Paused";
    model.setScanProgress(progress);
    model.engine = std::make_shared<test::TakingEngine>(true);
    CatalogImporter::Progress importing;
    importing.done = 3;
    importing.total = 40;
    writeField(model.importProgress).set(importing);
    writeField(model.rematchProgress).set(std::pair<qint64, qint64>{1, 2});

    const HomeCards::Inputs with = model.homeInputs(true);
    EXPECT_EQ(with.scan, model.scanState().progress());
    EXPECT_TRUE(with.scanning);
    EXPECT_TRUE(with.paused);
    EXPECT_EQ(with.importing, (HomeCards::Progress{3, 40}));
    EXPECT_EQ(with.rematching, (HomeCards::Progress{1, 2}));

    const HomeCards::Inputs without = model.homeInputs(false);
    // Everything but the phase is back at its default: the total of 10, the 4 done and the message
    // are gone, so a step forward in the scan does not alter these inputs.
    ScanProgress phaseOnly;
    phaseOnly.phase = ScanProgress::Phase::paused;
    EXPECT_EQ(without.scan, phaseOnly);
    EXPECT_TRUE(without.scanning);
    // The paused flag counts as a detail, so it is false here although the phase still says
    // paused. Code that asks without details has to look at the phase.
    EXPECT_FALSE(without.paused);
    EXPECT_FALSE(without.importing);
    EXPECT_FALSE(without.rematching);
}

}  // namespace
}  // namespace sonark
