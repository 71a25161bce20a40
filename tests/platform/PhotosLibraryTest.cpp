/*
 * Checks how an authorization status becomes an access level and a text, what the library answers
 * when photos are unavailable, and how free space is read. Access follows from the status through
 * photosAccess, and granted has to agree with it. The unavailable library reports denial through
 * its results, callbacks or a thrown PlatformError, and none of its calls leaves the caller
 * waiting.
 */
#include "platform/PhotosLibrary.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace sonark;

TEST(PhotosAccess, FromEveryAuthorization) {
    using A = PhotosAuthorization;
    const std::pair<A, PhotosAccess> cases[] = {
        {A::notDetermined, PhotosAccess::notAsked}, {A::restricted, PhotosAccess::denied},
        {A::denied, PhotosAccess::denied},          {A::authorized, PhotosAccess::full},
        {A::limited, PhotosAccess::limited},        {A::unavailable, PhotosAccess::denied},
    };
    for (const auto& [status, access] : cases) {
        EXPECT_EQ(photosAccess(status), access) << int(status);
        // A limited grant counts as granted just as a full one does, so the two functions must
        // change together.
        EXPECT_EQ(granted(status), access == PhotosAccess::full || access == PhotosAccess::limited) << int(status);
        EXPECT_EQ(photosAccessFromText(toText(access)), access);
    }
    // Reading is case-sensitive: a text with different capitals gives no value instead of a near
    // match.
    EXPECT_EQ(photosAccessFromText(QStringLiteral("Full")), std::nullopt);
}

TEST(UnavailablePhotosLibrary, DeniesAndStartsNothing) {
    UnavailablePhotosLibrary library;
    EXPECT_EQ(photosAccess(library.authorization()), PhotosAccess::denied);
    EXPECT_EQ(library.requestAuthorization(), PhotosAuthorization::unavailable);

    // Starting at -1 proves that the count callback really ran with 0.
    qsizetype counted = -1;
    int listed = 0;
    library.fetchVideos([&](qsizetype n) { counted = n; }, [&](const PhotosVideoFacts&) { return ++listed, true; });
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(library.hasAsset(QStringLiteral("A")));
    EXPECT_TRUE(library.cloudIDs({QStringLiteral("A")}).isEmpty());
    EXPECT_EQ(library.observeChanges([] {}), nullptr);

    // A caller that skips the access check still gets an answer, inside the call.
    std::optional<PhotosVideoResult> answer;
    library.requestVideo(QStringLiteral("A"), {}, [&](PhotosVideoResult r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->file);
    ASSERT_TRUE(answer->error);
    try {
        std::rethrow_exception(answer->error);
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.domain(), PlatformError::photosDomain);
        EXPECT_EQ(e.number(), PlatformError::photosAccessDenied);
        EXPECT_EQ(e.code(), "Photos.3311");
    }
    // Writing has no callback to carry the error, so here the refusal is thrown.
    EXPECT_THROW(library.writeVideoResource(QStringLiteral("A"), QDir::tempPath() + QStringLiteral("/x.mov"), true),
                 PlatformError);
}

TEST(FreeSpace, ReadsExistingFoldersOnly) {
    EXPECT_TRUE(freeBytes(QDir::tempPath()).has_value());
    EXPECT_GE(*freeBytes(QDir::tempPath()), 0);
    EXPECT_EQ(freeBytes(QStringLiteral("/no/such/folder/here")), std::nullopt);
    EXPECT_EQ(freeBytes(QString()), std::nullopt);
    // The home folder exists in every test run, so the fallback answers.
    EXPECT_TRUE(picturesFreeBytes().has_value());
    EXPECT_TRUE(homeFreeBytes().has_value());
}
