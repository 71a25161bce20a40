/*
 * Builds small folder trees on disk, runs CatalogImporter::plan over them and compares both halves
 * of the result: the files taken and the files left out with their reasons. The two helpers
 * flatten those halves into string lists, so one comparison covers content and order together. The
 * second argument of plan() turns on the masters rule, and the third names relative paths to take
 * even though a rule would drop them.
 */
#include "footage/TracksFolderPlan.h"

#include "FootageTestTree.h"
#include "catalog/IcuLocale.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::CatalogImporter;

namespace {

QStringList taken(const Plan& plan) {
    QStringList paths;
    for (const Candidate& c : plan.files) paths << c.relPath;
    return paths;
}

QStringList left(const Plan& plan) {
    QStringList out;
    // An entry without a detail still gets the second separator, which is why expected texts such
    // as "Album/Tracking/Bass.wav stem " end in a space.
    for (const LeftOut& l : plan.skipped) out << l.relPath + u' ' + toText(l.why) + u' ' + l.detail;
    return out;
}

}  // namespace

// A label's folder walked for real: every rule of the plan in one tree. The
// files are tiny fakes; the plan reads only names, sizes and, for copies,
// contents.
TEST(TracksFolderPlan, LabelFolder) {
    const test::IcuLocale english("en_US");
    test::Tree tree;
    tree.file(QStringLiteral("Album/Stems/Kick.wav"), "kick");
    tree.file(QStringLiteral("Old 2019/Track.wav"), "old track");
    tree.file(QStringLiteral("Album/My Song Project/Mix.wav"), "mix");
    tree.file(QStringLiteral("Album/My Song Project/My Song.als"), "project");
    tree.file(QStringLiteral("Album/Tracking/Kick.wav"), "k");
    tree.file(QStringLiteral("Album/Tracking/Snare.wav"), "s");
    tree.file(QStringLiteral("Album/Tracking/Bass.wav"), "b");
    tree.file(QStringLiteral("Album/01 Opening.flac"), "opening");
    tree.file(QStringLiteral("Zeta/Song.wav"), "same song");
    tree.file(QStringLiteral("Alpha/Live/Song.wav"), "same song");
    tree.file(QStringLiteral("Beta/Song.wav"), "other song");  // same name and size, other sound
    tree.file(QStringLiteral("Cloud/Empty.mp3"), QByteArray());
    tree.file(QStringLiteral("Album/notes.txt"), "not audio");
    tree.file(QStringLiteral("Album/.hidden.wav"), "hidden");
    const Plan plan = CatalogImporter::plan(tree.root(), false, {});
    // The files were created in another order, so this also pins sorting by path.
    // Alpha/Live/Song.wav stays and its twin in Zeta goes, although Zeta was written first.
    EXPECT_EQ(taken(plan), (QStringList{"Album/01 Opening.flac", "Alpha/Live/Song.wav", "Beta/Song.wav", "Old 2019/Track.wav"}));
    // notes.txt and .hidden.wav are in neither list: files that are not audio or are hidden drop
    // out without a reason and do not count in the summary.
    EXPECT_EQ(left(plan), (QStringList{
                              "Album/My Song Project/Mix.wav folder My Song Project",
                              "Album/Stems/Kick.wav folder Stems",
                              "Album/Tracking/Bass.wav stem ",
                              "Album/Tracking/Kick.wav stem ",
                              "Album/Tracking/Snare.wav stem ",
                              "Cloud/Empty.mp3 notHere Empty file (0 bytes).",
                              "Zeta/Song.wav copy ",
                          }));
    EXPECT_EQ(plan.files[0].url, tree.path(QStringLiteral("Album/01 Opening.flac")));
    EXPECT_EQ(plan.files[0].size, 7);
    // The sum is 3 stems from Tracking, 2 folder entries (Stems and My Song Project) and 2 more,
    // the empty file and the copy.
    EXPECT_EQ(leftOutLine(plan.skipped), QStringLiteral("7 left out: 3 named like stems, 2 in stems or samples folders, 2 more"));
}

TEST(TracksFolderPlan, MastersOnlyAndAddedAnyway) {
    test::Tree tree;
    tree.file(QStringLiteral("Release/Masters/01 Song.wav"), "master");
    tree.file(QStringLiteral("Release/Mixes/01 Song.wav"), "mix");
    tree.file(QStringLiteral("Release/Stems/Vocals.wav"), "vocals");
    tree.file(QStringLiteral("Single/02 Other.wav"), "other");
    const Plan all = CatalogImporter::plan(tree.root(), false, {});
    EXPECT_EQ(taken(all), (QStringList{"Release/Masters/01 Song.wav", "Release/Mixes/01 Song.wav", "Single/02 Other.wav"}));
    // Release has a Masters folder, so its Mixes folder is dropped; Single has none and keeps its
    // file. The added path overrides both the stems rule and the masters rule.
    const Plan masters = CatalogImporter::plan(tree.root(), true, {QStringLiteral("Release/Stems/Vocals.wav")});
    EXPECT_EQ(taken(masters),
              (QStringList{"Release/Masters/01 Song.wav", "Release/Stems/Vocals.wav", "Single/02 Other.wav"}));
    EXPECT_EQ(left(masters), QStringList{"Release/Mixes/01 Song.wav notMasters "});
    EXPECT_EQ(*masters.walked, (QSet<QString>{"Release/Masters/01 Song.wav", "Release/Stems/Vocals.wav", "Single/02 Other.wav"}));
}

TEST(TracksFolderPlan, MissingFolderGivesAnEmptyPlan) {
    test::Tree tree;
    const Plan plan = CatalogImporter::plan(tree.path(QStringLiteral("gone")), false, {});
    EXPECT_TRUE(plan.files.isEmpty());
    EXPECT_TRUE(plan.skipped.isEmpty());
    // The set must be present but empty; testing it first keeps a missing set from being
    // dereferenced.
    EXPECT_TRUE(plan.walked && plan.walked->isEmpty());
}
