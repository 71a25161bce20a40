// `sonark-tool dropbox test` run as a user runs it, in a process of its own
// whose test build reaches the virtual Dropbox through SONARK_TEST_DROPBOX:
// the largest Dropbox video of the library is read over 1, 4 and 8
// connections, one measurement a line, the choice stored and nothing of the
// link written to the journal.
#include "VirtualDropboxTool.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <ctime>

namespace sonark::test {
namespace speedtool {

class DropboxSpeedTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        tokens = signInRecord(dropbox.signIn(labelAccount), labelAccount, double(std::time(nullptr)) + 14'000);
        dropbox.addFolder(QStringLiteral("/Clips"));
    }

    QString data() const { return home.file(QStringLiteral("data")); }

    ToolRun tool(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
        return finishedRun(process);
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir home;
};

// Off for now: a run with -dataDir keeps its sign-in in the keyring, which
// this fixture has no session for (the run ends "Dropbox can't be reached");
// it is to move onto the keyring tool rig (KeyringToolRun.h).
TEST_F(DropboxSpeedTool, DISABLED_PrintsThreeMeasurementsAndJournalsNoLink) {
    const qint64 size = 2 * 1'048'576;
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 1021) & 0xFF);
    dropbox.addFile(QStringLiteral("/Clips/a.mov"), bytes);
    const ToolRun made = tool({QStringLiteral("status")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        index->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('d-1', 'dropbox', "
                        "'Clips', '/Clips', 1, 1)");
        index->db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, attempts, "
                        "retries) VALUES('d:d-1:/Clips/a.mov', 'd-1', 'a.mov', 'a.mov', ?, 1, 0, 0, 0, 0)",
                        {size});
    }

    const ToolRun tested = tool({QStringLiteral("dropbox"), QStringLiteral("test")});
    ASSERT_EQ(tested.code, 0) << tested.out.toStdString() << tested.err.toStdString();
    static const QRegularExpression line(
        QStringLiteral("^connections=(1|4|8) mbPerSecond=[0-9]+\\.[0-9]{2} bytes=1572864 seconds=[0-9]+\\.[0-9]{2}$"));
    const QStringList lines = tested.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << tested.out.toStdString();
    for (const QString& measured : lines) EXPECT_TRUE(line.match(measured).hasMatch()) << measured.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("connections=1 ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("connections=8 ")));

    QFile journal(data() + QStringLiteral("/journal.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(journal.readAll());
    EXPECT_EQ(logged.count(QStringLiteral(" dropbox.speedtest ")), 4) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("/tl/"))) << "no link in the journal";
    EXPECT_FALSE(logged.contains(QStringLiteral("?t="))) << "no link in the journal";
    EXPECT_FALSE(tested.out.contains(QStringLiteral("dropboxapi")));
    EXPECT_FALSE(tested.err.contains(QStringLiteral("dropboxapi")));
    std::size_t ranges = 0;
    for (const FakeRequest& request : server.log()) ranges += !request.header("range").empty();
    EXPECT_EQ(ranges, 6u) << "two chunks a trial";
}

}  // namespace speedtool
}  // namespace sonark::test
