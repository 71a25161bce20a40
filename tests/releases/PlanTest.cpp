/*
 * Follows RS::plan from stored track rows to the finished plan. Catalog collects rows, tags and
 * release state; facts() turns rows and tags into the form that plan() takes along with the state.
 * The result holds suggestions, the folders that were split, unfiled tracks with their reasons,
 * copies of recordings and ISRC clashes. The first two tests share labelCatalog, so a track added
 * there changes the expected lists of the first. Decisions find their tracks through content keys,
 * "ck-" plus the track id.
 */
#include "releases/ReleaseSuggester.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

using Shape = ReleaseSuggestion::Shape;
using Confidence = ReleaseSuggestion::Confidence;

// Has no slash at the end; add() puts one between it and the path.
const QString root = u8("/music/Label");

// A small label catalog as the import stores it: a numbered folder by one
// artist, a compilation whose masters sit in a Masters folder, a mixed
// folder (an EP, a remix, two versions of a song and a lone track), a folder
// partly filed already, and a copy of one recording in another folder.
struct Catalog {
    QList<TrackRow> rows;
    // Keyed by track id and kept apart from the rows; a track without an entry has no tags.
    std::map<QString, TrackTags> tags;
    ReleaseState state;

    // The returned reference points into rows, so it is good only until the next add(), which may
    // move the list's storage.
    TrackRow& add(const char* id, const char* path, const char* artist, const char* title, double duration = 200) {
        TrackRow t;
        t.seq = rows.size() + 1;
        t.id = u8(id);
        t.title = u8(title);
        t.artist = u8(artist);
        t.sourcePath = root + u'/' + u8(path);
        t.fileName = t.sourcePath.section(u'/', -1);
        t.duration = duration;
        t.folderID = u8("src");
        t.contentKey = u8("ck-") + t.id;
        rows.append(t);
        return rows.back();
    }
    // The first use for an id creates an empty entry, which the caller then fills field by field.
    TrackTags& tag(const char* id) { return tags[u8(id)]; }

    // Built anew on each call, so rows and tags added later are picked up by the next call.
    QList<ReleaseFacts> facts() const {
        return RS::facts(rows, tags, {{u8("src"), RS::FolderRoot{root, u8("Label")}}});
    }
};

Catalog labelCatalog() {
    Catalog c;
    for (int i = 1; i <= 4; ++i) {
        const QByteArray id = "n" + QByteArray::number(i);
        // Gives "045 Vanta Mode - Lowtide/01 Song 1.wav" and so on. The byte arrays are named
        // variables so that constData() stays valid during add().
        const QByteArray path = "045 Vanta Mode - Lowtide/0" + QByteArray::number(i) + " Song " + QByteArray::number(i) + ".wav";
        c.add(id.constData(), path.constData(), "Vanta Mode", ("Song " + QByteArray::number(i)).constData());
    }
    const char* artists[] = {"Ana", "Bo", "Cy"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray id = "m" + QByteArray::number(i);
        // The files lie in "Masters", but the release has to be named after the folder above it.
        // All three have the title "Sun" by different artists, so they must not be taken for
        // versions of one song.
        const QByteArray path = "Summer Compilation/Masters/" + QByteArray(artists[i]) + " - Sun.wav";
        c.add(id.constData(), path.constData(), artists[i], "Sun");
        c.tag(id.constData()).album = u8("Summer Compilation");
        c.tag(id.constData()).albumArtist = u8("VA");
    }
    for (const char* id : {"e1", "e2", "e3"}) {
        c.add(id, (QByteArray("Mixed/Ana - Night ") + id + ".wav").constData(), "Ana", (QByteArray("Night ") + id).constData());
        c.tag(id).album = u8("Night EP");
    }
    c.add("x1", "Mixed/Bo - Glow (Moth Remix).wav", "Bo", "Glow (Moth Remix)");
    c.add("v1", "Mixed/Cy - Rain (Original Mix).wav", "Cy", "Rain (Original Mix)");
    c.add("v2", "Mixed/Cy - Rain (Radio Edit).wav", "Cy", "Rain (Radio Edit)");
    c.add("lone", "Mixed/Dee - Solo.wav", "Dee", "Solo");
    // Three tracks share this ISRC. "copy" lasts 200.4 s against 200 s for v1 and counts as the
    // same recording; "clash" lasts 260 s, 60 s more, and counts as a different one with a
    // doubtful tag.
    c.tag("v1").isrc = u8("GBABC2400001");
    c.add("copy", "Backups/Cy - Rain.wav", "Cy", "Rain", 200.4);
    c.tag("copy").isrc = u8("GBABC2400001");
    c.add("clash", "Backups/Cy - Rain Long.wav", "Cy", "Rain Long", 260);
    c.tag("clash").isrc = u8("GBABC2400001");

    for (const char* id : {"o1", "o2", "o3"})
        c.add(id, (QByteArray("Old Stuff/Eve - ") + id + ".wav").constData(), "Eve", id);
    ReleaseRow r;
    r.id = u8("r-eve");
    r.name = u8("Eve - Early");
    r.artist = u8("Eve");
    c.state.rows[r.id] = r;
    // Just o1 is filed on the release, so o2 and o3 remain open in a folder that is partly
    // decided.
    c.state.decisions[u8("ck-o1")] = ReleaseDecision{r.id, ReleaseHow::user, 1};
    // Put on no release: decided, so in no suggestion and not unfiled.
    c.add("nowhere", "Old Stuff/Eve - Nowhere.wav", "Eve", "Nowhere");
    c.state.decisions[u8("ck-nowhere")] = ReleaseDecision{QString(), ReleaseHow::user, 1};
    return c;
}

// Holds the parts of a suggestion worth listing in a table; ids, keys and reasons are checked one
// by one in the test.
struct Seen {
    QString shape;
    QString name;
    Confidence confidence;
    qsizetype tracks;
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Seen.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.shape.toStdString() << ":" << s.name.toStdString() << ":" << int(s.confidence) << ":" << s.tracks;
}

}  // namespace

TEST(Plan, LabelCatalog) {
    const Catalog c = labelCatalog();
    const ReleasePlan plan = RS::plan(c.facts(), c.state);

    std::vector<Seen> seen;
    for (const ReleaseSuggestion& s : plan.suggestions)
        seen.push_back({toText(s.shape), s.name, s.confidence, s.trackIDs.size()});
    // Order is part of the comparison: here the sure suggestions precede the likely one, and sizes
    // fall from 4 tracks to 1.
    const std::vector<Seen> expected = {
        {u8("wholeFolder"), u8("Vanta Mode - Lowtide"), Confidence::sure, 4},
        {u8("tags"), u8("Ana - Night EP"), Confidence::sure, 3},
        {u8("wholeFolder"), u8("Summer Compilation"), Confidence::sure, 3},
        {u8("single"), u8("Cy - Rain"), Confidence::sure, 2},
        {u8("remix"), u8("Bo - Glow (Moth Remix)"), Confidence::likely, 1},
    };
    EXPECT_EQ(seen, expected);
    const ReleaseSuggestion& numbered = plan.suggestions[0];
    // Read from the front of the folder name "045 Vanta Mode - Lowtide"; the release name leaves
    // it out.
    EXPECT_EQ(numbered.catNo, u8("045"));
    EXPECT_EQ(numbered.reasons.front(), u8("catalog number 045"));
    EXPECT_EQ(numbered.artist, u8("Vanta Mode"));
    // The single files the copy of its recording with it.
    const ReleaseSuggestion& single = plan.suggestions[3];
    // Three keys but 2 tracks: the copy from Backups is filed along with v1 without being counted
    // as a track of the single.
    EXPECT_EQ(single.keys, (QStringList{u8("ck-v1"), u8("ck-copy"), u8("ck-v2")}));
    EXPECT_EQ(single.notes, QStringList{u8("“Rain” has the ISRC of “Rain Long” (60 s apart): check its tags.")});

    ASSERT_EQ(plan.splits.size(), 2);
    EXPECT_EQ(plan.splits[0].name, u8("Mixed"));
    // e1 to e3, x1, v1, v2 and lone make 7 tracks, by Ana, Bo, Cy and Dee.
    EXPECT_EQ(plan.splits[0].tracks, 7);
    EXPECT_EQ(plan.splits[0].artists, 4);
    EXPECT_EQ(plan.splits[0].kinds, u8("1 single, 1 EP by its tags, 1 remix"));
    EXPECT_EQ(plan.splits[0].unfiled, QStringList{u8("lone")});
    EXPECT_EQ(plan.splits[1].name, u8("Old Stuff"));
    // o1 and nowhere lie in this folder too but are decided, so they are not listed.
    EXPECT_EQ(plan.splits[1].unfiled, (QStringList{u8("o2"), u8("o3")}));
    EXPECT_TRUE(plan.splits[1].suggestionIDs.isEmpty());

    // "clash" is unfiled like any other single track. "copy" is missing because it counts as v1,
    // as the aliases below show.
    EXPECT_EQ(plan.unfiled, (QStringList{u8("clash"), u8("lone"), u8("o2"), u8("o3")}));
    EXPECT_EQ(plan.unfiledWhy.at(u8("lone")), u8("On its own: no other version, no release of it yet."));
    // No track in Old Stuff has an album tag, and the text says so. In Mixed the EP's tracks have
    // one, and the text for "lone" leaves that part out.
    EXPECT_EQ(plan.unfiledWhy.at(u8("o2")), u8("On its own: no album tag, no other version, no release of it yet."));
    EXPECT_EQ(plan.aliases, (std::map<QString, QStringList>{{u8("v1"), {u8("copy")}}}));
    EXPECT_EQ(plan.isrcClashes.size(), 1u);
    EXPECT_TRUE(plan.isrcClashes.count(u8("clash")));
    EXPECT_EQ(plan.suggestionOf.at(u8("v2")), single.id);
    EXPECT_FALSE(plan.suggestionOf.count(u8("nowhere")));
    // A copy has no entry of its own; its suggestion is found through the track it is an alias of.
    EXPECT_FALSE(plan.suggestionOf.count(u8("copy")));
}

TEST(Plan, SameWhateverOrderRowsAndDecisionsCameIn) {
    // The index lists tracks by artist, release and title, whatever order
    // they were added in; the state's maps are keyed.
    auto catalogOrder = [](QList<TrackRow>& rows) {
        // Artist and title, ignoring case, are distinct for each row of labelCatalog, so reversed
        // rows sort back into the same order. Two rows alike in both would keep the order they
        // came in.
        std::stable_sort(rows.begin(), rows.end(), [](const TrackRow& a, const TrackRow& b) {
            return std::pair(a.artist.toLower(), a.title.toLower()) < std::pair(b.artist.toLower(), b.title.toLower());
        });
    };
    Catalog c = labelCatalog();
    catalogOrder(c.rows);
    const ReleasePlan expected = RS::plan(c.facts(), c.state);

    Catalog shuffled = c;
    std::reverse(shuffled.rows.begin(), shuffled.rows.end());
    catalogOrder(shuffled.rows);
    ReleaseState state;
    // Entries go in backwards to vary the order of insertion. Copying decisions and rows is
    // enough, as labelCatalog fills no other part of the state.
    for (auto it = c.state.decisions.rbegin(); it != c.state.decisions.rend(); ++it) state.decisions.insert(*it);
    for (auto it = c.state.rows.rbegin(); it != c.state.rows.rend(); ++it) state.rows.insert(*it);
    shuffled.state = state;
    EXPECT_EQ(RS::plan(shuffled.facts(), shuffled.state), expected);
}

TEST(Plan, PartlyDecidedFolderRelease) {
    // A folder release holding some of its folder's tracks takes the new ones.
    Catalog c;
    for (const char* id : {"a", "b", "c"})
        c.add(id, (QByteArray("045 Vanta Mode - Lowtide/Vanta Mode - ") + id + ".wav").constData(), "Vanta Mode", id);
    // Needed before the release row is made: its folder field must hold the folder key that the
    // facts were given.
    const QList<ReleaseFacts> facts = c.facts();
    ReleaseRow r;
    r.id = u8("f-1");
    r.name = u8("Vanta Mode - Lowtide");
    r.artist = u8("Vanta Mode");
    r.how = ReleaseHow::folder;
    r.folder = facts.front().folderKey;
    c.state.rows[r.id] = r;
    // With a filed and b and c open, the plan should offer just those two, as a join to f-1 and
    // not as a new release.
    c.state.decisions[u8("ck-a")] = ReleaseDecision{r.id, ReleaseHow::folder, 1};
    const ReleasePlan plan = RS::plan(facts, c.state);
    ASSERT_EQ(plan.suggestions.size(), 1);
    EXPECT_EQ(plan.suggestions[0].kind, ReleaseSuggestion::Kind(ReleaseSuggestion::Join{u8("f-1")}));
    EXPECT_EQ(plan.suggestions[0].reasons, QStringList{u8("filed in its folder")});
    EXPECT_EQ(plan.suggestions[0].trackIDs, (QStringList{u8("b"), u8("c")}));
    EXPECT_TRUE(plan.splits.isEmpty());

    // Refused as exactly that set: both unfiled with the refusal.
    c.state.dismissed.insert(plan.suggestions[0].id);
    const ReleasePlan refused = RS::plan(facts, c.state);
    EXPECT_TRUE(refused.suggestions.isEmpty());
    EXPECT_EQ(refused.unfiledWhy, (std::map<QString, QString>{{u8("b"), u8("You said it isn't a release.")},
                                                               {u8("c"), u8("You said it isn't a release.")}}));
}

TEST(Plan, EmptyCatalogGivesAnEmptyPlan) {
    EXPECT_EQ(RS::plan({}, {}), ReleasePlan{});
}
