// `sonark-tool links add` and `sonark-tool links` in separate runs on a
// library of their own (-dataDir), the Dropbox sign-in (with the permission to
// read shared links) and the links' secrets in the keyring, against the
// virtual Dropbox's shared links: what an add writes, the same link again,
// relinking, a link that needs a password, a reading now, and the files that
// must never hold the link or its password.
#include "KeyringToolRun.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sonark::test::linksaddtool {

// The tests compare this with the stored `reason` by equality in SQL, so it must match the tool's
// wording letter for letter.
const QString notChosen = QStringLiteral("Not chosen. Tick it on the link's row to read it.");

class LinksAddTool : public ::testing::Test {
protected:
    // Sets up only the fake's side: an account and who is signed in to it. The tool's own sign-in
    // happens in connect(), which each test calls first.
    LinksAddTool() {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        dropbox.signInAs(labelAccount);
    }
    // Also called while `tool` is initialised, so it may use only members declared before `tool`.
    QString data() const { return library.file(QStringLiteral("data")); }
    // The library opened for one statement (closed again before the next run).
    qint64 scalar(std::string_view sql, const SQLArgs& args = {}) const {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        return index->db().scalar(sql, args);
    }
    // Changes the library behind the tool's back, to set up a state that the runs so far did not
    // produce.
    void write(std::string_view sql, const SQLArgs& args = {}) const {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        index->db().run(sql, args);
    }
    QString sourceID() const {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        const std::vector<QString> ids =
            index->db().query("SELECT id FROM sources WHERE kind='link'", {}, [](const SQLiteDB::Row& r) { return r.text(0); });
        // The query has no order, so the result names a certain link only while the library holds
        // just one. It is empty when there is none.
        return ids.empty() ? QString() : ids.front();
    }
    void connect() {
        const ToolRun o = tool.connect({QStringLiteral("--links")});
        ASSERT_EQ(o.code, 0) << o.err.toStdString();
    }
    // `links add` with the arguments; `input` on standard input; `env` more
    // test variables.
    ToolRun add(const QStringList& args, const QByteArray& input = {},
                const QList<std::pair<QString, QString>>& env = {}) const {
        // A process of its own, since the run needs bytes on standard input and sometimes further
        // variables. The environment is a copy, so a variable in `env` reaches this run alone and
        // replaces one of the same name.
        QProcess process;
        QProcessEnvironment e = tool.environment();
        for (const auto& [name, value] : env) e.insert(name, value);
        process.setProcessEnvironment(e);
        process.start(QStringLiteral(SONARK_TOOL),
                      QStringList{QStringLiteral("-dataDir"), data(), QStringLiteral("links"), QStringLiteral("add")} + args);
        process.write(input);
        // Closing gives the run its end of input. Without it, a run that reads standard input to
        // the end would wait on; with an empty `input` it meets the end at once.
        process.closeWriteChannel();
        return keyringtool::KeyringTool::ended(process);
    }
    // A folder link "Gig" of three videos, one listed as 1.5 GB.
    QString gig(const std::optional<QString>& password = std::nullopt) {
        const QString link = dropbox.addFolderLink(QStringLiteral("Gig"), password);
        dropbox.addLinkFile(link, QStringLiteral("/a.mov"), QByteArray(1'000, 'a'));
        dropbox.addLinkFile(link, QStringLiteral("/Day 2/b.mp4"), QByteArray(2'000, 'b'));
        dropbox.addLinkFile(link, QStringLiteral("/big.mov"), QByteArray(3'000, 'c'));
        // Only the listed size is large; the fake holds 3,000 bytes. That lets a size limit be
        // tried without a large file: at 1 GB, a.mov and b.mp4 fall under it and big.mov, with
        // 1,500,000,000 bytes, over it.
        dropbox.listLinkFileAs(link, QStringLiteral("/big.mov"), 1'500'000'000);
        return link;
    }
    // Every file the runs left in the library's folder and the scratch home
    // (journal, settings, listings), read whole.
    QStringList filesHolding(const QString& text) const {
        QStringList holding;
        for (const QString& root : {data(), tool.environment().value(QStringLiteral("HOME"))}) {
            // Hidden is needed for dot files, which a plain Files filter passes over.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // The database and its side files (such as -wal and -shm) are passed over, so an
                // empty result speaks for the other files only.
                if (path.endsWith(QStringLiteral(".sqlite")) || path.contains(QStringLiteral(".sqlite-"))) continue;
                QFile file(path);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) holding << path;
            }
        }
        return holding;
    }

    // The order of these members matters. `dropbox` takes the server, and `tool` takes the server
    // and data(), which needs `library`; they are built from top to bottom and destroyed in
    // reverse, so what `tool` was given outlives it.
    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir library;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

// One test for the whole course, because each step starts from the library the step before it
// left. Moving a step changes the counts that follow.
TEST_F(LinksAddTool, AFolderLinkIsAddedThenKnownThenRelinked) {
    NEEDS_KEYRING_SESSION();
    connect();
    const QString link = gig();
    const ToolRun added = add({link, QStringLiteral("--limit"), QStringLiteral("1")});
    ASSERT_EQ(added.code, 0) << added.err.toStdString() << added.out.toStdString();
    EXPECT_TRUE(added.out.contains(QStringLiteral("preview: Gig, folder, 3 videos"))) << added.out.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("notice: Added Gig. The next scan reads the videos you chose.\n")))
        << added.err.toStdString();

    ASSERT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE kind='link'"), 1);
    const QString id = sourceID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^l-[0-9a-f]{8}$")).match(id).hasMatch()) << id.toStdString();
    // `--limit 1` is stored in bytes, as 1,000,000,000.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM links WHERE source_id=? AND skip_over_bytes=1000000000", {id}), 1);
    // The left-out video has a row here too: three rows for two videos to read and one not chosen.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM link_picks WHERE source_id=?", {id}), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key=?", {QStringLiteral("linkChosen.") + id}), 1);
    // Status 0 waits for the next scan and status 2 is skipped with a reason. With the limit of 1
    // GB the three videos split into 2 and 1.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=0", {id}), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=2 AND reason=?", {id, notChosen}), 1);
    QFile journal(data() + QStringLiteral("/journal.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(journal.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("link.picked"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("link.added"))) << lines.toStdString();

    // The same link again: known, nothing written.
    const ToolRun again = add({link});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("\u201CGig\u201D is already added.\n"))) << again.out.toStdString();
    // Counted without a kind, so this also shows that the sign-in added no source of its own.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources"), 1);

    // Its link item gone: the same source gets it back, its problem cleared.
    write("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1','T','t.wav',1,'s',1)");
    // No scan has run, so a find is put in by hand to give the relinking something it could lose.
    // Two videos wait at this point; LIMIT 1 makes it exactly one match.
    write("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at) "
           "SELECT id, 't1', 3, 0, 0, 0, 1, 1 FROM videos WHERE source_id=? AND status=0 LIMIT 1",
           {id});
    // The doubled apostrophe is SQL's way to write one inside a quoted text.
    write("UPDATE sources SET problem='The link itself isn''t on this Mac any more. Paste the link again to keep "
           "scanning.' WHERE id=?",
           {id});
    const ToolRun relinked = add({link}, {}, {{QStringLiteral("SONARK_TEST_FORGET_LINK_ITEM"), id}});
    EXPECT_EQ(relinked.code, 0) << relinked.err.toStdString();
    EXPECT_TRUE(relinked.err.contains(QStringLiteral(
        "notice: Gig has its link again. Everything found in it stayed. The next scan reads what is new in it.\n")))
        << relinked.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources"), 1);
    // Asks for the old id and an empty problem together: the row was kept and cleared, not
    // replaced by a new one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE id=? AND problem=''", {id}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM matches"), 1);

    // The list of links.
    QProcess listing;
    tool.start(listing, {QStringLiteral("links")});
    const ToolRun listed = keyringtool::KeyringTool::ended(listing);
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    // The id can go into the pattern unescaped, as it was checked above to be "l-" and eight hex
    // digits. The pattern spans the whole output, so a second line would fail it. Only `read=0` is
    // fixed among the counts, since nothing was scanned.
    const QRegularExpression line(QStringLiteral("^") + id +
                                  QStringLiteral(" folder videos=\\d+ read=0 waiting=\\d+ skipped=\\d+ walking=- "
                                                 "today=\\d+/\\d+ total=\\d+/\\d+ name=\"Gig\" problem=\"\" note=\"\"\n$"));
    EXPECT_TRUE(line.match(listed.out).hasMatch()) << listed.out.toStdString();

    // Only the path is searched for, so a copy of the link written without its scheme, host or
    // query is found as well.
    EXPECT_EQ(filesHolding(QUrl(link).path()), QStringList()) << "the link is kept only in the keyring";
}

TEST_F(LinksAddTool, APasswordComesOnlyFromStandardInput) {
    NEEDS_KEYRING_SESSION();
    connect();
    // The Ä makes this 7 characters but 8 bytes in UTF-8, so a run that took the input for another
    // encoding would send a different password.
    const QString password = QStringLiteral("Pw-Ä-93");
    const QString link = gig(password);
    const ToolRun without = add({link});
    EXPECT_EQ(without.code, 4) << without.out.toStdString();
    // The refused add must leave no source behind, or the next one would not be a first add.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE kind='link'"), 0);

    // `none` lifts the size limit, so big.mov is read too: three videos wait below, where a limit
    // of 1 GB leaves two. The newline ends the line and is not part of the password.
    const ToolRun with = add({link, QStringLiteral("--password-stdin"), QStringLiteral("--limit"), QStringLiteral("none")},
                             password.toUtf8() + "\n");
    EXPECT_EQ(with.code, 0) << with.err.toStdString();
    EXPECT_TRUE(with.err.contains(QStringLiteral("notice: Added Gig. The next scan reads it.\n"))) << with.err.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM videos WHERE status=0"), 3);
    EXPECT_EQ(filesHolding(password), QStringList());
    EXPECT_EQ(filesHolding(QUrl(link).path()), QStringList());
}

TEST_F(LinksAddTool, NowReadsTheLinkAsScanDoes) {
    NEEDS_KEYRING_SESSION();
    connect();
    const QString link = dropbox.addFileLink(QStringLiteral("clip.mov"), QByteArray(4'000, 'c'));
    const ToolRun o = add({link, QStringLiteral("--now")});
    // The file is 4,000 times the letter c and no movie, so how its reading ends is left open.
    // What counts is that the reading was started.
    EXPECT_EQ(o.code == 0 || o.code == 4, true) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("notice: Added clip.mov. Reading the sound of each video now")))
        << o.err.toStdString();
    // A link to a single file offers no choice, so neither picks nor a `linkChosen.` key are
    // stored, unlike for the folder link above.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM link_picks"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key LIKE 'linkChosen.%'"), 0);
    // The scan ran: its line comes after the preview.
    const QStringList lines = o.out.trimmed().split(u'\n');
    // Splitting an empty text still gives one line, so at least two are asked for: the preview and
    // something after it.
    ASSERT_GE(lines.size(), 2) << o.out.toStdString();
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("preview: clip.mov, video, 1 video"))) << o.out.toStdString();
    EXPECT_FALSE(lines.back().isEmpty());
}

TEST_F(LinksAddTool, WhatCannotBeAddedSaysWhy) {
    NEEDS_KEYRING_SESSION();
    connect();
    const QString gone = dropbox.addFileLink(QStringLiteral("old.mov"), QByteArray(10, 'o'));
    // The link is made first and then withdrawn, so its address is one the fake gave out, and it
    // fails for being gone rather than for its form.
    dropbox.goneLink(gone);
    const struct {
        const char* what;
        QString link;
    } cases[] = {
        {"a link Dropbox no longer has", gone},
        {"no Dropbox link", QStringLiteral("https://example.com/a.mov")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun o = add({c.link});
        EXPECT_EQ(o.code, 4) << o.out.toStdString();
        // The wording is left open; the run only has to say something on standard error.
        EXPECT_FALSE(o.err.trimmed().isEmpty());
    }
    // Counted once after the loop, so it covers both cases.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources WHERE kind='link'"), 0);
}

}  // namespace sonark::test::linksaddtool
