/*
 * Checks the upkeep of releases that the folder rule made: telling whether a row still says what
 * its folder name says, grouping facts by folder, undoing releases whose folder no longer reads as
 * one, and writing newly made ones. The helpers produce the facts of a folder, the row made for it
 * and the state with its tracks filed there; tests then edit these and look at what is undone or
 * written. Folder names and rows have to match across the helpers, or a row counts as edited by
 * the user.
 */
#include "releases/ReleaseRefresh.h"

#include "Facts.h"

#include "core/Naming.h"
#include "releases/AutoRelease.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>

using namespace sonark;
using namespace sonark::testing;

namespace {

const char* const lowtideKey = "s|045";
// Must stay in step with folderRow: the leading 045 is the row's catalog number and the rest its
// name.
const char* const lowtideName = "045 Vanta Mode - Lowtide";

// Three tracks of the Lowtide folder; `artist` null gives three artists, so
// that outside a Masters folder the folder no longer reads as a release.
QList<ReleaseFacts> lowtide(const char* artist, const char* key = lowtideKey, const char* name = lowtideName) {
    const char* artists[] = {"Ana", "Bo", "Cy"};
    QList<ReleaseFacts> out;
    for (int i = 0; i < 3; ++i) {
        // The id contains the folder key, so the tracks of two folders get different ids:
        // "s|045#0" here, "s|a#0" for a folder "s|a".
        const QByteArray id = QByteArray(key) + '#' + QByteArray::number(i);
        const QByteArray title = "Song " + QByteArray::number(i);
        out.append(facts(id.constData()).by(artist ? artist : artists[i], title.constData()).in(key, name));
    }
    return out;
}

ReleaseRow folderRow(const char* id, const char* folder = lowtideKey) {
    return ReleaseRow{u8(id), u8("Vanta Mode - Lowtide"), u8("Vanta Mode"), u8("045"), std::nullopt,
                      ReleaseHow::folder, u8(folder), 100};
}

// The state after the folder rule filed every track of the facts into the row.
ReleaseState filed(const QList<ReleaseFacts>& tracks, const ReleaseRow& row) {
    ReleaseState state;
    state.rows[row.id] = row;
    // Times run 10, 11, 12, so a forgotten decision can be traced to its track.
    double at = 10;
    for (const ReleaseFacts& f : tracks) state.decisions[f.key] = ReleaseDecision{row.id, ReleaseHow::folder, at++};
    return state;
}

QStringList forgottenKeys(const RuleUndone& undone) {
    QStringList keys;
    for (const RuleUndone::Forgot& forgot : undone.forgotten.value_or(QList<RuleUndone::Forgot>())) keys.append(forgot.key);
    return keys;
}

// Local time, as the tests match a row's date with the calendar day in a folder name. Noon keeps
// well clear of midnight.
double localNoon(int year, int month, int day, int hour = 12) {
    return double(QDateTime(QDate(year, month, day), QTime(hour, 0)).toSecsSinceEpoch());
}

}  // namespace

TEST(ReleaseRefresh, FolderNameDiffersTable) {
    struct Row {
        const char* what;
        const char* folderName;
        std::function<void(ReleaseRow&)> edit;
        bool differs;
    };
    // Read as day, month, year: 3 November 2021.
    const char* dated = "Vanta Mode - Lowtide 03.11.21";
    auto datedRow = [](std::optional<double> date) {
        return [date](ReleaseRow& row) {
            // The dated folder name has no catalog number, so the row's 045 has to go, or the row
            // would differ for that reason whatever its date.
            row.catNo.clear();
            row.date = date;
        };
    };
    // Name and catalog number are compared exactly, the name with its capitals, and a value
    // present on one side alone is a difference. Dates are compared by day: 08:00 on 3 November
    // matches, 4 November does not.
    const QList<Row> rows = {
        {"as the folder says", lowtideName, [](ReleaseRow&) {}, false},
        {"renamed", lowtideName, [](ReleaseRow& row) { row.name = u8("Lowtide EP"); }, true},
        {"another catalog number", lowtideName, [](ReleaseRow& row) { row.catNo = u8("046"); }, true},
        {"catalog number the folder lacks", "Vanta Mode - Lowtide", [](ReleaseRow&) {}, true},
        {"a date the folder lacks", lowtideName, [](ReleaseRow& row) { row.date = localNoon(2021, 11, 3); }, true},
        {"no date where the folder has one", dated, datedRow(std::nullopt), true},
        {"the folder's date", dated, datedRow(localNoon(2021, 11, 3)), false},
        {"the same day at another hour", dated, datedRow(localNoon(2021, 11, 3, 8)), false},
        {"the next day", dated, datedRow(localNoon(2021, 11, 4)), true},
        {"a name case apart", lowtideName, [](ReleaseRow& row) { row.name = u8("vanta mode - lowtide"); }, true},
    };
    for (const Row& row : rows) {
        ReleaseRow release = folderRow("f-1");
        row.edit(release);
        EXPECT_EQ(ReleaseRefresh::folderNameDiffers(release, u8(row.folderName)), row.differs) << row.what;
    }
}

// A folder release as the folder rule makes it always says what its folder says.
TEST(ReleaseRefresh, RowsTheFolderRuleMakesNeverDiffer) {
    for (const char* name : {lowtideName, "Vanta Mode - Lowtide 03.11.21", "2019 Vanta Mode - Summer Tapes",
                             "Vanta Mode - Lowtide", "045 Vanta Mode - Lowtide (Remixes) 2021-11-03"}) {
        QList<ReleaseFacts> tracks = lowtide("Vanta Mode", "s|x", name);
        for (ReleaseFacts& f : tracks) f.inMasters = true;
        const QList<AutoRelease> made = AutoRelease::make(tracks, ReleaseState{}, 1000);
        ASSERT_EQ(made.size(), 1) << name;
        // The rule and the comparison have to read a folder name alike. If they did not, a release
        // fresh from the rule would look edited, and staleFolderReleases would leave it alone.
        EXPECT_FALSE(ReleaseRefresh::folderNameDiffers(made.front().row, u8(name))) << name;
    }
}

TEST(ReleaseRefresh, FactsByFolderKeepsEachFolderInOrder) {
    const QList<ReleaseFacts> all = {facts("b1").in("s|b", "B"), facts("a1").in("s|a", "A"), facts("b2").in("s|b", "B"),
                                     facts("a2").in("s|a", "A")};
    const auto byFolder = ReleaseRefresh::factsByFolder(all);
    ASSERT_EQ(byFolder.size(), 2u);
    EXPECT_EQ(idsOf(byFolder.at(u8("s|a"))), (QStringList{u8("a1"), u8("a2")}));
    EXPECT_EQ(idsOf(byFolder.at(u8("s|b"))), (QStringList{u8("b1"), u8("b2")}));
}

// A folder release is undone when its folder still has tracks but no longer reads as a release,
// its row still says what the folder says, and no decision filing a track there is the user's.
// What is forgotten are the folder rule's own decisions; those by tags remain.
TEST(ReleaseRefresh, StaleFolderReleasesTable) {
    const QList<ReleaseFacts> stale = lowtide(nullptr);
    const QList<ReleaseFacts> still = lowtide("Vanta Mode");
    const ReleaseRow row = folderRow("f-1");
    const QString k0 = stale[0].key, k1 = stale[1].key, k2 = stale[2].key;
    // Vanta Mode's two tracks and one by Cy: no release while Cy's is judged.
    QList<ReleaseFacts> oneOdd = still;
    oneOdd[2] = stale[2];

    struct Row {
        const char* what;
        QList<ReleaseFacts> facts;
        std::function<void(ReleaseState&)> edit;
        QStringList forgotten;  // empty: nothing undone
    };
    const QList<Row> rows = {
        {"untouched and no longer a release", stale, [](ReleaseState&) {}, {k0, k1, k2}},
        {"still a release", still, [](ReleaseState&) {}, {}},
        {"one decision by the user",
         stale,
         [&](ReleaseState& s) { s.decisions[k1].how = ReleaseHow::user; },
         {}},
        {"renamed by the user", stale, [&](ReleaseState& s) { s.rows[row.id].name = u8("Lowtide EP"); }, {}},
        {"dated by the user", stale, [&](ReleaseState& s) { s.rows[row.id].date = localNoon(2021, 1, 1); }, {}},
        {"its folder holds no tracks", lowtide(nullptr, "s|other", "046 Kestrel - Dusk"), [](ReleaseState&) {}, {}},
        {"a made-by-hand release", stale, [&](ReleaseState& s) { s.rows[row.id].how = ReleaseHow::user; }, {}},
        {"decisions by tags stay",
         stale,
         [&](ReleaseState& s) { s.decisions[k2].how = ReleaseHow::tags; },
         {k0, k1}},
        {"only decisions by tags", stale,
         [&](ReleaseState& s) {
             for (const QString& k : {k0, k1, k2}) s.decisions[k].how = ReleaseHow::tags;
         },
         {}},
        {"the user filed the odd track elsewhere: the rest still reads as a release",
         oneOdd,
         [&](ReleaseState& s) {
             // The user's own filing takes Cy's track out of the judgement. The two left are both
             // by Vanta Mode, so the folder reads as a release again and stays.
             s.decisions[k2] = ReleaseDecision{u8("r-9"), ReleaseHow::user, 5};
         },
         {}},
        {"the odd track left to the rule", oneOdd, [](ReleaseState&) {}, {k0, k1, k2}},
        {"every track filed elsewhere by the user",
         stale,
         [&](ReleaseState& s) {
             // No track is left for the rule to judge and no decision points at the row, so there
             // is nothing to undo.
             s.decisions[k0] = ReleaseDecision{u8("r-9"), ReleaseHow::user, 5};
             s.decisions[k1] = ReleaseDecision{u8("r-9"), ReleaseHow::user, 5};
             s.decisions[k2] = ReleaseDecision{u8("r-9"), ReleaseHow::user, 5};
         },
         {}},
    };
    for (const Row& r : rows) {
        // The state is filed from stale in each case, even when the facts passed in differ, so the
        // decisions exist also where the folder's tracks are gone.
        ReleaseState state = filed(stale, row);
        r.edit(state);
        const RuleUndone undone = ReleaseRefresh::staleFolderReleases(r.facts, state);
        EXPECT_EQ(forgottenKeys(undone), r.forgotten) << r.what;
        if (r.forgotten.isEmpty()) {
            // Compared as a whole, so that no count, folder or row may slip out without a
            // forgotten decision.
            EXPECT_EQ(undone, RuleUndone{}) << r.what;
            continue;
        }
        EXPECT_EQ(undone.releases, 1) << r.what;
        EXPECT_EQ(undone.tracks, r.forgotten.size()) << r.what;
        EXPECT_EQ(undone.folders, QStringList{u8(lowtideKey)}) << r.what;
        // Taken from the unedited row: the cases that change the row expect nothing undone and
        // have been skipped by now.
        const RuleUndone::Row expected{row.id, row.name, row.artist, row.catNo, row.date, row.folder, row.updatedAt};
        EXPECT_EQ(undone.rows, QList<RuleUndone::Row>{expected}) << r.what;
        EXPECT_EQ(undone.forgotten->front().releaseID, row.id) << r.what;
        EXPECT_EQ(undone.forgotten->front().at, state.decisions.at(r.forgotten.front()).at) << r.what;
    }
}

TEST(ReleaseRefresh, StaleReleasesComeInReleaseIdOrder) {
    QList<ReleaseFacts> all = lowtide(nullptr, "s|b", "046 Kestrel - Dusk");
    // The facts of "s|b" come first in the list but the undo is expected to start with "f-a", so
    // the order of the facts cannot be what decides.
    all += lowtide(nullptr, "s|a", lowtideName);
    ReleaseRow dusk = folderRow("f-b", "s|b");
    // Has to match "046 Kestrel - Dusk", or the row would count as renamed and not be undone.
    dusk.name = u8("Kestrel - Dusk");
    dusk.catNo = u8("046");
    ReleaseState state = filed(all.mid(0, 3), dusk);
    const ReleaseState other = filed(all.mid(3), folderRow("f-a", "s|a"));
    state.rows.insert(other.rows.begin(), other.rows.end());
    state.decisions.insert(other.decisions.begin(), other.decisions.end());

    const RuleUndone undone = ReleaseRefresh::staleFolderReleases(all, state);
    EXPECT_EQ(undone.releases, 2);
    EXPECT_EQ(undone.tracks, 6);
    EXPECT_EQ(undone.folders, (QStringList{u8("s|a"), u8("s|b")}));
    EXPECT_EQ(forgottenKeys(undone), (QStringList{all[3].key, all[4].key, all[5].key, all[0].key, all[1].key, all[2].key}));
}

TEST(ReleaseRefresh, FolderWriteAddsDecisionsAndOnlyNewRows) {
    const ReleaseRow existing = folderRow("f-1");
    ReleaseRow fresh = folderRow("f-2", "s|046");
    fresh.name = u8("Kestrel - Dusk");
    ReleaseState state;
    state.rows[existing.id] = existing;
    // "k2" is in both releases and the later one takes it. f-1 is already in the state, so its row
    // is not written again, but its decision for "k1" is.
    const QList<AutoRelease> made = {AutoRelease{existing, {u8("k1"), u8("k2")}},
                                     AutoRelease{fresh, {u8("k3"), u8("k2")}}};

    const ReleaseRefresh::FolderWrite write = ReleaseRefresh::folderWrite(made, state);
    EXPECT_EQ(write.rows, std::vector<ReleaseRow>{fresh});
    const std::map<QString, IndexReleases::ReleaseChoice> expected = {
        {u8("k1"), {u8("f-1"), ReleaseHow::folder}},
        {u8("k2"), {u8("f-2"), ReleaseHow::folder}},
        {u8("k3"), {u8("f-2"), ReleaseHow::folder}},
    };
    EXPECT_EQ(write.decisions, expected);
    EXPECT_EQ(ReleaseRefresh::folderWrite({}, state), ReleaseRefresh::FolderWrite{});
}
