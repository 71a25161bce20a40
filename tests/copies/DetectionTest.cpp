/*
 * Tests the search for near copies in two layers. candidatePairs is called directly on videos held
 * in memory; suggest runs over a library database, where it picks pairs, hands them to a comparer
 * and stores groups and checks. The comparer is scripted, so a test sets each verdict and can read
 * back which pairs were handed over and in what order. The fixture keeps one memory of undecided
 * pairs, so a second pass in the same test carries on from the first.
 */
#include "copies/Detection.h"

#include "index/IndexCopies.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <stop_token>

namespace sonark::NearCopies {
// Named, so that other test files of this unity build may use the same names.
namespace detection_tests {

// A pass's result as gtest prints it: pairs, compared, copies, groups, clips.
using Counts = std::array<qint64, 5>;
// Expected values are plain braces, so the order here is what gives them meaning: {450, 50, 0, 0,
// 0} reads as 450 pairs, 50 of them compared.
Counts counts(const Suggested& s) { return {s.pairs, s.compared, s.copies, s.groups, s.clips}; }

// MARK: candidate pairs (pure)

Video clipVideo(const QString& id, double duration, double created, QHash<QString, double> zero,
                const QString& recording = {}) {
    Video v;
    v.id = id;
    v.duration = duration;
    v.created = created;
    // Keyed by track ID, the value being the second of this video at which the track's time 0
    // falls. A track that is missing from one of two videos gives them no link.
    v.zero = std::move(zero);
    v.recording = recording;
    return v;
}

QStringList pairTexts(const std::vector<CandidatePair>& pairs) {
    QStringList texts;
    for (const auto& [a, b] : pairs) texts.append(a->id + u'|' + b->id);
    return texts;
}

TEST(NearCopiesCandidatePairs, OnlyVideosThatLineUpInLengthDateAndFind) {
    constexpr double day = 86400;
    struct Case {
        const char* what;
        Video b;
        bool candidate;
    };
    // a: 61 s, filmed at day 100, track T's time 0 at 40 s in it.
    const Video a = clipVideo("a", 61, 100 * day, {{"T", 40}}, "r-a");
    // The table pins two limits exactly: 60 days pass and 61 fail, and a length difference of 20 s
    // (61 - 41) passes while 21 s fails. For the find it shows only that, with lengths 1 s apart,
    // 4 s pass and 6 s do not.
    const Case cases[] = {
        {"same place, lengths 1 s apart", clipVideo("b", 60, 100 * day, {{"T", 40}}), true},
        {"4 s apart, lengths 1 s apart", clipVideo("b", 60, 100 * day, {{"T", 44}}), true},
        {"6 s apart, lengths 1 s apart", clipVideo("b", 60, 100 * day, {{"T", 46}}), false},
        {"filmed 60 days apart", clipVideo("b", 60, 160 * day, {{"T", 40}}), true},
        {"filmed 61 days apart", clipVideo("b", 60, 161 * day, {{"T", 40}}), false},
        {"lengths 20 s apart", clipVideo("b", 41, 100 * day, {{"T", 40}}), true},
        {"lengths 21 s apart", clipVideo("b", 40, 100 * day, {{"T", 40}}), false},
        {"one recording", clipVideo("b", 60, 100 * day, {{"T", 40}}, "r-a"), false},
        {"another recording", clipVideo("b", 60, 100 * day, {{"T", 40}}, "r-b"), true},
        {"no shared track", clipVideo("b", 60, 100 * day, {{"U", 40}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pairs = candidatePairs({{"a", a}, {"b", c.b}}, {});
        EXPECT_EQ(pairs.size(), c.candidate ? 1u : 0u);
    }
    // Two videos without recordings are not one recording.
    const Video bare = clipVideo("a", 61, 100 * day, {{"T", 40}});
    EXPECT_EQ(candidatePairs({{"a", bare}, {"b", clipVideo("b", 60, 100 * day, {{"T", 40}})}}, {}).size(), 1u);
}

TEST(NearCopiesCandidatePairs, ByBucketThenPositionListedOnceAndNotWhenGrouped) {
    // x and y are 30 s apart on T1 but in line on T2, which lets them pair in
    // T1's bucket already; a, x and y share both tracks and are listed once.
    std::map<QString, Video> videos{
        {"x", clipVideo("x", 60, 0, {{"T1", 0}, {"T2", 10}})},
        {"y", clipVideo("y", 60, 0, {{"T1", 30}, {"T2", 10}})},
        {"a", clipVideo("a", 60, 0, {{"T1", 5}, {"T2", 10}})},
        {"b", clipVideo("b", 60, 0, {{"T1", 5}})},
        {"c", clipVideo("c", 60, 0, {{"T1", 5}})},
        {"z", clipVideo("z", 60, 0, {{"T2", 10}})},
    };
    // b and c share only T1 with x, 5 s apart at equal length, and do not pair with it. a is just
    // as far from x on T1 but pairs through T2. z is on T2 alone, so its pairs come last, after
    // T1's bucket.
    EXPECT_EQ(pairTexts(candidatePairs(videos, {})),
              (QStringList{"a|b", "a|c", "a|x", "a|y", "b|c", "x|y", "a|z", "x|z", "y|z"}));
    // x and y meet in both buckets; once grouped, the pair must not come back through T2 after
    // being dropped from T1.
    EXPECT_EQ(pairTexts(candidatePairs(videos, {"a|c", "x|y"})), (QStringList{"a|b", "a|x", "a|y", "b|c", "a|z", "x|z", "y|z"}));
}

// MARK: the pass over a library

// The comparison as a test scripts it: each pair's verdict by its member-pair
// text, and the pairs it was handed, in order.
struct ScriptedComparer {
    std::function<PairVerdict(const Video& a, const Video& b)> verdict = [](const Video&, const Video&) {
        return PairVerdict{};
    };
    std::shared_ptr<QStringList> handed = std::make_shared<QStringList>();

    // The returned function holds a copy of verdict but shares the list. A verdict must therefore
    // be set before the pass starts, while the handed pairs stay readable after it.
    PairComparer comparer() const {
        return [verdict = verdict, handed = handed](const Video& a, const Video& b, Index&, const FrameProvider&,
                                                    std::stop_token) {
            // Noted before the verdict is asked for, so a verdict that looks at the list finds its
            // own pair already in it.
            handed->append(pairKey(a.id, b.id));
            return verdict(a, b);
        };
    }
};

PairVerdict notCopies() { return {PairVerdict::Case::notCopies, 0, false, {}}; }
PairVerdict copiesOf(double shift, bool cropped = false, const QString& longer = {}) {
    return {PairVerdict::Case::copies, shift, cropped, longer};
}

const FrameProvider noFrames = [](const Video&, double, std::stop_token) { return std::optional<Picture>(); };

// One indexed video with one find, as the pass tests write it.
struct Footage {
    // Two videos with these defaults on one track agree in length, date and find, and so form a
    // candidate pair. A test names just the fields it wants to differ.
    QString source = QStringLiteral("s1");
    double duration = 60;
    double created = 1'600'000'000;
    double clipStart = 40;
    QString name{};
};

class NearCopiesSuggest : public test::LibraryTest {
protected:
    void SetUp() override {
        addSource("s1", "videos", 1, true, folder);
        QDir().mkpath(folder);
        // No folder is made for this source, and the next one has no local files at all. Pairs
        // from either count as candidates but cannot be compared.
        addSource("gone", "videos", 1, true, dir.file("unplugged"));
        addSource("dbx", "dropbox", 1, true, "/Apps/Sonark");
    }

    // An indexed video with one find of the track; its file is written for a
    // folder source that is there.
    void footage(const QString& id, const QString& track, const Footage& f = {}) {
        const QString rel = f.name.isEmpty() ? id + QStringLiteral(".mp4") : f.name;
        addVideo({.id = id, .source = f.source, .relPath = rel, .status = 1, .created = f.created});
        db().run("UPDATE videos SET duration=? WHERE id=?", {f.duration, id});
        // A track is inserted once per test however many videos use it. A test that empties the
        // tracks table must clear this set too, or the track would not be inserted again.
        if (!tracks.contains(track)) {
            addTrack(track);
            tracks.insert(track);
        }
        // With track_offset 0, the track's time 0 falls at clip_start. The 3 windows matter: a
        // find with 0 windows makes no candidate.
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,?,0,0,1,1)",
                 {id, track, f.clipStart});
        if (f.source == u"s1") {
            QFile file(folder + u'/' + rel);
            // ASSERT_TRUE leaves this helper, not the test that called it, and it needs a function
            // that returns void.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("movie");
        }
    }
    // n buckets of five videos on one track each, ten pairs a bucket:
    // "b07v0".."b07v4" on "t07".
    void buckets(int from, int to, const QString& source = QStringLiteral("s1")) {
        index->transaction([&] {
            for (int b = from; b < to; ++b)
                for (int v = 0; v < 5; ++v)
                    footage(QString::asprintf("b%02dv%d", b, v), QString::asprintf("t%02d", b), {.source = source});
        });
    }
    // The ten member-pair texts of buckets [from, to), in candidate order.
    static QStringList bucketPairs(int from, int to, int step = 1) {
        // Bucket 7 begins b07v0|b07v1, b07v0|b07v2. A step of 2 takes every other bucket, so
        // bucketPairs(1, 40, 2) is the odd ones from 1 to 39.
        QStringList pairs;
        for (int b = from; b < to; b += step)
            for (int i = 0; i < 5; ++i)
                for (int j = i + 1; j < 5; ++j)
                    pairs.append(QString::asprintf("b%02dv%d|b%02dv%d", b, i, b, j));
        return pairs;
    }
    static int bucketOf(const Video& v) { return v.id.mid(1, 2).toInt(); }

    void group(const QString& id, const QString& state, const std::map<QString, QString>& members,
               double createdAt = 1) {
        // The keeper is the member with the smallest ID, since the map is sorted. The map must not
        // be empty, as its first entry is read without a check.
        db().run("INSERT INTO copy_groups(id, keeper_id, state, why, created_at) VALUES(?,?,?,'',?)",
                 {id, members.begin()->first, state, createdAt});
        for (const auto& [video, verdict] : members)
            db().run("INSERT INTO copy_members(group_id, video_id, verdict) VALUES(?,?,?)", {id, video, verdict});
    }
    std::map<QString, QString> members(const QString& group) {
        std::map<QString, QString> out;
        db().query("SELECT video_id, verdict FROM copy_members WHERE group_id=?", {group},
                   [&out](const SQLiteDB::Row& row) {
                       out[row.text(0)] = row.text(1);
                       return 0;
                   });
        return out;
    }
    std::vector<QString> groupRow(const QString& id) {
        return db().query("SELECT keeper_id, state, why FROM copy_groups WHERE id=?", {id},
                          [](const SQLiteDB::Row& row) {
                              return row.text(0) + u' ' + row.text(1) + u' ' + row.text(2);
                          });
    }

    // The memory goes in by pointer and outlives the call. The script is turned into a comparer
    // anew on each call, so a verdict changed between passes takes effect.
    Suggested pass(const ScriptedComparer& script, qint64 limit = 400, std::stop_token stop = {}) {
        return suggest(*index, noFrames, limit, stop, script.comparer(), &memory);
    }

    QString folder = dir.file(QStringLiteral("footage"));
    QSet<QString> tracks;
    UndecidedPairs memory;
};

TEST_F(NearCopiesSuggest, ComparesUpToTheLimitAndTriesUndecidedPairsAfterTheUntriedOnes) {
    buckets(0, 100);
    ScriptedComparer script;
    // Pairs of even buckets are not copies; odd buckets stay undecided.
    script.verdict = [](const Video& a, const Video&) { return bucketOf(a) % 2 == 0 ? notCopies() : PairVerdict{}; };

    // 100 buckets of ten pairs make 1000, and the limit of 400 ends after bucket 39. Of the 40
    // buckets compared, the 20 even ones leave 200 rows in copy_checks; undecided pairs leave
    // none.
    EXPECT_EQ(counts(pass(script)), (Counts{1000, 400, 0, 0, 0}));
    EXPECT_EQ(*script.handed, bucketPairs(0, 40));
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_checks"), 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_checks WHERE key_a='id:b00v0' AND key_b='id:b00v1' AND checked_at=?",
                    {clock.now}),
              1);

    script.handed->clear();
    // The 200 pairs found not to be copies are gone from the count, which leaves 800. The 200
    // undecided ones still count but stand behind the untried buckets.
    EXPECT_EQ(counts(pass(script)), (Counts{800, 400, 0, 0, 0}));
    EXPECT_EQ(*script.handed, bucketPairs(40, 80));

    // The last untried pairs, then the undecided ones, those tried longest ago first.
    script.handed->clear();
    // Another 200 decided pairs are gone. Buckets 80 to 99 fill half the limit, and the other half
    // goes to the odd buckets below 40, tried in the first pass, before those of the second.
    EXPECT_EQ(counts(pass(script)), (Counts{600, 400, 0, 0, 0}));
    EXPECT_EQ(*script.handed, bucketPairs(80, 100) + bucketPairs(1, 40, 2));
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_checks"), 500);
}

TEST_F(NearCopiesSuggest, PairsWithoutAPictureCountButLeaveTheLimitToTheRest) {
    buckets(0, 20, "dbx");
    buckets(20, 40, "gone");
    buckets(40, 45);
    ScriptedComparer script;
    script.verdict = [](const Video&, const Video&) { return notCopies(); };
    // The 40 buckets without files hold exactly 400 pairs. Had they used up places, the default
    // limit would have been spent before bucket 40, and none of the 50 comparable pairs would have
    // been handed over.
    EXPECT_EQ(counts(pass(script)), (Counts{450, 50, 0, 0, 0}));
    EXPECT_EQ(*script.handed, bucketPairs(40, 45));
}

TEST_F(NearCopiesSuggest, ForgetsWhatWasUndecidedWhenTheIndexedCountChanges) {
    buckets(0, 1);  // ten pairs, each left undecided
    ScriptedComparer script;
    const QStringList all = bucketPairs(0, 1);
    pass(script, 1);
    pass(script, 1);
    EXPECT_EQ(*script.handed, all.mid(0, 2));
    // This video has no find and adds no pair; it only changes the number of indexed videos. With
    // the memory dropped, the next pass begins at all[0] again instead of going on to all[2].
    addVideo({.id = "new", .status = 1});
    pass(script, 1);
    EXPECT_EQ(script.handed->last(), all[0]);
}

TEST_F(NearCopiesSuggest, FindsByHandTypedOrWithoutWindowsMakeNoCandidates) {
    struct Case {
        const char* what;
        const char* sql;  // applied to b's find
        qint64 pairs;
    };
    // The first row changes nothing and proves that the pair exists, so a 0 in the other rows
    // comes from their statement.
    const Case cases[] = {
        {"heard", "SELECT 1", 1},
        {"added by a person", "UPDATE matches SET source=1 WHERE video_id='b'", 0},
        {"a typed track", "UPDATE tracks SET kind='typed' WHERE id='T'", 0},
        {"no windows", "UPDATE matches SET windows=0 WHERE video_id='b'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db().run("DELETE FROM videos");
        db().run("DELETE FROM tracks");
        tracks.clear();
        footage("a", "T");
        footage("b", "T", {.duration = 61});
        db().run(c.sql);
        EXPECT_EQ(pass(ScriptedComparer{}).pairs, c.pairs);
    }
}

TEST_F(NearCopiesSuggest, RefusedAndCheckedPairsAreDroppedBeforeCounting) {
    footage("a", "T");
    footage("b", "T");
    footage("c", "T");
    db().run("UPDATE videos SET quick_key='qa' WHERE id='a'");
    // The keys follow the quick key where there is one, smaller first.
    db().run("INSERT INTO copy_refusals(key_a, key_b, refused_at) VALUES('id:b','key:qa',1)");
    db().run("INSERT INTO copy_checks(key_a, key_b, checked_at) VALUES('id:c','key:qa',1)");
    ScriptedComparer script;
    // Of three possible pairs the refusal takes a|b and the earlier check a|c. Both rows name a by
    // its quick key, so looking it up as id:a would miss them.
    EXPECT_EQ(pass(script).pairs, 1);
    EXPECT_EQ(*script.handed, QStringList{"b|c"});
}

TEST_F(NearCopiesSuggest, CopiesBecomeOneOpenGroupWithKindsKeeperAndShift) {
    footage("a", "T", {.name = "IMG_0001.MOV"});
    // b is 2.4 s shorter than a and its find starts 2.4 s earlier, as if the first 2.4 s of a had
    // been cut off.
    footage("b", "T", {.duration = 57.6, .clipStart = 37.6, .name = "VID-20240101-WA0003.mp4"});
    ScriptedComparer script;
    script.verdict = [](const Video&, const Video&) { return copiesOf(2.4, false, "a"); };
    EXPECT_EQ(counts(pass(script)), (Counts{1, 1, 1, 1, 2}));
    const std::vector<QString> ids = test::texts(db(), "SELECT id FROM copy_groups");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(groupRow(ids[0]), std::vector<QString>{"a open shift=2.4"});
    EXPECT_EQ(members(ids[0]), (std::map<QString, QString>{{"a", "original"}, {"b", "whatsapp"}}));
    // Copies are remembered by their group; copy_checks holds only pairs found not to be copies.
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_checks"), 0);

    // Grouped pairs are never compared again; the open group is still counted.
    script.handed->clear();
    EXPECT_EQ(counts(pass(script)), (Counts{0, 0, 0, 1, 2}));
    EXPECT_TRUE(script.handed->isEmpty());
}

TEST_F(NearCopiesSuggest, TheCroppedLongerVideoIsTheScreenRecording) {
    footage("a", "T", {.duration = 62, .name = "clip.mp4"});
    footage("b", "T", {.name = "movie.mp4"});
    // a has the larger picture and the higher bitrate, yet b becomes the keeper below: being the
    // screen recording outweighs both.
    db().run("UPDATE videos SET width=1920, height=1080, bitrate=4000000 WHERE id='a'");
    db().run("UPDATE videos SET width=1280, height=720, bitrate=2000000 WHERE id='b'");
    ScriptedComparer script;
    script.verdict = [](const Video&, const Video&) { return copiesOf(-1.26, true, "a"); };
    pass(script);
    const std::vector<QString> ids = test::texts(db(), "SELECT id FROM copy_groups");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(members(ids[0]), (std::map<QString, QString>{{"a", "screen"}, {"b", "copy"}}));
    EXPECT_EQ(groupRow(ids[0]), std::vector<QString>{"b open shift=-1.3"});
}

TEST_F(NearCopiesSuggest, ACopyOfAMemberReopensItsLaterGroupAndJoinsOpenGroupsIntoTheSmallestId) {
    // a and b line up; c, d and e sit in groups only.
    footage("a", "T", {.name = "IMG_0001.MOV"});
    footage("b", "T", {.name = "VID-20240101-WA0003.mp4"});
    for (const char* id : {"c", "d", "e"}) addVideo({.id = id, .status = 1});
    group("cg-2", "later", {{"a", "copy"}, {"c", "screen"}});
    group("cg-1", "open", {{"b", "copy"}, {"d", "copy"}});
    group("cg-3", "kept", {{"a", "original"}, {"e", "copy"}});
    ScriptedComparer script;
    script.verdict = [](const Video&, const Video&) { return copiesOf(0.04); };

    // a brings in cg-2 with c, and b brings in cg-1 with d, so one open group of four clips
    // remains. cg-3 is already decided: it also holds a, but neither joins nor counts, and so e is
    // left out.
    EXPECT_EQ(counts(pass(script)), (Counts{1, 1, 1, 1, 4}));
    EXPECT_EQ(test::texts(db(), "SELECT id FROM copy_groups ORDER BY id"), (std::vector<QString>{"cg-1", "cg-3"}));
    EXPECT_EQ(groupRow("cg-1"), std::vector<QString>{"a open shift=0.0"});
    // c keeps the screen verdict its group gave it; the kept group is untouched.
    EXPECT_EQ(members("cg-1"), (std::map<QString, QString>{
                                   {"a", "original"}, {"b", "whatsapp"}, {"c", "screen"}, {"d", "copy"}}));
    EXPECT_EQ(members("cg-3"), (std::map<QString, QString>{{"a", "original"}, {"e", "copy"}}));
}

TEST_F(NearCopiesSuggest, AStopEndsThePassAfterThePairInHand) {
    buckets(0, 1);
    std::stop_source source;
    ScriptedComparer script;
    script.verdict = [&](const Video&, const Video&) {
        // The list already includes the pair in hand, so the stop comes during the third
        // comparison.
        if (script.handed->size() == 3) source.request_stop();
        return notCopies();
    };
    const Suggested s = pass(script, 400, source.get_token());
    EXPECT_EQ(s.compared, 3);
    EXPECT_EQ(script.handed->size(), 3);
    // The first two stay decided; the one cut short proves nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_checks"), 2);
}

TEST_F(NearCopiesSuggest, NothingToCompareStillPrunesAndCountsOpenGroups) {
    for (const char* id : {"a", "b", "c", "d", "e"}) addVideo({.id = id, .status = 1});
    db().run("UPDATE videos SET recording='r-1' WHERE id IN ('d','e')");
    group("cg-1", "open", {{"a", "copy"}, {"b", "copy"}, {"c", "copy"}});
    group("cg-2", "open", {{"d", "copy"}, {"e", "copy"}});  // one recording: nothing left to decide
    group("cg-3", "later", {{"a", "copy"}, {"c", "copy"}});
    // No video has a find, so there are no pairs. cg-2 goes because its two members share a
    // recording; cg-3 stays stored but is not counted, since it is put off and not open.
    EXPECT_EQ(counts(pass(ScriptedComparer{})), (Counts{0, 0, 0, 1, 3}));
    EXPECT_EQ(test::texts(db(), "SELECT id FROM copy_groups ORDER BY id"), (std::vector<QString>{"cg-1", "cg-3"}));
}

}  // namespace detection_tests
}  // namespace sonark::NearCopies
