// sonark-tool's catalog commands, run as a user runs them on a generated
// tracks folder: adding it (and again, through a link), the track list,
// switching a track off and on, removing the folder, the refusals that write
// nothing, and a problem notice as the exit code.
#include "index/SQLiteDB.h"
#include "media/testing/MediaFixtures.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace sonark {
namespace {

using test::Outcome;

// Runs the catalog commands through tool() and checks them three ways: exit code, text on out and
// err, and rows read straight from the index file. The constructor lays down one track and one
// stem before each test, so a test that adds nothing more expects a single track from add-tracks.
// Commands in a test share its data folder, which is why adding has to come before listing,
// switching or removing.
class CatalogTool : public test::Tool {
protected:
    CatalogTool() {
        // The folder's last name matters: the removal test expects it as the source's name in the
        // notice.
        masters = dir.file(QStringLiteral("Label Masters"));
        // A master just long enough to be a track (reading it is what a run
        // costs), and a stem the plan leaves out by its folder.
        write(QStringLiteral("Night Train.wav"), test::MediaFixtures::chord({220, 277, 330}, 46, 22050));
        write(QStringLiteral("Stems/Night Train Drums.wav"), test::MediaFixtures::tone(110, 1, 22050));
    }

    // Creates missing parent folders first, so a path such as Stems/x.wav works, as does writing
    // after the whole masters folder was removed. It passes no tags; a test that needs them calls
    // writeAudio itself.
    void write(const QString& relPath, const test::Sound& sound) {
        const QString path = masters + u'/' + relPath;
        QDir().mkpath(QFileInfo(path).path());
        test::MediaFixtures::writeAudio(path.toStdString(), sound, test::MediaFixtures::Kind::wav);
    }

    // Opens the index on every call rather than keeping a handle in the fixture, so a check made
    // after a command reads what that command left behind.
    std::shared_ptr<SQLiteDB> db() const { return SQLiteDB::open(indexFile()); }
    // Takes any query with a single integer result, not just COUNT; the switching test reads
    // MAX(epoch) with it.
    qint64 count(const char* sql) const { return db()->scalar(sql); }

    // Every file below the folder with its digest.
    std::map<QString, QByteArray> digests(const QString& folder) const {
        // Keyed by full path, so comparing two of these maps catches a file added, removed or
        // renamed as well as one whose bytes changed.
        std::map<QString, QByteArray> all;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all[path] = digest(path);
        }
        return all;
    }

    QString masters;
};

TEST_F(CatalogTool, AddingAFolderListsItsTracksAndLeftOutFilesAndAddingItAgainAddsNoSource) {
    write(QStringLiteral("Blue Hour.wav"), test::MediaFixtures::chord({294, 370, 440}, 46, 22050));
    // Two chords and one stem go in, so two tracks and one source are expected from three files.
    Outcome run = tool({QStringLiteral("add-tracks"), masters});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The needles stop after the second colon: what follows it, and the order of the lines, are
    // left open.
    for (const char* line : {"added: Night Train.wav: ", "added: Blue Hour.wav: ", "left out: Stems/Night Train Drums.wav: "})
        EXPECT_TRUE(run.out.contains(QLatin1String(line))) << line << "\n" << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Added 2 tracks"))) << run.err.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 2);

    // The same folder named through a link, by the other name of the command.
    const QString link = dir.file(QStringLiteral("Masters Link"));
    // The link's name differs from the folder's, so comparing the paths as typed would see a
    // second source.
    ASSERT_TRUE(QFile::link(masters, link));
    run = tool({QStringLiteral("import"), link});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("added: "))) << run.out.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 2);

    run = tool({QStringLiteral("tracks")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // Skipping empty parts drops the piece after the final line break; otherwise two tracks would
    // split into three.
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        // Asserted, not just expected, because fields[5] is indexed below. An empty field still
        // counts, since this split keeps empty parts.
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_FALSE(fields[0].isEmpty());
        EXPECT_EQ(fields[1], QStringLiteral("on"));
        // The canonical path has its links resolved, including any above the temporary folder, so
        // a listing that used the link's path would fail here.
        EXPECT_TRUE(fields[5].startsWith(QDir(masters).canonicalPath())) << line.toStdString();
    }
}

// A track tagged with its title and artist is stored as "Artist - Title" and
// shown, beside its artist, with its tag's title.
TEST_F(CatalogTool, ATaggedTitleIsShownBesideItsArtistWithoutIt) {
    const QString path = masters + QStringLiteral("/Blue Hour.wav");
    test::MediaFixtures::writeAudio(path.toStdString(), test::MediaFixtures::chord({294, 370, 440}, 46, 22050),
                                    test::MediaFixtures::Kind::wav,
                                    {{"title", "Blue Hour"}, {"artist", "The Demo Band"}, {"album", "Demo Sessions"}});
    const Outcome run = tool({QStringLiteral("add-tracks"), masters});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The line break at the end of the needle pins the album as the last thing on the line.
    EXPECT_TRUE(run.out.contains(QStringLiteral("added: Blue Hour.wav: Blue Hour, The Demo Band, Demo Sessions\n")))
        << run.out.toStdString();
    // The constructor's untagged track is in the catalog too, so the row is picked by its stored
    // title.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE title='The Demo Band - Blue Hour'"), 1);
    const Outcome listed = tool({QStringLiteral("tracks")});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    // The tabs at both ends and between the values fix whole columns: artist, title and album are
    // fields 2 to 4, counted from zero, with the path after them.
    EXPECT_TRUE(listed.out.contains(QStringLiteral("\tThe Demo Band\tBlue Hour\tDemo Sessions\t"))) << listed.out.toStdString();
}

// The tags command reads the comment headers of Ogg Vorbis and Ogg Opus.
TEST_F(CatalogTool, TagsReadsOggAndOpusFiles) {
    const struct {
        test::MediaFixtures::Kind kind;
        int rate;
        const char* name;
    } cases[] = {{test::MediaFixtures::Kind::ogg, 44100, "a.ogg"}, {test::MediaFixtures::Kind::opus, 48000, "b.opus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        // The one tag "3/12" has to come out as two unquoted numbers, 3 and 12, and the upper-case
        // ISRC key as a lower-case one.
        test::MediaFixtures::writeAudio(path.toStdString(), test::MediaFixtures::tone(440, 1.0, c.rate), c.kind,
                                        {{"title", "Night Drive"}, {"artist", "Ann Vale"}, {"album", "Roads"},
                                         {"track", "3/12"}, {"ISRC", "GBXYZ0500001"}});
        const Outcome run = tool({QStringLiteral("tags"), path});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        for (const char* field : {"\"title\": \"Night Drive\"", "\"artist\": \"Ann Vale\"", "\"album\": \"Roads\"",
                                  "\"trackNo\": 3", "\"trackCount\": 12", "\"isrc\": \"GBXYZ0500001\""})
            EXPECT_TRUE(run.out.contains(QLatin1String(field))) << field << "\n" << run.out.toStdString();
    }
}

// A file named with control characters (an escape sequence, a line break)
// shows them escaped: the terminal is not driven by it, one track a line.
TEST_F(CatalogTool, ControlCharactersInNamesAreShownEscaped) {
    // Clears the constructor's files so that the oddly named track is the only one; write() makes
    // the folder again.
    QDir(masters).removeRecursively();
    write(QStringLiteral("Bad\x1b[2J\nName.wav"), test::MediaFixtures::chord({294, 370, 440}, 46, 22050));
    Outcome run = tool({QStringLiteral("add-tracks"), masters});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    for (const Outcome& shown : {run, tool({QStringLiteral("tracks")})}) {
        // The doubled backslashes stand for single ones in the output: the escape byte shows as
        // the four characters \x1B and the line break as the two characters \n.
        EXPECT_TRUE(shown.out.contains(QStringLiteral("Bad\\x1B[2J\\nName"))) << shown.out.toStdString();
        for (const QChar c : shown.out) EXPECT_TRUE(c >= u' ' || c == u'\n' || c == u'\t') << int(c.unicode());
    }
    const QStringList lines = tool({QStringLiteral("tracks")}).out.split(u'\n', Qt::SkipEmptyParts);
    // A raw line break in the name would have split the one track over two lines.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].split(u'\t').size(), 6);
}

TEST_F(CatalogTool, SwitchingATrackOffAndOnGivesItANewEpochAndOneRematch) {
    ASSERT_EQ(tool({QStringLiteral("add-tracks"), masters}).code, 0);
    // front() needs at least one row, which the successful add above provides.
    const QString track = test::texts(*db(), "SELECT id FROM tracks ORDER BY id LIMIT 1").front();
    const qint64 before = count("SELECT MAX(epoch) FROM tracks");
    {
        // A read video level with the catalog, which a re-match takes up once a track comes back.
        const QString clip = dir.file(QStringLiteral("clip.mp4"));
        // Leaves an empty file on disk; the temporary closes it at the end of the statement. The
        // row below names it by its source's path plus rel_path.
        QFile(clip).open(QIODevice::WriteOnly);
        // One handle serves both inserts and is dropped at the end of the block, before the next
        // command runs as its own process.
        std::shared_ptr<SQLiteDB> opened = db();
        opened->run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('v-1','videos','clips',?,1,1)",
                    {dir.path()});
        opened->run("INSERT INTO videos(id, source_id, rel_path, name, status, windows, matched_through) "
                    "VALUES('v1','v-1','clip.mp4','clip.mp4',1,1,?)",
                    {before});
    }
    // Reads the journal afresh on each call. Counts are compared with a baseline, so entries
    // already written by add-tracks do not matter.
    const auto rematches = [this] { return journal().count(QStringLiteral(" rematch.end")); };
    const qsizetype rematchedBefore = rematches();

    Outcome run = tool({QStringLiteral("tracks"), QStringLiteral("off"), track});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // Joins both columns into one text: with an epoch of 7 the row reads "1 7", so switched off
    // with its epoch unchanged.
    EXPECT_EQ(test::texts(*db(), "SELECT excluded || ' ' || epoch FROM tracks WHERE id=?", {track}),
              std::vector<QString>{QStringLiteral("1 ") + QString::number(before)});
    EXPECT_EQ(rematches(), rematchedBefore) << "switching off re-matches nothing";

    run = tool({QStringLiteral("tracks"), QStringLiteral("on"), track});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // Continuing from 7, the row now reads "0 8". That puts the track past the video's
    // matched_through of 7, which is what makes the video due.
    EXPECT_EQ(test::texts(*db(), "SELECT excluded || ' ' || epoch FROM tracks WHERE id=?", {track}),
              std::vector<QString>{QStringLiteral("0 ") + QString::number(before + 1)});
    // The catalog's own counter has to move in step with the track's epoch, by one and not more.
    EXPECT_EQ(test::texts(*db(), "SELECT value FROM meta WHERE key='epoch'"),
              std::vector<QString>{QString::number(before + 1)});
    EXPECT_EQ(rematches(), rematchedBefore + 1) << journal().toStdString();
}

// The files of one of our own folders, less the marker that says it is ours.
QStringList filesBesideTheMarker(const QDir& folder) {
    // Hidden files are asked for so that a leftover with a dotted name would be seen too. A folder
    // that does not exist gives an empty list.
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral(".sonark-folder"));
    return names;
}

TEST_F(CatalogTool, RemovingTheFolderEmptiesTheCatalogAndItsCopiesAndLeavesTheMasters) {
    ASSERT_EQ(tool({QStringLiteral("add-tracks"), masters}).code, 0);
    // Taken before any removal is tried, so the comparison at the end covers both the unanswered
    // run and the confirmed one.
    const std::map<QString, QByteArray> mastersBefore = digests(masters);
    const QDir copies(data() + QStringLiteral("/Tracks"));
    ASSERT_EQ(filesBesideTheMarker(copies).size(), 1) << "the catalog's own copy of the track";
    const QString id = test::texts(*db(), "SELECT id FROM sources").front();

    // Nobody can answer the question: nothing is removed.
    Outcome run = tool({QStringLiteral("remove-source"), id});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("from the catalog?"))) << run.out.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);

    // The flag stands in for the answer, so the same command now goes through.
    run = tool({QStringLiteral("remove-source"), id, QStringLiteral("--yes")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Removed Label Masters and its 1 track from the catalog.")))
        << run.err.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_TRUE(filesBesideTheMarker(copies).isEmpty());
    EXPECT_EQ(digests(masters), mastersBefore);
    // An empty catalog prints nothing at all, not even a heading.
    EXPECT_TRUE(tool({QStringLiteral("tracks")}).out.isEmpty());
}

TEST_F(CatalogTool, RefusalsExitOneAndWriteNothing) {
    const QString empty = dir.file(QStringLiteral("No Sound"));
    QDir().mkpath(empty);
    QFile(empty + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    const QString missing = dir.file(QStringLiteral("Gone"));
    // The home folder holds a track, so only its breadth refuses it.
    ASSERT_TRUE(QFile::copy(masters + QStringLiteral("/Night Train.wav"), home.file(QStringLiteral("Night Train.wav"))));
    struct Case {
        const char* what;
        QStringList args;
    };
    // The folder check's own cases are tested in its unit; here the commands use it.
    const std::vector<Case> refusedPaths{
        {"a missing folder", {QStringLiteral("add-tracks"), masters, missing}},
        {"the home folder", {QStringLiteral("import"), home.path()}},
        {"a file that is no sound", {QStringLiteral("tracks"), QStringLiteral("add"), empty + QStringLiteral("/notes.txt")}},
        {"a rename without names", {QStringLiteral("tracks"), QStringLiteral("rename"), QStringLiteral("t-1")}},
    };
    // The first case names a good folder ahead of the missing one, so taking the paths one by one
    // and adding as it goes would fail here. No command has run before this loop, so an index file
    // can only come from one of its cases.
    for (const Case& c : refusedPaths) {
        const Outcome run = tool(c.args);
        EXPECT_EQ(run.code, 1) << c.what << "\n" << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(indexFile())) << c.what << ": the library was opened";
    }

    // Has to stay below the loop above: an index file left by an earlier command would fail its
    // check.
    ASSERT_EQ(tool({QStringLiteral("status")}).code, 0);
    // The source case passes --yes so that its exit code cannot come from the unanswered question,
    // which also gives 1.
    const std::vector<Case> unknownIDs{
        {"an unknown source", {QStringLiteral("remove-source"), QStringLiteral("v-NOTHERE"), QStringLiteral("--yes")}},
        {"an unknown track", {QStringLiteral("tracks"), QStringLiteral("off"), QStringLiteral("t-NOTHERE")}},
    };
    for (const Case& c : unknownIDs) {
        const Outcome run = tool(c.args);
        EXPECT_EQ(run.code, 1) << c.what << "\n" << run.err.toStdString();
        // Finding the ID in the message ties the refusal to the lookup and not to some other
        // failure with the same code.
        EXPECT_TRUE(run.err.contains(QStringLiteral("NOTHERE"))) << c.what << "\n" << run.err.toStdString();
    }
}

TEST_F(CatalogTool, AFolderWhoseOnlyFileCannotBeReadEndsOnAProblem) {
    const QString broken = dir.file(QStringLiteral("Broken"));
    QDir().mkpath(broken);
    QFile garbage(broken + QStringLiteral("/Broken.wav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The file has a sound's name and 65536 bytes of content, but no WAV header, so it fails on
    // being read and not for its name or for being empty.
    garbage.write(QByteArray(64 * 1024, 'x'));
    // Flushes the buffered bytes to disk before another process reads the file.
    garbage.close();
    const Outcome run = tool({QStringLiteral("add-tracks"), broken});
    // Code 4 sets a run that finished with a problem apart from a refusal, which exits with 1.
    EXPECT_EQ(run.code, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("problem: Added 0 tracks \u00B7 1 could not be read."))) << run.err.toStdString();
    // The file is also listed by its path within the folder, so the user can tell which one the
    // count in the notice means.
    EXPECT_TRUE(run.out.contains(QStringLiteral("left out: Broken.wav: "))) << run.out.toStdString();
}

}  // namespace
}  // namespace sonark
