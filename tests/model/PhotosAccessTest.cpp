/*
 * Follows the Photos library from asking for access to reading its videos, against a fake library
 * whose answers each test sets. Adding the source goes through the access check and ends in a
 * notice, a journal line and, where access was given, a source row and a scan job. A second path
 * covers clips that are only in iCloud: the model asks once whether to download them, and a yes
 * puts them back in line for a scan. The work runs as tasks, so the tests wait on the notice or
 * the jobs before they read the database.
 */
#include "core/ReasonTexts.h"
#include "footage/ICloudTally.h"
#include "footage/PhotosHost.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/FakePhotosLibrary.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace sonark {
namespace {

using test::direct;
using test::waitUntil;

// The guard and the ask are taken by value, so they live in the coroutine's own frame across the
// await. The model and `out` are bare pointers and must outlive the pass. `out` stays empty until
// the pass has ended, which makes it the sign to wait for.
QCoro::Task<void> listPass(TaskGuard guard, AppModel* model, ListingAsk ask, std::optional<ListingOutcome>* out) {
    QCoro::Task<ListingOutcome> pass = model->listBeforeScan(std::move(ask));
    *out = co_await guard(std::move(pass));
}

class PhotosAccessTest : public test::LibraryTest {
protected:
    // The fakes go into the services before the model is built from them. The index comes from the
    // base fixture and is set afterwards, so the model and the test's own queries see the same
    // database.
    PhotosAccessTest() {
        kit.services.photosLibrary = library;
        kit.services.iCloudTally = tally;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
    }
    qint64 photosSources() { return count("SELECT COUNT(*) FROM sources WHERE id='photos' AND kind='photos'"); }
    bool wanted() const { return kit.settings->boolValue(PhotosModel::wantedKey); }
    // An absent notice becomes an empty optional, so a test can compare or wait without reading
    // through a null notice.
    std::optional<QString> noticeText() const {
        return model->notice() ? std::optional<QString>(model->notice()->text) : std::nullopt;
    }
    // Skipped Photos videos that are only in iCloud, published as the last reload would.
    void iCloudOnlyClips(int n) {
        // The same clips are written twice over: as database rows, which a yes puts back in line,
        // and as the model's skipped list, which stands in for a reload. Status 2 in the rows goes
        // with VideoStatus::skipped in the list, and the two must agree.
        addSource(QStringLiteral("photos"), QStringLiteral("photos"));
        QList<VideoRow> skipped;
        // One transaction spares a commit for each row, which counts when a test asks for 1,200 of
        // them.
        db().transaction([&] {
            for (int i = 0; i < n; ++i) {
                // The stored id is the library's own id behind "p:"; clip 7 is "p:L7" here and
                // "L7" in the tally.
                const QString id = QStringLiteral("p:L%1").arg(i);
                addVideo({.id = id, .source = QStringLiteral("photos"), .status = 2, .reason = ReasonText::iCloudOnly.toString()});
                VideoRow row;
                row.id = id;
                row.sourceID = QStringLiteral("photos");
                row.status = VideoStatus::skipped;
                row.reason = ReasonText::iCloudOnly.toString();
                row.duration = 30;
                skipped << row;
            }
        });
        writeField(model->skippedVideos).set(skipped);
    }

    test::ModelKit kit;
    std::shared_ptr<test::FakePhotosLibrary> library = std::make_shared<test::FakePhotosLibrary>();
    std::shared_ptr<ICloudTally> tally = std::make_shared<ICloudTally>(kit.settings);
    std::unique_ptr<AppModel> model;
};

TEST_F(PhotosAccessTest, AddingTheLibraryFollowsTheAccessTheUserGave) {
    const QString added = QStringLiteral("Added the Photos library. Sonark only reads it.");
    const QString limited = QStringLiteral(
        "Added the videos you chose in Photos. Sonark sees only those: give it Full Access in the system settings to "
        "scan the whole library.");
    const QString refused = QString::fromUtf8(
        "Sonark isn\u2019t allowed to read Photos. Allow it in the system settings, then come back: the library is added "
        "by itself.");
    using A = PhotosAuthorization;
    struct Case {
        const char* name;
        A status;
        A whenAsked;
        // Chooses the way in: the check that runs by itself, or the user's own request to add the
        // library.
        bool byAccessCheck;  // "photos.wanted" set earlier, access granted since: the check adds it
        QString notice;
        std::optional<QString> deniedAccess;
    };
    const std::vector<Case> cases{
        {"access granted since the user asked", A::authorized, A::authorized, true, added, std::nullopt},
        {"limited access", A::limited, A::limited, false, limited, std::nullopt},
        {"asked, and refused", A::notDetermined, A::denied, false, refused, QStringLiteral("denied")},
        {"no photo library on this system", A::unavailable, A::unavailable, false, refused, QStringLiteral("denied")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all the cases, so everything a case reads is reset first. A notice left
        // from the case before would end the wait below at once and be taken for this one's.
        db().run("DELETE FROM sources");
        kit.settings->set(PhotosModel::wantedKey, c.byAccessCheck);
        kit.journaled.clear();
        writeField(model->notice).set(std::nullopt);
        writeField(model->jobs).set({});
        writeField(model->photosStatus).set(PhotosStatus::notDetermined);
        library->setAuthorization(c.status);
        library->setAnswerWhenAsked(c.whenAsked);

        if (c.byAccessCheck)
            model->checkPhotosAccess();
        else
            model->addPhotosSource();
        ASSERT_TRUE(waitUntil([&] { return noticeText().has_value(); }));
        EXPECT_EQ(noticeText(), c.notice);
        // The wish is remembered even when access is refused; that is what lets a later check add
        // the library by itself, as the notice promises.
        EXPECT_TRUE(wanted());
        if (c.deniedAccess) {
            EXPECT_EQ(photosSources(), 0);
            EXPECT_EQ(test::lastJournaled(kit, QStringLiteral("photos.denied")).value(QStringLiteral("access")).toString(),
                      *c.deniedAccess);
            // A system without a photo library ends up like a refusal, with the same status, text
            // and journal line.
            EXPECT_EQ(model->photosStatus(), PhotosStatus::denied);
        } else {
            // The scan is awaited separately, since the notice alone doesn't show that the job is
            // queued yet.
            ASSERT_TRUE(waitUntil([&] { return !model->jobs().isEmpty(); }));
            EXPECT_EQ(photosSources(), 1);
            EXPECT_EQ(test::lastJournaled(kit, QStringLiteral("scan.asked")).value(QStringLiteral("why")).toString(),
                      QStringLiteral("added"));
        }
    }
}

// One way to the library: access granted through it is what the change
// observer goes by.
TEST_F(PhotosAccessTest, AccessGrantedThroughTheLibraryReachesTheObserver) {
    library->setAuthorization(PhotosAuthorization::notDetermined);
    library->setAnswerWhenAsked(PhotosAuthorization::authorized);
    library->addLocal(QStringLiteral("L1"));
    // The status is read from the fake before anyone was asked, so the "authorized" below must
    // come from the request itself.
    EXPECT_EQ(model->libraryPhotosStatus(), PhotosStatus::notDetermined);

    model->addPhotosSource();
    ASSERT_TRUE(waitUntil([&] { return !model->jobs().isEmpty(); }));
    EXPECT_EQ(model->photosStatus(), PhotosStatus::authorized);
    EXPECT_TRUE(model->photosObserver());
    EXPECT_EQ(library->observers(), 1);

    // And the listing before a scan reads the same library: its video is
    // stored.
    ListingAsk ask;
    // The listing is asked for the Photos source alone, as the index stored it, not for a row made
    // up by the test.
    for (const SourceRow& row : direct([&] { return index->sources().all(); }))
        if (row.kind == SourceRow::Kind::photos) ask.footage << row;
    ASSERT_EQ(ask.footage.size(), 1);
    std::optional<ListingOutcome> listed;
    spawnMain(model.get(), [&](TaskGuard guard) { return listPass(std::move(guard), model.get(), ask, &listed); });
    ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }));
    // The fake holds a single video, L1, so one stored row means it was listed exactly once.
    EXPECT_EQ(direct([&] { return count("SELECT COUNT(*) FROM videos WHERE source_id='photos'"); }), 1);
}

TEST_F(PhotosAccessTest, TheICloudQuestionComesOnceAfterScansUnlessAskedFor) {
    iCloudOnlyClips(3);
    model->offerICloudDownloads();  // a scan ended
    ASSERT_TRUE(model->photosICloudAsk());
    EXPECT_EQ(model->photosICloudAsk()->clips, 3);

    // A no closes the question and leaves downloads off. That it was asked is still remembered, so
    // the next plain offer stays silent and only an offer with `true` brings it back.
    model->answerICloudAsk(false);
    EXPECT_FALSE(model->photosICloudAsk());
    EXPECT_FALSE(kit.settings->boolValue(PhotosModel::allowICloudKey));
    model->offerICloudDownloads();  // the next scan ends: asked already
    EXPECT_FALSE(model->photosICloudAsk());
    model->offerICloudDownloads(true);  // the Home link asks again
    EXPECT_TRUE(model->photosICloudAsk());
}

TEST_F(PhotosAccessTest, AYesAllowsDownloadsAndQueuesTheClipsForAScan) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // With 1,200 clips the notice has to group digits, which is why US English is set for the time
    // the text is made.
    iCloudOnlyClips(1200);
    model->offerICloudDownloads();
    model->answerICloudAsk(true);
    ASSERT_TRUE(waitUntil([&] { return !model->jobs().isEmpty(); }));
    // The locale can go back before the checks, because the notice already holds its finished
    // text.
    QLocale::setDefault(before);

    EXPECT_TRUE(kit.settings->boolValue(PhotosModel::allowICloudKey));
    EXPECT_EQ(noticeText(), QStringLiteral("Reading 1,200 clips from iCloud. Photos fetches the small version of each."));
    EXPECT_EQ(test::lastJournaled(kit, QStringLiteral("scan.iCloudAllowed")).value(QStringLiteral("videos")).toLongLong(), 1200);
    EXPECT_EQ(test::lastJournaled(kit, QStringLiteral("scan.asked")).value(QStringLiteral("why")).toString(),
              QStringLiteral("settings"));
    // Back in line means status 0 and an empty reason; a clip that kept its old reason would not
    // be counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE status=0 AND reason=''"), 1200);
    EXPECT_EQ(tally->expected().size(), 1200);
    EXPECT_TRUE(tally->expected().contains(QStringLiteral("L7")));
    tally->flush();
}

}  // namespace
}  // namespace sonark
