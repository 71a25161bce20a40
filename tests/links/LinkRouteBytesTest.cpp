// A link video read by ranges through its registered route, the whole way to
// the loopback fake server's shared-link file endpoint: one POST per range
// with the token of the moment, the bytes of the file, the requests the owner
// counts equal to those the server got, and no secret in the journal.
#include "footage/LinkBytes.h"

#include "links/LinkRoutes.h"
#include "media/testing/MediaFixtures.h"
#include "platform/http/RangeFetcher.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace sonark;

namespace linkroutebytestest {

// The endpoint's answer to one "bytes=a-b" range of `file`.
test::FakeResponse rangeOf(const QByteArray& file, const std::string& range) {
    const std::size_t dash = range.find('-');
    if (range.rfind("bytes=", 0) != 0 || dash == std::string::npos || range.find(',') != std::string::npos)
        return {416, {}, ""};
    const qint64 first = std::stoll(range.substr(6, dash - 6));
    const qint64 last = std::stoll(range.substr(dash + 1));
    return {206,
            {{"Content-Range", "bytes " + std::to_string(first) + '-' + std::to_string(last) + '/' +
                                   std::to_string(file.size())}},
            file.mid(first, last - first + 1).toStdString()};
}

QByteArray fixtureMovie(const test::TempDir& dir) {
    const QString path = dir.file(QStringLiteral("take.mp4"));
    test::MediaFixtures::writeMovie(path.toStdString(), 2.0, {test::MediaFixtures::tone(440, 2.0)});
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace linkroutebytestest

using namespace linkroutebytestest;

TEST(LinkRouteBytes, ReadsAFixtureMovieThroughItsRoute) {
    test::TempDir dir;
    const QByteArray movie = fixtureMovie(dir);
    ASSERT_GT(movie.size(), 3'000);
    test::FakeHttpsServer server;
    test::JournalRecorder journal;
    const std::string endpointPath = links::LinkRoutes::endpointPath.toStdString();
    server.route("POST", endpointPath,
                 [&](const test::FakeRequest& request) { return rangeOf(movie, request.header("range")); });
    // The first answer is a passing refusal, so that an attempt is journaled.
    test::FakeFault busy;
    busy.response = {503, {}, "busy"};
    server.script(endpointPath, busy);

    const auto routes = std::make_shared<links::LinkRoutes>();
    const QUrl endpointHere(QString::fromStdString(test::TestHttp::url(endpointPath, "content.dropboxapi.test")));
    const QString secretLink = QStringLiteral("https://www.dropbox.com/scl/fo/Qsecret/x?rlkey=k9");
    // A token of its own for every request built: each attempt asks afresh.
    auto tokens = std::make_shared<std::atomic<int>>(0);
    const QUrl address = routes->registerVia(
        {endpointHere, secretLink, QStringLiteral("/Reels/take.mp4"), QStringLiteral("pw7"),
         [tokens] { return QStringLiteral("tok-secret-%1").arg(++*tokens); }, QStringLiteral("l-1")});
    LinkBytes::Needs needs;
    needs.request = [routes](const QUrl& url, double timeout) { return routes->request(url, timeout); };
    // Multi-range stays off for a link video.
    LinkBytes bytes(address, movie.size(), RangeFetcher::overSession(12, test::TestHttp::options(server)), false,
                    needs);
    bytes.setRetryDelay([](int) { return 0.0; });

    const std::vector<ByteRange> ranges = {{0, 700}, {1500, 64}, {movie.size() - 900, 900}};
    const std::vector<QByteArray> got = bytes.readRanges(ranges, {});
    ASSERT_EQ(got.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(got[i], movie.mid(ranges[i].offset, ranges[i].length)) << i;

    const std::vector<test::FakeRequest> log = server.log();
    ASSERT_EQ(log.size(), 4u);  // the refused attempt, then one per range
    for (std::size_t i = 0; i < log.size(); ++i) {
        const test::FakeRequest& request = log[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("authorization"), "Bearer tok-secret-" + std::to_string(i + 1));
        EXPECT_EQ(request.header("range").find(','), std::string::npos) << request.header("range");
    }
    EXPECT_EQ(bytes.stats().requests, qint64(log.size()));
    EXPECT_EQ(bytes.stats().retries, 1);

    ASSERT_EQ(journal.named(QStringLiteral("dropbox.range")).size(), 1u);
    for (const auto& [event, fields] : journal.all()) {
        QString line = event;
        for (auto it = fields.begin(); it != fields.end(); ++it) line += u' ' + it.key() + u'=' + it.value().toString();
        for (const QString& secret : {address.fragment(), QStringLiteral("tok-secret"), QStringLiteral("Qsecret"),
                                     QStringLiteral("pw7"), address.toString()})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST(LinkRouteBytes, AnUnregisteredRouteIsAPlainGet) {
    test::FakeHttpsServer server;
    const auto routes = std::make_shared<links::LinkRoutes>();
    QUrl address(QString::fromStdString(
        test::TestHttp::url(links::LinkRoutes::endpointPath.toStdString(), "content.dropboxapi.test")));
    address.setFragment(QStringLiteral("sonark-b-gone"));
    LinkBytes::Needs needs;
    needs.request = [routes](const QUrl& url, double timeout) { return routes->request(url, timeout); };
    LinkBytes bytes(address, 5'000, RangeFetcher::overSession(12, test::TestHttp::options(server)), false, needs);
    try {
        bytes.read({0, 10}, {});
        ADD_FAILURE() << "read";
    } catch (const RemoteAudio::Failure& failure) {
        EXPECT_EQ(failure.code(), "http404");  // no GET route on the fake
    }
    const std::vector<test::FakeRequest> log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].header("authorization"), "");
    EXPECT_EQ(log[0].header("range"), "bytes=0-9");
}
