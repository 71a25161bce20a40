/*
 * Checks how MarkerExport::collect turns song groups into one source per video, with markers in
 * time order, ranges, comment texts and the reason when a video is absent, and how file names and
 * summary texts are made from the results. The builders fill in complete finds, groups and facts,
 * so that a test changes only the fields it is about. Facts are matched by full path, such as
 * /footage/Gigs/v1.mov, and a find without facts there counts as not on this computer. The tests
 * hand these facts in and create no movie files.
 */
#include "exports/MarkerExport.h"

#include "exports/CSVReport.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using MarkerExport::Facts;
using MarkerExport::FrameRate;
using MarkerExport::Source;

// Tests rely on these values: sourcePath and relPath join into the key for facts, videoID and
// trackID join as "v1#t1" for notes and releases, and three windows give the confidence "Strong".
Clip find(const QString& video, const QString& track, double at) {
    Clip c;
    c.videoID = video;
    c.trackID = track;
    c.windows = 3;
    c.clipStart = at;
    c.sourceID = QStringLiteral("s1");
    c.sourcePath = QStringLiteral("/footage/Gigs");
    c.relPath = video + QStringLiteral(".mov");
    c.fileName = c.relPath;
    c.duration = 100;
    c.title = QStringLiteral("Low Tide");
    c.artist = QStringLiteral("Mira");
    return c;
}

SongGroup song(const QString& artist, const QString& title, QList<Clip> clips) {
    SongGroup s;
    s.id = artist.toLower() + u'|' + title.toLower();
    s.artist = artist;
    s.title = title;
    s.clips = ClipSlice(clips);
    return s;
}

// A FrameRate holds the length of one frame as a fraction of a second: 100/2500 is 0.04 s, which
// is 25 fps.
Facts facts(double duration, FrameRate rate = {100, 2500}) {
    Facts f;
    f.rate = rate;
    f.duration = duration;
    f.width = 1920;
    f.height = 1080;
    f.hasVideo = true;
    f.hasAudio = true;
    return f;
}

QList<Source> collect(const QList<SongGroup>& groups, const QHash<QString, Facts>& known,
                      const QHash<QString, FindNotes>& notes = {}, const QHash<QString, QString>& releases = {}) {
    return MarkerExport::collect(QStringLiteral("Sonark - Everything"), groups, notes, known, releases).sources;
}

TEST(MarkerCollect, TwoFindsInOneFileMakeOneSourceWithMarkersByTime) {
    // The later moment is handed in first. The markers must still be sorted by time, while the
    // source keeps the name from this first find.
    const Clip late = find(u8("v1"), u8("t1"), 50);
    Clip early = find(u8("v1"), u8("t2"), 10);
    early.fileName = u8("other name.mov");  // the first find met names the source
    const auto sources = collect({song(u8("Mira"), u8("Low Tide"), {late}), song(u8("Ada"), u8("Glass"), {early})},
                                 {{u8("/footage/Gigs/v1.mov"), facts(100)}});
    ASSERT_EQ(sources.size(), 1);
    const Source& s = sources[0];
    EXPECT_EQ(s.name, u8("v1.mov"));
    EXPECT_EQ(s.path, u8("/footage/Gigs/v1.mov"));
    EXPECT_EQ(s.rate, (FrameRate{100, 2500}));
    EXPECT_EQ(s.width, 1920);
    EXPECT_TRUE(s.missing.isEmpty());
    ASSERT_EQ(s.markers.size(), 2);
    EXPECT_EQ(s.markers[0].name, u8("Ada - Glass"));
    EXPECT_EQ(s.markers[0].seconds, 10);
    EXPECT_EQ(s.markers[1].name, u8("Mira - Low Tide"));
    EXPECT_EQ(s.markers[1].confidence, u8("Strong"));
}

TEST(MarkerCollect, VideosNotOnThisComputerKeepTheirReason) {
    Clip dropbox = find(u8("d1"), u8("t1"), 5);
    dropbox.sourceKind = SourceRow::Kind::dropbox;
    dropbox.relPath = u8("/Gigs/d1.mov");
    Clip photos = find(u8("p1"), u8("t1"), 5);
    photos.sourceKind = SourceRow::Kind::photos;
    Clip unread = find(u8("u1"), u8("t1"), 5);
    Clip outside = find(u8("o1"), u8("t1"), 5);
    outside.relPath = u8("../o1.mov");  // never a place on disk, whatever the facts say
    // Facts are offered under both the resolved and the unresolved spelling of ../o1.mov, and
    // neither may give that find a path.
    const auto sources = collect({song(u8("Mira"), u8("Low Tide"), {dropbox, photos, unread, outside})},
                                 {{u8("/footage/o1.mov"), facts(100)}, {u8("/footage/Gigs/../o1.mov"), facts(100)}});
    ASSERT_EQ(sources.size(), 4);
    QHash<QString, Source> byName;
    // Looked up by name, so the checks below do not depend on the order of the sources.
    for (const Source& s : sources) byName.insert(s.name, s);
    EXPECT_EQ(byName[u8("d1.mov")].path, u8(""));
    EXPECT_EQ(byName[u8("d1.mov")].place, CSVReport::placeText(dropbox));
    EXPECT_EQ(byName[u8("d1.mov")].missing, u8("Only in Dropbox: download it first"));
    EXPECT_EQ(byName[u8("p1.mov")].missing, u8("In Photos: export the whole file first"));
    EXPECT_EQ(byName[u8("u1.mov")].path, u8("/footage/Gigs/u1.mov"));
    EXPECT_EQ(byName[u8("u1.mov")].missing,
              u8("Not on this computer when exported: plug its drive in and export again"));
    // With no facts to go by, the rate falls back to 100/3000, which is 30 fps.
    EXPECT_EQ(byName[u8("u1.mov")].rate, (FrameRate{100, 3000}));
    EXPECT_TRUE(byName[u8("o1.mov")].path.isEmpty());
    for (const Source& s : sources) EXPECT_FALSE(s.onThisComputer()) << s.name.toStdString();
    // Sources that are not on this computer are left out of the rate groups, so here no group
    // remains.
    EXPECT_TRUE(MarkerExport::byRate(sources).isEmpty());

    // Two Dropbox finds of different videos stay two sources.
    Clip other = dropbox;
    // Only the video ID differs: file name, relative path and the empty disk path are the same, so
    // grouping by any of those would merge the two.
    other.videoID = u8("d2");
    EXPECT_EQ(collect({song(u8("Mira"), u8("Low Tide"), {dropbox, other})}, {}).size(), 2);
}

TEST(MarkerCollect, MarkersOfOneFind) {
    // A match made by hand with no windows has no heard moment: its marker goes to 0 instead of
    // the stored 40, is flagged unheard and gets the confidence "Maybe".
    Clip byHand = find(u8("v1"), u8("t1"), 40);
    byHand.byPerson = true;
    byHand.windows = 0;
    // The version is this title without the artist prefix and with runs of spaces reduced to one:
    // "Low Tide (Live)".
    byHand.title = u8("Mira -  Low  Tide (Live)");
    Clip heard = find(u8("v2"), u8("t1"), 40);
    // The repeats lie on both sides of the main moment at 40 and are not in order, so the result
    // 3, 40, 90 needs a sort over all three.
    heard.alsoHeard = {Moment{}, Moment{}};
    heard.alsoHeard[0].clipStart = 90;
    heard.alsoHeard[1].clipStart = 3;
    // The spaces and the line break around the note must be gone from the comment text.
    const QHash<QString, FindNotes> notes{{u8("v2#t1"), FindNotes{u8("  loud\n"), {u8("Crowd"), u8("Stage")}}}};
    const QHash<QString, QString> releases{{u8("v2#t1"), u8("CAT-1 Tides")}};
    const auto sources = collect({song(u8("Mira"), u8("Low Tide"), {byHand, heard})},
                                 {{u8("/footage/Gigs/v1.mov"), facts(100)}, {u8("/footage/Gigs/v2.mov"), facts(100)}},
                                 notes, releases);
    ASSERT_EQ(sources.size(), 2);
    // Picks the sources by name, since their order is not what this test is about.
    const Source& first = sources[0].name == u8("v1.mov") ? sources[0] : sources[1];
    const Source& second = sources[0].name == u8("v1.mov") ? sources[1] : sources[0];
    ASSERT_EQ(first.markers.size(), 1);
    EXPECT_EQ(first.markers[0].seconds, 0);
    EXPECT_TRUE(first.markers[0].unheard);
    EXPECT_EQ(first.markers[0].version, u8("Low Tide (Live)"));
    EXPECT_EQ(first.markers[0].comment(),
              u8("Matched by hand, not heard by Sonark · Low Tide (Live) · Maybe"));

    ASSERT_EQ(second.markers.size(), 3);
    EXPECT_EQ(second.markers[0].seconds, 3);
    EXPECT_TRUE(second.markers[0].alsoHeard);
    EXPECT_EQ(second.markers[1].seconds, 40);
    EXPECT_FALSE(second.markers[1].alsoHeard);
    EXPECT_EQ(second.markers[2].seconds, 90);
    // The parts are release, confidence, note and tags, joined by a middle dot. The version
    // appears in the hand-matched comment above but not here, where the find has the group's own
    // title.
    EXPECT_EQ(second.markers[1].comment(), u8("CAT-1 Tides · Strong · loud · Crowd, Stage"));
    EXPECT_EQ(second.markers[0].comment(), u8("Heard again · CAT-1 Tides · Strong · loud · Crowd, Stage"));
    // Repeats count as markers but not as finds: two finds give 1 + 3 = 4 markers.
    EXPECT_EQ(MarkerExport::findCount(sources), 2);
    EXPECT_EQ(MarkerExport::markerCount(sources), 4);
}

TEST(MarkerCollect, RangesAroundEachMoment) {
    struct Case {
        double duration;
        double at;
        double start;
        double end;
    };
    // A range is 30 seconds long and starts 5 before the moment: at 50 it is 45 to 75. At 3 the
    // start is held at 0. At 90 the range would end at 115, so it slides back to 70 to 100, and a
    // moment past the end gets the same. A video of 30 seconds or less is covered whole, and an
    // unknown length of 0 gives an empty range.
    const Case cases[] = {
        {20, 12, 0, 20}, {20, 0, 0, 20}, {100, 3, 0, 30}, {100, 50, 45, 75},
        {100, 90, 70, 100}, {100, 200, 70, 100}, {0, 12, 0, 0}, {30, 12, 0, 30},
    };
    for (const Case& c : cases) {
        Clip f = find(u8("v1"), u8("t1"), c.at);
        f.duration = c.duration;  // no facts: the stored length counts
        const auto sources = collect({song(u8("Mira"), u8("Low Tide"), {f})}, {});
        ASSERT_EQ(sources.size(), 1);
        const auto& m = sources[0].markers[0];
        EXPECT_EQ(m.rangeStart, c.start) << c.duration << " " << c.at;
        EXPECT_EQ(m.rangeStart + m.rangeLength, c.end) << c.duration << " " << c.at;
    }
}

TEST(MarkerCollect, SourcesByFilmingDateThenNameThenFirstSeen) {
    const auto at = [](const QString& video, const QString& name, double filmed) {
        Clip c = find(video, u8("t1"), 5);
        c.fileName = name;
        c.filmed = filmed;
        return c;
    };
    const auto sources =
        collect({song(u8("Mira"), u8("Low Tide"),
                      {at(u8("a"), u8("b.mov"), 200), at(u8("b"), u8("z.mov"), 100), at(u8("c"), u8("a.mov"), 200),
                       at(u8("d"), u8("b.mov"), 200), at(u8("e"), u8("\u00C9.mov"), 200)})},
                {});
    QStringList order;
    // Only fileName was changed, so the path still ends in the video ID. That tells apart the two
    // sources both named b.mov, where "a" was seen before "d".
    for (const Source& s : sources) order << s.path.section(u'/', -1);
    // "b" was filmed first, at 100. The others share 200 and go by name: a.mov, the two b.mov,
    // then the accented one.
    EXPECT_EQ(order, (QStringList{u8("b.mov"), u8("c.mov"), u8("a.mov"), u8("d.mov"), u8("e.mov")}));
}

TEST(MarkerCollect, NamesCarryTheRateOnlyWithTwoRates) {
    const auto sourcesOf = [](QList<FrameRate> rates) {
        QList<Source> out;
        for (const FrameRate& r : rates) {
            Source s;
            s.name = u8("x.mov");
            s.path = u8("/x.mov");
            s.rate = r;
            out << s;
        }
        return out;
    };
    // Two sources with one rate need a single file per format and no rate in the name. The colon
    // is dropped from the file name.
    const auto one = MarkerExport::names(u8("Sonark - Tides: Live"), sourcesOf({{100, 2500}, {100, 2500}}));
    EXPECT_EQ(one.fcpxml, u8("Sonark - Tides Live.fcpxml"));
    ASSERT_EQ(one.premiere.size(), 1);
    EXPECT_EQ(one.premiere[0].second, u8("Sonark - Tides Live.premiere.xml"));
    EXPECT_EQ(one.edl[0].second, u8("Sonark - Tides Live.edl"));
    EXPECT_EQ(one.csv, u8("Sonark - Tides Live.csv"));
    EXPECT_EQ(one.readme, u8("README.txt"));

    // Nothing usable is left of "///", so the base name becomes "Sonark markers". The repeated 25
    // fps adds no third file, and 30000/1001 is written as 29.97.
    const auto two = MarkerExport::names(u8("///"), sourcesOf({{100, 2500}, {1001, 30000}, {100, 2500}}));
    ASSERT_EQ(two.premiere.size(), 2);
    EXPECT_EQ(two.premiere[0].second, u8("Sonark markers 25 fps.premiere.xml"));
    EXPECT_EQ(two.premiere[1].second, u8("Sonark markers 29.97 fps.premiere.xml"));
    EXPECT_EQ(two.edl[1].second, u8("Sonark markers 29.97 fps.edl"));
    EXPECT_EQ(two.edl[1].first, (FrameRate{1001, 30000}));

    // The Premiere and EDL names exist per rate, so without sources there are none.
    const auto none = MarkerExport::names(u8("x"), {});
    EXPECT_TRUE(none.premiere.isEmpty());
    EXPECT_TRUE(none.edl.isEmpty());
}

TEST(MarkerCollect, SuccessLineAndLeftOutNote) {
    MarkerExport::Written w;
    w.finds = 12;
    w.videos = 5;
    w.left = 1;
    // The line counts only videos that reached the editor files: 5 videos less 1 left out is 4.
    EXPECT_EQ(MarkerExport::markedText(w), u8("12 finds marked in 4 videos"));
    w.finds = 1;
    w.videos = 1;
    w.left = 0;
    EXPECT_EQ(MarkerExport::markedText(w), u8("1 find marked in 1 video"));
    EXPECT_EQ(MarkerExport::markerNoteText(2),
              u8("2 videos aren't on this computer as a file (Photos, Dropbox, or a drive that isn't plugged in): they "
                 "are in the CSV only, marked."));
    // The singular changes the verbs and the pronoun too, not just the noun.
    EXPECT_EQ(MarkerExport::markerNoteText(1),
              u8("1 video isn't on this computer as a file (Photos, Dropbox, or a drive that isn't plugged in): it is "
                 "in the CSV only, marked."));
}

}  // namespace
}  // namespace sonark
