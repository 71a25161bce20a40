// `sonark-tool links pick` and `links read-not-chosen` in separate runs on a
// library of their own (-dataDir), the sign-in and the link's secrets in the
// keyring, against the virtual Dropbox's shared links: a video left out by
// the size limit ticked and then read by the next `scan`, a dry run and
// wrong keys and ids that change nothing, and the left-out videos of a link
// put back to be read.
#include "KeyringToolRun.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::test::linkspicktool {

namespace e2e = endToEnd;

const QString notChosen = QStringLiteral("Not chosen. Tick it on the link's row to read it.");

class LinksPickTool : public ::testing::Test {
protected:
    LinksPickTool() {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        dropbox.signInAs(labelAccount);
    }
    QString data() const { return dir.file(QStringLiteral("data")); }
    std::shared_ptr<Index> openLibrary() const { return Index::open(data() + QStringLiteral("/index.sqlite")); }
    qint64 scalar(std::string_view sql, const SQLArgs& args = {}) const { return openLibrary()->db().scalar(sql, args); }
    QString text(std::string_view sql, const SQLArgs& args = {}) const {
        const std::vector<QString> found =
            openLibrary()->db().query(sql, args, [](const SQLiteDB::Row& r) { return r.text(0); });
        return found.empty() ? QString() : found.front();
    }
    // Everything a choice may change, as text.
    QString choice() const {
        const std::shared_ptr<Index> index = openLibrary();
        QString all;
        const auto add = [&](std::string_view sql) {
            for (const QString& line : index->db().query(sql, {}, [](const SQLiteDB::Row& r) { return r.text(0); }))
                all += line + u'\n';
        };
        add("SELECT source_id || '|' || COALESCE(skip_over_bytes, 'NULL') FROM links");
        add("SELECT file_id || '|' || picked || '|' || by_hand || '|' || decided_at FROM link_picks ORDER BY file_id");
        add("SELECT id || '|' || status || '|' || COALESCE(reason, '') FROM videos ORDER BY id");
        add("SELECT key || '|' || value FROM meta WHERE key LIKE 'linkChosen.%'");
        return all;
    }
    // The link's key of the file at the path inside the link.
    QString keyOf(const QString& relPath) const {
        return text("SELECT id FROM videos WHERE rel_path=?", {relPath}).section(u':', 2);
    }
    ToolRun links(const QStringList& args) const { return tool.run(QStringList{QStringLiteral("links")} + args); }

    // Signed in with the links permission and a folder link "Gig" of two
    // carried movies and "big.mov", listed as 1.5 GB, added with a limit of
    // 1 GB (so big.mov is not chosen); with `catalog` the catalog imported
    // first, so that a scan reads.
    void prepare(bool catalog) {
        const ToolRun connected = tool.connect({QStringLiteral("--links")});
        ASSERT_EQ(connected.code, 0) << connected.err.toStdString();
        const QString footage = dir.file(QStringLiteral("Footage"));
        QDir().mkpath(footage);
        e2e::writeFootage(footage.toStdString());
        if (catalog) {
            const QString masters = dir.file(QStringLiteral("Masters"));
            QDir().mkpath(masters);
            e2e::writeCatalog(masters.toStdString());
            const ToolRun imported = tool.run({QStringLiteral("add-tracks"), masters});
            ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        }
        const QString link = dropbox.addFolderLink(QStringLiteral("Gig"));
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
        const ToolRun added = links({QStringLiteral("add"), link, QStringLiteral("--limit"), QStringLiteral("1")});
        ASSERT_EQ(added.code, 0) << added.err.toStdString();
        id = text("SELECT id FROM sources WHERE kind='link'");
        ASSERT_FALSE(id.isEmpty());
        ASSERT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE rel_path='big.mov' AND status=2 AND reason=?", {notChosen}), 1);
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir dir;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
    QString id;
};

TEST_F(LinksPickTool, AVideoTickedIsReadByTheNextScan) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare(true));
    const QString big = keyOf(QStringLiteral("big.mov"));
    ASSERT_FALSE(big.isEmpty());
    const QString before = choice();

    // A dry run prints and stores nothing.
    const ToolRun dry = links({QStringLiteral("pick"), id, QStringLiteral("--limit"), QStringLiteral("none"),
                               QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.code, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.startsWith(QStringLiteral("Read all 3 videos \u00B7 "))) << dry.out.toStdString();
    EXPECT_EQ(choice(), before);

    // Wrong keys and ids: nothing stored.
    const struct {
        const char* what;
        QStringList args;
        QString says;
    } wrong[] = {
        {"an unknown key", {QStringLiteral("pick"), id, QStringLiteral("--tick"), QStringLiteral("id:nothere")},
         QStringLiteral("the link has no video with the key id:nothere")},
        {"an unknown id", {QStringLiteral("pick"), QStringLiteral("l-nothere"), QStringLiteral("--all")},
         QStringLiteral("no shared link has the id l-nothere")},
        {"an unknown id to read", {QStringLiteral("read-not-chosen"), id, QStringLiteral("l-nothere")},
         QStringLiteral("no shared link has the id l-nothere")},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.what);
        const ToolRun o = links(w.args);
        EXPECT_EQ(o.code, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(w.says)) << o.err.toStdString();
        EXPECT_EQ(choice(), before);
    }

    const ToolRun ticked = links({QStringLiteral("pick"), id, QStringLiteral("--tick"), big});
    ASSERT_EQ(ticked.code, 0) << ticked.err.toStdString();
    EXPECT_TRUE(ticked.out.startsWith(QStringLiteral("Read all 3 videos \u00B7 "))) << ticked.out.toStdString();
    EXPECT_TRUE(ticked.err.contains(QStringLiteral("notice: Reading 1 more video from Gig.\n"))) << ticked.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE rel_path='big.mov' AND status=0 AND COALESCE(reason, '')=''"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM link_picks WHERE file_id=? AND picked=1 AND by_hand=1", {big}), 1);
    EXPECT_EQ(scalar("SELECT skip_over_bytes FROM links WHERE source_id=?", {id}), 1'000'000'000);

    const ToolRun scanned = tool.run({QStringLiteral("scan")});
    EXPECT_TRUE(scanned.code == 0 || scanned.code == 4) << scanned.err.toStdString();
    // It was read with the two chosen ones: its bytes are no movie, so it
    // ends skipped for what the read found.
    EXPECT_TRUE(scanned.err.contains(QStringLiteral(" of 3 videos"))) << scanned.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE rel_path='big.mov' AND status=2 AND reason<>?", {notChosen}), 1)
        << text("SELECT status || '|' || COALESCE(reason, '') FROM videos WHERE rel_path='big.mov'").toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE reason=?", {notChosen}), 0);
}

TEST_F(LinksPickTool, TheVideosNotChosenAreReadAgain) {
    NEEDS_KEYRING_SESSION();
    ASSERT_NO_FATAL_FAILURE(prepare(false));
    const ToolRun read = links({QStringLiteral("read-not-chosen"), id});
    ASSERT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, QStringLiteral("ticked: 1 video, read by the next scan\n"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=0", {id}), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM link_picks WHERE file_id=? AND picked=1 AND by_hand=1",
                     {keyOf(QStringLiteral("big.mov"))}),
              1);
    // Nothing left out any more.
    const ToolRun again = links({QStringLiteral("read-not-chosen"), id});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, QStringLiteral("No video of these links was left out.\n"));
}

}  // namespace sonark::test::linkspicktool
