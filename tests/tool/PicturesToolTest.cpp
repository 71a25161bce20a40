// The kept-sound and thumbnail commands run as a user runs them, each a
// process of its own: clearing the kept sound leaves no file and no row, and a
// find's picture is made once from the whole job's generated footage, kept in
// "Thumbnails" and copied out; a find whose drive is gone says so and exits 4.
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// Runs the sounds and thumbnail commands and compares their output with the files in the data
// folder, the index and the journal. The first test seeds files and rows by hand, so that every
// total is known beforehand. The second goes the whole way: it imports tracks and footage, takes
// the keys from finds, and hands them to thumbnail. Its order matters, since the footage is moved
// away last and the picture has to be made before that.
class PictureCommands : public test::Tool {};

TEST_F(PictureCommands, ClearingTheKeptSoundLeavesNoFileAndNoRow) {
    ASSERT_EQ(tool({QStringLiteral("sounds")}).code, 0);  // makes the library and the folders
    const QString folder = data() + QStringLiteral("/Dropbox Sound");
    {
        // The inner block lets go of this database handle before the tool is started again.
        const auto db = SQLiteDB::open(indexFile());
        db->run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('l1','link','l1','',1,1)");
        for (int i = 1; i <= 3; ++i) {
            const QString name = QStringLiteral("s-%1.mov").arg(i);
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The sizes are 1000, 2000 and 3000, which gives the 6000 bytes expected below. The
            // file closes at the end of each pass, so its bytes are written out before the tool
            // counts them.
            file.write(QByteArray(1000 * i, 'x'));
            const QString video = QStringLiteral("v%1").arg(i);
            // Rows go in from source to video to sound, because each names the id of the one
            // before it.
            db->run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status) "
                    "VALUES(?,'l1',?,?,100,100,0,1)",
                    {video, video, video});
            // The row repeats the file's real size, so the files and the rows tell the same total.
            db->run("INSERT INTO sounds(video_id, file, rev, bytes, kept_at, used_at) VALUES(?,?,'r',?,1,1)",
                    {video, name, 1000 * i});
        }
    }
    const test::Outcome shown = tool({QStringLiteral("sounds")});
    EXPECT_EQ(shown.out, QStringLiteral("files\t3\nbytes\t6000\nrows\t3\ncap\t2 GB\n")) << shown.err.toStdString();

    const test::Outcome cleared = tool({QStringLiteral("sounds"), QStringLiteral("clear")});
    EXPECT_EQ(cleared.code, 0) << cleared.err.toStdString();
    EXPECT_EQ(cleared.out, QStringLiteral("removed\t3 files\t6000 bytes\n"));
    // Only the marker that says the folder is ours stays.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".sonark-folder")});
    EXPECT_EQ(SQLiteDB::open(indexFile())->scalar("SELECT COUNT(*) FROM sounds"), 0);
    // Clearing is journaled as a trim to a cap of 0, with the 6000 bytes given as kb=6.
    EXPECT_TRUE(journal().contains(QStringLiteral(" dropbox.soundTrim capMB=0 files=3 kb=6 keptKB=0")))
        << journal().toStdString();

    // --cap without a value is refused with exit 1.
    EXPECT_EQ(tool({QStringLiteral("sounds"), QStringLiteral("trim"), QStringLiteral("--cap")}).code, 1);
}

TEST_F(PictureCommands, AFindsPictureIsMadeOnceAndAFindWhoseDriveIsGoneExitsFour) {
    const QString tracks = dir.file(QStringLiteral("Masters"));
    const QString footage = dir.file(QStringLiteral("Creators"));
    QDir().mkpath(tracks);
    QDir().mkpath(footage);
    e2e::writeCatalog(tracks.toStdString());
    e2e::writeFootage(footage.toStdString());
    ASSERT_EQ(tool({QStringLiteral("add-tracks"), tracks}).code, 0);
    ASSERT_EQ(tool({QStringLiteral("add-footage"), footage}).code, 0);
    const test::Outcome listed = tool({QStringLiteral("finds"), QStringLiteral("--keys")});
    ASSERT_EQ(listed.code, 0);
    const QStringList rows = listed.out.split(u'\n', Qt::SkipEmptyParts);
    // Two finds are needed: one gets its picture while the footage is there, the other is left
    // without one for the last step.
    ASSERT_GE(rows.size(), 2) << listed.out.toStdString();
    // With --keys the key is the first tab-separated field of a row.
    const QString first = rows[0].section(u'\t', 0, 0);
    const QString second = rows[1].section(u'\t', 0, 0);

    const QString copy = dir.file(QStringLiteral("picture.jpg"));
    const test::Outcome made = tool({QStringLiteral("thumbnail"), first, QStringLiteral("-o"), copy});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    // The tool prints the path of the kept picture, not that of the copy asked for with -o.
    const QString file = made.out.trimmed();
    EXPECT_TRUE(file.startsWith(data() + QStringLiteral("/Thumbnails/"))) << file.toStdString();
    QImageReader reader(copy);
    EXPECT_EQ(reader.format(), "jpeg");
    const QSize size = reader.size();
    // isValid has to be asked as well: an unreadable image gives a size of -1 by -1, which would
    // pass both upper limits.
    EXPECT_TRUE(size.isValid() && size.width() <= 360 && size.height() <= 360) << size.width() << "x" << size.height();
    // Noted before the second run, so that a rewrite of the file would show as a later time.
    const QDateTime written = QFileInfo(file).lastModified();

    const test::Outcome again = tool({QStringLiteral("thumbnail"), first});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out.trimmed(), file);
    EXPECT_EQ(QFileInfo(file).lastModified(), written);  // found, not made again
    EXPECT_EQ(QDir(data() + QStringLiteral("/Thumbnails")).entryList(QDir::Files).size(), 1);

    // Renaming the folder stands in for pulling the drive: the path the library knows no longer
    // leads to the footage.
    ASSERT_TRUE(QDir().rename(footage, dir.file(QStringLiteral("Unplugged"))));
    const test::Outcome gone = tool({QStringLiteral("thumbnail"), second});
    EXPECT_EQ(gone.code, 4) << gone.out.toStdString();
    EXPECT_EQ(gone.err.trimmed(),
              QStringLiteral("problem: The file isn't on this computer right now. Is its drive plugged in?"));
}

}  // namespace
}  // namespace sonark
