// A shared link scanned as a user scans it: separate runs of the tool on a
// library of their own, the sign-in and the link's secrets in the keyring,
// against the virtual Dropbox's shared links behind the loopback fake server.
// `links add` chooses two of a folder's three videos; `scan` reads their sound
// by ranges through the shared-link file route and finds the catalog's song;
// a link at its daily ceiling is read the next day; `links walk` and
// `links open` act on one link; no run journals the link's address.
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

namespace sonark::test::links_scan_tool {

namespace e2e = endToEnd;

const QString pausedText = QStringLiteral(
    "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.");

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
    // The requests the fake got that went through a shared link (its
    // metadata, its folder pages, its files' bytes).
    qint64 linkRequests() const {
        qint64 n = 0;
        for (const FakeRequest& request : server.log())
            if (request.path == VirtualDropbox::linkFilePath || request.path == VirtualDropbox::linkMetadataPath ||
                (request.method == "GET" && request.path.rfind("/scl/", 0) == 0) ||
                (request.path.find("list_folder") != std::string::npos &&
                 (request.body.find("shared_link") != std::string::npos ||
                  request.header("dropbox-api-arg").find("shared_link") != std::string::npos)))
                ++n;
        return n;
    }
    QJsonObject linkFacts() const {
        const ToolRun listed = tool.run({QStringLiteral("links"), QStringLiteral("--json")});
        EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
        return QJsonDocument::fromJson(listed.out.section(u'\n', 0, 0).toUtf8()).object();
    }

    // Signed in with the links permission, the catalog imported, and a folder
    // link "Gig" of two carried movies and a third listed as 1.5 GB.
    void prepare() {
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
        link = dropbox.addFolderLink(QStringLiteral("Gig"));
        QStringList movies;
        for (const e2e::Carried& carried : e2e::carried()) {
            const QString name = QString::fromStdString(carried.video).section(u'/', -1);
            if (movies.contains(name)) continue;
            QFile file(footage + u'/' + QString::fromStdString(carried.video));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            dropbox.addLinkFile(link, QStringLiteral("/") + name, file.readAll());
            movies << name;
            if (movies.size() == 2) break;
        }
        ASSERT_EQ(movies.size(), 2);
        dropbox.addLinkFile(link, QStringLiteral("/big.mov"), QByteArray(3'000, 'c'));
        dropbox.listLinkFileAs(link, QStringLiteral("/big.mov"), 1'500'000'000);
        const ToolRun added = tool.run({QStringLiteral("links"), QStringLiteral("add"), link, QStringLiteral("--limit"),
                                        QStringLiteral("1")});
        ASSERT_EQ(added.code, 0) << added.err.toStdString();
        id = sourceID();
        ASSERT_FALSE(id.isEmpty());
        ASSERT_EQ(linkVideos(0), 2) << "two chosen videos wait";
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir dir;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
    QString link;
    QString id;
};

TEST_F(LinksScanTool, AScanReadsTheChosenVideosThroughTheLinkByRanges) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare());
    const qint64 requestsBefore = linkRequests();
    const qint64 countedBefore = linkFacts().value(QStringLiteral("totalRequests")).toInteger();

    const ToolRun scanned = tool.run({QStringLiteral("scan")});
    ASSERT_EQ(scanned.code, 0) << scanned.err.toStdString() << journal().toStdString();
    EXPECT_EQ(linkVideos(0), 0) << "both chosen videos were read";

    const ToolRun finds = tool.run({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    qint64 withTrack = 0;
    for (const QString& line : finds.out.split(u'\n', Qt::SkipEmptyParts))
        if (!QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("track")).toString().isEmpty()) ++withTrack;
    EXPECT_GE(withTrack, 1) << finds.out.toStdString() << scanned.out.toStdString();

    // Only ranges through the link: no whole download of a video.
    qint64 ranged = 0;
    for (const FakeRequest& request : server.log()) {
        const bool bytes = request.path == VirtualDropbox::linkFilePath ||
                           (request.method == "GET" && request.path.rfind("/scl/fi/", 0) == 0);
        if (!bytes) continue;
        EXPECT_FALSE(request.header("range").empty()) << request.method << " " << request.path;
        ++ranged;
    }
    EXPECT_GT(ranged, 0);

    // The reads through the link are counted against it.
    EXPECT_GE(linkFacts().value(QStringLiteral("totalRequests")).toInteger() - countedBefore,
              linkRequests() - requestsBefore);

    // The third video waits, not chosen.
    const ToolRun notRead = tool.run({QStringLiteral("not-read")});
    EXPECT_EQ(notRead.code, 0) << notRead.err.toStdString();
    EXPECT_TRUE(notRead.out.contains(QStringLiteral("big.mov"))) << notRead.out.toStdString();
    EXPECT_TRUE(notRead.out.contains(QStringLiteral("Not chosen. Tick it on the link's row to read it.")))
        << notRead.out.toStdString();

    EXPECT_FALSE(journal().contains(QUrl(link).path())) << "the journal never holds the link";
}

TEST_F(LinksScanTool, ALinkAtItsCeilingIsReadTheNextDay) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare());
    const QString today = dayKey(double(QDateTime::currentSecsSinceEpoch()));
    write("UPDATE links SET day=?, day_requests=30000 WHERE source_id=?", {today, id});

    const ToolRun paused = tool.run({QStringLiteral("scan")});
    EXPECT_EQ(linkVideos(0), 2) << "nothing of the link was read" << paused.out.toStdString() << paused.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE id=? AND problem=?", {id, pausedText}), 1);
    EXPECT_EQ(linkFacts().value(QStringLiteral("problem")).toString(), pausedText);
    EXPECT_EQ(journal().count(QStringLiteral("link.paused")), 1) << journal().toStdString();

    // A day later the ceiling is the new day's.
    const QString yesterday = dayKey(double(QDateTime::currentSecsSinceEpoch()) - 86'400);
    write("UPDATE links SET day=? WHERE source_id=?", {yesterday, id});
    const ToolRun next = tool.run({QStringLiteral("scan")});
    ASSERT_EQ(next.code, 0) << next.err.toStdString() << journal().toStdString();
    EXPECT_EQ(linkVideos(0), 0) << "read on the next day";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE id=? AND problem=''", {id}), 1);
    EXPECT_FALSE(journal().contains(QUrl(link).path()));
}

TEST_F(LinksScanTool, WalkAndOpenActOnOneLink) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare());
    dropbox.addLinkFile(link, QStringLiteral("/Day 2/late.mov"), QByteArray(2'000, 'l'));

    const ToolRun walked = tool.run({QStringLiteral("links"), QStringLiteral("walk"), id});
    ASSERT_EQ(walked.code, 0) << walked.err.toStdString();
    EXPECT_EQ(walked.out, QStringLiteral("walked: 4 videos, 2 folders listed, complete\nproblem: none\n"));
    EXPECT_EQ(linkVideos(0), 3) << "the new video waits for the next scan";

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
