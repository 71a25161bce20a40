// Sending tracks to the phone, headless: send-tracks run as separate processes
// on a library that imported the generated catalog of the end-to-end job.
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TrackPackReader.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFile>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// The import runs in the constructor, so each test starts on a scratch library of its own that
// already holds the catalog. The base's temporary folders are constructed before this body runs,
// which lets it use dir and data() at once.
class SendTracksTool : public test::Tool {
protected:
    SendTracksTool() {
        QDir().mkpath(masters());
        e2e::writeCatalog(masters().toStdString());
        const test::Outcome added = tool({QStringLiteral("add-tracks"), masters()});
        // An ASSERT would not compile in a constructor, because it returns from the function. A
        // failed import is therefore only recorded, and the test body still runs.
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
    }
    QString masters() const { return dir.file(QStringLiteral("Masters")); }
    QString staging() const { return data() + QStringLiteral("/Send to iPhone"); }
    // Sorted by name, so a test can index the list: "Harbour Lights" comes before "Low Tide".
    QStringList staged() const { return QDir(staging()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }
    // The track ids by file name.
    QHash<QString, QString> trackIDs() const {
        QHash<QString, QString> ids;
        // File names serve as keys, so they need to be unique in the catalog: a second row of the
        // same name would replace the first one's id.
        SQLiteDB::open(indexFile())->query("SELECT file_name, id FROM tracks", {}, [&](const SQLiteDB::Row& row) {
            ids.insert(row.text(0), row.text(1));
            return 0;
        });
        return ids;
    }
};

TEST_F(SendTracksTool, AReleaseGoesAsOnePackThenTwoTracksAsAudioFiles) {
    const QHash<QString, QString> ids = trackIDs();
    // Checked first because a missing name would otherwise surface much later, as an empty id
    // passed to the command or a release one track short.
    ASSERT_TRUE(ids.contains("Low Tide.flac") && ids.contains("Harbour Lights.mp3") && ids.contains("North Road.flac"));
    {
        // A release of three tracks, as a user's decision files it.
        const std::shared_ptr<SQLiteDB> db = SQLiteDB::open(indexFile());
        // The handle lives only in this block, so the test lets go of it before the tool's process
        // opens the same index.
        db->run("INSERT INTO releases(id, name, updated_at) VALUES('r1', 'Tides', 1)");
        // A decision is filed by content key, which the SELECT looks up from the file name. A name
        // without a row in tracks would insert nothing and raise no error here.
        for (const char* file : {"Low Tide.flac", "Harbour Lights.mp3", "North Road.flac"})
            db->run("INSERT INTO release_decisions(content_key, release_id, decided_at) "
                    "SELECT content_key, 'r1', 1 FROM tracks WHERE file_name=?",
                    {QString::fromUtf8(file)});
    }

    const test::Outcome pack = tool({"send-tracks", "--release", "r1"});
    ASSERT_EQ(pack.code, 0) << pack.err.toStdString() << pack.out.toStdString();
    // No form was asked for, so both lines show that a send goes as fingerprints unless told
    // otherwise.
    EXPECT_TRUE(pack.out.contains("starts on: fingerprints\n")) << pack.out.toStdString();
    EXPECT_TRUE(pack.out.contains("sending: fingerprints\n"));
    EXPECT_TRUE(pack.out.contains("fingerprints: About ")) << pack.out.toStdString();
    EXPECT_TRUE(pack.out.contains("audio: About ")) << pack.out.toStdString();
    // The 3 in the name is the number of tracks. Comparing the whole list also fails on any stray
    // file left in staging.
    EXPECT_EQ(staged(), QStringList({"Sonark tracks (3).sonarktracks"}));
    EXPECT_TRUE(pack.out.contains("show: " + staging() + "/Sonark tracks (3).sonarktracks\n")) << pack.out.toStdString();
    EXPECT_TRUE(pack.err.contains("notice: 3 tracks as fingerprints (")) << pack.err.toStdString();
    EXPECT_TRUE(journal().contains("tracks.sendPack"));
    // The pack is read back from disk, so its contents are checked as well as the tool's messages
    // about it.
    const TrackPackFile::Pack read = test::readTrackPack(test::fileBytes(staging() + "/Sonark tracks (3).sonarktracks"));
    ASSERT_EQ(read.tracks.size(), 3);
    for (const TrackPackFile::Track& t : read.tracks) {
        EXPECT_FALSE(t.signature.isEmpty());
        EXPECT_FALSE(t.copies.isEmpty()) << t.title.toStdString();  // the import makes speed copies
    }

    const test::Outcome audio = tool({"send-tracks", "--audio", ids.value("Low Tide.flac"), ids.value("Harbour Lights.mp3")});
    ASSERT_EQ(audio.code, 0) << audio.err.toStdString();
    EXPECT_TRUE(audio.out.contains("sending: audio\n"));
    const QStringList files = staged();
    // Two files and no third: the pack of the first send is gone, so staging holds just the latest
    // send.
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    // Compared up to the dot, so the test does not depend on the audio format of the staged files.
    EXPECT_TRUE(files[0].startsWith("Harbour Lights.") && files[1].startsWith("Low Tide.")) << files.join(", ").toStdString();
    for (const QString& file : files) EXPECT_TRUE(audio.out.contains("show: " + staging() + "/" + file + "\n"));
    EXPECT_TRUE(audio.err.contains("notice: 2 tracks (")) << audio.err.toStdString();

    // An unknown id: exit 1, nothing staged anew.
    const test::Outcome unknown = tool({"send-tracks", "nope"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "no track has the id nope\n");
    EXPECT_EQ(staged(), files);
    // A release that does not exist and a command that names no tracks both end with 1, like the
    // unknown id.
    EXPECT_EQ(tool({"send-tracks", "--release", "r9"}).code, 1);
    EXPECT_EQ(tool({"send-tracks"}).code, 1);
}

}  // namespace
}  // namespace sonark
