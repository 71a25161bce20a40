// The client's calls on files: how a listing page and its entries decode,
// listings and temporary links against the virtual Dropbox, the link cache on
// a fake clock, the routing of shared-link video ids, a clip's thumbnail
// cuts through the client, and the event notes that reach the request window.
#include "DropboxApiCallKit.h"
#include "DropboxApiKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/DropboxFolderCalls.h"
#include "footage/ClipPlace.h"
#include "footage/DropboxPorts.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

#include <QFile>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace sonark::test {
namespace {

using db::DropboxClient;
using Kind = DropboxFailure::Kind;

// Text that is not a JSON object gives an empty object here without any error, so a typing slip in
// a test shows up as missing fields.
QJsonObject objectOf(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// No value means that the page decoded. Exceptions of other types pass through and fail the test.
std::optional<Kind> pageFailure(const QJsonObject& answer) {
    try {
        DropboxClient::parsePage(answer);
    } catch (const DropboxFailure& f) {
        return f.kind();
    }
    return std::nullopt;
}

TEST(DropboxPageTable, PagesDecodeOrFailAsTheAnswerSays) {
    // A missing has_more reads as false, whereas the entries and the cursor are both required, as
    // the cases below show.
    const auto empty = DropboxClient::parsePage(objectOf(R"({"entries": [], "cursor": "c"})"));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.cursor, QStringLiteral("c"));
    EXPECT_FALSE(empty.hasMore);

    // A page is refused as a whole: a missing or wrongly typed cursor or list fails it, and so
    // does one element that is not an object, even after a good one. An empty object does pass as
    // an entry.
    for (const char* bad : {R"({"entries": []})", R"({"entries": [], "cursor": 7})", R"({"cursor": "c"})",
                            R"({"entries": {}, "cursor": "c"})", R"({"entries": [1], "cursor": "c"})",
                            R"({"entries": [{}, "x"], "cursor": "c"})"})
        EXPECT_EQ(pageFailure(objectOf(bad)), Kind::badResponse) << bad;

    // has_more must be a real true; the text "yes" neither fails the page nor counts as true.
    EXPECT_FALSE(DropboxClient::parsePage(objectOf(R"({"entries": [], "cursor": "c", "has_more": "yes"})")).hasMore);
    EXPECT_TRUE(DropboxClient::parsePage(objectOf(R"({"entries": [], "cursor": "c", "has_more": true})")).hasMore);
    // Nothing is filtered: every kind comes back, in order.
    const auto kinds = DropboxClient::parsePage(
        objectOf(R"({"entries": [{".tag": "file"}, {".tag": "folder"}, {".tag": "deleted"}, {".tag": "new"}, {}],
                    "cursor": "c"})"));
    ASSERT_EQ(kinds.entries.size(), 5u);
    EXPECT_TRUE(kinds.entries[1].isFolder);
    EXPECT_TRUE(kinds.entries[2].isDeleted);
    // An unknown tag sets neither flag, so such an entry looks like a file to whoever reads the
    // page. The entry with no tag at all is kept as well.
    EXPECT_FALSE(kinds.entries[3].isFolder || kinds.entries[3].isDeleted);
}

TEST(DropboxPageTable, EntriesTakeTheirDefaults) {
    // There is no path_display in this answer, so the lower-case path takes its place. Size and
    // dates stay at their defaults.
    const DropboxEntry deleted =
        DropboxEntry::parse(objectOf(R"({".tag": "deleted", "name": "Old.mov", "path_lower": "/clips/old.mov"})"));
    EXPECT_TRUE(deleted.isDeleted);
    EXPECT_FALSE(deleted.isFolder);
    EXPECT_EQ(deleted.name, QStringLiteral("Old.mov"));
    EXPECT_EQ(deleted.pathDisplay, QStringLiteral("/clips/old.mov"));
    EXPECT_EQ(deleted.size, 0);
    EXPECT_EQ(deleted.modified, std::nullopt);
    EXPECT_EQ(deleted.serverModified, std::nullopt);

    // With the server's time alone, modified takes that value too. When both are given, the
    // client's time wins for modified and the two lie 300 seconds apart.
    const DropboxEntry serverOnly = DropboxEntry::parse(objectOf(R"({"server_modified": "2024-05-01T10:05:00Z"})"));
    EXPECT_EQ(serverOnly.serverModified, std::optional<double>(1'714'557'900));
    EXPECT_EQ(serverOnly.modified, std::optional<double>(1'714'557'900));
    const DropboxEntry both = DropboxEntry::parse(
        objectOf(R"({"server_modified": "2024-05-01T10:05:00Z", "client_modified": "2024-05-01T10:00:00Z"})"));
    EXPECT_EQ(both.modified, std::optional<double>(1'714'557'600));
    EXPECT_EQ(both.serverModified, std::optional<double>(1'714'557'900));
    // Values of the wrong type count as missing and do not fail the entry, so the result equals
    // one that was built from nothing.
    const DropboxEntry wrongTypes = DropboxEntry::parse(
        objectOf(R"({".tag": 3, "id": 1, "name": null, "path_lower": [], "rev": {}, "content_hash": 2, "size": true})"));
    EXPECT_EQ(wrongTypes, DropboxEntry{});

    struct SizeCase {
        const char* json;
        qint64 size;
    };
    // Fractions are cut off, so 12.7 gives 12, and numbers too large for the type give 0.
    // 9007199254740993 is 2 to the 53rd plus 1, which a double cannot hold, so whole numbers must
    // be read as integers to pass.
    for (const SizeCase& c : {SizeCase{R"({"size": 12})", 12}, SizeCase{R"({"size": 12.0})", 12},
                              SizeCase{R"({"size": 12.7})", 12}, SizeCase{R"({"size": "12"})", 0},
                              SizeCase{R"({"size": 1e300})", 0}, SizeCase{R"({"size": -1e300})", 0},
                              SizeCase{R"({"size": 9007199254740993})", 9007199254740993},
                              SizeCase{R"({"size": 9223372036854775807})", 0}, SizeCase{R"({"size": null})", 0}})
        EXPECT_EQ(DropboxEntry::parse(objectOf(c.json)).size, c.size) << c.json;
}

TEST(DropboxPageTable, DatesAreReadStrictly) {
    struct DateCase {
        const char* text;
        std::optional<double> seconds;
    };
    // The first three texts name the same moment: 12:05 at +02:00 and 08:05 at -02:00 are both
    // 10:05 UTC. The zero shows that the epoch itself is a value and not taken for a missing date.
    const DateCase cases[] = {
        {"2024-05-01T10:05:00Z", 1'714'557'900},
        {"2024-05-01T12:05:00+02:00", 1'714'557'900},
        {"2024-05-01T08:05:00-02:00", 1'714'557'900},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-05-01T10:05:00.5Z", std::nullopt},  // fractional seconds
        {"2024-05-01T10:05:00", std::nullopt},     // no zone
        {"2024-05-01 10:05:00Z", std::nullopt},
        {"2024-02-30T10:05:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:05:00+24:00", std::nullopt},
        {"２024-05-01T10:05:00Z", std::nullopt},  // digits are ASCII only
        {"", std::nullopt},
    };
    // fromUtf8 is needed for the case whose first digit is a full-width character; read as Latin-1
    // it would be different text and test something else.
    for (const DateCase& c : cases) EXPECT_EQ(DropboxEntry::readDate(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

// --- listings against the virtual Dropbox -----------------------------------

struct FileCallsTest : ::testing::Test {
    ApiCallKit api;

    // Leaves six live entries and one deleted one, seven in all. The page counts in the tests
    // below depend on that number.
    void SetUp() override {
        api.dropbox.addFolder(QStringLiteral("/Clips"));
        api.dropbox.addFile(QStringLiteral("/Clips/A.mov"), QByteArray(1'000, 'a'));
        api.dropbox.addFolder(QStringLiteral("/Clips/Sub"));
        api.dropbox.addFile(QStringLiteral("/Clips/Sub/B.mp4"), QByteArray(20, 'b'));
        api.dropbox.addFile(QStringLiteral("/clip.mov"), QByteArray("0123456789"));
        api.dropbox.addFile(QStringLiteral("/Clips/Sub/C.mp4"), QByteArray(7, 'c'));
        // This file was not added before; removing it is how a deleted entry gets into the
        // listing.
        api.dropbox.removeFile(QStringLiteral("/Clips/Gone.mov"));
    }

    // Follows the cursor until a page says that there are no more, and keeps the entries in the
    // order they came. Deleted entries are included.
    std::vector<DropboxEntry> listAll(const QString& path) {
        std::vector<DropboxEntry> all;
        auto page = api.client().listFolder(path, true, {});
        for (;;) {
            all.insert(all.end(), page.entries.begin(), page.entries.end());
            if (!page.hasMore) return all;
            page = api.client().listFolderContinue(page.cursor, {});
        }
    }

    // Turns the kind of a DropboxFailure into a value to compare; no value means that the call
    // went through.
    std::optional<Kind> failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DropboxFailure& f) {
            return f.kind();
        }
        return std::nullopt;
    }
};

TEST_F(FileCallsTest, ARecursiveListingOverThreePagesIsTheTree) {
    // Seven entries at three a page come as 3, 3 and 1, hence one opening request and two
    // continuations.
    api.dropbox.setPageSize(3);
    const std::vector<DropboxEntry> all = listAll(QString());
    EXPECT_EQ(api.requests(VirtualDropbox::listFolderPath).size(), 1u);
    EXPECT_EQ(api.requests(VirtualDropbox::listContinuePath).size(), 2u);

    std::vector<DropboxEntry> live;
    // The fake's tree holds what exists now, so deleted entries have to go before the two lists
    // can be compared one by one.
    for (const DropboxEntry& e : all)
        if (!e.isDeleted) live.push_back(e);
    const auto tree = api.dropbox.tree();
    ASSERT_EQ(live.size(), tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(live[i].pathDisplay, tree[i].path);
        EXPECT_EQ(live[i].isFolder, tree[i].isFolder);
        EXPECT_EQ(live[i].id, tree[i].id);
        // The size, revision, hash and dates checked below belong to files, so folders end here.
        if (tree[i].isFolder) continue;
        EXPECT_EQ(live[i].size, tree[i].bytes.size());
        EXPECT_EQ(live[i].rev, tree[i].rev);
        EXPECT_EQ(live[i].contentHash, QStringLiteral("hash-") + tree[i].id);
        EXPECT_EQ(live[i].modified, std::optional<double>(1'714'557'600));
        EXPECT_EQ(live[i].serverModified, std::optional<double>(1'714'557'900));
    }
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const DropboxEntry& e) { return e.isDeleted; }), 1);
    // The body is compared as a whole: the root goes out as the empty path, and no field may be
    // added or dropped unnoticed.
    for (const FakeRequest& r : api.requests(VirtualDropbox::listFolderPath))
        EXPECT_EQ(dropboxapi::bodyOf(r), (QJsonObject{{"path", ""}, {"recursive", true}, {"limit", 2000},
                                                      {"include_non_downloadable_files", false}}));
}

TEST_F(FileCallsTest, AStaleCursorIsResetAndAMissingFolderNotFound) {
    // /Clips itself holds A.mov, Sub and the deleted Gone.mov, so a page size of 2 leaves a cursor
    // to go stale.
    api.dropbox.setPageSize(2);
    const auto first = api.client().listFolder(QStringLiteral("/Clips"), false, {});
    EXPECT_TRUE(first.hasMore);
    api.dropbox.staleCursors();
    // A stale cursor has a kind of its own, apart from notFound, so a caller can tell that the
    // listing must start over and not that the folder is gone.
    EXPECT_EQ(failureOf([&] { api.client().listFolderContinue(first.cursor, {}); }), Kind::reset);
    EXPECT_EQ(failureOf([&] { api.client().listFolder(QStringLiteral("/gone"), true, {}); }), Kind::notFound);
}

TEST_F(FileCallsTest, TheLeastListingCallsReadPagesAsTheClientDoes) {
    // The token-only calls of `dropbox estimate` send the same body and read
    // the same pages.
    api.dropbox.setPageSize(2);
    // Built from a transport, a host and an access token alone, with no client behind it.
    db::DropboxFolderCalls calls(*api.kit.transport, api.kit.hosts.api, api.issued.access);
    auto page = calls.listFolder(QStringLiteral("/Clips"), true, {});
    std::vector<DropboxEntry> all = page.entries;
    while (page.hasMore) {
        page = calls.listFolderContinue(page.cursor, {});
        all.insert(all.end(), page.entries.begin(), page.entries.end());
    }
    // Compared with the client's own listing of the same folder, entry by entry and in order, so
    // the two ways of reading cannot drift apart.
    EXPECT_EQ(all, listAll(QStringLiteral("/Clips")));
}

// --- temporary links ----------------------------------------------------------

TEST_F(FileCallsTest, ATemporaryLinkIsAnHttpsLinkOnTheContentHostServingTheFile) {
    const auto got = api.client().temporaryLink(QStringLiteral("/clip.mov"), false);
    EXPECT_EQ(got.url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(got.url.host(), api.kit.hosts.content);
    // Ten bytes is the length of "0123456789", told by the link's answer without the file being
    // read.
    EXPECT_EQ(got.size, 10);
    HttpRequest request = DropboxClient::byteRequest(got.url, 10);
    // Both ends of a byte range are included, so 2-4 is three bytes: the characters 2, 3 and 4.
    request.headers.emplace_back("Range", "bytes=2-4");
    const HttpReply reply = api.kit.transport->send(request, {});
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, "234");
    EXPECT_EQ(failureOf([&] { api.client().temporaryLink(QStringLiteral("/nothing.mov"), false); }), Kind::notFound);
}

TEST_F(FileCallsTest, TheLinkCacheAnswersForThreeHoursOnTheWallClock) {
    const QString clip = QStringLiteral("/clip.mov");
    const double start = api.kit.clock->wall();
    const auto first = api.client().link(clip, false);
    // One second under three hours: the same address comes back and the server has been asked
    // once.
    api.kit.clock->setWall(start + 10'799);
    EXPECT_EQ(api.client().link(clip, false).url, first.url);
    EXPECT_EQ(api.dropbox.linksAsked(), 1);
    // At exactly 10,800 seconds the link counts as old, so the limit itself is already outside.
    // The new address differs, which shows that it was really fetched.
    api.kit.clock->setWall(start + 10'800);
    const auto second = api.client().link(clip, false);
    EXPECT_EQ(api.dropbox.linksAsked(), 2);
    EXPECT_NE(second.url, first.url);

    // fresh always asks, and renews the entry's time.
    api.kit.clock->setWall(start + 20'000);
    api.client().link(clip, true);
    EXPECT_EQ(api.dropbox.linksAsked(), 3);
    // This is 10,000 seconds after the fresh request but 19,200 after the second link. The cache
    // can answer only if the fresh request has renewed the time.
    api.kit.clock->setWall(start + 30'000);
    api.client().link(clip, false);
    EXPECT_EQ(api.dropbox.linksAsked(), 3);
    // The footage port's request is the cached one, for both caches.
    api.client().link(clip, Dropbox::LinkCache::file);
    api.client().link(clip, Dropbox::LinkCache::playback);
    EXPECT_EQ(api.dropbox.linksAsked(), 3);
}

TEST_F(FileCallsTest, OddAnswersAndFailuresLeaveTheCacheAsItWas) {
    const QString clip = QStringLiteral("/clip.mov");
    const double start = api.kit.clock->wall();
    const auto kept = api.client().link(clip, false);
    // Past the 10,800 seconds, so the calls below have to ask the server although an entry exists.
    api.kit.clock->setWall(start + 11'000);

    // A link over plain http is refused as a bad answer, and so is one that is not text.
    api.server.script(VirtualDropbox::temporaryLinkPath, answer(200, {{"link", "http://content.dropboxapi.test/x"}}));
    EXPECT_EQ(failureOf([&] { api.client().link(clip, false); }), Kind::badResponse);
    api.server.script(VirtualDropbox::temporaryLinkPath, answer(200, {{"link", 7}}));
    EXPECT_EQ(failureOf([&] { api.client().link(clip, false); }), Kind::badResponse);
    // The file is reported missing, yet even this must not drop the entry held for it.
    api.server.script(VirtualDropbox::temporaryLinkPath, answer(409, {{"error_summary", "path/not_found/.."}}));
    EXPECT_EQ(failureOf([&] { api.client().link(clip, true); }), Kind::notFound);
    EXPECT_EQ(api.client().cachedLinkCount(), 1u);
    // The old entry is still there: young again on a clock set back, it answers.
    api.kit.clock->setWall(start + 1);
    EXPECT_EQ(api.client().link(clip, false).url, kept.url);

    // An answer without metadata is still a good link; its size is then 0, which here means
    // unknown and not an empty file.
    api.server.script(VirtualDropbox::temporaryLinkPath, answer(200, {{"link", "https://content.dropboxapi.test/y"}}));
    const auto bare = api.client().temporaryLink(QStringLiteral("/other.mov"), false);
    EXPECT_EQ(bare.size, 0);  // no "metadata"
}

// A temporary link reads the file without a sign-in for four hours: neither
// a link the server gave nor its path may reach a journal line, on any path
// that journals (a good answer, a refused one, a failed read through it).
TEST_F(FileCallsTest, TemporaryLinksStayOutOfTheJournal) {
    const auto got = api.client().link(QStringLiteral("/clip.mov"), true);
    const auto other = api.client().temporaryLink(QStringLiteral("/Clips/A.mov"), false);
    // The client refuses this link for its scheme, and a refusal is just where an address could
    // slip into an error line.
    api.server.script(VirtualDropbox::temporaryLinkPath, answer(200, {{"link", "http://content.dropboxapi.test/tl/plain-9"}}));
    EXPECT_EQ(failureOf([&] { api.client().link(QStringLiteral("/Clips/Sub/B.mp4"), true); }), Kind::badResponse);
    EXPECT_EQ(failureOf([&] { api.client().link(QStringLiteral("/nothing.mov"), true); }), Kind::notFound);
    HttpRequest request = DropboxClient::byteRequest(got.url, 10);
    request.headers.emplace_back("Range", "bytes=0-3");
    EXPECT_EQ(api.kit.transport->send(request, {}).status, 206);

    // The path is looked for on its own as well, since a line could leave out the host and still
    // give the link away.
    const QStringList secrets{got.url.toString(), got.url.path(), other.url.toString(), other.url.path(),
                              QStringLiteral("/tl/plain-9")};
    std::lock_guard guard(api.kit.lock);
    ASSERT_FALSE(api.kit.lines.empty());
    for (const auto& [event, fields] : api.kit.lines) {
        // Turning the fields into JSON makes one text of the whole line, so nested values and
        // field names are searched together with the event's name.
        const QString line = event + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson());
        // Looks for the common part of the link paths too, which catches a link that the list
        // above does not hold.
        EXPECT_FALSE(line.contains(QStringLiteral("/tl/"))) << line.toStdString();
        for (const QString& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(FileCallsTest, TheCacheIsPrunedOfOldLinksAbove500) {
    for (int i = 0; i < 501; ++i) api.dropbox.addFile(QStringLiteral("/many/%1.mov").arg(i), QByteArray("x"));
    const double start = api.kit.clock->wall();
    // These hundred links carry the start time, so they are exactly three hours old after the
    // clock is set and count as old from then on.
    for (int i = 0; i < 100; ++i) api.client().link(QStringLiteral("/many/%1.mov").arg(i), false);
    api.kit.clock->setWall(start + 10'800);
    for (int i = 100; i < 500; ++i) api.client().link(QStringLiteral("/many/%1.mov").arg(i), false);
    // At 500 entries nothing has been removed, although a hundred of them are old: pruning waits
    // until the number goes above 500.
    EXPECT_EQ(api.client().cachedLinkCount(), 500u);
    api.client().link(QStringLiteral("/many/500.mov"), false);
    // The 501st link sets off the pruning, which takes out the 100 old ones and leaves the 401
    // fetched later.
    EXPECT_EQ(api.client().cachedLinkCount(), 401u);
}

TEST_F(FileCallsTest, FiveHundredYoungLinksAreAllKept) {
    for (int i = 0; i < 501; ++i) api.dropbox.addFile(QStringLiteral("/many/%1.mov").arg(i), QByteArray("x"));
    // All of these are fetched at the same time on the clock, so none is old when the number
    // passes 500. The figure starts a clean-up and is not an upper limit on the cache.
    for (int i = 0; i < 501; ++i) api.client().link(QStringLiteral("/many/%1.mov").arg(i), false);
    EXPECT_EQ(api.client().cachedLinkCount(), 501u);
}

TEST_F(FileCallsTest, SharedLinkVideoIdsTakeTheLinkRoute) {
    // Without the shared-link layer no link is stored: such ids fail as lost
    // links, without a request.
    api.storeSignIn(false, VirtualDropbox::linkScope);
    // An id with both parts filled takes the link route and fails there; the count of 0 shows that
    // it was not sent to Dropbox as a path.
    EXPECT_EQ(failureOf([&] { api.client().link(QStringLiteral("l:7:abc"), false); }), Kind::linkLost);
    EXPECT_EQ(api.dropbox.linksAsked(), 0);
    // Ids with an empty part are plain Dropbox paths.
    for (const char* path : {"l::abc", "l:7:"})
        EXPECT_EQ(failureOf([&] { api.client().link(QString::fromLatin1(path), false); }), Kind::notFound) << path;
    // Both notFound answers came from the server, which proves that these ids were sent on as
    // paths. The body check below shows that the text goes out unaltered.
    EXPECT_EQ(api.dropbox.linksAsked(), 2);
    const auto asked = api.requests(VirtualDropbox::temporaryLinkPath);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(dropboxapi::bodyOf(asked[0]).value("path").toString(), QStringLiteral("l::abc"));
}

// Reads single ranges of a link through the kit's transport, from the
// virtual Dropbox's content host, and keeps the links it was handed.
struct ContentHostFetcher final : RangeFetcher, RangeFetchers {
    std::shared_ptr<HttpTransport> transport;
    std::vector<QUrl> links;

    explicit ContentHostFetcher(std::shared_ptr<HttpTransport> t) : transport(std::move(t)) {}

    RangeReply fetch(const HttpRequest& request, const std::vector<RemoteAudio::Range>& ranges,
                     std::stop_token stop) override {
        // The address is kept before sending, so that the test can see the links of failed reads
        // as well.
        links.push_back(QUrl(QString::fromStdString(request.url)));
        const HttpReply reply = transport->send(request, stop);
        RangeReply got;
        got.status = reply.status;
        // Just a 206 for a single range yields data. A 200, which would carry the whole file, is a
        // refusal here, and so is an ask for several ranges.
        if (reply.status != 206 || ranges.size() != 1) got.refused = RemoteAudio::Failure::http(reply.status);
        else got.data = QByteArray::fromStdString(reply.body);
        return got;
    }
    // One fetcher serves every pooled ask; the test owns it.
    std::shared_ptr<RangeFetcher> pooled() override { return {std::shared_ptr<RangeFetcher>{}, this}; }
};

TEST_F(FileCallsTest, TwoThumbnailsOfADropboxClipTakeOneContentHostLink) {
    // The thumbnail maker's cut of a Dropbox clip, through the real client.
    TempDir dir;
    auto moments = std::make_shared<FakeDropboxMoments>();
    // The cuts are written into the temporary folder, which is removed together with the test's
    // other locals.
    moments->folder = dir.path();
    ContentHostFetcher fetcher(api.kit.transport);
    ClipServices services;
    // The client is lent in the same way, with a pointer that does not own it; it belongs to the
    // kit.
    services.dropbox = std::shared_ptr<Dropbox>(std::shared_ptr<Dropbox>{}, &api.client());
    services.fetchers = std::shared_ptr<RangeFetchers>(std::shared_ptr<RangeFetchers>{}, &fetcher);
    services.moments = moments;
    MemorySettingsStore settings;
    services.settings = &settings;

    Clip clip;
    clip.videoID = QStringLiteral("d:D1:/clip.mov");
    clip.trackID = QStringLiteral("t1");
    clip.sourceID = QStringLiteral("D1");
    clip.sourceKind = SourceRow::Kind::dropbox;
    clip.copies = {ClipCopy{clip.videoID, clip.sourceID, SourceRow::Kind::dropbox, QStringLiteral("/"), {},
                            QStringLiteral("clip.mov"), 0}};

    // Two different moments of one clip call for two separate reads, which shows whether the
    // second one uses the first one's link.
    for (double at : {1.0, 4.0}) {
        const ClipMoment moment = clipMomentAsset(clip, services, std::nullopt, at);
        QFile cut(moment.asset.file);
        ASSERT_TRUE(cut.open(QIODevice::ReadOnly)) << at;
        // The length comes from the link's metadata: the index knew none.
        EXPECT_EQ(cut.readAll(), QByteArray("0123456789")) << at;
    }
    // The client's link cache answers the second cut, so Dropbox is asked for a link once, though
    // the content host is read twice.
    EXPECT_EQ(api.dropbox.linksAsked(), 1);
    EXPECT_EQ(api.requests(VirtualDropbox::temporaryLinkPath).size(), 1u);
    ASSERT_EQ(fetcher.links.size(), 2u);
    for (const QUrl& link : fetcher.links) {
        EXPECT_EQ(link.scheme(), QStringLiteral("https"));
        EXPECT_EQ(link.host(), api.kit.hosts.content);
        // Every read must use the very same address as the first, not just one on the same host.
        EXPECT_EQ(link.toString(), fetcher.links.front().toString());
    }
}

// --- event notes -----------------------------------------------------------------

TEST(DropboxEventNotes, RangeEventsShapeTheRequestWindowOutsidePlaybackOnly) {
    // Counts what the client tells the request window. It is made anew for each case, so the
    // numbers do not add up across the table.
    struct Told {
        int refusals = 0;
        int fromServer = 0;
        int withRetryAfter = 0;
        int timeOuts = 0;
    };
    struct NoteCase {
        const char* what;
        QString name;
        QVariantMap fields;
        bool playback;
        const char* journaled;  // the line written, nullptr: the name itself
        int refusals;
        int timeOuts;
    };
    const QString range = QStringLiteral("dropbox.range");
    // A refusal needs a status of 429 stored as an integer; text and a double do not count. With
    // 429 present, the time-out in the same note is not counted. In playback nothing reaches the
    // window, and just the exact name dropbox.range is then written under another one.
    const NoteCase cases[] = {
        {"429 outside playback", range, {{"status", 429}}, false, nullptr, 1, 0},
        {"429 in playback", range, {{"status", 429}}, true, "dropbox.playRange", 0, 0},
        {"429 with a time-out", range, {{"status", 429}, {"net", 28}}, false, nullptr, 1, 0},
        {"206 with a time-out", range, {{"status", 206}, {"net", 28}}, false, nullptr, 0, 1},
        {"time-out as a long", range, {{"net", qlonglong(28)}}, false, nullptr, 0, 1},
        {"429 as text", range, {{"status", QStringLiteral("429")}}, false, nullptr, 0, 0},
        {"429 as a double", range, {{"status", 429.0}}, false, nullptr, 0, 0},
        {"another net code", range, {{"net", 7}}, false, nullptr, 0, 0},
        {"a longer name", QStringLiteral("dropbox.rangeX"), {{"status", 429}}, false, nullptr, 0, 0},
        {"a longer name in playback", QStringLiteral("dropbox.rangeX"), {{"status", 429}}, true, nullptr, 0, 0},
        {"multiRange in playback", QStringLiteral("dropbox.multiRange"), {{"net", 28}}, true, nullptr, 0, 0},
        {"a track copy failure", QStringLiteral("track.copyFailed"), {{"why", QStringLiteral("full")}}, true, nullptr, 0, 0},
    };
    for (const NoteCase& c : cases) {
        ClientKit kit;
        Told told;
        // The callback has to be in place before make(), which builds the client from the kit's
        // parts.
        kit.rateRefusals = [&](std::optional<double> after, bool fromServer) {
            ++told.refusals;
            told.fromServer += fromServer ? 1 : 0;
            told.withRetryAfter += after ? 1 : 0;
        };
        kit.client = kit.make();
        // The time-out callback is added to a copy of the parts and a second client is built from
        // it; the kit's own client stays as it is, and both write to the same journal.
        db::DropboxClient::Parts withTimeOuts = kit.client->parts();
        withTimeOuts.rateTimeOuts = [&] { ++told.timeOuts; };
        db::DropboxClient client(withTimeOuts);
        {
            // The binding marks the thread's traffic as playback while it lives. The block ends it
            // right after the note, so it cannot reach the checks or the next case.
            PlaybackTrafficBinding binding(c.playback);
            client.noteEvent(c.name, c.fields);
        }
        // One note makes one line whichever way it was counted, so telling the window never takes
        // the place of the journal.
        ASSERT_EQ(kit.lineCount(), 1u) << c.what;
        const QString written = c.journaled ? QString::fromLatin1(c.journaled) : c.name;
        ASSERT_EQ(kit.named(written).size(), 1u) << c.what;
        EXPECT_EQ(kit.named(written)[0], c.fields) << c.what;
        EXPECT_EQ(told.refusals, c.refusals) << c.what;
        // A refusal learned from an event note is passed on as not coming from the server's own
        // answer and without a retry time, even where the refusal itself counts.
        EXPECT_EQ(told.fromServer, 0) << c.what;
        EXPECT_EQ(told.withRetryAfter, 0) << c.what;
        EXPECT_EQ(told.timeOuts, c.timeOuts) << c.what;
    }
}

}  // namespace
}  // namespace sonark::test
