// `sonark-tool dropbox link-meta` run as a user runs it: separate processes
// whose test build reaches the virtual Dropbox's shared links through
// SONARK_TEST_DROPBOX, with a sign-in that may read links.
#include "VirtualDropboxTool.h"

#include "core/DropboxFailure.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace sonark::test {
namespace linkmetatool {

// Creates shared links in the virtual Dropbox and checks what the tool prints for each, from a
// plain folder to a password-protected or vanished file. SetUp prepares a sign-in record with the
// link scope, and tool() passes it to a child process, optionally feeding a password through
// standard input. One table drives the runs, after which the server's request log shows what was
// sent.
class DropboxLinkMetaTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        tokens = signInRecord(dropbox.signIn(labelAccount), labelAccount, double(std::time(nullptr)) + 14'000);
        // Inserting replaces a scope already in the record, so the sign-in carries exactly this
        // one.
        tokens.insert(QStringLiteral("scope"), VirtualDropbox::linkScope);
    }

    // The tool with `args`; `input` goes to its standard input, then it closes.
    ToolRun tool(const QStringList& args, const std::optional<QByteArray>& input = std::nullopt) const {
        QProcess process;
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        // Without input the child reads from the null device. With input the default pipe stays,
        // and closing the write channel below gives the child its end of file once the bytes are
        // written.
        if (!input) process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("dropbox"), QStringLiteral("link-meta")} + args);
        if (input) {
            process.write(*input);
            process.closeWriteChannel();
        }
        return finishedRun(process);
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir home;
};

TEST_F(DropboxLinkMetaTool, PrintsTheLinkOrTheFailure) {
    const QString folder = dropbox.addFolderLink(QStringLiteral("Shoot"));
    dropbox.addLinkFile(folder, QStringLiteral("/A.mov"), QByteArray(1'000, 'a'));
    const QString guarded = dropbox.addFileLink(QStringLiteral("clip.mov"), QByteArray(50, 'c'), QStringLiteral("pw Ä 9"));
    const QString gone = dropbox.addFileLink(QStringLiteral("old.mov"), QByteArray(5, 'o'));
    // The link is made first and then withdrawn, so its address is well formed and the failure
    // comes from the link's state.
    dropbox.goneLink(gone);
    // Expected texts come from the same function the program's failures use, so rewording a
    // message does not break the table.
    const QString goneText = DropboxFailure::userTextOf(DropboxFailure::Kind::linkGone);
    const QString deniedText = DropboxFailure::userTextOf(DropboxFailure::Kind::linkDenied);

    // One run and its expectations. A row without err text demands nothing of standard error,
    // since every string contains the empty one.
    struct Row {
        const char* name;
        QStringList args;
        std::optional<QByteArray> input;
        int code;
        QJsonObject fields;  // expected in the printed object
        QString err;         // expected on standard error
    };
    // The password row sends the UTF-8 bytes of "pw Ä 9" and a newline, and the newline must not
    // count as part of the password. Failures about a link exit with 4, while a call with no link
    // exits with 1 and prints the usage.
    const Row rows[] = {
        {"folder link", {folder}, std::nullopt, 0, {{"isFolder", true}, {"name", "Shoot"}, {"visibility", "public"}}, {}},
        {"file in it", {folder, "--path", "/A.mov", "--patient"}, std::nullopt, 0,
         {{"isFolder", false}, {"name", "A.mov"}, {"size", 1'000}}, {}},
        {"password on stdin", {guarded, "--password-stdin"}, QByteArray("pw \xc3\x84 9\n"), 0,
         {{"name", "clip.mov"}, {"visibility", "password"}, {"allowDownload", true}}, {}},
        {"no password", {guarded}, std::nullopt, 4, {}, deniedText},
        {"wrong password", {guarded, "--password-stdin"}, QByteArray("nope\n"), 4, {}, deniedText},
        {"gone link", {gone}, std::nullopt, 4, {}, goneText},
        {"no link", {}, std::nullopt, 1, {}, QStringLiteral("usage:")},
    };
    for (const Row& row : rows) {
        const ToolRun o = tool(row.args, row.input);
        EXPECT_EQ(o.code, row.code) << row.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(row.err)) << row.name << ": " << o.err.toStdString();
        if (row.code == 0) {
            const QJsonDocument printed = QJsonDocument::fromJson(o.out.toUtf8());
            // An assertion here ends the whole test, so later rows do not run after output that is
            // not a JSON object.
            ASSERT_TRUE(printed.isObject()) << row.name << ": " << o.out.toStdString();
            // A single newline means the object is printed on one line.
            EXPECT_EQ(o.out.count(u'\n'), 1) << row.name;
            // Only the listed fields are compared, so the tool may print more. A missing key gives
            // an undefined value, which equals none of the expected ones.
            for (auto it = row.fields.begin(); it != row.fields.end(); ++it)
                EXPECT_EQ(printed.object().value(it.key()), it.value()) << row.name << ": " << it.key().toStdString();
        } else {
            EXPECT_TRUE(o.out.isEmpty()) << row.name;
        }
        // Neither a link nor a password in a failure's text.
        for (const QString& secret : dropbox.linkSecrets()) EXPECT_FALSE(o.err.contains(secret)) << row.name;
    }
    // The password went to Dropbox as typed, in the metadata request only.
    bool sentPassword = false;
    // One matching body is enough. A body that is not a JSON object yields an undefined value and
    // does not match, and neither does the "nope" of the wrong-password row.
    for (const FakeRequest& r : server.log())
        sentPassword |= QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object().value("link_password") ==
                        QStringLiteral("pw Ä 9");
    EXPECT_TRUE(sentPassword);
}

}  // namespace linkmetatool
}  // namespace sonark::test
