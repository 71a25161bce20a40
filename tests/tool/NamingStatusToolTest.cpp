// The naming upgrade as the tool's start-up meets it, run as a user runs it:
// status announces it, status --undo presses the notice's Undo.
#include "core/FamilyKey.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "tool/ToolProcess.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::Outcome;
using test::Tool;

// Starts the tool on a library whose one track still carries its track number in the artist, then
// checks both what the run prints and what the index holds afterwards. Each test calls
// oldFiledLibrary first, runs status, and reads the artist back through artistOfTrack. The steps
// share nothing but the index file, so each helper opens an Index of its own and lets go of it on
// return, and the tool works as a separate process in between.
class NamingStatusTool : public Tool {
protected:
    // A library whose one track an older import filed under its track number.
    void oldFiledLibrary() {
        // The tool runs once before the row goes in, so the run under test is the first to meet
        // this track. A failed ASSERT leaves only this helper; the calling test goes on without
        // the track.
        ASSERT_EQ(tool({QStringLiteral("status")}).code, 0);
        std::shared_ptr<Index> index = Index::open(indexFile());
        SourceRow folder;
        folder.id = QStringLiteral("label");
        folder.kind = SourceRow::Kind::trackFolder;
        folder.name = QStringLiteral("Label");
        folder.path = QStringLiteral("/music/Label");
        folder.addedAt = 1;
        index->sources().saveSource(folder);
        IndexTracks::NewTrack track;
        track.id = QStringLiteral("t1");
        track.title = QStringLiteral("07 Vanta Mode - Lowtide");
        track.artist = QStringLiteral("07 Vanta Mode");
        // The key is made from the title with its 07 still in it, so title, artist and key all
        // carry the old form.
        track.familyKey = makeFamilyKey(track.title);
        track.sourcePath = QStringLiteral("/music/Label/Lowtide EP/07 Vanta Mode - Lowtide.wav");
        track.fileName = QStringLiteral("07 Vanta Mode - Lowtide.wav");
        track.duration = 200;
        track.signature = QByteArray("sig");
        track.epoch = 1;
        track.folderID = folder.id;
        index->tracks().addTrack(track);
    }
    QString artistOfTrack() {
        std::shared_ptr<Index> index = Index::open(indexFile());
        for (const TrackRow& track : index->tracks().all())
            if (track.id == QStringLiteral("t1")) return track.artist;
        // A missing track gives an empty string, which equals neither the old name nor the new
        // one, so the comparison fails.
        return {};
    }
};

TEST_F(NamingStatusTool, UndoPressesTheUpgradesUndoAfterItsNotice) {
    oldFiledLibrary();
    const Outcome run = tool({QStringLiteral("status"), QStringLiteral("--undo")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // indexOf gives -1 for text that isn't there. The two checks below therefore ask for both
    // notices and for their order.
    const qsizetype upgraded = run.err.indexOf(QStringLiteral("notice: 1 track was filed under a track number; its artist is fixed.\n"));
    const qsizetype undone = run.err.indexOf(QStringLiteral("notice: 1 track has its old name back.\n"));
    EXPECT_GE(upgraded, 0) << run.err.toStdString();
    EXPECT_GT(undone, upgraded) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("tracks: 1"))) << run.out.toStdString();
    EXPECT_EQ(artistOfTrack(), QStringLiteral("07 Vanta Mode"));

    // The upgrade ran once: the next start says nothing of it, and --undo
    // finds nothing to press.
    const Outcome again = tool({QStringLiteral("status"), QStringLiteral("--undo")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains(QStringLiteral("track number"))) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains(QStringLiteral("old name"))) << again.err.toStdString();
    EXPECT_EQ(artistOfTrack(), QStringLiteral("07 Vanta Mode"));
}

TEST_F(NamingStatusTool, PlainStatusAnnouncesTheUpgradeAndKeepsTheNewNames) {
    oldFiledLibrary();
    const Outcome run = tool({QStringLiteral("status")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: 1 track was filed under a track number; its artist is fixed.")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("old name"))) << run.err.toStdString();
    // Without --undo the stored artist goes from "07 Vanta Mode" to "Vanta Mode".
    EXPECT_EQ(artistOfTrack(), QStringLiteral("Vanta Mode"));
    // A word after --undo is a usage error and exits 1.
    EXPECT_EQ(tool({QStringLiteral("status"), QStringLiteral("--undo"), QStringLiteral("extra")}).code, 1);
}

}  // namespace
}  // namespace sonark
