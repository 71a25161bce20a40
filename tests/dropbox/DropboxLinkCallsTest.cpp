// The client's shared-link calls: how a link's metadata decodes, what the
// metadata and shared-folder requests send, the sign-in checks before any of
// them, and the two read routes of a link's video against the virtual
// Dropbox's shared links with a fake link side: the route choice and its
// journal line, the direct-download URL and its cache, both first-byte peeks
// and how their answers are judged.
#include "DropboxApiCallKit.h"
#include "DropboxApiKit.h"

#include "core/DropboxFailure.h"
#include "core/RemoteAudioFailure.h"
#include "support/FakeLinkSide.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace sonark::test::linkcalls_test {

using db::DropboxClient;
using db::LinkMeta;
using Kind = DropboxFailure::Kind;
using Case = RemoteAudio::Failure::Case;

// Text that is no valid JSON gives an empty object, because fromJson then returns a null document.
// A typo in a test's literal therefore looks like the `{}` row below, which parse refuses as a bad
// answer.
QJsonObject metaObject(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// A failure as the tests compare it: a DropboxFailure's kind and status, or
// a remote read failure's case and number.
struct Caught {
    // The monostate comes first and is thus the default: a Caught written as `{}` means that
    // nothing was thrown.
    std::variant<std::monostate, Kind, Case> what;
    qint64 number = 0;
    // The defaulted comparison includes this text, so a failure built by dropboxFailed matches
    // only one whose message is empty. A row that expects a message has to spell out all three
    // values.
    QString message;
    bool operator==(const Caught&) const = default;
};
Caught dropboxFailed(Kind kind, int status = 0) { return {kind, status, {}}; }
Caught remoteFailed(Case c, qint64 number = 0) { return {c, number, {}}; }

// The two failure types are turned into one comparable value, so a table can hold success and
// either failure in the same column. Any other exception passes through and fails the test.
Caught caught(const std::function<void()>& call) {
    try {
        call();
    } catch (const DropboxFailure& f) {
        return {f.kind(), f.status(), f.message()};
    } catch (const RemoteAudio::Failure& f) {
        return {f.kind(), f.number(), {}};
    }
    return {};
}

// Google Test finds this function through the namespace of its argument, so it has to stay beside
// Caught. The message is left out of the output: two values that differ only there print alike.
void PrintTo(const Caught& c, std::ostream* os) {
    if (const Kind* k = std::get_if<Kind>(&c.what))
        *os << DropboxFailure::kindName(*k) << " " << c.number;
    else if (const Case* r = std::get_if<Case>(&c.what))
        *os << RemoteAudio::failureCode(*r, c.number);
    else
        *os << "success";
}

TEST(LinkMetaTable, AnswersDecodeWithTheirDefaults) {
    // The expected value starts from a default LinkMeta and sets two fields, so the comparison
    // also proves that the fields the answer leaves out keep their defaults.
    const LinkMeta folder = LinkMeta::parse(metaObject(R"({".tag": "folder", "name": "Shoot"})"));
    LinkMeta expected;
    expected.isFolder = true;
    expected.name = QStringLiteral("Shoot");
    EXPECT_EQ(folder, expected);
    // Without any permissions in the answer the link counts as downloadable; it takes an explicit
    // false to change that.
    EXPECT_TRUE(folder.allowDownload);
    EXPECT_EQ(folder.visibility, QString());
    EXPECT_EQ(folder.expires, std::nullopt);
    EXPECT_EQ(folder.modified, std::nullopt);

    // The visibility is read from the tag of a nested object, not from a plain string; the next
    // answer shows what a plain string gives.
    const LinkMeta guarded = LinkMeta::parse(metaObject(
        R"({".tag": "file", "name": "a.mov", "link_permissions": {"allow_download": false,
            "resolved_visibility": {".tag": "password"}}})"));
    EXPECT_FALSE(guarded.allowDownload);
    EXPECT_EQ(guarded.visibility, QStringLiteral("password"));

    // The size is written as 12.0 and still has to decode as the integer 12. The client's and
    // server's times are a day apart, so it shows which of them was taken.
    const LinkMeta full = LinkMeta::parse(metaObject(
        R"({".tag": "file", "name": "a.mov", "id": "id:a", "size": 12.0, "rev": "015a", "url": "https://x/s/a",
            "expires": "2030-01-01T00:00:00Z", "path_lower": "/mine/a.mov", "client_modified": "2024-05-01T10:00:00Z",
            "server_modified": "2024-05-02T10:00:00Z", "content_hash": "h",
            "link_permissions": {"allow_download": "no", "resolved_visibility": "public"}})"));
    EXPECT_FALSE(full.isFolder);
    EXPECT_EQ(full.id, QStringLiteral("id:a"));
    EXPECT_EQ(full.size, 12);
    EXPECT_EQ(full.rev, QStringLiteral("015a"));
    EXPECT_EQ(full.url, QStringLiteral("https://x/s/a"));
    EXPECT_EQ(full.expires, std::optional<double>(1'893'456'000));
    EXPECT_EQ(full.ownPathLower, QStringLiteral("/mine/a.mov"));
    EXPECT_EQ(full.modified, std::optional<double>(1'714'557'600));  // the client's time, never the server's
    EXPECT_EQ(full.contentHash, QStringLiteral("h"));
    // Mistyped permissions take their defaults.
    EXPECT_TRUE(full.allowDownload);
    EXPECT_EQ(full.visibility, QString());

    // The first row is complete except for its unknown tag, so the tag alone makes it bad. The
    // others lack the name or the tag, or give one of them as a number.
    for (const char* bad : {R"({".tag": "other", "name": "a", "id": "i", "size": 1, "url": "https://x"})",
                            R"({".tag": "file"})", R"({".tag": "file", "name": 7})", R"({"name": "a"})",
                            R"({".tag": 1, "name": "a"})", R"({})"})
        EXPECT_EQ(caught([&] { LinkMeta::parse(metaObject(bad)); }), dropboxFailed(Kind::badResponse)) << bad;
}

// The client sends through this, so that the tests see each request's limit.
struct LimitsSeen final : HttpTransport {
    std::shared_ptr<HttpTransport> inner;
    std::mutex lock;
    std::vector<std::pair<std::string, double>> limits;  // url, silence limit
    explicit LimitsSeen(std::shared_ptr<HttpTransport> t) : inner(std::move(t)) {}
    // The limit is noted before the request goes out, so a request that ends in an exception is
    // recorded too.
    HttpReply send(const HttpRequest& request, std::stop_token stop) override {
        {
            // The inner block releases the lock before the send. Held any longer, it would make
            // other threads wait for this request's answer.
            std::lock_guard guard(lock);
            limits.emplace_back(request.url, request.silenceLimit);
        }
        return inner->send(request, stop);
    }
};

class LinkCallsTest : public ::testing::Test {
protected:
    // Hosts, transport and link side are put into the kit before make() builds the client, so the
    // client used by the tests is made with them in place.
    void SetUp() override {
        api.kit.hosts.webDomain = QStringLiteral("dropbox.test");
        api.kit.hosts.contentDomain = QStringLiteral("dropboxusercontent.test");
        api.kit.transport = seen;
        api.kit.linkSide = side;
        api.kit.client = api.kit.make();
        // The link calls need this scope: with the plain storeSignIn() they end in
        // needsPermission, as the sign-in test below shows.
        api.storeSignIn(false, VirtualDropbox::linkScope);
    }

    DropboxClient& client() { return api.client(); }

    // Requests whose path (query left out) is `path`.
    std::vector<FakeRequest> sent(const std::string& path) {
        std::vector<FakeRequest> found;
        for (FakeRequest& r : api.server.log())
            if (r.path.substr(0, r.path.find('?')) == path) found.push_back(std::move(r));
        return found;
    }
    // Unlike sent(), this matches the start of the path, so "/scl" counts the download requests of
    // all such links whatever their query.
    std::size_t sentUnder(const std::string& prefix) {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the very start, and the comparison
        // adds 0 or 1 to the count.
        for (const FakeRequest& r : api.server.log()) n += r.path.rfind(prefix, 0) == 0;
        return n;
    }
    std::size_t metadataAsked() { return sent(VirtualDropbox::linkMetadataPath).size(); }
    // The requests counted against the links so far, all sources together.
    qint64 countedRequests() const {
        qint64 n = 0;
        for (const FakeLinkTraffic::Counted& c : side->counted.counted) n += c.requests;
        return n;
    }
    std::size_t endpointAsked() { return sent(VirtualDropbox::linkFilePath).size(); }

    // A folder link of source "s1" holding two videos, keys "k1" and "k2".
    void folderSource(std::optional<QString> password = {}) {
        folderLink = api.dropbox.addFolderLink(QStringLiteral("Shoot"), password);
        fileA = api.dropbox.addLinkFile(folderLink, QStringLiteral("/A.mov"), QByteArray(1'000, 'a'));
        fileB = api.dropbox.addLinkFile(folderLink, QStringLiteral("/B.mov"), QByteArray(2'000, 'b'));
        side->addSource(QStringLiteral("s1"), folderLink, password);
        // The listed sizes are one byte short of the real 1,000 and 2,000. A size that comes back
        // as 999 thus betrays that the listing was used instead of an answer.
        side->addFile(QStringLiteral("s1"), QStringLiteral("k1"), QStringLiteral("/A.mov"), QStringLiteral("id:a"), 999);
        side->addFile(QStringLiteral("s1"), QStringLiteral("k2"), QStringLiteral("/B.mov"), QStringLiteral("id:b"), 1'999);
    }
    // A file link of source "s2", key "k".
    db::LinkFile fileSource(qint64 listedSize = 777, std::optional<QString> password = {}) {
        fileLink = api.dropbox.addFileLink(QStringLiteral("clip.mov"), QByteArray(3'000, 'c'), password);
        side->addSource(QStringLiteral("s2"), fileLink, password);
        // The empty path marks a link that is itself the file. The listed 777 differs from the
        // real 3,000 bytes for the same reason as in folderSource().
        return side->addFile(QStringLiteral("s2"), QStringLiteral("k"), QString(), QStringLiteral("id:c"), listedSize);
    }
    // The result is dereferenced without a check, so the source and key must have been added
    // before.
    db::LinkFile fileOf(const QString& source, const QString& key) { return *side->file(source, key); }

    std::vector<QVariantMap> routeLines() { return api.kit.named(QStringLiteral("dropbox.routeB")); }

    ApiCallKit api{false};
    // This wraps the transport the kit was built with, so `api` has to be declared first. It is
    // also why SetUp() puts `seen` into the kit only afterwards: wrapping later would make it send
    // to itself.
    std::shared_ptr<LimitsSeen> seen = std::make_shared<LimitsSeen>(api.kit.transport);
    std::shared_ptr<FakeLinkSide> side = std::make_shared<FakeLinkSide>();
    QString folderLink, fileA, fileB, fileLink;
};

TEST_F(LinkCallsTest, MetadataRequestsSendOnlyWhatIsGiven) {
    folderSource(QStringLiteral("pw-9"));
    struct Row {
        std::optional<QString> path;
        std::optional<QString> password;
        // QJsonObject returns its keys sorted, so the expected names have to be in alphabetical
        // order.
        QStringList keys;
        Caught outcome;
    };
    // An absent and an empty password are treated alike, and so are an absent and an empty path:
    // neither reaches the body. The first two rows therefore send the same request and are refused
    // the same way by the password-protected link.
    const Row rows[] = {
        {std::nullopt, std::nullopt, {"url"}, dropboxFailed(Kind::linkDenied)},
        {QString(), QString(), {"url"}, dropboxFailed(Kind::linkDenied)},
        {QString(), QStringLiteral("pw-9"), {"link_password", "url"}, {}},
        {QStringLiteral("/A.mov"), QStringLiteral("pw-9"), {"link_password", "path", "url"}, {}},
        {QStringLiteral("/gone.mov"), QStringLiteral("pw-9"), {"link_password", "path", "url"}, dropboxFailed(Kind::linkGone)},
    };
    for (const Row& row : rows) {
        std::optional<LinkMeta> meta;
        EXPECT_EQ(caught([&] { meta = client().sharedLinkMeta(folderLink, row.path, row.password, false); }), row.outcome)
            << row.keys.join(u',').toStdString();
        // The body is checked for the refused rows as well, since the request was sent before the
        // refusal came back. The last logged request is the current row's.
        const QJsonObject body = dropboxapi::bodyOf(sent(VirtualDropbox::linkMetadataPath).back());
        EXPECT_EQ(body.keys(), row.keys);
        // The metadata describes the file when a path was given and the link's folder otherwise.
        // The row with the missing file leaves `meta` empty and skips both branches.
        if (meta && row.path && !row.path->isEmpty()) {
            EXPECT_EQ(meta->name, QStringLiteral("A.mov"));
            EXPECT_EQ(meta->url, fileA);
            EXPECT_EQ(meta->size, 1'000);
        } else if (meta) {
            EXPECT_TRUE(meta->isFolder);
            EXPECT_EQ(meta->visibility, QStringLiteral("password"));
        }
    }
    // The link's own permissions, and a link past its date.
    const QString closed = api.dropbox.addFileLink(QStringLiteral("c.mov"), QByteArray("x"));
    api.dropbox.noDownloads(closed);
    const LinkMeta shut = client().sharedLinkMeta(closed, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(shut.allowDownload);
    EXPECT_EQ(shut.visibility, QStringLiteral("public"));
    // A link past its date is reported as denied, not as gone, although nothing else about it has
    // changed.
    api.dropbox.expireLink(closed);
    EXPECT_EQ(caught([&] { client().sharedLinkMeta(closed, std::nullopt, std::nullopt, false); }),
              dropboxFailed(Kind::linkDenied));
}

TEST_F(LinkCallsTest, PatienceSetsTheLimitAndTheRetries) {
    fileSource();
    for (const bool patient : {false, true}) {
        SCOPED_TRACE(patient);
        const std::size_t before = metadataAsked();
        seen->limits.clear();
        // A single 503 is scripted, so a second attempt reaches the virtual Dropbox and succeeds.
        // That is what separates the two runs: the patient call sends two requests and returns the
        // metadata, the other sends one and reports the 503.
        api.server.script(VirtualDropbox::linkMetadataPath, answer(503));
        std::optional<LinkMeta> meta;
        const std::exception_ptr failure =
            api.drive([&] { meta = client().sharedLinkMeta(fileLink, std::nullopt, std::nullopt, patient); });
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was sent.
        ASSERT_FALSE(seen->limits.empty());
        EXPECT_EQ(seen->limits.back().second, patient ? 30 : 15);
        if (patient) {
            EXPECT_FALSE(failure);
            ASSERT_TRUE(meta);
            EXPECT_EQ(meta->name, QStringLiteral("clip.mov"));
            EXPECT_EQ(metadataAsked() - before, 2u);
        } else {
            EXPECT_EQ(dropboxFailure(failure), DropboxFailure::http(503));
            EXPECT_EQ(metadataAsked() - before, 1u);
        }
    }
}

TEST_F(LinkCallsTest, EveryLinkCallChecksTheSignInFirst) {
    folderSource();
    // The functions fetch the client when they are called, not when they are stored, because the
    // last row below replaces it with a new one.
    const std::function<void()> calls[] = {
        [&] { client().sharedLinkMeta(folderLink, std::nullopt, std::nullopt, true); },
        [&] { client().listSharedFolder(folderLink, std::nullopt, QString()); },
        [&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("k1"), false); },
        [&] { client().temporaryLink(QStringLiteral("l:s1:k1"), false); },
    };
    struct Row {
        const char* name;
        std::function<void()> arrange;
        Caught outcome;
    };
    // The rows build on each other and have to run in this order: the sign-in is removed, then
    // stored again without the link scope, and finally the secret store fails for a newly made
    // client.
    const Row rows[] = {
        {"signed out", [&] { client().save(std::nullopt); }, dropboxFailed(Kind::notConnected)},
        {"no sharing.read", [&] { api.storeSignIn(); }, dropboxFailed(Kind::needsPermission)},
        {"locked", [&] { api.kit.secrets->setFailure(-25308); api.kit.client = api.kit.make(); },
         dropboxFailed(Kind::locked, -25308)},
    };
    for (const Row& row : rows) {
        row.arrange();
        for (const auto& call : calls) EXPECT_EQ(caught(call), row.outcome) << row.name;
    }
    // The log has stayed empty through all rows and calls, so the checks come before any traffic,
    // including a request for a new token.
    EXPECT_TRUE(api.server.log().empty());
}

TEST_F(LinkCallsTest, ASharedFolderPageIsAskedForWithTheLinkAndDecoded) {
    folderSource();
    // No password, an empty one and a real one: just the last may appear in the shared_link
    // object, which is compared as a whole below.
    for (const std::optional<QString>& password : {std::optional<QString>(), std::optional<QString>(QString()),
                                                   std::optional<QString>(QStringLiteral("pw"))}) {
        api.server.script(dropboxapi::listPath,
                          dropboxapi::answering(dropboxapi::page(QJsonArray{dropboxapi::fileJson("/A.mov", "id:a", 1'000)},
                                                                 QStringLiteral("c1"), true)));
        const auto page = client().listSharedFolder(folderLink, password, QStringLiteral("/sub"));
        ASSERT_EQ(page.entries.size(), 1u);
        EXPECT_EQ(page.entries[0].id, QStringLiteral("id:a"));
        EXPECT_EQ(page.cursor, QStringLiteral("c1"));
        EXPECT_TRUE(page.hasMore);
        const QJsonObject body = dropboxapi::bodyOf(sent(dropboxapi::listPath).back());
        EXPECT_EQ(body.value("path").toString(), QStringLiteral("/sub"));
        // The default given to toBool is the opposite of what is expected, so a missing field
        // fails too. The request has to state false itself.
        EXPECT_EQ(body.value("recursive").toBool(true), false);
        EXPECT_EQ(body.value("limit").toInt(), 2000);
        EXPECT_EQ(body.value("include_non_downloadable_files").toBool(true), false);
        QJsonObject link{{"url", folderLink}};
        if (password && !password->isEmpty()) link.insert("password", *password);
        EXPECT_EQ(body.value("shared_link").toObject(), link);
    }
}

// --- the route choice ------------------------------------------------------------

TEST_F(LinkCallsTest, APasswordTakesOnlyTheEndpoint) {
    const db::LinkFile file = fileSource(777, QStringLiteral("pw-1"));
    const Dropbox::Link got = client().linkFile(QStringLiteral("s2"), QStringLiteral("k"), false);
    // The fragment marks a URL that stands for an endpoint route; it is not an address to fetch
    // with a plain GET.
    EXPECT_TRUE(got.url.fragment().startsWith(u"sonark-b-"));
    EXPECT_EQ(got.size, 3'000);  // the answer's total, not the listed size
    EXPECT_TRUE(routeLines().empty());
    // Neither a direct download nor a metadata request goes out: with a password the direct route
    // is not even tried, which is also why no route line is journalled.
    EXPECT_EQ(sentUnder("/scl"), 0u);
    EXPECT_EQ(metadataAsked(), 0u);
    const auto asked = sent(VirtualDropbox::linkFilePath);
    ASSERT_EQ(asked.size(), 1u);
    // Asking for the first byte is enough to learn the size: the answer's Content-Range names the
    // total after the slash, here 3,000.
    EXPECT_EQ(asked[0].header("range"), "bytes=0-0");
    EXPECT_EQ(asked[0].header("authorization"), "Bearer " + api.issued.access.toStdString());
    const QJsonObject arg = QJsonDocument::fromJson(QByteArray::fromStdString(asked[0].header("dropbox-api-arg"))).object();
    EXPECT_EQ(arg, (QJsonObject{{"url", fileLink}, {"link_password", "pw-1"}}));
    // A password-protected link is not one the endpoint set learns.
    EXPECT_TRUE(side->endpointLinks().empty());
    // The one peek is counted against the source that holds the link.
    EXPECT_EQ(side->counted.counted, (std::vector<FakeLinkTraffic::Counted>{{"s2", 1, 0}}));
}

TEST_F(LinkCallsTest, ARefusedDirectReadSwitchesTheLinkToTheEndpoint) {
    folderSource();
    // The 403 hits the direct peek of the first video. linkFile then records why it changes
    // routes, remembers the link and answers from the endpoint, so the caller sees no failure.
    api.server.script(VirtualDropbox::downloadPath(fileA), answer(403));
    const Dropbox::Link first = client().linkFile(QStringLiteral("s1"), QStringLiteral("k1"), false);
    EXPECT_TRUE(first.url.fragment().startsWith(u"sonark-b-"));
    EXPECT_EQ(first.size, 1'000);
    const auto lines = routeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("why").toString(), QStringLiteral("http403"));
    // The journal names the link by a tag of eight characters and not by its URL, which would let
    // a reader of the journal open it.
    EXPECT_EQ(lines[0].value("link").toString(), side->journalTag(QUrl(folderLink)));
    EXPECT_EQ(lines[0].value("link").toString().size(), 8);
    // What is remembered is the link and not the single file, so the second video profits from the
    // first one's refusal.
    EXPECT_EQ(side->endpointLinks(), (std::set<QString>{folderLink}));
    // The next video of the link goes straight to the endpoint.
    const std::size_t metadataBefore = metadataAsked();
    const Dropbox::Link second = client().linkFile(QStringLiteral("s1"), QStringLiteral("k2"), false);
    EXPECT_EQ(second.size, 2'000);
    EXPECT_NE(second.url, first.url);
    EXPECT_EQ(metadataAsked(), metadataBefore);
    // The second video's download address was never asked, so the known refusal costs no further
    // request.
    EXPECT_EQ(sentUnder(VirtualDropbox::downloadPath(fileB)), 0u);
    EXPECT_EQ(routeLines().size(), 1u);
    EXPECT_EQ(endpointAsked(), 2u);
    // The metadata, the refused peek and both endpoint peeks, each counted once.
    EXPECT_EQ(countedRequests(), qint64(metadataAsked() + sentUnder("/scl") + endpointAsked()));
    // The comparison above would also hold if requests were sent and counted too often alike; the
    // plain number pins them to 1 + 1 + 2.
    EXPECT_EQ(countedRequests(), 4);
}

TEST_F(LinkCallsTest, BusyOrCancelledDirectReadsStayOnTheirRoute) {
    folderSource();
    // Being busy says nothing about whether the link allows direct reads. The 429 therefore goes
    // to the caller and the link does not join the endpoint set, unlike after the 403 above.
    api.server.script(VirtualDropbox::downloadPath(fileA), answer(429));
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("k1"), false); }),
              dropboxFailed(Kind::http, 429));
    EXPECT_TRUE(routeLines().empty());
    EXPECT_EQ(endpointAsked(), 0u);
    EXPECT_TRUE(side->endpointLinks().empty());
}

TEST_F(LinkCallsTest, AStoredLinkThatIsNoURLIsTaggedNone) {
    side->addSource(QStringLiteral("s9"), QStringLiteral("not a link at all"));
    side->addFile(QStringLiteral("s9"), QStringLiteral("k"), QStringLiteral("/A.mov"), QStringLiteral("id:z"), 5);
    // Both routes are tried: the direct one fails with the badResponse that the journal line gives
    // as its reason, then the endpoint answers that there is no such link. The caller gets the
    // second failure.
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s9"), QStringLiteral("k"), false); }),
              dropboxFailed(Kind::linkGone));
    const auto lines = routeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("why").toString(), QStringLiteral("badResponse"));
    // The usual tag is made from a URL, and this text has none to offer, so a fixed word takes its
    // place.
    EXPECT_EQ(lines[0].value("link").toString(), QStringLiteral("none"));
}

TEST_F(LinkCallsTest, LinkSourcesWithoutTheirLinkOrVideo) {
    // This source is known but has no link, and no video was added to it either. It still gives
    // linkLost and not notFound, so the missing link is judged before the missing video.
    side->addSource(QStringLiteral("lost"), std::nullopt);
    folderSource();
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("lost"), QStringLiteral("k1"), false); }),
              dropboxFailed(Kind::linkLost));
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("nope"), false); }),
              dropboxFailed(Kind::notFound));
    EXPECT_TRUE(api.server.log().empty());
}

// --- the direct route ------------------------------------------------------------

TEST_F(LinkCallsTest, ADirectReadFollowsDropboxRedirectsAndLeavesTheEndpointSet) {
    folderSource();
    // The link is put into the endpoint set on purpose, so that the check further down can see the
    // successful direct read take it out again.
    side->useEndpoint(folderLink);
    // The peek is called directly, because linkFile would follow the endpoint set and never try
    // the direct route.
    const Dropbox::Link got = client().peekDirect(fileOf("s1", "k1"), false);
    // The returned URL is the one at the end of the redirects, so a later read can start there.
    // Its size is the real 1,000 bytes, not the listed 999.
    EXPECT_EQ(got.url.host(), QStringLiteral("content.dropboxapi.test"));
    EXPECT_TRUE(got.url.path().startsWith(u"/cd/"));
    EXPECT_EQ(got.size, 1'000);
    // The file's metadata through the link, then two followed redirects:
    // three requests of the peek.
    EXPECT_EQ(side->counted.counted, (std::vector<FakeLinkTraffic::Counted>{{"s1", 1, 0}, {"s1", 3, 0}}));
    EXPECT_TRUE(side->endpointLinks().empty());
    // The final URL is recorded with its source, so that reads of a URL that no longer shows the
    // link can still be assigned to it.
    EXPECT_EQ(side->directRecords(), (std::map<QString, QString>{{got.url.toString(), "s1"}}));
    const auto metadata = sent(VirtualDropbox::linkMetadataPath);
    ASSERT_EQ(metadata.size(), 1u);
    // The file is asked for by the folder's link and its path within it; the answer supplies the
    // file's own link, from which the download below is made.
    EXPECT_EQ(dropboxapi::bodyOf(metadata[0]), (QJsonObject{{"url", folderLink}, {"path", "/A.mov"}}));
    const auto download = sent(VirtualDropbox::downloadPath(fileA));
    ASSERT_EQ(download.size(), 1u);
    EXPECT_NE(download[0].path.find("dl=1"), std::string::npos);
    EXPECT_EQ(download[0].header("range"), "bytes=0-0");
}

TEST_F(LinkCallsTest, DirectAnswersAreJudged) {
    struct Row {
        const char* name;
        FakeFault fault;
        Caught outcome;
        qint64 size = 0;
    };
    // The star is the standard way to say that the total is unknown, so the size has to come from
    // somewhere else.
    const FakeFault noTotal = answer(206, {}, {{"Content-Range", "bytes 0-0/*"}});
    // A total in the answer wins; without one the metadata's 1,000 is used, not the listed 999. A
    // redirect to a foreign host or to plain http is not followed and counts as an ignored range,
    // as a whole file does. The 403 becomes a remote read failure, the sort that moves a link to
    // the endpoint, while the 503 stays a Dropbox failure like the 429 above.
    const Row rows[] = {
        {"total", answer(206, {}, {{"Content-Range", "bytes 0-0/5555"}}), {}, 5'555},
        {"star: metadata size", noTotal, {}, 1'000},
        {"no header: metadata size", answer(206), {}, 1'000},
        {"whole file", answer(200), remoteFailed(Case::rangeIgnored)},
        {"elsewhere", answer(302, {}, {{"Location", "https://elsewhere.test/x"}}), remoteFailed(Case::rangeIgnored)},
        {"plain http", answer(302, {}, {{"Location", "http://www.dropbox.test/x"}}), remoteFailed(Case::rangeIgnored)},
        {"forbidden", answer(403), remoteFailed(Case::http, 403)},
        {"busy", answer(503), dropboxFailed(Kind::http, 503)},
    };
    folderSource();
    // The download URL is kept from here on: each row sends only its peek.
    client().directFileURL(fileOf("s1", "k1"), false);
    for (const Row& row : rows) {
        // The count starts anew for each row, so the single request expected below is this row's
        // own.
        side->counted.counted.clear();
        api.server.script(VirtualDropbox::downloadPath(fileA), row.fault);
        Dropbox::Link got;
        EXPECT_EQ(caught([&] { got = client().peekDirect(fileOf("s1", "k1"), false); }), row.outcome) << row.name;
        // The size is compared only where the row expects success; after a failure `got` is still
        // the default value.
        if (std::holds_alternative<std::monostate>(row.outcome.what)) { EXPECT_EQ(got.size, row.size) << row.name; }
        // One request sent, whatever came back: an unfollowed redirect is the answer.
        EXPECT_EQ(side->counted.counted, (std::vector<FakeLinkTraffic::Counted>{{"s1", 1, 0}})) << row.name;
    }
    // A link that is the file: no metadata request, and without a total the
    // listed size.
    const std::size_t metadataBefore = metadataAsked();
    const db::LinkFile own = fileSource(777);
    api.server.script(VirtualDropbox::downloadPath(fileLink), noTotal);
    EXPECT_EQ(client().peekDirect(own, false).size, 777);
    EXPECT_EQ(metadataAsked(), metadataBefore);
    // A link that is its own file sends no metadata request here, so no size is known at this
    // stage and 0 stands for that. The peek above then fell back to the listed 777.
    EXPECT_EQ(client().directFileURL(own, false).size, 0);
    // Through the fake's own download, redirects and all, the total.
    EXPECT_EQ(client().peekDirect(own, false).size, 3'000);
}

TEST_F(LinkCallsTest, DownloadURLsAreKeptThreeHours) {
    folderSource();
    const db::LinkFile file = fileOf("s1", "k1");
    const double start = api.kit.clock->wall();
    const Dropbox::Link first = client().directFileURL(file, false);
    // The file's link already has a query, so the parameter is appended with an ampersand.
    EXPECT_EQ(first.url.toString(), fileA + QStringLiteral("&dl=1"));
    EXPECT_EQ(first.size, 1'000);
    struct Row {
        double age;
        bool fresh;
        std::size_t asked;  // metadata requests after the call
    };
    // The fresh ask renews the entry at 10,799 s.
    const Row rows[] = {{10'799, false, 1}, {10'799, true, 2}, {10'799 + 10'799, false, 2}, {10'799 + 10'800, false, 3}};
    // The age counts from the last metadata answer, not from the start. At 10,799 s the URL is
    // still kept, and the fresh call there asks again. At 21,598 s the renewed entry is 10,799 s
    // old and kept; one second later it reaches 10,800 s, which already counts as expired.
    for (const Row& row : rows) {
        api.kit.clock->setWall(start + row.age);
        const Dropbox::Link again = client().directFileURL(file, row.fresh);
        EXPECT_EQ(again.url, first.url);
        EXPECT_EQ(again.size, first.size);
        EXPECT_EQ(metadataAsked(), row.asked) << row.age << " " << row.fresh;
        EXPECT_EQ(countedRequests(), qint64(row.asked)) << "a kept URL asks nothing through the link";
    }
}

TEST_F(LinkCallsTest, TheTwoThousandAndFirstURLDropsTheOldOnes) {
    const double start = api.kit.clock->wall();
    // The link is itself the file, so storing its URL sends no request, as the empty log at the
    // end confirms. A different number gives a different entry.
    const auto store = [&](int i) {
        client().directFileURL({QStringLiteral("https://www.dropbox.test/s/%1/a.mov").arg(i), std::nullopt, "s",
                                QStringLiteral("id:%1").arg(i), "a.mov", QString(), "r", 1},
                               false);
    };
    // The first 1,999 entries share one age and have all expired once the clock moves on by 10,800
    // s. The next one makes 2,000, which is still allowed, so the expired ones stay. One more
    // exceeds the limit and drops them, leaving the two stored after the clock moved.
    for (int i = 0; i < 1'999; ++i) store(i);
    api.kit.clock->setWall(start + 10'800);
    store(1'999);
    EXPECT_EQ(client().fileLinkCount(), 2'000u);
    store(2'000);
    EXPECT_EQ(client().fileLinkCount(), 2u);
    EXPECT_TRUE(api.server.log().empty());
}

TEST_F(LinkCallsTest, MetadataThatGivesNoFileURLIsABadAnswer) {
    folderSource();
    // The answers are well-formed and arrive with status 200, so it is the tag or the URL in them
    // that gets refused.
    const auto metaAnswer = [&](const QString& tag, const QString& url) {
        return answer(200, {{".tag", tag}, {"name", "A.mov"}, {"url", url}, {"size", 10}});
    };
    QString self = folderLink;
    // This is the folder's link in another spelling: the host partly in capitals, a slash before
    // the query and an added dl=0. It still has to be recognised as the same link, since it leads
    // to the folder and not to the file.
    self.replace(QStringLiteral("https://www."), QStringLiteral("https://WWW.")).replace(u'?', QStringLiteral("/?dl=0&"));
    const std::pair<const char*, FakeFault> rows[] = {
        {"the link itself", metaAnswer("file", self)},
        {"a folder", metaAnswer("folder", fileA)},
        {"plain http", metaAnswer("file", QString(fileA).replace(QStringLiteral("https:"), QStringLiteral("http:")))},
        {"not Dropbox", metaAnswer("file", QStringLiteral("https://elsewhere.test/scl/fi/x/A.mov"))},
        {"no URL", metaAnswer("file", QString())},
    };
    for (const auto& [name, fault] : rows) {
        api.server.script(VirtualDropbox::linkMetadataPath, fault);
        // The call asks for a fresh answer, so a URL kept from an earlier row could not hide the
        // scripted one.
        EXPECT_EQ(caught([&] { client().directFileURL(fileOf("s1", "k1"), true); }), dropboxFailed(Kind::badResponse))
            << name;
    }
    // A refused answer leaves nothing behind; a kept bad URL would be handed out again until it
    // expired.
    EXPECT_EQ(client().fileLinkCount(), 0u);
}

TEST_F(LinkCallsTest, AFileGoneFromALiveLinkIsNotFound) {
    folderSource();
    api.dropbox.removeLinkFile(folderLink, QStringLiteral("/A.mov"));
    // A refusal for a path does not tell whether the file or the whole link is gone. A second
    // request without the path settles it: the link still answers, so only the file is missing.
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("k1"), false); }),
              dropboxFailed(Kind::notFound));
    // The journal line has no fields at all, so it gives away neither the link nor the file's
    // name.
    EXPECT_EQ(api.kit.named(QStringLiteral("link.fileGone")), (std::vector<QVariantMap>{QVariantMap{}}));
    const auto metadata = sent(VirtualDropbox::linkMetadataPath);
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(dropboxapi::bodyOf(metadata[1]), (QJsonObject{{"url", folderLink}}));
    EXPECT_EQ(side->counted.counted, (std::vector<FakeLinkTraffic::Counted>{{"s1", 1, 0}, {"s1", 1, 0}}));
    // A gone link is a gone link.
    api.dropbox.goneLink(folderLink);
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("k2"), false); }),
              dropboxFailed(Kind::linkGone));
    // The count is still one: a gone link is not journalled as a missing file.
    EXPECT_EQ(api.kit.named(QStringLiteral("link.fileGone")).size(), 1u);
}

// --- the endpoint route ----------------------------------------------------------

TEST_F(LinkCallsTest, EndpointAnswersAreJudged) {
    struct Row {
        const char* name;
        std::vector<FakeFault> faults;
        Caught outcome;
        // The number of requests the row may send. It is 2 just for the unexplained 401, after
        // which the token is renewed and the request repeated; that row therefore scripts two
        // answers.
        qint64 counted = 1;
    };
    const auto refusal = [](const char* summary) { return answer(409, {{"error_summary", summary}}); };
    // Redirects are not followed on this route: the 302 itself is the failure, whereas the direct
    // route follows those that stay with Dropbox. A missing scope is not retried, as a new token
    // would not add the permission.
    const Row rows[] = {
        {"gone", {refusal("shared_link_not_found/..")}, dropboxFailed(Kind::linkGone)},
        {"denied", {refusal("shared_link_access_denied/..")}, dropboxFailed(Kind::linkDenied)},
        {"unknown conflict", {refusal("something_new/..")}, dropboxFailed(Kind::http, 409)},
        {"redirect", {answer(302, {}, {{"Location", "https://content.dropboxapi.test/x"}})}, remoteFailed(Case::http, 302)},
        {"whole file", {answer(200)}, remoteFailed(Case::rangeIgnored)},
        {"busy", {answer(429)}, dropboxFailed(Kind::http, 429)},
        {"server", {answer(500)}, dropboxFailed(Kind::http, 500)},
        {"not found", {answer(404)}, remoteFailed(Case::http, 404)},
        {"missing scope", {refusedToken("missing_scope")}, dropboxFailed(Kind::needsPermission)},
        {"other 401 twice", {answer(401, {{"error_summary", "odd/"}}), answer(401, {{"error_summary", "odd/"}})},
         {Kind::http, 401, QStringLiteral("odd/")}, 2},
    };
    const db::LinkFile file = fileSource();
    for (const Row& row : rows) {
        side->counted.counted.clear();
        for (const FakeFault& f : row.faults) api.server.script(VirtualDropbox::linkFilePath, f);
        const std::size_t tokensBefore = sent(VirtualDropbox::tokenPath).size();
        EXPECT_EQ(caught([&] { client().peekEndpoint(file); }), row.outcome) << row.name;
        EXPECT_EQ(side->counted.counted, std::vector<FakeLinkTraffic::Counted>(std::size_t(row.counted), {"s2", 1, 0}))
            << row.name;
        // A row that sent a single request must not have asked for a new token in between.
        if (row.counted == 1) { EXPECT_EQ(sent(VirtualDropbox::tokenPath).size(), tokensBefore) << row.name; }
    }
    // The same file registers the same route every time.
    EXPECT_EQ(side->routeCount(), 1u);
}

TEST_F(LinkCallsTest, ARefusedTokenIsRenewedOnceThenTheSignInIsForgotten) {
    const db::LinkFile file = fileSource();
    // The virtual Dropbox now refuses the token the client still holds. The first request fails,
    // one token request follows and the second request succeeds with the new token; both attempts
    // count against the source.
    api.dropbox.expire(api.issued.access);
    const Dropbox::Link got = client().peekEndpoint(file);
    EXPECT_EQ(got.size, 3'000);
    EXPECT_EQ(side->counted.counted, (std::vector<FakeLinkTraffic::Counted>{{"s2", 1, 0}, {"s2", 1, 0}}));
    EXPECT_EQ(sent(VirtualDropbox::tokenPath).size(), 1u);
    const auto asked = sent(VirtualDropbox::linkFilePath);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].header("authorization"), asked[0].header("authorization"));

    // Two refusals are needed: the first leads to a renewal, and only when the renewed token is
    // refused as well is the sign-in given up.
    api.server.script(VirtualDropbox::linkFilePath, refusedToken("expired_access_token"));
    api.server.script(VirtualDropbox::linkFilePath, refusedToken("expired_access_token"));
    EXPECT_EQ(caught([&] { client().peekEndpoint(file); }), dropboxFailed(Kind::notConnected));
    // Giving up clears the stored tokens, so later calls fail at the sign-in check; the journal
    // line below records the reason.
    EXPECT_EQ(client().loadTokens(), std::nullopt);
    const auto lost = api.kit.named(QStringLiteral("dropbox.lost"));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].value("why").toString(), QStringLiteral("401"));
}

TEST_F(LinkCallsTest, RouteURLsBecomeTheEndpointsRequest) {
    // The password ends in a letter outside ASCII, to show how it travels in a header.
    const db::LinkFile file = fileSource(777, QStringLiteral("pw-Å"));
    const Dropbox::Link got = client().peekEndpoint(file);
    // Only routes of the process's side are known to the static request maker.
    EXPECT_EQ(DropboxClient::byteRequest(got.url, 9).method, "GET");
    // The installed side is shared by the whole process. It is taken out again right after the
    // request is made and before any check, so later tests do not find this one's routes.
    db::LinkSide::install(side);
    const HttpRequest request = DropboxClient::byteRequest(got.url, 9);
    db::LinkSide::install(nullptr);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://content.dropboxapi.test/2/sharing/get_shared_link_file");
    EXPECT_DOUBLE_EQ(request.silenceLimit, 9);
    // The copy into a map allows lookup by name. A header that is missing reads as an empty string
    // and fails its comparison instead of stopping the test.
    std::map<std::string, std::string> headers(request.headers.begin(), request.headers.end());
    EXPECT_EQ(headers["Authorization"], "Bearer " + api.issued.access.toStdString());
    // Header values are ASCII: the password's letter is escaped in the JSON.
    EXPECT_NE(headers["Dropbox-API-Arg"].find("pw-\\u00c5"), std::string::npos) << headers["Dropbox-API-Arg"];
    // Parsing the header again gives back the original letter, so the escaping changes just the
    // spelling and not the password.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(headers["Dropbox-API-Arg"])).object(),
              (QJsonObject{{"url", fileLink}, {"link_password", QStringLiteral("pw-Å")}}));
}

TEST_F(LinkCallsTest, ARouteReadsTheTokenOfTheMomentFromTheClientsBox) {
    const db::LinkFile file = fileSource(777, QStringLiteral("pw"));
    const Dropbox::Link got = client().peekEndpoint(file);
    // The route reads the token when asked and keeps no copy of its own. A route handed out
    // earlier therefore follows a renewal, as the checks after save() show, and yields an empty
    // token once the sign-in is forgotten.
    const std::optional<db::LinkRoute> route = side->route(got.url);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->token(), api.issued.access);
    db::Tokens renewed = *client().loadTokens();
    renewed.access = QStringLiteral("renewed-access");
    client().save(renewed);
    EXPECT_EQ(route->token(), QStringLiteral("renewed-access"));
    EXPECT_EQ(client().bearerBox()->token(), QStringLiteral("renewed-access"));
    client().forget(QStringLiteral("test"), true);
    EXPECT_EQ(route->token(), QString());
}

TEST_F(LinkCallsTest, NoLinkPasswordOrRouteReachesTheJournal) {
    folderSource();
    fileSource(777, QStringLiteral("pw-secret-3"));
    // The refusal forces a change of route, so that there is a route line in the journal to
    // examine at all.
    api.server.script(VirtualDropbox::downloadPath(fileA), answer(403));
    std::vector<QUrl> routes;
    routes.push_back(client().linkFile(QStringLiteral("s1"), QStringLiteral("k1"), false).url);
    routes.push_back(client().linkFile(QStringLiteral("s2"), QStringLiteral("k"), false).url);
    // Removing the second video and clearing the endpoint set makes the next call take the direct
    // route and journal the missing file, another line that could carry the link.
    api.dropbox.removeLinkFile(folderLink, QStringLiteral("/B.mov"));
    side->directWorked(QUrl(), QString(), folderLink);  // back to the direct route
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s1"), QStringLiteral("k2"), false); }),
              dropboxFailed(Kind::notFound));
    api.dropbox.goneLink(fileLink);
    EXPECT_EQ(caught([&] { client().linkFile(QStringLiteral("s2"), QStringLiteral("k"), false); }),
              dropboxFailed(Kind::linkGone));
    // The values to look for are those the virtual Dropbox has given out for its links, plus the
    // two endpoint routes returned above.
    std::vector<QString> secrets = api.dropbox.linkSecrets();
    for (const QUrl& r : routes) secrets.push_back(r.toString());
    // Without this the loop below could pass on an empty journal and prove nothing.
    ASSERT_FALSE(api.kit.named(QStringLiteral("dropbox.routeB")).empty());
    std::lock_guard guard(api.kit.lock);
    for (const auto& [event, fields] : api.kit.lines) {
        // Event name and fields are joined into one text, so a secret is found wherever it stands,
        // nested values included.
        const QString line = event + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson());
        for (const QString& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        // These fragments also catch a shortened or rewritten secret that the search for whole
        // values would miss, such as "pw-secret" without its ending.
        EXPECT_FALSE(line.contains(u"pw-secret") || line.contains(u"rlkey") || line.contains(u"sonark-b-"))
            << line.toStdString();
    }
}

}  // namespace sonark::test::linkcalls_test
