/*
 * Checks how PhotosSource turns the library's videos into rows, newest first, and then fills in
 * their cloud identifiers. The rows come first, with a stop check before each one; the identifiers
 * are asked for afterwards in batches of at most 500, and the answers are kept for later listings
 * by the same source. The name and dates of a single row are settled by the static foundRow, which
 * the last test calls directly with a fixed current time.
 */
#include "footage/PhotosSource.h"

#include "support/FakePhotosLibrary.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using test::FakePhotosLibrary;

namespace {

// A library of `n` videos "v0" … (newer as the number grows), every one with
// a cloud identifier but the odd ones past 1,000.
std::shared_ptr<FakePhotosLibrary> libraryOf(int n) {
    auto library = std::make_shared<FakePhotosLibrary>();
    for (int i = 0; i < n; ++i) {
        FakePhotosLibrary::Asset asset;
        asset.facts.localID = QStringLiteral("v%1").arg(i);
        asset.facts.created = 1000.0 + i;
        // The odd numbers from 1001 to 1199 get none, which makes 100 videos without a cloud
        // identifier, all of them among the newest rows.
        if (i <= 1000 || i % 2 == 0) asset.cloudID = QStringLiteral("c%1").arg(i);
        library->add(std::move(asset));
    }
    return library;
}

}  // namespace

TEST(PhotosListing, AsksCloudIdentifiersInBatchesOncePerRun) {
    auto library = libraryOf(1201);
    PhotosSource source(library);
    const auto rows = source.listVideos({});
    ASSERT_EQ(rows.size(), 1201u);
    const auto batches = library->cloudIDBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 500);
    EXPECT_EQ(batches[1].size(), 500);
    EXPECT_EQ(batches[2].size(), 201);
    // Newest first, each with its cloud identifier or none.
    EXPECT_EQ(rows[0].id, QStringLiteral("p:v1200"));
    EXPECT_EQ(rows[0].cloudID, QStringLiteral("c1200"));
    EXPECT_EQ(rows[1].cloudID, QString());  // v1199 has none
    // The order is reversed, so row r holds video 1200 - r and the last row is v0.
    EXPECT_EQ(rows[1200].cloudID, QStringLiteral("c0"));

    // A second listing asks nothing and keeps what the first learnt.
    const auto again = source.listVideos({});
    // Holds for the 100 videos without an identifier as well: having none is remembered as an
    // answer, otherwise they would be asked about again here.
    EXPECT_EQ(library->cloudIDBatches().size(), 3u);
    EXPECT_EQ(again, rows);
}

TEST(PhotosListing, AStopKeepsTheRowsMadeAndAsksNoIdentifiers) {
    auto library = libraryOf(50);
    PhotosSource source(library);
    int asked = 0;
    // The first ten checks answer false and the eleventh true. Ten rows therefore mean one check
    // before each row, with the eleventh row not made.
    const auto rows = source.listVideos([&] { return ++asked > 10; });
    EXPECT_EQ(rows.size(), 10u);
    EXPECT_TRUE(library->cloudIDBatches().empty());
    for (const auto& row : rows) EXPECT_EQ(row.cloudID, QString());
}

TEST(PhotosListing, AnEmptyLibraryAsksNothing) {
    auto library = std::make_shared<FakePhotosLibrary>();
    PhotosSource source(library);
    EXPECT_TRUE(source.listVideos({}).empty());
    // No batch goes out at all, not even an empty one.
    EXPECT_TRUE(library->cloudIDBatches().empty());
}

TEST(PhotosListing, RowsNameAndDateEachVideo) {
    using T = PhotosResource::Type;
    const auto resource = [](T type, const char* name) { return PhotosResource{type, QString::fromUtf8(name)}; };
    struct Case {
        const char* name;
        QList<PhotosResource> resources;
        std::optional<double> created;
        std::optional<double> modified;
        const char* fileName;
        double rowCreated;
        double rowMtime;
    };
    const double now = 5000;
    // The name comes from the first resource that is a video of either type, then from the first
    // resource of any type, then from the fixed word "Video". A missing creation date falls back
    // to the modification date and a missing modification date to the creation date; with neither,
    // both become the current time passed in.
    const Case cases[] = {
        {"second resource is the full-size video",
         {resource(T::photo, "a.heic"), resource(T::fullSizeVideo, "b.mov")},
         100,
         200,
         "b.mov",
         100,
         200},
        {"video resource first of two videos",
         {resource(T::audio, "a.m4a"), resource(T::video, "c.mp4"), resource(T::fullSizeVideo, "d.mov")},
         100,
         std::nullopt,
         "c.mp4",
         100,
         100},
        {"no video resource: the first",
         {resource(T::photo, "e.jpg"), resource(T::other, "f.aae")},
         std::nullopt,
         300,
         "e.jpg",
         300,
         300},
        {"no resources", {}, std::nullopt, std::nullopt, "Video", now, now},
    };
    for (const Case& c : cases) {
        PhotosVideoFacts facts;
        facts.localID = QStringLiteral("X/L0/001");
        facts.resources = c.resources;
        facts.created = c.created;
        facts.modified = c.modified;
        facts.duration = 12.5;
        facts.width = 1920;
        facts.height = 1080;
        // Tied to the creation date only so that the table covers both values: the first two cases
        // have a location and the last two have none.
        facts.hasLocation = c.created.has_value();
        const IndexWalk::Found row = PhotosSource::foundRow(facts, now);
        EXPECT_EQ(row.id, QStringLiteral("p:X/L0/001")) << c.name;
        EXPECT_EQ(row.name, QString::fromUtf8(c.fileName)) << c.name;
        EXPECT_EQ(row.created, c.rowCreated) << c.name;
        EXPECT_EQ(row.mtime, c.rowMtime) << c.name;
        EXPECT_EQ(row.relPath, QString());
        EXPECT_EQ(row.size, 0);
        EXPECT_EQ(row.duration, 12.5);
        EXPECT_EQ(row.width, 1920);
        EXPECT_EQ(row.height, 1080);
        // The row holds this as a number, so the flag is compared with 1 or 0.
        EXPECT_EQ(row.hasLocation, c.created ? 1 : 0);
        EXPECT_EQ(row.skipReason, std::nullopt);
    }
}
