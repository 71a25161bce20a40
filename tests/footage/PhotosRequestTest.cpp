/*
 * Follows one video request through PhotosSource::request, from the access check to the answer,
 * with the fake library deciding when and how it answers. A PhotosPending stands between the two
 * sides: it holds the request's handle and takes a single answer, either from the library or from
 * a cancel, and the waiting call returns that answer or throws it. A stop or a watcher on another
 * thread may end the wait at any point, so several tests place the cancel before, during or after
 * the request. Tests that let the library answer on its own thread join it before their locals go
 * away.
 */
#include "footage/CloudMark.h"
#include "footage/PhotosSource.h"
#include "foundation/concurrency/CancellationError.h"
#include "media/testing/MediaFixtures.h"

#include "support/FakePhotosLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <thread>

using namespace sonark;
using test::FakePhotosLibrary;

namespace {

using Case = PhotosSource::Failure::Case;

// The fake library with one asset, and the source over it.
struct Photos {
    std::shared_ptr<FakePhotosLibrary> library = std::make_shared<FakePhotosLibrary>();
    // Initialised from the library above, so the two members must keep this order.
    PhotosSource source{library};

    // The steps are the download fractions the library reports, and the error is what it answers
    // with. A failing asset without an error stands for an answer that gives no reason. Returns
    // the fixture itself so that calls can be chained.
    Photos& with(const QString& id, FakePhotosLibrary::Kind kind, QList<double> steps = {},
                 std::exception_ptr error = nullptr) {
        FakePhotosLibrary::Asset asset;
        asset.facts.localID = id;
        asset.kind = kind;
        asset.steps = std::move(steps);
        asset.error = std::move(error);
        asset.file = QStringLiteral("/generated/") + id + QStringLiteral(".mp4");
        library->add(std::move(asset));
        return *this;
    }
};

// The failure a call throws, as a function of it.
template <class Call>
std::exception_ptr thrown(Call call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Gives nullopt both for no failure and for a failure of another type. The two helpers below work
// the same way, so a test can run all three on one error and see that only the expected one
// recognises it.
std::optional<Case> photosCase(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined behaviour, so "no error" has to be sorted out
        // first.
        if (error) std::rethrow_exception(error);
    } catch (const PhotosSource::Failure& f) {
        return f.kind();
    } catch (...) {
    }
    return std::nullopt;
}

bool isCancellation(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

std::optional<std::pair<QString, int>> platformCode(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const PlatformError& e) {
        return std::pair(e.domain(), e.number());
    } catch (...) {
    }
    return std::nullopt;
}

using K = FakePhotosLibrary::Kind;

}  // namespace

TEST(PhotosRequest, CancelBeforeTheHandleIsStoredCancelsTheStartedRequest) {
    // Repeated so that ThreadSanitizer sees the late answer race the cancel.
    for (int round = 0; round < 50; ++round) {
        Photos photos;
        photos.with(QStringLiteral("A"), K::downloading, {0.5});
        // Fixes the handle the library will give, so that the cancel can be checked against a
        // known number.
        photos.library->setFirstRequestID(7);
        // Odd rounds answer from another thread, which may come before or after the cancel. Even
        // rounds hold the answer back until deliver() is called below.
        photos.library->setAnswer(round % 2 ? FakePhotosLibrary::Answer::onThread : FakePhotosLibrary::Answer::held);
        std::stop_source stop;
        // Runs while the library is still starting the request, before its number has got back to
        // the caller. The cancel therefore finds no handle to cancel with and has to be made up
        // for as soon as the handle is stored.
        photos.library->setOnStarted([&](qint32) { stop.request_stop(); });
        auto pending = photos.source.makePending();

        const auto error = thrown([&] {
            photos.source.request(QStringLiteral("A"), true, PhotosRendition::medium, {}, pending, stop.get_token());
        });
        EXPECT_TRUE(isCancellation(error)) << round;
        // Exactly one cancel with the right number: it is neither lost because the handle came
        // late nor sent twice.
        EXPECT_EQ(photos.library->cancels(), std::vector<qint32>{7}) << round;
        EXPECT_EQ(pending->handle(), PhotosRequestHandle{7});
        EXPECT_TRUE(pending->finished());
        // The late answer (marked cancelled, or the video) changes nothing.
        photos.library->deliver(7);
        photos.library->joinAnswers();
        EXPECT_TRUE(pending->cancelled());
    }
}

TEST(PhotosRequest, Outcomes) {
    const auto networkError =
        std::make_exception_ptr(PlatformError(PlatformError::photosDomain, PlatformError::photosNetworkError));
    const auto required =
        std::make_exception_ptr(PlatformError(PlatformError::photosDomain, PlatformError::photosNetworkAccessRequired));
    struct Row {
        const char* name;
        K kind;
        bool network;
        std::exception_ptr error;
        std::optional<Case> failure;
        std::optional<std::pair<QString, int>> platform;
        bool cancelled;
        bool inCloud;  // when delivered
    };
    // Each failing row fills exactly one of the failure, platform and cancelled columns. Platform
    // errors pass through with their own domain and number, so 3164 is not turned into the
    // iCloudOnly case even though it speaks of a missing network. A cancel that comes from the
    // library alone still reaches the caller as a cancellation.
    const Row rows[] = {
        {"local", K::local, false, nullptr, {}, {}, false, false},
        {"downloaded", K::downloading, true, nullptr, {}, {}, false, true},
        {"iCloud only without network", K::iCloudOnly, false, nullptr, Case::iCloudOnly, {}, false, false},
        {"iCloud only with network", K::iCloudOnly, true, nullptr, {}, {}, false, true},
        {"network error 3169",
         K::failing,
         true,
         networkError,
         {},
         std::pair(PlatformError::photosDomain, 3169),
         false,
         false},
        {"network needed 3164",
         K::failing,
         false,
         required,
         {},
         std::pair(PlatformError::photosDomain, 3164),
         false,
         false},
        {"no file and no reason", K::failing, true, nullptr, Case::notFound, {}, false, false},
        {"cancelled by the library alone", K::cancelledByLibrary, true, nullptr, {}, {}, true, false},
    };
    // Answering inside the call means the answer is there before the caller has begun to wait for
    // it; the outcomes must be the same as for an answer from another thread.
    for (const auto answer : {FakePhotosLibrary::Answer::inCall, FakePhotosLibrary::Answer::onThread}) {
        for (const Row& row : rows) {
            Photos photos;
            photos.with(QStringLiteral("A"), row.kind, {}, row.error);
            photos.library->setAnswer(answer);
            std::optional<PhotosVideo> video;
            const auto error = thrown(
                [&] { video = photos.source.request(QStringLiteral("A"), row.network, PhotosRendition::medium); });
            // All three checks run for each row, so an empty column also asserts that the error is
            // not of that type.
            EXPECT_EQ(photosCase(error), row.failure) << row.name;
            EXPECT_EQ(platformCode(error), row.platform) << row.name;
            EXPECT_EQ(isCancellation(error), row.cancelled) << row.name;
            if (!error) {
                ASSERT_TRUE(video) << row.name;
                EXPECT_EQ(video->file, QStringLiteral("/generated/A.mp4")) << row.name;
                EXPECT_EQ(video->inCloud, row.inCloud) << row.name;
                EXPECT_NE(video->asset, nullptr);
            }
            // Nobody asked for a stop here, so nothing may be cancelled at the library, not even
            // after a failure or the library's own cancel.
            EXPECT_TRUE(photos.library->cancels().empty()) << row.name;
            photos.library->joinAnswers();
        }
    }
}

TEST(PhotosRequest, InCloudWithoutFileOrErrorIsALostConnection) {
    Photos photos;
    FakePhotosLibrary::Asset asset;
    asset.facts.localID = QStringLiteral("A");
    asset.kind = K::failing;
    // The library says the video is in iCloud but gives neither a file nor an error. What that
    // means depends on the network: with it allowed, the download broke off; without it, the video
    // is simply not on this computer.
    asset.inCloud = true;
    photos.library->add(asset);
    const auto lost = thrown([&] { photos.source.request(QStringLiteral("A"), true, PhotosRendition::fast); });
    EXPECT_EQ(platformCode(lost), std::pair(PlatformError::urlDomain, PlatformError::networkConnectionLost));
    const auto local = thrown([&] { photos.source.request(QStringLiteral("A"), false, PhotosRendition::fast); });
    EXPECT_EQ(photosCase(local), Case::iCloudOnly);
}

TEST(PhotosRequest, UnknownIdentifierIsNotFoundWithHandleZero) {
    Photos photos;
    auto pending = photos.source.makePending();
    const auto error =
        thrown([&] { photos.source.request(QStringLiteral("gone"), true, PhotosRendition::medium, {}, pending); });
    EXPECT_EQ(photosCase(error), Case::notFound);
    // Zero is stored as a handle and differs from having none: the request got as far as the
    // lookup, but the library has nothing running under it.
    EXPECT_EQ(pending->handle(), PhotosRequestHandle{0});
    EXPECT_TRUE(photos.library->requests().empty());
    // A later cancel has no request to cancel at the library.
    pending->cancel(std::make_exception_ptr(CancellationError()));
    EXPECT_TRUE(photos.library->cancels().empty());
}

TEST(PhotosRequest, NoAccessStartsNothingAndLeavesThePendingAlone) {
    for (const auto status : {PhotosAuthorization::denied, PhotosAuthorization::notDetermined,
                              PhotosAuthorization::restricted, PhotosAuthorization::unavailable}) {
        Photos photos;
        photos.with(QStringLiteral("A"), K::local);
        photos.library->setAuthorization(status);
        auto pending = photos.source.makePending();
        const auto error =
            thrown([&] { photos.source.request(QStringLiteral("A"), true, PhotosRendition::medium, {}, pending); });
        EXPECT_EQ(photosCase(error), Case::noAccess);
        EXPECT_TRUE(photos.library->requests().empty());
        // The access check comes before anything touches the pending, so it has neither an answer
        // nor a handle, not even the zero an unknown identifier leaves.
        EXPECT_FALSE(pending->finished());
        EXPECT_FALSE(pending->handle());
    }
    // The system's library: the same, without any fake.
    PhotosSource system(std::make_shared<UnavailablePhotosLibrary>());
    EXPECT_EQ(photosCase(thrown([&] { system.request(QStringLiteral("A"), false, PhotosRendition::medium); })),
              Case::noAccess);
}

TEST(PhotosRequest, AStopBeforeTheRequestWaitsStartsNothing) {
    Photos photos;
    photos.with(QStringLiteral("A"), K::local);
    std::stop_source stop;
    // The asset is local and would be delivered at once, so the cancellation can only come from
    // the stop made beforehand.
    stop.request_stop();
    const auto error = thrown([&] {
        photos.source.request(QStringLiteral("A"), false, PhotosRendition::medium, {}, nullptr, stop.get_token());
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_TRUE(photos.library->requests().empty());
}

TEST(PhotosRequest, StopWhileDownloadingCancelsAtTheLibrary) {
    Photos photos;
    // Reports 0.1 and then does not finish, so the call below would wait on if nothing stopped it.
    photos.with(QStringLiteral("A"), K::stalling, {0.1});
    photos.library->setAnswer(FakePhotosLibrary::Answer::onThread);
    std::stop_source stop;
    // Raised from the library's thread and read by the stopper, hence atomic.
    std::atomic<int> reports{0};
    // Waits until the request is recorded and progress has been reported, which places the stop in
    // the middle of the download and not before it.
    std::thread stopper([&] {
        while (photos.library->requests().empty() || reports.load() == 0) std::this_thread::yield();
        stop.request_stop();
    });
    const auto error = thrown([&] {
        photos.source.request(
            QStringLiteral("A"), true, PhotosRendition::medium, [&](double) { ++reports; }, nullptr, stop.get_token());
    });
    // The call's exception was caught by thrown(), so this line is reached in every case. A thread
    // still joinable when destroyed would end the whole program.
    stopper.join();
    EXPECT_TRUE(isCancellation(error));
    ASSERT_EQ(photos.library->cancels().size(), 1u);
    EXPECT_EQ(photos.library->cancels()[0], photos.library->requests()[0].id);
    photos.library->joinAnswers();
}

TEST(PhotosRequest, AStallWatcherEndsTheRequestWithItsError) {
    Photos photos;
    // The fraction falls back to 0.2 and returns to 0.3, but the mark keeps the highest value. The
    // watcher reads 0.3 whichever of the steps it happens to catch.
    photos.with(QStringLiteral("A"), K::stalling, {0.3, 0.2, 0.3});
    photos.library->setAnswer(FakePhotosLibrary::Answer::onThread);
    double now = 100;
    CloudMark mark([&] { return now; });
    auto pending = photos.source.makePending();
    std::thread watcher([&] {
        while (mark.read().fraction == 0) std::this_thread::yield();
        const CloudMark::Reading reading = mark.read();
        // The cancel carries its own error, and that error is what the waiting call throws, not a
        // plain cancellation.
        pending->cancel(std::make_exception_ptr(CloudStalled(90, reading.fraction)));
    });
    const auto error = thrown([&] {
        photos.source.request(
            QStringLiteral("A"), true, PhotosRendition::fast, [&](double fraction) { mark.progress(fraction); },
            pending);
    });
    watcher.join();
    try {
        std::rethrow_exception(error);
    } catch (const CloudStalled& stalled) {
        EXPECT_EQ(stalled, CloudStalled(90, 0.3));
    } catch (...) {
        ADD_FAILURE() << "not a stall";
    }
    const auto requests = photos.library->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].delivery, PhotosDelivery::fastFormat);
    EXPECT_TRUE(requests[0].networkAllowed);
    EXPECT_TRUE(requests[0].withProgress);
    photos.library->joinAnswers();
}

TEST(PhotosRequest, OptionsFollowTheNetworkAndRendition) {
    Photos photos;
    photos.with(QStringLiteral("A"), K::local);
    photos.source.request(QStringLiteral("A"), true, PhotosRendition::medium, [](double) {});
    photos.source.request(QStringLiteral("A"), true, PhotosRendition::fast, [](double) {});
    photos.source.request(QStringLiteral("A"), false, PhotosRendition::fast, [](double) {});
    const auto r = photos.library->requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].delivery, PhotosDelivery::mediumQuality);
    EXPECT_EQ(r[1].delivery, PhotosDelivery::fastFormat);
    // Without the network the rendition plays no part: fast asks for the automatic delivery here,
    // while the same rendition with the network gave fastFormat.
    EXPECT_EQ(r[2].delivery, PhotosDelivery::automatic);
    EXPECT_FALSE(r[2].networkAllowed);
    // A progress callback was passed, but it is not handed on when nothing may be downloaded.
    EXPECT_FALSE(r[2].withProgress);
}

TEST(PhotosRequest, TheDeliveredVideoReadsAsAnAsset) {
    // Declared first and so destroyed last, after the video whose asset reads the file inside it.
    test::TempDir dir;
    const QString movie = dir.file(QStringLiteral("clip.mp4"));
    test::MediaFixtures::writeMovie(movie.toStdString(), 2.0, {test::MediaFixtures::tone(440, 2.0)});
    Photos photos;
    photos.library->setDefaultFile(movie);
    photos.library->addLocal(QStringLiteral("A"));
    const PhotosVideo video = photos.source.request(QStringLiteral("A"), false, PhotosRendition::medium);
    EXPECT_TRUE(video.asset->loadAudioTrack({}));
    // The tolerance leaves room for an encoded length that is not exactly 2 s.
    EXPECT_NEAR(video.asset->loadSeconds({}), 2.0, 0.1);
}

TEST(PhotosPending, AnswersOnce) {
    PhotosPending pending(nullptr);
    // A cancel before the wait: the install answers false and the wait gets
    // the cancellation.
    pending.cancel(std::make_exception_ptr(CancellationError()));
    // False tells the caller that an answer is already there. The cancel is not lost by this: the
    // wait below still returns it.
    EXPECT_FALSE(pending.install());
    auto first = pending.wait();
    EXPECT_TRUE(isCancellation(std::get<std::exception_ptr>(first)));
    // Later answers change nothing.
    pending.finish(PhotosVideo{});
    EXPECT_TRUE(pending.finished());

    PhotosPending second(nullptr);
    EXPECT_TRUE(second.install());
    second.finish(PhotosVideo{nullptr, QStringLiteral("a"), true});
    // Comes second and is dropped, so the wait returns the video. The first answer wins whichever
    // kind it is.
    second.finish(std::make_exception_ptr(CancellationError()));
    const auto answer = second.wait();
    ASSERT_TRUE(std::holds_alternative<PhotosVideo>(answer));
    EXPECT_EQ(std::get<PhotosVideo>(answer).file, QStringLiteral("a"));
}
