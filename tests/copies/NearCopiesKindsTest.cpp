/*
 * Checks the two decisions made about a group of similar videos: kinds gives each member a label,
 * and keeper uses such labels to pick the one to keep. Both work on Video values built in memory,
 * so no media file or index is needed. The tables put rules in competition, so a change in their
 * order shows up as a failed row.
 */
#include "copies/NearCopiesKinds.h"

#include <gtest/gtest.h>

namespace sonark::NearCopies {
namespace {

// The creation time and source kind keep their defaults; tests that depend on them set them
// afterwards.
Video video(QString id, QString name, qint64 w, qint64 h, qint64 rate, QString make = {}, qint64 location = 0) {
    Video v;
    v.id = std::move(id);
    v.name = std::move(name);
    v.facts.width = w;
    v.facts.height = h;
    v.facts.bitrate = rate;
    v.facts.make = std::move(make);
    v.facts.hasLocation = location;
    return v;
}

TEST(NearCopiesKinds, FirstRuleThatAppliesDecides) {
    // Each case: the member judged, and the best member of its group.
    const Video best = video("best", "best.mov", 1920, 1080, 2'000'000, "Apple");
    // The IDs in screenIDs mark members as cropped like a screen recording, which counts only
    // above the group's smallest member.
    struct Case {
        const char* why;
        Video member;
        QSet<QString> screenIDs;
        Kind expected;
    };
    // The best rate is 2,000,000, so a quarter is 500,000: that rate still counts as low, while
    // 501,000 does not.
    const QList<Case> cases = {
        {"replay name whatever its facts", video("m", "RPReplay_Final1700000000.MP4", 1920, 1080, 9e6, "Apple"), {},
         Kind::screen},
        {"screen recording in the name", video("m", "My Screen Recording 2.mov", 0, 0, 0), {}, Kind::screen},
        {"messenger name, no camera", video("m", "VID-20240101-WA0003.mp4", 1280, 720, 1e6), {}, Kind::whatsApp},
        {"messenger name beats a camera make", video("m", "VID-20240101-WA0003.mp4", 1280, 720, 1e6, "Apple"), {},
         Kind::whatsApp},
        {"camera name, tall, high rate", video("m", "IMG_1234.MOV", 1080, 1920, 9e6), {}, Kind::original},
        {"phone screen size, portrait", video("m", "a.mp4", 1170, 2532, 1e6), {}, Kind::screen},
        {"phone screen size, landscape", video("m", "a.mp4", 2532, 1170, 1e6), {}, Kind::screen},
        {"1080x1920 is no screen size", video("m", "a.mp4", 1080, 1920, 2e6), {}, Kind::copy},
        {"screen size with a camera make", video("m", "a.mp4", 1170, 2532, 1e6, "Apple"), {}, Kind::original},
        {"cropped and above the smallest", video("m", "a.mp4", 3840, 2160, 2e6), {"m"}, Kind::screen},
        {"small, no location, a quarter of the best rate", video("m", "a.mp4", 848, 480, 500'000), {},
         Kind::whatsApp},
        {"just above a quarter of the best rate", video("m", "a.mp4", 848, 480, 501'000), {}, Kind::copy},
        {"small and low rate but with a location", video("m", "a.mp4", 848, 480, 500'000, {}, 1), {}, Kind::copy},
        {"plain copy", video("m", "clip.mp4", 1920, 1080, 2'000'000), {}, Kind::copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the label of "m" is checked; the best member is there for comparison.
        EXPECT_EQ(kinds({best, c.member}, c.screenIDs).at("m"), c.expected);
    }
}

TEST(NearCopiesKinds, TheSmallestMemberAndALoneMemberAreNotMarkedByTheirGroup) {
    // Both IDs are passed as cropped, yet only the 1280x720 video may become a screen recording.
    // The smaller one is merely required not to be one, since its low rate can bring in another
    // rule.
    const Video small = video("small", "a.mp4", 640, 360, 100'000);
    const Video large = video("large", "b.mp4", 1280, 720, 2'000'000);
    const auto k = kinds({small, large}, {"small", "large"});
    EXPECT_EQ(k.at("large"), Kind::screen);
    EXPECT_NE(k.at("small"), Kind::screen);
    // Alone, its own rate is the best, so size and rate never make it a copy.
    EXPECT_EQ(kinds({video("m", "a.mp4", 848, 480, 500'000)}, {}).at("m"), Kind::copy);
    EXPECT_TRUE(kinds({}, {}).empty());
}

TEST(NearCopiesKeeper, TheFirstTestThatSeparatesTwoDecides) {
    // The two start out alike except for id and name, so each variant below isolates the test that
    // should decide.
    Video a = video("a", "a.mov", 1920, 1080, 10'000'000, "Apple");
    Video b = video("b", "b.mov", 1920, 1080, 10'000'000, "Apple");
    struct Case {
        const char* why;
        Video first;
        Video second;
        std::map<QString, Kind> kinds;
        QString expected;
    };
    Video plain = a;
    plain.facts.make.clear();
    Video older = b;
    older.created = -10;
    // The higher rate comes with a later creation time, so rate and age favour different videos.
    // At 10,800,000 against 10,000,000 the rates count as equal and the earlier one wins; at
    // 11,400,000 the rate wins.
    Video richer8 = b;
    richer8.facts.bitrate = 10'800'000;
    richer8.created = 10;
    Video richer12 = b;
    richer12.facts.bitrate = 11'400'000;
    richer12.created = 10;
    Video fromDropbox = a;
    fromDropbox.sourceKind = SourceRow::Kind::dropbox;
    // An empty kinds map is valid input and leaves the choice to the later tests. The last row
    // lists b first, so picking a shows that the id, not the position, breaks the tie.
    const QList<Case> cases = {
        {"original without camera over a messenger copy with one", b, plain,
         {{"a", Kind::original}, {"b", Kind::whatsApp}}, "a"},
        {"10 s apart: the earlier", a, older, {}, "b"},
        {"rates 8 % apart: age decides", a, richer8, {}, "a"},
        {"rates 12 % apart: the richer", a, richer12, {}, "b"},
        {"Dropbox loses a tie", fromDropbox, b, {}, "b"},
        {"all else equal: the smaller id", b, a, {}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto kept = keeper({c.first, c.second}, c.kinds);
        // The result is dereferenced next, so an empty one must end the test here.
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->id, c.expected);
    }
    EXPECT_FALSE(keeper({}, {}));
}

}  // namespace
}  // namespace sonark::NearCopies
