// A shared link scanned as a user scans it: separate runs of the tool on a
// library of their own, the sign-in and the link's secrets in the keyring,
// against the virtual Dropbox's shared links behind the loopback fake server.
// `links add` chooses two of a folder's three videos; `scan` reads their sound
// by ranges (through the shared-link file endpoint, or the videos' direct
// addresses while they answer ranges) and finds the catalog's song, and every
// request through the link is counted against it; a link at its daily
// ceiling is read the next day; `links walk` and `links open` act on one
// link; no run journals the link's address.
#include "dropbox/tool/KeyringToolRun.h"
#include "index/Index.h"
#include "index/RemoteKeys.h"
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace sonark::test::links_scan_tool {

namespace e2e = endToEnd;

const QString pausedText = QStringLiteral(
    "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.");

// A request the fake got through the shared link: its metadata, its folder
// pages, its files' bytes by the file endpoint or by their direct addresses
// (the address, its redirect on the web host, the bytes on the content host).
bool throughLink(const FakeRequest& request) {
    if (request.path == VirtualDropbox::linkFilePath || request.path == VirtualDropbox::linkMetadataPath) return true;
    if (request.method == "GET")
        for (const char* prefix : {"/scl/", "/dl/scl/", "/cd/scl/"})
            if (request.path.rfind(prefix, 0) == 0) return true;
    return request.path.find("list_folder") != std::string::npos &&
           (request.body.find("shared_link") != std::string::npos ||
            request.header("dropbox-api-arg").find("shared_link") != std::string::npos);
}

// A request for bytes of one of the link's files.
bool linkBytes(const FakeRequest& request) {
    return request.path == VirtualDropbox::linkFilePath ||
           (request.method == "GET" && (request.path.rfind("/scl/fi/", 0) == 0 || request.path.rfind("/dl/scl/fi/", 0) == 0 ||
                                        request.path.rfind("/cd/scl/fi/", 0) == 0));
}

class LinksScanTool : public ::testing::Test {
protected:
    QString data() const { return dir.file(QStringLiteral("data")); }
    QString journal() const {
        QFile file(data() + QStringLiteral("/journal.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    qint64 scalar(std::string_view sql, const SQLArgs& args = {}) const {
        return Index::open(data() + QStringLiteral("/index.sqlite"))->db().scalar(sql, args);
    }
    void write(std::string_view sql, const SQLArgs& args = {}) const {
        Index::open(data() + QStringLiteral("/index.sqlite"))->db().run(sql, args);
    }
    QString sourceID() const {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        const std::vector<QString> ids =
            index->db().query("SELECT id FROM sources WHERE kind='link'", {}, [](const SQLiteDB::Row& r) { return r.text(0); });
        return ids.empty() ? QString() : ids.front();
    }
    qint64 linkVideos(int status) const {
        return scalar("SELECT COUNT(*) FROM videos v JOIN sources s ON s.id=v.source_id WHERE s.kind='link' AND v.status=?",
                      {status});
    }
    // The fake's requests from the `from`th on.
    std::vector<FakeRequest> logFrom(std::size_t from) const {
        std::vector<FakeRequest> all = server.log();
        return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
    }
    // The fake's requests through the link among its `from`th to `to`th.
    qint64 linkRequests(std::size_t from, std::size_t to) const {
        const std::vector<FakeRequest> requests = logFrom(from);
        const std::size_t n = std::min(requests.size(), to > from ? to - from : 0);
        return std::count_if(requests.begin(), requests.begin() + std::ptrdiff_t(n), throughLink);
    }
    QJsonObject linkFacts() const {
        const ToolRun listed = tool.run({QStringLiteral("links"), QStringLiteral("--json")});
        EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
        return QJsonDocument::fromJson(listed.out.section(u'\n', 0, 0).toUtf8()).object();
    }
    // The requests counted against the link so far, as `links --json` shows
    // them, and the fake's log length once that run ended.
    std::pair<qint64, std::size_t> countedNow() const {
        const qint64 counted = linkFacts().value(QStringLiteral("totalRequests")).toInteger();
        return {counted, server.log().size()};
    }
    // `links add` with the arguments; `input` on standard input.
    ToolRun addLink(const QStringList& args, const QByteArray& input) const {
        QProcess process;
        process.setProcessEnvironment(tool.environment());
        process.start(QStringLiteral(SONARK_TOOL),
                      QStringList{QStringLiteral("-dataDir"), data(), QStringLiteral("links"), QStringLiteral("add")} + args);
        process.write(input);
        process.closeWriteChannel();
        return keyringtool::KeyringTool::ended(process);
    }

    // Signed in with the links permission, the catalog imported, and a folder
    // link "Gig" (with `password` when given) of two carried movies, whose
    // direct addresses answer as `download` says, and a third listed as 1.5 GB.
    void prepare(const std::optional<QString>& password = std::nullopt,
                 VirtualDropbox::Download download = VirtualDropbox::Download::viaDropbox) {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        dropbox.signInAs(labelAccount);
        const ToolRun connected = tool.connect({QStringLiteral("--links")});
        ASSERT_EQ(connected.code, 0) << connected.err.toStdString();
        const QString masters = dir.file(QStringLiteral("Masters"));
        const QString footage = dir.file(QStringLiteral("Footage"));
        QDir().mkpath(masters);
        QDir().mkpath(footage);
        e2e::writeCatalog(masters.toStdString());
        e2e::writeFootage(footage.toStdString());
        const ToolRun imported = tool.run({QStringLiteral("add-tracks"), masters});
        ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        link = dropbox.addFolderLink(QStringLiteral("Gig"), password);
        QStringList movies;
        for (const e2e::Carried& carried : e2e::carried()) {
            const QString name = QString::fromStdString(carried.video).section(u'/', -1);
            if (movies.contains(name)) continue;
            QFile file(footage + u'/' + QString::fromStdString(carried.video));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            dropbox.setDownload(dropbox.addLinkFile(link, QStringLiteral("/") + name, file.readAll()), download);
            movies << name;
            if (movies.size() == 2) break;
        }
        ASSERT_EQ(movies.size(), 2);
        dropbox.addLinkFile(link, QStringLiteral("/big.mov"), QByteArray(3'000, 'c'));
        dropbox.listLinkFileAs(link, QStringLiteral("/big.mov"), 1'500'000'000);
        QStringList args{link, QStringLiteral("--limit"), QStringLiteral("1")};
        if (password) args << QStringLiteral("--password-stdin");
        const ToolRun added = addLink(args, password ? password->toUtf8() + '\n' : QByteArray());
        ASSERT_EQ(added.code, 0) << added.err.toStdString();
        id = sourceID();
        ASSERT_FALSE(id.isEmpty());
        ASSERT_EQ(linkVideos(0), 2) << "two chosen videos wait";
    }

    // The link's stored listing made `seconds` older, as if listed that long ago.
    void ageListing(double seconds) const {
        const QDir folder(data() + QStringLiteral("/Dropbox Listings"));
        const QStringList names = folder.entryList({QStringLiteral("link-*.link")}, QDir::Files);
        ASSERT_EQ(names.size(), 1) << folder.entryList().join(u' ').toStdString();
        QFile file(folder.filePath(names.front()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject listing = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        ASSERT_TRUE(listing.value(QStringLiteral("listedAt")).isDouble());
        listing.insert(QStringLiteral("listedAt"), listing.value(QStringLiteral("listedAt")).toDouble() - seconds);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(listing).toJson(QJsonDocument::Compact));
    }

    // The scan reads both chosen videos and finds the catalog's song in them.
    void scanFindsTheSong() {
        const ToolRun scanned = tool.run({QStringLiteral("scan")});
        ASSERT_EQ(scanned.code, 0) << scanned.err.toStdString() << journal().toStdString();
        EXPECT_EQ(linkVideos(0), 0) << "both chosen videos were read";
        const ToolRun finds = tool.run({QStringLiteral("finds"), QStringLiteral("--json")});
        ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
        qint64 withTrack = 0;
        for (const QString& line : finds.out.split(u'\n', Qt::SkipEmptyParts))
            if (!QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("track")).toString().isEmpty())
                ++withTrack;
        EXPECT_GE(withTrack, 1) << finds.out.toStdString() << scanned.out.toStdString();
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir dir;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
    QString link;
    QString id;
};

// How a scan reaches the bytes of the link's videos.
struct RouteCase {
    const char* name;
    std::optional<QString> password;
    VirtualDropbox::Download download;
    bool fileRoute;     // through the shared-link file endpoint
    bool triedDirect;   // after a first byte asked of the direct address
};

class LinksScanRoute : public LinksScanTool, public ::testing::WithParamInterface<RouteCase> {};

// A link with a password is read through the file endpoint alone; so is one
// whose direct address does not serve ranges from Dropbox (after that first
// try); a link without a password whose direct address answers is read there.
TEST_P(LinksScanRoute, AScanReadsTheChosenVideosByRangesAndCountsEveryRequest) {
    NEEDS_KEYRING_SESSION();
    const RouteCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(c.password, c.download));
    const auto [countedBefore, from] = countedNow();

    ASSERT_NO_FATAL_FAILURE(scanFindsTheSong());
    const std::vector<FakeRequest> during = logFrom(from);

    qint64 posted = 0;
    qint64 fetched = 0;
    qint64 peeks = 0;
    for (const FakeRequest& request : during) {
        if (!linkBytes(request)) continue;
        const std::string range = request.header("range");
        // Only ranges through the link: no whole download of a video.
        EXPECT_FALSE(range.empty()) << request.method << " " << request.path;
        if (request.method == "POST") {
            ++posted;
            EXPECT_FALSE(request.header("dropbox-api-arg").empty());
            EXPECT_EQ(request.header("authorization").rfind("Bearer ", 0), 0u);
        } else if (range == "bytes=0-0" && request.path.rfind("/scl/fi/", 0) == 0) {
            ++peeks;
        } else {
            ++fetched;
        }
    }
    if (c.fileRoute) {
        EXPECT_GT(posted, 2) << "a peek and the sound's ranges of each video";
        EXPECT_EQ(fetched, 0) << "nothing read by the direct addresses";
        if (c.triedDirect) {
            // Each video is tried at most once directly: two may start together.
            EXPECT_GE(peeks, 1);
            EXPECT_LE(peeks, 2);
            EXPECT_TRUE(journal().contains(QStringLiteral("dropbox.routeB"))) << journal().toStdString();
        } else {
            EXPECT_EQ(peeks, 0) << "a link with a password never tries the direct address";
        }
    } else {
        EXPECT_EQ(posted, 0) << "nothing read through the file endpoint";
        EXPECT_GT(fetched, 0);
        EXPECT_FALSE(journal().contains(QStringLiteral("dropbox.routeB")));
    }

    // Every request through the link is counted against it, once.
    const auto [countedAfter, to] = countedNow();
    EXPECT_EQ(countedAfter - countedBefore, linkRequests(from, to));
    EXPECT_EQ(scalar("SELECT requests FROM links WHERE source_id=?", {id}), countedAfter);

    // The third video waits, not chosen.
    const ToolRun notRead = tool.run({QStringLiteral("not-read")});
    EXPECT_EQ(notRead.code, 0) << notRead.err.toStdString();
    EXPECT_TRUE(notRead.out.contains(QStringLiteral("big.mov"))) << notRead.out.toStdString();
    EXPECT_TRUE(notRead.out.contains(QStringLiteral("Not chosen. Tick it on the link's row to read it.")))
        << notRead.out.toStdString();

    EXPECT_FALSE(journal().contains(QUrl(link).path())) << "the journal never holds the link";
    if (c.password) {
        EXPECT_FALSE(journal().contains(*c.password));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, LinksScanRoute,
    ::testing::Values(RouteCase{"password", QStringLiteral("gig-2024"), VirtualDropbox::Download::viaDropbox, true, false},
                      RouteCase{"directElsewhere", std::nullopt, VirtualDropbox::Download::elsewhere, true, true},
                      RouteCase{"direct", std::nullopt, VirtualDropbox::Download::viaDropbox, false, false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The scan walks the link (its listing is ten minutes old) and finds it at
// its ceiling: the walk is noted, nothing of the link is read, the link is
// paused once; the next day the scan reads on.
TEST_F(LinksScanTool, ALinkWalkedAtItsCeilingIsPausedAndReadTheNextDay) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(ageListing(600));
    const QString today = dayKey(double(QDateTime::currentSecsSinceEpoch()));
    write("UPDATE links SET day=?, day_requests=30000 WHERE source_id=?", {today, id});
    const std::size_t from = server.log().size();

    const ToolRun paused = tool.run({QStringLiteral("scan")});
    const std::vector<FakeRequest> during = logFrom(from);
    EXPECT_TRUE(std::any_of(during.begin(), during.end(),
                            [](const FakeRequest& r) { return r.path.find("list_folder") != std::string::npos; }))
        << "the scan walked the link";
    EXPECT_EQ(std::count_if(during.begin(), during.end(), linkBytes), 0) << "nothing of the link was read";
    EXPECT_EQ(linkVideos(0), 2) << paused.out.toStdString() << paused.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE id=? AND problem=?", {id, pausedText}), 1);
    EXPECT_EQ(linkFacts().value(QStringLiteral("problem")).toString(), pausedText);
    const QString lines = journal();
    EXPECT_EQ(lines.count(QStringLiteral("link.paused")), 1) << lines.toStdString();
    const QRegularExpression walked(QStringLiteral("link\\.walked[^\\n]*\\bok=0\\b[^\\n]*"));
    EXPECT_TRUE(walked.match(lines).hasMatch()) << lines.toStdString();

    // A day later the ceiling is the new day's.
    const QString yesterday = dayKey(double(QDateTime::currentSecsSinceEpoch()) - 86'400);
    write("UPDATE links SET day=? WHERE source_id=?", {yesterday, id});
    const ToolRun next = tool.run({QStringLiteral("scan")});
    ASSERT_EQ(next.code, 0) << next.err.toStdString() << journal().toStdString();
    EXPECT_EQ(linkVideos(0), 0) << "read on the next day";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE id=? AND problem=''", {id}), 1);
    EXPECT_EQ(journal().count(QStringLiteral("link.paused")), 1) << "not paused again";
    EXPECT_FALSE(journal().contains(QUrl(link).path()));
}

TEST_F(LinksScanTool, WalkAndOpenActOnOneLink) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare());
    dropbox.addLinkFile(link, QStringLiteral("/Day 2/late.mov"), QByteArray(2'000, 'l'));

    const auto [countedBefore, from] = countedNow();
    const ToolRun walked = tool.run({QStringLiteral("links"), QStringLiteral("walk"), id});
    ASSERT_EQ(walked.code, 0) << walked.err.toStdString();
    EXPECT_EQ(walked.out, QStringLiteral("walked: 4 videos, 2 folders listed, complete\nproblem: none\n"));
    EXPECT_EQ(linkVideos(0), 3) << "the new video waits for the next scan";
    // The walk's requests through the link count against it, stored as the
    // run ends.
    const auto [countedAfter, to] = countedNow();
    EXPECT_GT(linkRequests(from, to), 0);
    EXPECT_EQ(countedAfter - countedBefore, linkRequests(from, to));

    const ToolRun opened = tool.run({QStringLiteral("links"), QStringLiteral("open"), id});
    ASSERT_EQ(opened.code, 0) << opened.err.toStdString();
    EXPECT_EQ(opened.out, QUrl(link).toString() + u'\n');

    dropbox.goneLink(link);
    const ToolRun closed = tool.run({QStringLiteral("links"), QStringLiteral("walk"), id});
    EXPECT_EQ(closed.code, 4);
    EXPECT_EQ(closed.out, QStringLiteral("problem: This link doesn't work any more. Ask for a new one.\n"));

    const ToolRun unknown = tool.run({QStringLiteral("links"), QStringLiteral("open"), QStringLiteral("l-nosuch00")});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_FALSE(journal().contains(QUrl(link).path())) << "no run journals the link";
}

}  // namespace sonark::test::links_scan_tool
