// The library's Dropbox owner across separate runs of sonark-tool, with the
// sign-in kept in the keyring between them: a second account signs in, the
// owner check puts the other-account question, `dropbox answer` settles it.
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "KeyringToolRun.h"

#include <gtest/gtest.h>

namespace sonark::test::ownertool {

// Takes one library through a change of Dropbox account: connect as the first, store a folder,
// connect as the second, then answer the question this raises. Each answer runs as its own test
// case with its own library. State passes between the tool runs only through the library folder
// and the keyring, and the test reads it back from the status text and the index database.
const QString secondAccount = QStringLiteral("dbid:AAB7c21Q9xkPLmw");

// One answer and the state it must leave behind.
struct AnswerCase {
    const char* answer;
    int dropboxFolders;  // left in the library afterwards
    const char* ownerAfter;
};

class DropboxOwnerTool : public ::testing::TestWithParam<AnswerCase> {
protected:
    QString data() const { return library.file(QStringLiteral("data")); }
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; on
    // failure the text is still returned.
    QString status() const {
        const ToolRun o = tool.run({"dropbox", "status"});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        return o.out;
    }
    // Opens the index anew for each count, so it sees what the last tool run wrote.
    int dropboxFolders() const {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        return int(index->db().scalar("SELECT count(*) FROM sources WHERE kind = 'dropbox'"));
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    // Must stay above tool, whose initializer calls data() and so needs this folder to exist.
    TempDir library;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_P(DropboxOwnerTool, SecondAccountIsAskedAboutAndAnswered) {
    NEEDS_KEYRING_SESSION();
    const AnswerCase& c = GetParam();
    dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
    dropbox.addAccount({secondAccount, QStringLiteral("Other Label"), QStringLiteral("other@label.test")});
    dropbox.signInAs(labelAccount);
    const ToolRun first = tool.connect();
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    ASSERT_TRUE(first.out.endsWith("Connected as Morva Records.\n")) << first.out.toStdString();
    {
        // The inner scope drops this handle on the index before the next tool run opens the same
        // database.
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        // This folder row is what the answers differ on: start-over leaves 0 such rows, keep
        // leaves 1.
        index->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,?,?,?,?,?)",
                        {QStringLiteral("d1"), QStringLiteral("dropbox"), QStringLiteral("Clients"),
                         QStringLiteral("/Clients"), 1.0, 1});
    }
    // A later run still has the sign-in: the keyring kept it.
    const QString kept = status();
    EXPECT_TRUE(kept.contains("store: keyring\n") && kept.contains("owner: same\n")) << kept.toStdString();
    EXPECT_EQ(tool.run({"dropbox", "answer", c.answer}).code, 1) << "nothing is asked yet";

    dropbox.signInAs(secondAccount);
    const ToolRun second = tool.connect();
    // Connecting as another account still succeeds; the open question appears in the output, not
    // as a failing exit code.
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains("Answer with: sonark-tool dropbox answer keep | start-over\n"))
        << second.out.toStdString();
    const QString asked = status();
    EXPECT_TRUE(asked.contains("owner: other\n")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("question: ")) << asked.toStdString();

    const ToolRun answered = tool.run({"dropbox", "answer", c.answer});
    EXPECT_EQ(answered.code, 0) << answered.err.toStdString();
    EXPECT_EQ(dropboxFolders(), c.dropboxFolders);
    const QString after = status();
    // Both answers end with owner "same": either way the second account becomes the library's
    // owner and the question disappears.
    EXPECT_TRUE(after.contains(QStringLiteral("owner: %1\n").arg(QLatin1String(c.ownerAfter)))) << after.toStdString();
    EXPECT_FALSE(after.contains("question: ")) << after.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, DropboxOwnerTool,
                         ::testing::Values(AnswerCase{"start-over", 0, "same"}, AnswerCase{"keep", 1, "same"}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             // Test names may not contain the hyphen of "start-over", so names are
                             // chosen by first letter. Another answer needs its own branch here,
                             // because duplicate names are rejected.
                             return std::string(info.param.answer[0] == 'k' ? "Keep" : "StartOver");
                         });

}  // namespace sonark::test::ownertool
