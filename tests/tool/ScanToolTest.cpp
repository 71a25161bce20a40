// The reading commands run as a user runs them, each a process of its own, on
// a generated catalog and footage folder: adding the folder reads it to the
// end, a scan after it finds nothing new, and refused folders write nothing.
#include "core/FileNames.h"
#include "index/SQLiteDB.h"
#include "media/testing/FootageFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

namespace sonark {
namespace {

QString lastLine(const QString& text) { return text.trimmed().section(u'\n', -1); }

// The not-read listing's line of the named file, without its id (the rest is
// its path and reason).
QString unreadLine(const QString& listing, const QString& file) {
    for (const QString& line : listing.split(u'\n'))
        if (line.contains(u'/' + file)) return line.trimmed().section(u' ', 1).trimmed();
    return {};
}

// A tracks folder with the one track T, and the headless scan's footage folder.
class ReadingCommands : public test::Tool {
protected:
    void SetUp() override {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        test::MediaFixtures::writeAudio((tracks() + "/T.wav").toStdString(), test::analysisSound(test::fixtureTrack()),
                                        test::MediaFixtures::Kind::wav);
        test::writeFootageFixture(footage().toStdString());
    }

    QString tracks() const { return dir.file(QStringLiteral("tracks")); }
    QString footage() const { return dir.file(QStringLiteral("footage")); }
};

TEST_F(ReadingCommands, AddedFootageIsReadToTheEndAndAScanAfterFindsNothingNew) {
    const test::Outcome imported = tool({QStringLiteral("import"), tracks()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();

    const test::Outcome added = tool({QStringLiteral("add-footage"), footage()});
    EXPECT_EQ(added.code, 0) << added.err.toStdString();
    static const QRegularExpression line(QStringLiteral("^Read 2 videos in .+ · 1 with a track · 2 skipped\\.$"));
    EXPECT_TRUE(line.match(lastLine(added.out)).hasMatch()) << added.out.toStdString() << added.err.toStdString();

    const test::Outcome again = tool({QStringLiteral("scan")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(lastLine(again.out), QStringLiteral("Nothing new to read.")) << again.out.toStdString();

    // The damaged file is listed under its group with its reason; a retry
    // reads it again (the scan's end line) and it comes back with that reason.
    const test::Outcome unread = tool({QStringLiteral("not-read")});
    EXPECT_EQ(unread.code, 0) << unread.err.toStdString();
    const QString damaged = unreadLine(unread.out, QStringLiteral("d.mov"));
    EXPECT_FALSE(damaged.isEmpty()) << unread.out.toStdString();

    const test::Outcome retried = tool({QStringLiteral("retry")});
    EXPECT_EQ(retried.code, 0) << retried.err.toStdString();
    static const QRegularExpression reread(QStringLiteral("^Read .+ · 2 skipped\\.$"));
    EXPECT_TRUE(reread.match(lastLine(retried.out)).hasMatch()) << retried.out.toStdString();
    const test::Outcome after = tool({QStringLiteral("not-read")});
    EXPECT_EQ(unreadLine(after.out, QStringLiteral("d.mov")), damaged) << after.out.toStdString();
}

// A footage folder whose own name holds a byte that is not UTF-8 (Latin-1
// "é", 0xE9) is named on the command line as its bytes, read to the end, and
// its finds name it with those bytes kept.
TEST_F(ReadingCommands, AFolderNamedInLatin1IsReadAndItsFindsKeepItsBytes) {
    const test::Outcome imported = tool({QStringLiteral("import"), tracks()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Caf\xE9 footage";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    test::writeFootageFixture(folder.toStdString());

    // QProcess would pass the name as UTF-8: the shell's printf gives the byte.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -dataDir \"$1\" add-footage \"$2$(printf '\\351') footage\""),
                   QStringLiteral(SONARK_TOOL), data(), dir.path() + QStringLiteral("/Caf")});
    ASSERT_TRUE(process.waitForFinished(120'000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    static const QRegularExpression line(QStringLiteral("^Read 2 videos in .+ · 1 with a track · 2 skipped\\.$"));
    EXPECT_TRUE(line.match(lastLine(out)).hasMatch()) << out.toStdString() << err.toStdString();

    const test::Outcome found = tool({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(found.code, 0) << found.err.toStdString();
    const QStringList lines = found.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << found.out.toStdString();
    const QString video = QJsonDocument::fromJson(lines.first().toUtf8()).object().value(QStringLiteral("video")).toString();
    EXPECT_TRUE(fileSystemName(video).startsWith(folder + '/')) << video.toStdString();
    EXPECT_TRUE(hasEscapedBytes(video));
}

// A folder that is a footage source already adds nothing: the command says so
// for that folder alone, and adds the new folder beside it.
TEST_F(ReadingCommands, AFolderAddedAgainSaysItHasNothingNewToAdd) {
    const QString said = QStringLiteral(": already a footage source, nothing new to add");
    const QString known = QFileInfo(footage()).canonicalFilePath();
    const test::Outcome first = tool({QStringLiteral("add-footage"), footage()});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_FALSE(first.out.contains(said)) << first.out.toStdString();

    const test::Outcome again = tool({QStringLiteral("add-footage"), footage()});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.count(said), 1) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(known + said + u'\n')) << again.out.toStdString();

    const QString other = dir.file(QStringLiteral("more footage"));
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::copy(footage() + QStringLiteral("/a.mp4"), other + QStringLiteral("/a.mp4")));
    const test::Outcome beside = tool({QStringLiteral("add-footage"), other, footage()});
    EXPECT_EQ(beside.code, 0) << beside.err.toStdString();
    EXPECT_EQ(beside.out.count(said), 1) << beside.out.toStdString();
    EXPECT_TRUE(beside.out.contains(known + said + u'\n')) << beside.out.toStdString();
    const std::vector<QString> paths =
        test::texts(*SQLiteDB::open(indexFile()), "SELECT path FROM sources WHERE kind='videos' ORDER BY path");
    EXPECT_EQ(paths, (std::vector<QString>{known, QFileInfo(other).canonicalFilePath()}));
}

TEST_F(ReadingCommands, AFolderThatCannotBeFootageIsRefusedAndNothingIsWritten) {
    const QString empty = dir.file(QStringLiteral("empty"));
    QDir().mkpath(empty + QStringLiteral("/inner"));
    test::MediaFixtures::writeText((empty + "/notes.txt").toStdString(), "no videos here");
    const test::Outcome made = tool({QStringLiteral("status")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QByteArray before = digest(indexFile());

    struct Case {
        const char* what;
        QString folder;
        const char* says;
    };
    const std::vector<Case> cases{
        {"a missing folder", dir.file(QStringLiteral("missing")), "no such folder"},
        {"a file", footage() + QStringLiteral("/a.mp4"), "a file, not a folder"},
        {"a folder without videos", empty, "holds no video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a good folder beside it: one refusal refuses the whole command.
        const test::Outcome refused = tool({QStringLiteral("add-footage"), footage(), c.folder});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(c.says))) << refused.err.toStdString();
        EXPECT_EQ(digest(indexFile()), before);
    }
    const test::Outcome fresh = tool({QStringLiteral("add-footage"), empty}, dir.file(QStringLiteral("unused")));
    EXPECT_EQ(fresh.code, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("unused")) + QStringLiteral("/index.sqlite")));
}

}  // namespace
}  // namespace sonark
