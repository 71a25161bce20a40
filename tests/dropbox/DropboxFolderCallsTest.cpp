// The folder-listing calls spoken to the loopback fake Dropbox server: what
// each request carries, how a page decodes, which failure each answer gives
// and that a stop ends a late answer.
#include "DropboxApiKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/DropboxFolderCalls.h"
#include "foundation/concurrency/CancellationError.h"
#include "support/QtPrint.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sonark::test {
namespace {

using dropbox::DropboxFolderCalls;
namespace api = dropboxapi;

// The order of the members matters: the transport is made from the server and the calls from the
// dereferenced transport, so moving one up would use a member not yet built. Google Test builds a
// new fixture for each test, so no route or logged request carries over to the next.
class DropboxFolderCallsTest : public ::testing::Test {
protected:
    FakeHttpsServer server;
    std::unique_ptr<CurlTransport> transport = TestHttp::transport(server);
    DropboxFolderCalls calls{*transport, QStringLiteral("api.dropboxapi.test"), QStringLiteral("secret-token")};
};

TEST_F(DropboxFolderCallsTest, ListsAndContinuesOverDropboxsProtocol) {
    // The page mixes a file, a folder, a deleted entry and one with an unknown tag. Their order
    // here is the index order the checks below rely on.
    server.route("POST", api::listPath, [](const FakeRequest&) {
        return api::page({api::fileJson(QStringLiteral("/Clips/A.mov"), QStringLiteral("id:a"), 1'234),
                          api::folderJson(QStringLiteral("/Clips/Sub")), api::deletedJson(QStringLiteral("/Clips/old.mov")),
                          QJsonObject{{".tag", "something_new"}, {"name", "x"}}},
                         QStringLiteral("c1"), true);
    });
    server.route("POST", api::continuePath, [](const FakeRequest&) {
        return api::page({api::fileJson(QStringLiteral("/Clips/Sub/B.mp4"), QStringLiteral("id:b"), 5)},
                         QStringLiteral("c2"), std::nullopt);
    });

    const auto first = calls.listFolder(QString(), true, {});
    // An ASSERT, since the checks below index up to entries[3] and would read past the end of a
    // shorter list.
    ASSERT_EQ(first.entries.size(), 4u);  // every kind is kept: the callers choose
    const DropboxEntry& file = first.entries[0];
    EXPECT_FALSE(file.isFolder || file.isDeleted);
    EXPECT_EQ(file.id, QStringLiteral("id:a"));
    EXPECT_EQ(file.name, QStringLiteral("A.mov"));
    EXPECT_EQ(file.pathLower, QStringLiteral("/clips/a.mov"));
    EXPECT_EQ(file.pathDisplay, QStringLiteral("/Clips/A.mov"));
    EXPECT_EQ(file.size, 1'234);
    EXPECT_EQ(file.rev, QStringLiteral("rev-id:a"));
    EXPECT_EQ(file.contentHash, QStringLiteral("hash-id:a"));
    // The two times lie 300 s apart, so a decoder that mixed up the client's and the server's time
    // would fail here.
    EXPECT_EQ(file.modified, std::optional<double>(1'714'557'600));        // the camera's time
    EXPECT_EQ(file.serverModified, std::optional<double>(1'714'557'900));
    EXPECT_TRUE(first.entries[1].isFolder);
    EXPECT_TRUE(first.entries[2].isDeleted);
    // The unknown tag sets neither flag, so these two flags alone do not tell it from the file in
    // entries[0].
    EXPECT_FALSE(first.entries[3].isFolder || first.entries[3].isDeleted);
    EXPECT_EQ(first.cursor, QStringLiteral("c1"));
    EXPECT_TRUE(first.hasMore);

    const auto next = calls.listFolderContinue(QStringLiteral("c1"), {});
    ASSERT_EQ(next.entries.size(), 1u);
    EXPECT_EQ(next.entries[0].name, QStringLiteral("B.mp4"));
    EXPECT_FALSE(next.hasMore);  // absent reads as no more

    const std::vector<FakeRequest> log = server.log();
    ASSERT_EQ(log.size(), 2u);
    for (const FakeRequest& request : log) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("authorization"), "Bearer secret-token");
        EXPECT_EQ(request.header("content-type"), "application/json");
    }
    EXPECT_EQ(log[0].path, api::listPath);
    // The whole body is compared, so an extra field fails as well as a missing one. The root
    // folder goes out as an empty string, not as null or an absent path.
    EXPECT_EQ(api::bodyOf(log[0]), (QJsonObject{{"path", ""},
                                                {"recursive", true},
                                                {"limit", 2000},
                                                {"include_non_downloadable_files", false}}));
    EXPECT_EQ(log[1].path, api::continuePath);
    // Continuing sends the cursor alone; the options of the first request are not repeated.
    EXPECT_EQ(api::bodyOf(log[1]), (QJsonObject{{"cursor", "c1"}}));
}

TEST_F(DropboxFolderCallsTest, EachAnswerGivesItsFailure) {
    using Kind = DropboxFailure::Kind;
    // Each row pairs one raw answer with the failure it must become. The 409 and 401 rows depend
    // on the error summary: a known start such as "path/not_found" or "reset" gives a kind of its
    // own, while an unknown one stays an HTTP failure that keeps its status and text.
    const struct {
        const char* what;
        FakeResponse answer;
        DropboxFailure failure;
    } cases[] = {
        {"a missing folder", api::error(409, QStringLiteral("path/not_found/..")), DropboxFailure(Kind::notFound)},
        {"a stale cursor", api::error(409, QStringLiteral("reset/...")), DropboxFailure(Kind::reset)},
        {"another conflict", api::error(409, QStringLiteral("path/malformed_path/")),
         DropboxFailure::http(409, QStringLiteral("path/malformed_path/"))},
        {"an expired token", api::error(401, QStringLiteral("expired_access_token/")), DropboxFailure(Kind::notConnected)},
        {"a revoked token", api::error(401, QStringLiteral("invalid_access_token/")), DropboxFailure(Kind::notConnected)},
        {"a missing permission", api::error(401, QStringLiteral("missing_scope/")), DropboxFailure(Kind::needsPermission)},
        {"too many requests", {429, {{"Retry-After", "3"}}, ""},
         DropboxFailure::http(429, QStringLiteral("too many requests"))},
        {"a server error", api::error(503, QStringLiteral("busy")), DropboxFailure::http(503, QStringLiteral("busy"))},
        {"a list", {200, {}, "[]"}, DropboxFailure(Kind::badResponse)},
        {"an empty answer", {200, {}, ""}, DropboxFailure(Kind::badResponse)},
        {"no cursor", {200, {}, R"({"entries":[],"has_more":false})"}, DropboxFailure(Kind::badResponse)},
        {"entries not a list", {200, {}, R"({"entries":{},"cursor":"c"})"}, DropboxFailure(Kind::badResponse)},
        {"an entry not an object", {200, {}, R"({"entries":[3],"cursor":"c"})"}, DropboxFailure(Kind::badResponse)},
    };
    for (const auto& c : cases) {
        // The answer is scripted just before the call that takes it, so a row is tested against
        // its own answer.
        server.script(api::listPath, api::answering(c.answer));
        try {
            calls.listFolder(QStringLiteral("/Clips"), true, {});
            // This records a failure without throwing, so the remaining rows still run. An
            // exception of another type would leave the loop and end the test.
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure, c.failure) << c.what << ": " << failure.code();
        }
    }
    // No failure text carries the token.
    for (const auto& c : cases) EXPECT_EQ(c.failure.userText().find("secret-token"), std::string::npos);
}

TEST_F(DropboxFolderCallsTest, AStopEndsALateAnswer) {
    FakeFault late;
    late.response = api::page({}, QStringLiteral("c"), false);
    // The three times have to stay well apart: the stop comes after 200 ms, the answer only after
    // 20 s, and the bound at the end is 10 s. A call that waited for its answer would miss the
    // bound, while a slow machine still meets it.
    late.delay = std::chrono::milliseconds(20'000);
    server.script(api::listPath, late);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    // EXPECT_THROW catches whatever is thrown, so the join below is reached in every case.
    // Destroying a thread that is still joinable would end the process.
    EXPECT_THROW(calls.listFolder(QString(), true, stop.get_token()), CancellationError);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

// A plain TEST without the fixture: decodePage is static and needs neither server nor transport.
TEST(DropboxFolderCallsDecode, OddBodiesGiveBadResponseOrAPage) {
    const char* bodies[] = {
        "", "null", "{", "\xff\xfe", R"({"entries":null,"cursor":"c"})", R"({"entries":[],"cursor":7})",
        R"({"entries":[{".tag":"file","size":-5,"client_modified":"not a date"}],"cursor":"c","has_more":"yes"})",
        R"({"entries":[{".tag":"file","size":1e300}],"cursor":"c"})",
    };
    for (const char* body : bodies) {
        try {
            const auto page = DropboxFolderCalls::decodePage(QByteArray(body));
            // A body may be refused or decoded, but a decoded size has to be one of two values:
            // the -5 taken over as given, or 0, as for 1e300, which fits no integer.
            for (const DropboxEntry& entry : page.entries) EXPECT_TRUE(entry.size == -5 || entry.size == 0) << body;
            // The string "yes" is no JSON boolean, so it must not count as true.
            EXPECT_FALSE(page.hasMore) << body;
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure.kind(), DropboxFailure::Kind::badResponse) << body;
        }
    }
}

}  // namespace
}  // namespace sonark::test
