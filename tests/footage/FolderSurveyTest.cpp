/*
 * Builds small folder trees on disk, runs survey() over them and compares its counts, examples and
 * words. survey() joins two sources, the walk below the root and the list of places it is handed,
 * so a folder can be left out by either one or by both. The map of skipped kinds it returns is
 * what summary() turns into a sentence and countLine() into a sentence with a total. A time limit
 * and a stop callback can each end the walk early, with different effects on the complete flag.
 */
#include "footage/FolderSurvey.h"

#include "FootageTestTree.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <unistd.h>

using namespace sonark;
using namespace sonark::FolderWalker;

TEST(FolderSurvey, CountsEachFolderLeftOutOnce) {
    test::Tree tree;
    for (const char* app : {"a", "b", "c", "d"}) tree.file(QString::fromUtf8(app) + QStringLiteral("/node_modules/x.wav"));
    tree.file(QStringLiteral("App/DerivedData/x.wav"));
    tree.file(QStringLiteral("Music/one.wav"));
    tree.file(QStringLiteral("Music/two.mp3"));
    tree.file(QStringLiteral(".local/share/Trash/files/x.wav"));
    tree.folder(QStringLiteral("Shared"));
    // The hidden places are never met by the walk, yet counted; the visible
    // one is met by the walk and by the list of places, and counted once.
    const Places places = {{tree.path(QStringLiteral(".local")), Skip::library},
                           {tree.path(QStringLiteral(".local/share/Trash")), Skip::trash},
                           {tree.path(QStringLiteral("Shared")), Skip::system},
                           {tree.path(QStringLiteral("Missing")), Skip::system}};
    const Survey s = survey(tree.root(), Kind::audio, places, {}, 4);
    // Trash lies inside .local, yet both count because they are of different kinds. Missing is not
    // on the disk and adds nothing, so system stays at 1 for Shared alone.
    const std::map<Skip, qint64> counts = {
        {Skip::library, 1}, {Skip::system, 1}, {Skip::trash, 1}, {Skip::buildOutput, 1}, {Skip::codeAndCaches, 4}};
    EXPECT_EQ(s.skipped, counts);
    // An example is the folder's bare name, repeated when folders share it. Four folders give only
    // three examples here, so a count has to come from skipped and never from the length of this
    // list.
    EXPECT_EQ(s.examples.at(Skip::codeAndCaches), (QStringList{"node_modules", "node_modules", "node_modules"}));
    EXPECT_EQ(s.examples.at(Skip::library), QStringList{".local"});
    EXPECT_EQ(s.examples.at(Skip::trash), QStringList{"Trash"});
    EXPECT_EQ(s.folders, 6);  // a, b, c, d, App, Music
    EXPECT_EQ(s.files, 2);
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(summary(s.skipped),
              QStringLiteral("Library, the System folder, the Trash, 1 Xcode build folder and 4 folders of code and caches"));
}

TEST(FolderSurvey, NestedPlacesOfOneKindCountOnce) {
    // As /bin resolves into /usr on a merged-/usr system: a place given by a
    // link into another place of its kind.
    test::Tree tree;
    tree.file(QStringLiteral("usr/bin/x.wav"));
    tree.file(QStringLiteral("Music/one.wav"));
    // The link's target is relative, so it is resolved from the folder that holds the link and
    // lands on usr/bin inside the tree, not on the system's own.
    ASSERT_EQ(::symlink("usr/bin", tree.path(QStringLiteral("bin")).toUtf8().constData()), 0);
    const Places places = {{tree.path(QStringLiteral("usr")), Skip::library},
                           {tree.path(QStringLiteral("bin")), Skip::library}};
    // bin resolves to usr/bin, which lies below usr, and both are library places, so a single key
    // is left.
    EXPECT_EQ(keyedPlaces(places).size(), 1u);
    const Survey s = survey(tree.root(), Kind::audio, places, {}, 4);
    EXPECT_EQ(s.skipped, (std::map<Skip, qint64>{{Skip::library, 1}}));
    EXPECT_EQ(summary(s.skipped), QStringLiteral("Library"));

    // The default places must keep the same rule on the machine that runs the test. The added
    // slash compares whole folder names, so a key does not match itself and /usr would not claim
    // /usrlocal.
    for (const auto& [key, skip] : defaultPlaces())
        for (const auto& [other, otherSkip] : defaultPlaces())
            EXPECT_FALSE(skip == otherSkip && key.startsWith(other + u'/')) << key.toStdString();
}

TEST(FolderSurvey, MarkedRoot) {
    test::Tree tree;
    tree.file(QStringLiteral(".git/HEAD"));
    tree.file(QStringLiteral("a.wav"));
    tree.folder(QStringLiteral(".local"));
    const Survey s = survey(tree.root(), Kind::audio, {{tree.path(QStringLiteral(".local")), Skip::library}}, {}, 4);
    // The .git in the root makes the root itself one code project, so the walk enters nothing and
    // a.wav is not counted. The place .local is still counted, because it comes from the list and
    // not from the walk.
    EXPECT_EQ(s.skipped, (std::map<Skip, qint64>{{Skip::library, 1}, {Skip::codeProject, 1}}));
    EXPECT_EQ(s.folders, 0);
    EXPECT_EQ(s.files, 0);
}

TEST(FolderSurvey, TimeLimitCutsTheWalkShort) {
    test::Tree tree;
    for (int i = 0; i < 300; ++i) tree.file(QStringLiteral("f%1.wav").arg(i));
    // A limit already past: the walk stops at the first look at the clock, on
    // the 256th item.
    const Survey s = survey(tree.root(), Kind::audio, {{QStringLiteral("/nowhere"), Skip::system}}, {}, -1);
    EXPECT_FALSE(s.complete);
    EXPECT_EQ(s.files, 255);
    // The callback says no ten times and yes the eleventh time. It is asked before an item is
    // counted, so ten files are in the result. Unlike the time limit above, a stop wanted by the
    // caller leaves complete true.
    int asked = 0;
    const Survey stopped =
        survey(tree.root(), Kind::audio, {{QStringLiteral("/nowhere"), Skip::system}}, [&] { return ++asked > 10; }, 4);
    EXPECT_TRUE(stopped.complete);
    EXPECT_EQ(stopped.files, 10);
}

TEST(FolderSurvey, Words) {
    // The default locale belongs to the whole process, so it is set back to C at the end. The
    // comma in the total 1,234 below depends on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row {
        Skip skip;
        const char* one;
        const char* two;
    };
    // Not every kind shows its number: system and appData read the same for one and two, and the
    // last row also changes "or" to "and".
    const Row rows[] = {
        {Skip::library, "Library", "2 Library folders"},
        {Skip::system, "the System folder", "the System folder"},
        {Skip::trash, "the Trash", "2 Trash folders"},
        {Skip::appData, "Sonark's own data", "Sonark's own data"},
        {Skip::marked, "1 marked .sonark-skip", "2 marked .sonark-skip"},
        {Skip::exports, "1 folder of Sonark exports", "2 folders of Sonark exports"},
        {Skip::codeProject, "1 code project (git)", "2 code projects (git)"},
        {Skip::buildOutput, "1 Xcode build folder", "2 Xcode build folders"},
        {Skip::codeAndCaches, "1 folder of code or caches", "2 folders of code and caches"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(label(r.skip, 1), QString::fromUtf8(r.one));
        EXPECT_EQ(label(r.skip, 2), QString::fromUtf8(r.two));
    }
    EXPECT_FALSE(summary({}));
    // A zero count is treated like a kind that is not there. With nothing left to name, the result
    // holds no text at all.
    EXPECT_FALSE(summary({{Skip::library, 0}}));
    EXPECT_FALSE(countLine({{Skip::library, 0}}, true));
    EXPECT_EQ(summary({{Skip::trash, 1}, {Skip::library, 1}}), QStringLiteral("Library and the Trash"));
    // The total adds up the kinds, 1 + 1 + 2 = 4, and passing false puts "at least" in front of
    // it.
    EXPECT_EQ(countLine({{Skip::library, 1}, {Skip::trash, 1}, {Skip::buildOutput, 2}}, false),
              QStringLiteral("Library, the Trash and 2 Xcode build folders: at least 4 folders in all"));
    EXPECT_EQ(countLine({{Skip::codeAndCaches, 1}}, true), QStringLiteral("1 folder of code or caches: 1 folder in all"));
    EXPECT_EQ(countLine({{Skip::codeAndCaches, 1234}}, true),
              QStringLiteral("1234 folders of code and caches: 1,234 folders in all"));
    QLocale::setDefault(QLocale::c());
}
