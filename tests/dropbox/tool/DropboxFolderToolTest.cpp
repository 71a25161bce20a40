// `dropbox add-folder` and `dropbox woven` in separate runs of sonark-tool on a
// library of their own (-dataDir), its Dropbox sign-in in the keyring: the
// added notice and the source in a later status, the same folder refused
// without a change, the woven videos of a library listed, and Ctrl-C during
// the added scan leaving the rest for the next start.
#include "KeyringToolRun.h"

#include "core/ReasonTexts.h"
#include "foundation/SettingsStore.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "media/testing/FootageFixture.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <sys/time.h>

namespace sonark::test::foldertool {

const QString addedNotice =
    QStringLiteral("notice: Added Clips from Dropbox. Reading the sound of each video now, about 2 MB per GB.\n");

class DropboxFolderTool : public ::testing::Test {
protected:
    QString data() const { return library.file(QStringLiteral("data")); }
    std::shared_ptr<Index> openIndex() const { return Index::open(data() + QStringLiteral("/index.sqlite")); }
    // The rows of the sources table, one text per row, in id order.
    QStringList sourceRows() const {
        QStringList rows;
        for (const QString& row : openIndex()->db().query(
                 "SELECT id, kind, name, path, enabled FROM sources ORDER BY id", {}, [](const SQLiteDB::Row& row) {
                     return row.text(0) + u'|' + row.text(1) + u'|' + row.text(2) + u'|' + row.text(3) + u'|' +
                            QString::number(row.integer(4));
                 }))
            rows << row;
        return rows;
    }
    // Makes the library (a first start) and writes rows into it.
    void seed(const std::function<void(SQLiteDB&)>& write) {
        const ToolRun made = tool.run({"status"});
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
        write(openIndex()->db());
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir library;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(DropboxFolderTool, AddFolderSaysSoAndTheSameFolderAgainChangesNothing) {
    NEEDS_KEYRING_SESSION();
    const ToolRun added = tool.run({"dropbox", "add-folder", "/Clips"});
    EXPECT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(addedNotice)) << added.err.toStdString();

    const ToolRun status = tool.run({"status"});
    EXPECT_EQ(status.code, 0) << status.err.toStdString();
    static const QRegularExpression listed(QStringLiteral("^  d-[0-9A-F]{8}  dropbox  Clips  /Clips\n"),
                                           QRegularExpression::MultilineOption);
    EXPECT_TRUE(listed.match(status.out).hasMatch()) << status.out.toStdString();
    const QStringList before = sourceRows();
    ASSERT_EQ(before.size(), 1) << before.join(u'\n').toStdString();

    // Another letter case is the same folder.
    for (const char* again : {"/Clips", "/clips/"}) {
        SCOPED_TRACE(again);
        const ToolRun refused = tool.run({"dropbox", "add-folder", again});
        EXPECT_EQ(refused.code, 0) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("notice: Clips is already read from Dropbox.\n")))
            << refused.err.toStdString();
        EXPECT_FALSE(refused.err.contains(QStringLiteral("notice: Added"))) << refused.err.toStdString();
        EXPECT_EQ(sourceRows(), before);
    }
}

TEST_F(DropboxFolderTool, WovenListsTheReadableAndTheTooBigWithTheirSizes) {
    NEEDS_KEYRING_SESSION();
    seed([](SQLiteDB& db) {
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('d-1', 'dropbox', 'Clips', "
               "'/Clips', 1, 1)");
        const QString woven = ReasonText::woven.toString();
        QString offByOne = woven;
        offByOne.chop(1);
        const std::vector<std::tuple<QString, qint64, QString>> videos{
            {QStringLiteral("d:d-1:/Clips/a.mov"), 2'000'000'000, woven},
            {QStringLiteral("d:d-1:/Clips/b.mov"), 2'000'000'001, woven},
            {QStringLiteral("d:d-1:/Clips/c.mov"), 1'500'000, woven},
            {QStringLiteral("d:d-1:/Clips/d.mov"), 10, offByOne},
        };
        for (const auto& [id, size, reason] : videos)
            db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, reason, attempts, "
                   "retries, recording) VALUES(?, 'd-1', ?, ?, ?, 1, 0, 2, ?, 0, 0, ?)",
                   {id, id.section(u'/', 1), id.section(u'/', -1), size, reason, id});
    });
    const ToolRun listed = tool.run({"dropbox", "woven"});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, QStringLiteral("readable whole: 2 (2001500000 bytes)\n"
                                         "2000000000\td:d-1:/Clips/a.mov\n"
                                         "1500000\td:d-1:/Clips/c.mov\n"
                                         "too big to read whole: 1 (2000000001 bytes)\n"
                                         "2000000001\td:d-1:/Clips/b.mov\n"));
    EXPECT_EQ(tool.run({"dropbox", "woven", "--all"}).code, 1);
}

// Six short local videos waiting in a footage folder: the added scan reads
// them one lane at a time, so it is still reading when Ctrl-C comes. The
// videos are dated a minute back, as videos that are not being copied any
// more: the listing reads them at once rather than waiting for them to
// settle.
TEST_F(DropboxFolderTool, CtrlCDuringTheAddedScanLeavesTheRestForTheNextStart) {
    NEEDS_KEYRING_SESSION();
    const QString footage = library.file(QStringLiteral("footage"));
    QDir().mkpath(footage);
    const time_t minuteAgo = ::time(nullptr) - 60;
    const timeval aMinuteAgo[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
    for (int i = 1; i <= 6; ++i) {
        const std::vector<float> sound = render(makeSong(std::uint64_t(300 + i), 15));
        const QString movie = footage + QStringLiteral("/v%1.mp4").arg(i);
        MediaFixtures::writeMovie(movie.toStdString(), double(sound.size()) / kRate, {analysisSound(sound)});
        ASSERT_EQ(::utimes(QFile::encodeName(movie).constData(), aMinuteAgo), 0);
    }
    seed([&](SQLiteDB& db) {
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('f-1', 'videos', 'footage', ?, 1, 1)",
               {footage});
    });
    // A library of its own (-dataDir) keeps its settings in its data folder.
    FileSettingsStore(data() + QStringLiteral("/settings.json")).set(QStringLiteral("scanLanes"), qint64(1));

    QProcess adding;
    adding.setReadChannel(QProcess::StandardError);
    tool.start(adding, {QStringLiteral("dropbox"), QStringLiteral("add-folder"), QStringLiteral("/Clips")});
    static const QRegularExpression reading(QStringLiteral("^progress: scan: \\d+ of 6 videos"),
                                            QRegularExpression::MultilineOption);
    QString said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reading.match(said).hasMatch() && std::chrono::steady_clock::now() < until &&
           adding.state() != QProcess::NotRunning) {
        adding.waitForReadyRead(200);
        said += QString::fromUtf8(adding.readAllStandardError());
    }
    if (!reading.match(said).hasMatch()) {
        adding.kill();
        const ToolRun ended = keyringtool::KeyringTool::ended(adding, 10'000);
        FAIL() << "no reading: " << ended.code << "\n" << said.toStdString() << ended.err.toStdString()
               << ended.out.toStdString();
    }
    ::kill(pid_t(adding.processId()), SIGINT);
    const ToolRun stopped = keyringtool::KeyringTool::ended(adding, 60'000);
    said += stopped.err;
    EXPECT_EQ(stopped.code, 130) << stopped.out.toStdString() << said.toStdString();
    EXPECT_TRUE(said.contains(addedNotice)) << said.toStdString();
    static const QRegularExpression leftLine(QStringLiteral("^Stopped\\. (\\d+) videos? left for next time\\.$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch left = leftLine.match(stopped.out);
    ASSERT_TRUE(left.hasMatch()) << stopped.out.toStdString() << said.toStdString();
    const int leftCount = left.captured(1).toInt();
    EXPECT_GE(leftCount, 1);
    EXPECT_LE(leftCount, 6);

    const ToolRun rest = tool.run({QStringLiteral("scan")});
    EXPECT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_TRUE(rest.err.contains(QStringLiteral("notice: Picking up the last scan: %1 video").arg(leftCount)))
        << rest.err.toStdString();
    const ToolRun status = tool.run({QStringLiteral("status")});
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nwaiting: 0\n"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nread: 6\n"))) << status.out.toStdString();
    EXPECT_EQ(sourceRows().size(), 2);
}

}  // namespace sonark::test::foldertool
