/*
 * Checks a Photos source from the outside, built through FootageSource::make or directly as a
 * PhotosFootage. The fake library records the identifier batches and video requests it gets, so
 * the tests check what was asked of it as well as what came back. A listing hands out ids made of
 * "p:" and the library's own identifier, and open() takes that prefix off again before it asks for
 * the asset. Failures arrive as PhotosSource::Failure, and photosCase turns them into a value to
 * compare.
 */
#include "footage/FootageSource.h"
#include "footage/PhotosFootage.h"

#include "support/FakePhotosLibrary.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using test::FakePhotosLibrary;

namespace {

SourceRow photosRow() {
    SourceRow row;
    row.id = QStringLiteral("photos");
    row.kind = SourceRow::Kind::photos;
    row.name = QStringLiteral("Photos");
    return row;
}

// A call that returns normally gives nullopt, so comparing with an expected case also fails when
// nothing was thrown. An exception of another type is not caught here and fails the test by
// itself.
std::optional<PhotosSource::Failure::Case> photosCase(const std::function<void()>& call) {
    try {
        call();
    } catch (const PhotosSource::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

}  // namespace

TEST(PhotosFootage, ThisSystemsLibraryNeverListsAsEmpty) {
    // The factory's default is the system's library, which has none: the
    // listing fails, so the videos of a library brought from another computer
    // are not marked missing.
    const auto source = FootageSource::make(photosRow(), {}, false, {});
    ASSERT_NE(dynamic_cast<PhotosFootage*>(source.get()), nullptr);
    EXPECT_EQ(photosCase([&] { source->list({}); }), PhotosSource::Failure::Case::noAccess);
    ScanJob job;
    job.videoID = QStringLiteral("p:A");
    job.kind = SourceRow::Kind::photos;
    EXPECT_EQ(photosCase([&] { source->open(job, true, {}); }), PhotosSource::Failure::Case::noAccess);
}

TEST(PhotosFootage, ListsThroughTheFactory) {
    for (const auto status : {PhotosAuthorization::authorized, PhotosAuthorization::limited}) {
        auto library = std::make_shared<FakePhotosLibrary>();
        library->setAuthorization(status);
        // Creation times run from 1000 to 2200, which makes v1200 the newest and so the first row
        // expected below.
        for (int i = 0; i < 1201; ++i) library->addLocal(QStringLiteral("v%1").arg(i), 1000.0 + i);
        FootageServices services;
        services.photos = std::make_shared<PhotosSource>(library);
        const auto source = FootageSource::make(photosRow(), {}, false, services);
        const FootageListing listing = source->list({});
        ASSERT_EQ(listing.found.size(), 1201u);
        EXPECT_EQ(listing.found.front().id, QStringLiteral("p:v1200"));
        EXPECT_TRUE(listing.leftOut.empty());
        EXPECT_TRUE(listing.unreadable.isEmpty());
        EXPECT_FALSE(listing.root || listing.walked || listing.throughThisMac || listing.unreadableWhy);
        std::vector<qsizetype> sizes;
        for (const auto& batch : library->cloudIDBatches()) sizes.push_back(batch.size());
        EXPECT_EQ(sizes, (std::vector<qsizetype>{500, 500, 201}));
        // The memo goes with the library handed in: a fresh source over the
        // same one asks nothing again.
        FootageSource::make(photosRow(), {}, false, services)->list({});
        EXPECT_EQ(library->cloudIDBatches().size(), 3u);
    }
}

TEST(PhotosFootage, AStoppedListingKeepsNothingPast) {
    auto library = std::make_shared<FakePhotosLibrary>();
    for (int i = 0; i < 20; ++i) library->addLocal(QStringLiteral("v%1").arg(i), i);
    PhotosFootage source(photosRow(), std::make_shared<PhotosSource>(library));
    std::stop_source stop;
    // The stop is requested before list() begins, so the outcome does not depend on timing: no row
    // is made and no identifier batch goes out.
    stop.request_stop();
    EXPECT_TRUE(source.list(stop.get_token()).found.empty());
    EXPECT_TRUE(library->cloudIDBatches().empty());
}

TEST(PhotosFootage, OpensTheJobsAsset) {
    auto library = std::make_shared<FakePhotosLibrary>();
    library->addLocal(QStringLiteral("A/L0/001"));
    library->setDefaultFile(QStringLiteral("/generated/a.mp4"));
    PhotosFootage source(photosRow(), std::make_shared<PhotosSource>(library));

    ScanJob job;
    job.videoID = QStringLiteral("p:A/L0/001");
    job.kind = SourceRow::Kind::photos;
    const OpenedVideo opened = source.open(job, false, {});
    EXPECT_NE(opened.asset, nullptr);
    EXPECT_EQ(opened.keptSound, std::nullopt);
    ASSERT_EQ(library->requests().size(), 1u);
    // The identifier itself contains slashes; only the "p:" in front is removed and the rest goes
    // to the library whole.
    EXPECT_EQ(library->requests()[0].localID, QStringLiteral("A/L0/001"));
    EXPECT_EQ(library->requests()[0].delivery, PhotosDelivery::automatic);

    // A folder job handed to the Photos source asks for no identifier at all.
    ScanJob folder;
    // The id ends in the same "A/L0/001" that the library does hold, so a lookup by the tail of
    // the id would find the asset. The request count staying at 1 shows that the library was not
    // asked.
    folder.videoID = QStringLiteral("f:s1:A/L0/001");
    folder.kind = SourceRow::Kind::videoFolder;
    EXPECT_EQ(photosCase([&] { source.open(folder, true, {}); }), PhotosSource::Failure::Case::notFound);
    EXPECT_EQ(library->requests().size(), 1u);
}
