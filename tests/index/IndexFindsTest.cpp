/*
 * Checks how the index turns stored matches into Clip records: which finds are visible, how
 * columns map to fields, how odd values read, and which confidence band results. The fixture sets
 * up one source and two tracks, and the tests add videos and matches, then change rows with plain
 * SQL. all() reads the finds alone, while clips() also attaches the further moments at which a
 * track was heard. Where a test loops over SQL updates, nothing is reset in between, so the order
 * of its cases matters.
 */
#include "index/Index.h"
#include "index/IndexFinds.h"

#include "core/Confidence.h"
#include "core/FamilyKey.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <algorithm>

namespace sonark {
namespace {

using test::LibraryTest;

class Finds : public LibraryTest {
protected:
    Finds() {
        addSource("s1", "folder", 1, true, "/footage");
        addTrack("A");
        addTrack("B");
    }

    // Sorted, so the tests do not depend on the order in which the finds are read. An id has the
    // form video#track.
    QStringList ids(std::vector<Clip> clips) {
        QStringList out;
        for (const Clip& clip : clips) out << clip.id();
        out.sort();
        return out;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. With no clips it
    // returns a default Clip, so the caller's checks fail one by one instead of reading past the
    // end.
    Clip only() {
        const std::vector<Clip> clips = index->finds().all();
        EXPECT_EQ(clips.size(), 1u);
        return clips.empty() ? Clip() : clips[0];
    }
    // The track offset is always one more than the clip start (20 gives 21), so a read that mixes
    // up the two columns shows.
    void addMoment(const QString& video, const QString& track, double clipStart) {
        db().run("INSERT INTO moments(video_id, track_id, clip_start, track_offset, windows) VALUES(?,?,?,?,2)",
                 {video, track, clipStart, clipStart + 1});
    }
};

TEST_F(Finds, OnlyFindsOfReadVisibleVideosAndMatchableTracks) {
    addSource("gone", "folder");
    struct Case {
        const char* video;
        qint64 status;
        qint64 hidden;
        const char* source;
        bool shown;
    } cases[] = {
        {"read", 1, 0, "s1", true},      {"pending", 0, 0, "s1", false}, {"skipped", 2, 0, "s1", false},
        {"missing", 3, 0, "s1", false},  {"hidden", 1, 1, "s1", false},  {"orphan", 1, 0, "gone", false},
    };
    // Every video gets the same find on A, so only the state of the video or its source decides
    // whether it is shown.
    for (const Case& c : cases) {
        addVideo({.id = c.video, .source = c.source, .status = c.status, .hidden = c.hidden});
        addMatch(c.video, "A");
    }
    addMatch("read", "B", 2);  // a rejected find still comes back
    // The video is one that is shown, so the excluded track alone must keep this find out.
    addTrack("off", QString(), std::nullopt, true);
    addMatch("read", "off");
    // A video whose source row went without it (as an older library may hold).
    db().exec("PRAGMA foreign_keys=OFF");
    // With foreign keys enforced, this delete would be refused or would take the video along.
    // Switching them off leaves the orphan in place, and they go back on before the reads.
    db().run("DELETE FROM sources WHERE id='gone'");
    db().exec("PRAGMA foreign_keys=ON");

    EXPECT_EQ(ids(index->finds().all()), (QStringList{"read#A", "read#B"}));
    for (const Clip& clip : index->finds().all()) {
        if (clip.trackID == "B") {
            EXPECT_EQ(clip.state, ClipState::rejected);
        }
    }
}

TEST_F(Finds, ReadsEveryColumnIntoTheRecord) {
    addVideo({.id = "v1", .relPath = "trip/day.mov", .status = 1, .size = 777, .created = 50, .recording = "r-1"});
    db().run("UPDATE videos SET duration=42.5 WHERE id='v1'");
    // The empty family_key makes the index work the key out from the title. The artist has
    // capitals outside ASCII, which SQLite's built-in lower() leaves unchanged.
    db().run("UPDATE tracks SET title='Song (Radio Edit)', artist='ÄNN Ö', release='EP', family_key='' WHERE id='A'");
    // The measurements, times and corrected ids all differ from one another, so two swapped
    // columns would fail a check below. Only the state and the flags share the value 1.
    db().run("INSERT INTO matches(video_id, track_id, windows, family_windows, clip_start, track_offset, played_rate, "
             "played_pitch, state, created_at, updated_at, source, corrected_from, moved_to, looped, held_windows, "
             "halves_agree) VALUES('v1','A',3,5,12.5,30.25,1.06,0.94,1,100,200,1,'X','Y',1,2,1)");
    const Clip clip = only();
    EXPECT_EQ(clip.videoID, "v1");
    EXPECT_EQ(clip.trackID, "A");
    EXPECT_EQ(clip.windows, 3);
    EXPECT_EQ(clip.familyWindows, 5);
    EXPECT_EQ(clip.clipStart, 12.5);
    EXPECT_EQ(clip.trackOffset, 30.25);
    EXPECT_EQ(clip.playedRate, 1.06);
    EXPECT_EQ(clip.playedPitch, 0.94);
    EXPECT_EQ(clip.state, ClipState::confirmed);
    EXPECT_EQ(clip.createdAt, 100);
    EXPECT_EQ(clip.updatedAt, 200);
    EXPECT_EQ(clip.sourceID, "s1");
    EXPECT_EQ(clip.sourceKind, SourceRow::Kind::videoFolder);
    EXPECT_EQ(clip.sourcePath, "/footage");
    EXPECT_EQ(clip.relPath, "trip/day.mov");
    EXPECT_EQ(clip.fileName, "day.mov");
    EXPECT_EQ(clip.filmed, 50);
    EXPECT_EQ(clip.duration, 42.5);
    EXPECT_EQ(clip.size, 777);
    EXPECT_EQ(clip.title, "Song (Radio Edit)");
    EXPECT_EQ(clip.artist, "ÄNN Ö");
    EXPECT_EQ(clip.release, "EP");
    // The song key is the artist in lower case, a bar, then the family key.
    EXPECT_EQ(clip.songKey, "änn ö|" + makeFamilyKey("Song (Radio Edit)"));
    EXPECT_EQ(clip.recording, "r-1");
    EXPECT_FALSE(clip.typed);
    EXPECT_TRUE(clip.byPerson);
    EXPECT_EQ(clip.correctedFrom, "X");
    EXPECT_EQ(clip.movedTo, "Y");
    EXPECT_TRUE(clip.looped);
    EXPECT_EQ(clip.heldWindows, 2);
    EXPECT_TRUE(clip.halvesAgree);
    EXPECT_TRUE(clip.copies.isEmpty());
    EXPECT_TRUE(clip.alsoHeard.isEmpty());

    // A stored family key is taken over with its capitals, while the artist in front of it is
    // still put in lower case.
    db().run("UPDATE tracks SET family_key='Kept As Is' WHERE id='A'");
    EXPECT_EQ(only().songKey, "änn ö|Kept As Is");
}

// Each update stays in force for the cases after it, but each check looks only at the fields its
// own update touched. State 5 and -1 both read as open, kinds are compared with their case
// ('Typed' is not typed), and a flag is true only for exactly 1, so 2 reads as false.
TEST_F(Finds, UnknownStoredValuesReadAsFallbacks) {
    addVideo({.id = "v1", .status = 1});
    addMatch("v1", "A");
    struct Case {
        const char* sql;
        std::function<void(const Clip&)> check;
    } cases[] = {
        {"UPDATE matches SET state=5", [](const Clip& c) { EXPECT_EQ(c.state, ClipState::open); }},
        {"UPDATE matches SET state=-1", [](const Clip& c) { EXPECT_EQ(c.state, ClipState::open); }},
        {"UPDATE sources SET kind='Videos'",
         [](const Clip& c) { EXPECT_EQ(c.sourceKind, SourceRow::Kind::videoFolder); }},
        {"UPDATE sources SET kind='dropbox'", [](const Clip& c) { EXPECT_EQ(c.sourceKind, SourceRow::Kind::dropbox); }},
        {"UPDATE tracks SET kind='Typed'", [](const Clip& c) { EXPECT_FALSE(c.typed); }},
        {"UPDATE tracks SET kind='typed'", [](const Clip& c) { EXPECT_TRUE(c.typed); }},
        {"UPDATE matches SET looped=2, source=2, halves_agree=2",
         [](const Clip& c) { EXPECT_FALSE(c.looped || c.byPerson || c.halvesAgree); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        db().run(c.sql);
        c.check(only());
    }
}

TEST_F(Finds, ClipsCarryTheirMomentsInClipOrder) {
    addVideo({.id = "v1", .status = 1});
    addVideo({.id = "v2", .status = 0});
    addMatch("v1", "A");
    addMatch("v1", "B");
    addMatch("v2", "A");
    // Without moments both reads must agree, so anything clips() adds later can only come from the
    // moments.
    EXPECT_EQ(index->finds().clips(), index->finds().all());  // no moments at all

    // Written in reverse, 80 before 20, so that the order checked below cannot be the order of
    // insertion.
    addMoment("v1", "A", 80);
    addMoment("v1", "A", 20);
    addMoment("v2", "A", 5);  // its find is not visible
    const std::vector<Clip> clips = index->finds().clips();
    ASSERT_EQ(clips.size(), 2u);
    for (const Clip& clip : clips) {
        if (clip.trackID == "A") {
            ASSERT_EQ(clip.alsoHeard.size(), 2);
            EXPECT_EQ(clip.alsoHeard[0].clipStart, 20);
            EXPECT_EQ(clip.alsoHeard[1].clipStart, 80);
            EXPECT_EQ(clip.alsoHeard[0].trackOffset, 21);
        } else {
            EXPECT_TRUE(clip.alsoHeard.isEmpty());
        }
    }
    EXPECT_EQ(index->finds().clips(), clips);  // an unchanged library reads the same
}

TEST_F(Finds, StoredFindsGetTheirConfidenceBand) {
    addVideo({.id = "v1", .status = 1});
    // Just under the 15 seconds at which the fourth case expects a lower band for the same two
    // windows.
    db().run("UPDATE videos SET duration=14.9");
    addMatch("v1", "A");
    const struct {
        const char* sql;
        Confidence band;
    } cases[] = {
        {"UPDATE matches SET windows=0, state=1", Confidence::confirmed},
        {"UPDATE matches SET windows=5, state=2", Confidence::strong},
        {"UPDATE matches SET windows=2, state=0", Confidence::strong},
        {"UPDATE videos SET duration=15", Confidence::likely},
        {"UPDATE matches SET windows=4, looped=1, played_rate=0", Confidence::likely},
        {"UPDATE matches SET windows=3", Confidence::maybe},
        {"UPDATE matches SET windows=1, looped=0, halves_agree=1", Confidence::likely},
        {"UPDATE matches SET halves_agree=0", Confidence::maybe},
        {"UPDATE matches SET windows=0, family_windows=3", Confidence::strong},
    };
    // Every case builds on the rows the earlier ones left. Two windows are strong at 14.9 seconds
    // but only likely at 15. The fifth case sets looped, which still holds in the sixth: four
    // windows give likely, three give maybe. With looped off, one window is likely if the halves
    // agree and maybe if not. At the end three family windows give strong without any window of
    // the track's own. A state of 1 wins even with no windows, while a state of 2 does not lower
    // the band.
    for (const auto& c : cases) {
        db().run(c.sql);
        EXPECT_EQ(confidenceOf(only()), c.band) << c.sql;
    }
}

}  // namespace
}  // namespace sonark
