// `sonark-tool links check`, `links raise` and `links read-whole` in separate
// runs on a library of their own (-dataDir), the sign-in and the link's
// secrets in the keyring, against the virtual Dropbox's shared links: a
// password that opens the link and one that does not, the question a raise
// asks first, and ids that name no link.
#include "KeyringToolRun.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"

#include <gtest/gtest.h>

namespace sonark::test::linkschecktool {

class LinksCheckTool : public ::testing::Test {
protected:
    LinksCheckTool() {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        dropbox.signInAs(labelAccount);
    }
    QString data() const { return library.file(QStringLiteral("data")); }
    // Opened anew for each use, so a read sees what the last run stored and the library is not
    // held open during the next one.
    std::shared_ptr<Index> openLibrary() const { return Index::open(data() + QStringLiteral("/index.sqlite")); }
    QString text(std::string_view sql, const SQLArgs& args = {}) const {
        // The opened library lives until the end of this statement. The rows are already copied
        // into `found` by then, so nothing refers to it afterwards.
        const std::vector<QString> found =
            openLibrary()->db().query(sql, args, [](const SQLiteDB::Row& r) { return r.text(0); });
        // No row and an empty value look the same to the caller.
        return found.empty() ? QString() : found.front();
    }
    // `links VERB args…` with `input` on standard input.
    ToolRun links(const QStringList& args, const QByteArray& input = {}) const {
        QProcess process;
        process.setProcessEnvironment(tool.environment());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data(), QStringLiteral("links")} + args);
        process.write(input);
        // Ends the run's standard input, so one that is given no password meets the end at once
        // instead of waiting.
        process.closeWriteChannel();
        return keyringtool::KeyringTool::ended(process);
    }
    // A folder link "Gig" of one video behind `password`, added with it; its id.
    QString addGig(const QString& password) {
        const ToolRun connected = tool.connect({QStringLiteral("--links")});
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing. The callers stop on an empty id instead.
        EXPECT_EQ(connected.code, 0) << connected.err.toStdString();
        const QString link = dropbox.addFolderLink(QStringLiteral("Gig"), password);
        dropbox.addLinkFile(link, QStringLiteral("/a.mov"), QByteArray(1'000, 'a'));
        const ToolRun added = links({QStringLiteral("add"), link, QStringLiteral("--password-stdin")}, password.toUtf8() + "\n");
        EXPECT_EQ(added.code, 0) << added.err.toStdString() << added.out.toStdString();
        return text("SELECT id FROM sources WHERE kind='link'");
    }

    // Built from top to bottom: `tool` needs the server and, through data(), `library`, so both
    // must stay above it.
    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir library;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(LinksCheckTool, APasswordOpensTheLinkOrSaysItDoesNot) {
    NEEDS_KEYRING_SESSION();
    const QString id = addGig(QStringLiteral("right-Pw-7"));
    ASSERT_FALSE(id.isEmpty());

    // The wrong password comes first on purpose: it leaves a problem on the link, which the right
    // one then has to clear.
    const ToolRun wrong = links({QStringLiteral("check"), id, QStringLiteral("--password-stdin")}, "wrong-Pw\n");
    EXPECT_EQ(wrong.code, 4) << wrong.err.toStdString();
    // The whole output is compared: first the answer to this try, then the problem the link has
    // now.
    EXPECT_EQ(wrong.out, QStringLiteral("That password didn't open it.\n"
                                        "problem: The password doesn't work any more. Enter the new one.\n"));

    const ToolRun right = links({QStringLiteral("check"), id, QStringLiteral("--password-stdin")}, "right-Pw-7\n");
    EXPECT_EQ(right.code, 0) << right.err.toStdString();
    EXPECT_EQ(right.out, QStringLiteral("It opens. Reading it now.\nproblem: none\n"));
    // Read from the library as well, since the printed line alone would not show that the stored
    // problem is gone.
    EXPECT_EQ(text("SELECT problem FROM sources WHERE id=?", {id}), QString());

    // The kept password is sent when none is given.
    const ToolRun kept = links({QStringLiteral("check"), id});
    EXPECT_EQ(kept.code, 0) << kept.err.toStdString() << kept.out.toStdString();

    const ToolRun unknown = links({QStringLiteral("check"), QStringLiteral("l-nothere")});
    // An id that names no link ends with 1, whereas a password that does not open the link ended
    // with 4.
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no shared link has the id l-nothere"))) << unknown.err.toStdString();
}

TEST_F(LinksCheckTool, ARaiseAsksFirstAndAWholeReadCountsItsVideos) {
    NEEDS_KEYRING_SESSION();
    const QString id = addGig(QStringLiteral("pw-raise"));
    ASSERT_FALSE(id.isEmpty());

    // Without `--yes` the question goes to standard output and the refusal to standard error, and
    // the run ends with 1.
    const ToolRun asked = links({QStringLiteral("raise"), id});
    EXPECT_EQ(asked.code, 1);
    EXPECT_TRUE(asked.out.startsWith(QStringLiteral("Read more of \u201CGig\u201D today?\n"))) << asked.out.toStdString();
    EXPECT_TRUE(asked.err.contains(QStringLiteral("nothing changed; add --yes"))) << asked.err.toStdString();
    // COALESCE reads a missing day as an empty text, so this holds only while the link has not
    // been raised.
    EXPECT_EQ(text("SELECT COALESCE(raised_day, '') FROM links WHERE source_id=?", {id}), QString());

    const ToolRun raised = links({QStringLiteral("raise"), id, QStringLiteral("--yes")});
    EXPECT_EQ(raised.code, 0) << raised.err.toStdString();
    // Only the end is compared; what the run prints before it is left open.
    EXPECT_TRUE(raised.out.endsWith(QStringLiteral(
        "Sonark stops at 90,000 requests or 18 GB through one link in a day, raised by you today. It carries on by "
        "itself with the first scan tomorrow.\n")))
        << raised.out.toStdString();
    // The day depends on when the test runs, so it only has to be there.
    EXPECT_FALSE(text("SELECT COALESCE(raised_day, '') FROM links WHERE source_id=?", {id}).isEmpty());

    // No scan has run on this library, so no video was found to need a whole read. Having nothing
    // to do still ends with 0.
    const ToolRun whole = links({QStringLiteral("read-whole"), id});
    EXPECT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_EQ(whole.out, QStringLiteral("No video of this link needs a whole read.\n"));
}

}  // namespace sonark::test::linkschecktool
