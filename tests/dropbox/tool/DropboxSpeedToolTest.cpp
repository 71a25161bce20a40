// `sonark-tool dropbox test` run as a user runs it, in a process of its own
// whose test build reaches the virtual Dropbox through SONARK_TEST_DROPBOX,
// on a library whose sign-in the keyring keeps: the largest Dropbox video of
// the library is read over 1, 4 and 8 connections, one measurement a line,
// the choice stored and nothing of the link written to the journal.
#include "KeyringToolRun.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace sonark::test {
namespace speedtool {

class DropboxSpeedTool : public ::testing::Test {
protected:
    QString data() const { return dir.file(QStringLiteral("data")); }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir dir;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(DropboxSpeedTool, PrintsThreeMeasurementsAndJournalsNoLink) {
    NEEDS_KEYRING_SESSION();
    dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
    dropbox.addFolder(QStringLiteral("/Clips"));
    // The library is made by the tool's connect.
    const ToolRun connected = tool.connect();
    ASSERT_EQ(connected.code, 0) << connected.err.toStdString();
    const qint64 size = 2 * 1'048'576;
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 1021) & 0xFF);
    dropbox.addFile(QStringLiteral("/Clips/a.mov"), bytes);
    {
        const std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        index->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('d-1', 'dropbox', "
                        "'Clips', '/Clips', 1, 1)");
        index->db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, attempts, "
                        "retries) VALUES('d:d-1:/Clips/a.mov', 'd-1', 'a.mov', 'a.mov', ?, 1, 0, 0, 0, 0)",
                        {size});
    }

    const ToolRun tested = tool.run({QStringLiteral("dropbox"), QStringLiteral("test")});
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
