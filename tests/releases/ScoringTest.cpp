/*
 * Checks how a group of tracks is judged as a possible release: what speaks for it, what speaks
 * against it and what is missing. Most cases start from plain songs without album, number or date,
 * change one or two tags and compare the complete Score, so an unexpected extra reason fails as
 * surely as a lost one. The later tests take the parts of the score on their own: known versions,
 * numbering from file names and tags, runs of ISRCs and locale-dependent counts.
 */
#include "releases/Scoring.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace sonark::ReleaseSuggester {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Score. Without it a failed comparison would show raw bytes instead of the four lists.
void PrintTo(const Score& s, std::ostream* os) {
    *os << "reasons [" << s.reasons.join(u8(" | ")).toStdString() << "] more [" << s.moreReasons.join(u8(" | ")).toStdString()
        << "] doubts [" << s.doubts.join(u8(" | ")).toStdString() << "] missing [" << s.missing.join(u8(" | ")).toStdString()
        << "]";
}
}  // namespace sonark::ReleaseSuggester

namespace {

// Seconds in a day, the unit in which the file dates below are counted.
constexpr double day = 86'400;

// The songs share artist and folder but have different titles and ids t0, t1 and so on. Scored as
// they are, up to 12 of them give no reason and no doubt, which makes them a neutral start for the
// table.
QList<ReleaseFacts> songs(int n, const char* artist = "Vanta Mode") {
    QList<ReleaseFacts> out;
    for (int i = 0; i < n; ++i) {
        const QByteArray id = "t" + QByteArray::number(i);
        const QByteArray title = "Song " + QByteArray::number(i);
        out.append(facts(id.constData()).by(artist, title.constData()).in("s|f", "Loose Things"));
    }
    return out;
}

// Takes the list by value, so a base such as two can be edited in several rows without one row's
// tags reaching the next. The edit also gets the position, so tracks can be made to differ.
template <class Edit>
QList<ReleaseFacts> edited(QList<ReleaseFacts> tracks, Edit edit) {
    for (qsizetype i = 0; i < tracks.size(); ++i) edit(tracks[i], i);
    return tracks;
}

}  // namespace

TEST(Score, Table) {
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        bool wholeFolder;
        // Filled in the order reasons, more reasons, doubts, missing.
        RS::Score expected;
    };
    const QList<ReleaseFacts> two = songs(2);
    const std::vector<Row> rows = {
        {"empty group", {}, false, {{}, {}, {}, {"no album tag", "no numbering"}}},
        {"album and catalog number folded",
         edited(two, [](ReleaseFacts& f, qsizetype i) {
             // Letter case and repeated spaces must not split an album, nor a space a catalog
             // number: "abc 001" and "ABC001" are the same.
             f.tags.album = i ? u8("night  drive") : u8("Night Drive");
             f.tags.catNo = i ? u8("ABC001") : u8("abc 001");
         }),
         false,
         {{"same album tag", "same catalog number"}, {}, {}, {"no numbering"}}},
        {"one track with a catalog number and an album",
         edited(songs(1), [](ReleaseFacts& f, qsizetype) {
             // For a single track the album tag is the one reason given, and the catalog number is
             // not listed beside it. The next row shows that the number does count when there is
             // no album.
             f.tags.catNo = u8("ABC1");
             f.tags.album = u8("Night");
         }),
         false,
         {{"same album tag"}, {}, {}, {"no numbering"}}},
        {"one track with a catalog number alone",
         edited(songs(1), [](ReleaseFacts& f, qsizetype) { f.tags.catNo = u8("ABC1"); }),
         false,
         {{"same catalog number"}, {}, {}, {"no album tag", "no numbering"}}},
        {"12 songs are no doubt", songs(12), false, {{}, {}, {}, {"no album tag", "no numbering"}}},
        {"13 songs", songs(13), false, {{}, {}, {"13 songs, none numbered"}, {"no album tag", "no numbering"}}},
        {"file dates 100 days apart",
         edited(two, [](ReleaseFacts& f, qsizetype i) { f.tags.fileDate = 1e9 + double(i) * 100 * day; }),
         false,
         {{}, {}, {"written 3 months apart"}, {"no album tag", "no numbering"}}},
        {"file dates 90 days apart",
         edited(two, [](ReleaseFacts& f, qsizetype i) { f.tags.fileDate = 1e9 + double(i) * 90 * day; }),
         false,
         {{}, {}, {}, {"no album tag", "no numbering"}}},
        {"an album tag keeps dates from counting",
         edited(two, [](ReleaseFacts& f, qsizetype i) {
             // The same 100 days gave a doubt two rows earlier. One album tag in the group is
             // enough to silence it, and also to drop "no album tag" from the missing list, though
             // it is too little for "same album tag".
             f.tags.fileDate = 1e9 + double(i) * 100 * day;
             if (i == 0) f.tags.album = u8("Night");
         }),
         false,
         {{}, {}, {}, {"no numbering"}}},
        {"repeated track numbers with two albums",
         edited(songs(5), [](ReleaseFacts& f, qsizetype i) {
             // Both 3 and 5 occur twice, but the doubt names just the 3s.
             const qint64 numbers[] = {1, 3, 3, 5, 5};
             f.tags.trackNo = numbers[i];
             // The two 3s fall on different albums, the second song on A and the third on B, and
             // still count as a repeat.
             f.tags.album = i < 2 ? u8("A") : u8("B");
         }),
         false,
         {{}, {}, {"2 album tags", "two track 3s"}, {"no numbering"}}},
        {"two covers",
         edited(two, [](ReleaseFacts& f, qsizetype i) { f.tags.artHash = i ? u8("aa") : u8("bb"); }),
         false,
         {{}, {}, {"2 covers"}, {"no album tag", "no numbering"}}},
        {"three artists",
         {facts("a").by("Ana", "One"), facts("b").by("Bo", "Two"), facts("c").by("Cy", "Three")},
         false,
         {{}, {}, {"3 artists"}, {"no album tag", "no numbering"}}},
        {"versions of one track",
         {facts("a").by("Vanta Mode", "Lowtide (Original Mix)"), facts("b").by("Vanta Mode", "Lowtide (original mix)"),
          facts("c").by("Vanta Mode", "Lowtide (Radio Edit)")},
         false,
         {{"versions of one track: Original Mix, Radio Edit"}, {}, {}, {"no album tag", "no numbering"}}},
        {"a compilation folder by five artists",
         edited(songs(5), [](ReleaseFacts& f, qsizetype i) {
             // Three artists were a doubt in an earlier row; five are none here, because the
             // folder is named like a compilation and the group is the whole folder.
             f.artist = u8("Artist ") + QString::number(i);
             f.folderName = u8("Summer Hits Vol. 2");
         }),
         true,
         {{}, {"the folder is named like an album"}, {}, {"no album tag", "no numbering"}}},
        {"a folder named after its artist",
         {facts("a").by("some artist", "One").in("s|x", "Some Artist - Night Songs"),
          facts("b").by("Other", "Two (Some Artist & Friend Remix)").in("s|x", "Some Artist - Night Songs")},
         true,
         {{},
          {"the folder is named like a release", "all by Some Artist, as its folder says"},
          {},
          {"no album tag", "no numbering"}}},
        {"a folder opening with a catalog number",
         edited(two, [](ReleaseFacts& f, qsizetype) { f.folderName = u8("045 Lowtide"); }),
         true,
         {{"catalog number 045"}, {"the folder is named like a release"}, {}, {"no album tag", "no numbering"}}},
        {"a year is no catalog number",
         edited(two, [](ReleaseFacts& f, qsizetype) { f.folderName = u8("2019 Lowtide"); }),
         true,
         {{}, {}, {}, {"no album tag", "no numbering"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The folder name is weighed when the group is the whole folder, which is why the rows
        // about folder names pass true. The empty last argument means that no versions are known
        // from the audio.
        EXPECT_EQ(RS::score(row.tracks, row.wholeFolder, {}), row.expected);
    }
}

// Titles alone make these two versions of one track. The second reason needs a known version that
// links two tracks inside the group.
TEST(Score, TheAudioAgreesOnlyForRecordedVersions) {
    const QList<ReleaseFacts> group = {facts("a").by("V", "Low (Original Mix)"), facts("b").by("V", "Low (Dub)")};
    EXPECT_EQ(RS::score(group, false, {{u8("a"), {u8("b")}}}).reasons,
              (QStringList{u8("versions of one track: Original Mix, Dub"), u8("the audio agrees")}));
    // The link leads to a track outside the group, so the reason from the titles remains and the
    // audio adds nothing.
    EXPECT_EQ(RS::score(group, false, {{u8("a"), {u8("elsewhere")}}}).reasons,
              (QStringList{u8("versions of one track: Original Mix, Dub")}));
}

TEST(Score, Numbering) {
    // Builds one track for each file stem, keeping the order given, so a row can hand over its
    // numbers unsorted.
    auto stems = [](std::initializer_list<const char*> list) {
        QList<ReleaseFacts> out;
        int i = 0;
        for (const char* stem : list) {
            const QByteArray id = "t" + QByteArray::number(i++);
            out.append(facts(id.constData()).numbered(stem));
        }
        return out;
    };
    QList<ReleaseFacts> oneToTwelve;
    for (int i = 1; i <= 12; ++i) oneToTwelve.append(facts(QByteArray::number(i).constData()).numbered(
                                      (QByteArray::number(i) + " Song").constData()));
    // Twelve numbers without a gap, but starting at 2: for file names a run has to start at 1.
    QList<ReleaseFacts> twoToThirteen;
    for (int i = 2; i <= 13; ++i) twoToThirteen.append(facts(QByteArray::number(i).constData()).numbered(
                                      (QByteArray::number(i) + " Song").constData()));
    // The last track has no number at all, which is enough to spoil the run of the other two.
    QList<ReleaseFacts> oneUnnumbered = stems({"01 a", "02 b"});
    oneUnnumbered.append(facts("x"));
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        std::optional<QString> expected;
    };
    // Sides are read as letter and number. B2, A1, B1, A2 is complete in whatever order it comes,
    // and the text names the first and last place, A1-B2. A missing side, a gap within a side or a
    // repeated number gives no numbering.
    const std::vector<Row> rows = {
        {"1 to 12", oneToTwelve, u8("numbered 1-12")},
        {"2 to 13", twoToThirteen, std::nullopt},
        {"sides", stems({"B2 d", "A1 a", "B1 c", "A2 b"}), u8("numbered A1-B2")},
        {"side B skipped", stems({"A1 a", "A2 b", "C1 c"}), std::nullopt},
        {"a gap on a side", stems({"A1 a", "A3 b"}), std::nullopt},
        {"one without a number", oneUnnumbered, std::nullopt},
        {"a repeated number", stems({"01 a", "01 b"}), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(RS::fileNumbering(row.tracks), row.expected);
    }
    // Numbers from tags follow a looser rule than those from file names: a run from 3 to 5 is
    // accepted although it does not start at 1.
    QList<ReleaseFacts> tagged = songs(3);
    for (qsizetype i = 0; i < 3; ++i) tagged[i].tags.trackNo = 3 + i;
    EXPECT_EQ(RS::tagNumbering(tagged), u8("numbered 3-5"));
    // The tag numbering lands among the further reasons, not the main ones.
    EXPECT_EQ(RS::score(tagged, false, {}).moreReasons, QStringList{u8("numbered 3-5")});
}

TEST(Score, ConsecutiveISRCs) {
    auto codes = [](std::initializer_list<const char*> list) {
        QList<ReleaseFacts> out;
        int i = 0;
        for (const char* code : list) {
            const QByteArray id = "t" + QByteArray::number(i++);
            out.append(facts(id.constData()).isrc(code, 200));
        }
        return out;
    };
    // The run may have a hole: 100, 101 and 105 pass. With 106 as the last code the next check
    // fails.
    EXPECT_TRUE(RS::consecutiveISRCs(codes({"GBABC2400100", "GBABC2400101", "GBABC2400105"})));
    EXPECT_FALSE(RS::consecutiveISRCs(codes({"GBABC2400100", "GBABC2400101", "GBABC2400106"})));
    // One track without a code is enough to refuse the group.
    EXPECT_FALSE(RS::consecutiveISRCs(codes({"GBABC2400100", "GBABC2400101", ""})));
    // Codes are compared as written, so a hyphenated one does not continue a plain one.
    EXPECT_FALSE(RS::consecutiveISRCs(codes({"GBABC2400100", "GB-ABC-24-00101"})));
    // The part before the running number must agree; here 24 against 25 breaks it.
    EXPECT_FALSE(RS::consecutiveISRCs(codes({"GBABC2400100", "GBABC2500101"})));
    // A single code has nothing to follow, so it is no run.
    EXPECT_FALSE(RS::consecutiveISRCs(codes({"GBABC2400100"})));
}

// Counts in the doubts are written with the default QLocale. In German the thousands are set off
// by a dot, so 1200 becomes 1.200.
TEST(Score, ArtistCountFollowsTheLocale) {
    // A default-constructed QLocale takes the default in force at this moment, so it has to be
    // made before the default is changed.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QList<ReleaseFacts> many = songs(1200);
    // songs gives one artist to the whole list; each track needs its own name for the count to
    // reach 1200.
    for (qsizetype i = 0; i < many.size(); ++i) many[i].artist = u8("A") + QString::number(i);
    const RS::Score s = RS::score(many, false, {});
    // The default locale belongs to the whole process. It is put back before the check so that
    // later tests do not format numbers the German way.
    QLocale::setDefault(before);
    EXPECT_TRUE(s.doubts.contains(u8("1.200 artists"))) << s.doubts.join(u8(" | ")).toStdString();
}
