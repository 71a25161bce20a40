/*
 * Checks how CatalogImporter::plan divides a walked tracks folder into files to take and files
 * left out with a reason. Folder writes small files to a temporary folder, records them as
 * WalkedFile entries and hands that list to the planner, so rules that look at the disk find real
 * folders and bytes. The name and folder rules are first tested alone, then plans are tested
 * whole. Small helpers look up the finished Plan by relative path.
 */
#include "catalog/import/ImportPlan.h"

#include "support/TempDir.h"

#include "catalog/IcuLocale.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace sonark;
using namespace sonark::CatalogImporter;

namespace {

// A tracks folder made by the test: files with chosen contents, walked in the
// order they were made.
class Folder {
public:
    // Makes the file (and its folders) holding `content`.
    Folder& add(const QString& rel, const QByteArray& content = QByteArray("sound")) {
        // The folders must exist first, since QFile does not create them. Give files of the same
        // name different contents unless a copy is wanted: the default "sound" is the same for
        // each.
        const QString path = dir_.file(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The size is taken from the content, and the fixed 1000.0 comes back in LeftOut, so a
        // test can compare a whole entry.
        walked_ << WalkedFile{path, rel, content.size(), 1000.0, std::nullopt};
        return *this;
    }
    // Writes nothing to disk. The reason in the last field marks the file as unreadable, and is
    // expected back as the detail of a notHere entry.
    Folder& unreadable(const QString& rel, const QString& why) {
        walked_ << WalkedFile{dir_.file(rel), rel, 0, 1000.0, why};
        return *this;
    }
    // Makes an empty file that is not added to walked_, for rules that inspect a folder's contents
    // on disk.
    void touch(const QString& rel) {
        const QString path = dir_.file(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Plans afresh at each call, so one Folder can be planned with different options. `anyway`
    // holds relative paths.
    Plan plan(bool mastersOnly = false, const QSet<QString>& anyway = {}) const {
        // The namespace is needed: inside the class, plan would name this method.
        return CatalogImporter::plan(walked_, dir_.path(), mastersOnly, anyway);
    }
    const QString& root() const { return dir_.path(); }

private:
    test::TempDir dir_;
    QList<WalkedFile> walked_;
};

// Keeps the plan's order, so comparing with a list checks the sorting as well.
QStringList taken(const Plan& plan) {
    QStringList paths;
    for (const Candidate& c : plan.files) paths << c.relPath;
    return paths;
}

// An empty result means the file was not skipped, which is also the answer for a mistyped path. To
// show that a file was taken, check taken().
std::optional<LeftOut> leftOut(const Plan& plan, const QString& rel) {
    for (const LeftOut& l : plan.skipped)
        if (l.relPath == rel) return l;
    return std::nullopt;
}

// An empty optional equals no Why, so a file that was not skipped fails the comparison instead of
// being dereferenced.
std::optional<Why> whyOf(const Plan& plan, const QString& rel) {
    const std::optional<LeftOut> l = leftOut(plan, rel);
    return l ? std::optional<Why>(l->why) : std::nullopt;
}

}  // namespace

TEST(ImportPlanRules, StemPartNames) {
    // Numbers before or after, brackets behind the name, and the separators space, "_", "-" and
    // "&" do not stop a name from being a part.
    const char* parts[] = {"Vocals", "02 Kick", "Lead Synth (wet)", "drums & perc", "Backing_Vocals", "KICK [final]",
                           "+3 bass", "Sub-Bass", "fx 1 2"};
    // One ordinary word is enough to refuse a name, as in "Vocals Mix", and so is having no word
    // outside brackets. The last number is too large for 64 bits, and the name is refused although
    // short numbers pass.
    const char* notParts[] = {"Vocals Mix", "Intro", "1 2 3", "", "(Vocals)", "kick snare hat clap", "Vocals 99999999999999999999"};
    for (const char* name : parts) EXPECT_TRUE(isStemPartName(QString::fromUtf8(name))) << name;
    for (const char* name : notParts) EXPECT_FALSE(isStemPartName(QString::fromUtf8(name))) << name;
}

TEST(ImportPlanRules, OffendingFolders) {
    Folder folder;
    // A folder named "... Project" is judged by what it holds: an .als file or an "Ableton Project
    // Info" folder makes it offending, while notes.txt does not.
    folder.touch(QStringLiteral("Album/My Song Project/song.als"));
    folder.touch(QStringLiteral("Album/Live Project/Ableton Project Info/x"));
    folder.touch(QStringLiteral("Album/Other Project/notes.txt"));
    struct Row {
        QStringList folders;
        std::optional<QString> answer;
    };
    // The answer is the offending folder's own name as written, not its path.
    const Row rows[] = {
        {{"Album", "Stems"}, QStringLiteral("Stems")},
        {{"Project Files", "x"}, QStringLiteral("Project Files")},
        {{"One-Shots"}, QStringLiteral("One-Shots")},
        {{"A", "old"}, QStringLiteral("old")},
        {{"Old 2019"}, std::nullopt},            // a digit: not compared with the word list
        {{"Stems 2"}, QStringLiteral("Stems 2")},  // the stems pattern still matches
        {{"Multi-Tracks Day"}, QStringLiteral("Multi-Tracks Day")},
        {{"Systems"}, std::nullopt},             // "stems" inside a word is not a match
        {{"Album", "My Song Project"}, QStringLiteral("My Song Project")},
        {{"Album", "Live Project"}, QStringLiteral("Live Project")},
        {{"Album", "Other Project"}, std::nullopt},
        {{"Album", "Missing Project"}, std::nullopt},  // cannot be listed
        {{}, std::nullopt},
    };
    for (const Row& r : rows) {
        // A new memo for each row keeps an answer remembered for one row from deciding another.
        QHash<QString, bool> memo;
        EXPECT_EQ(leftOutFolder(r.folders, folder.root(), memo), r.answer) << r.folders.join(u'/').toStdString();
    }
}

TEST(ImportPlan, EmptyFolder) {
    const Plan plan = Folder().plan();
    EXPECT_TRUE(plan.files.isEmpty());
    EXPECT_TRUE(plan.skipped.isEmpty());
    // The set must be present though empty, and the assertion stops the test before the optional
    // is dereferenced.
    ASSERT_TRUE(plan.walked);
    EXPECT_TRUE(plan.walked->isEmpty());
}

TEST(ImportPlan, FolderAndStemRules) {
    Folder folder;
    // The contents differ so that the copy rule stays out of it, even for t1 and t2, which share a
    // name and size. Tracking holds three part names; the Mixdown folders and Masters hold two
    // each, and what differs is the ordinary Song.wav in Three and the Masters name in Four.
    folder.add(QStringLiteral("Album/Stems/Kick.wav"))
        .add(QStringLiteral("Old 2019/Track.wav"), "t1")
        .add(QStringLiteral("Stems 2/Track.wav"), "t2")
        .add(QStringLiteral("Album/Tracking/Kick.wav"), "k")
        .add(QStringLiteral("Album/Tracking/Snare.wav"), "s")
        .add(QStringLiteral("Album/Tracking/Bass.wav"), "b")
        .add(QStringLiteral("Two/Mixdown/Kick.wav"), "k2")
        .add(QStringLiteral("Two/Mixdown/Bass.wav"), "b2")
        .add(QStringLiteral("Three/Mixdown/Kick.wav"), "k3")
        .add(QStringLiteral("Three/Mixdown/Bass.wav"), "b3")
        .add(QStringLiteral("Three/Mixdown/Song.wav"), "song3")
        .add(QStringLiteral("Four/Masters/Kick.wav"), "k4")
        .add(QStringLiteral("Four/Masters/Bass.wav"), "b4")
        .add(QStringLiteral("Vocals.wav"), "v")
        .add(QStringLiteral("Five/Vocals.wav"), "v5");
    const Plan plan = folder.plan();
    // The detail names the folder that decided, and 5 is the length of the default content
    // "sound".
    EXPECT_EQ(leftOut(plan, QStringLiteral("Album/Stems/Kick.wav")),
              (LeftOut{QStringLiteral("Album/Stems/Kick.wav"), Why::folder, QStringLiteral("Stems"), 5, 1000.0}));
    EXPECT_EQ(whyOf(plan, QStringLiteral("Stems 2/Track.wav")), Why::folder);
    // In Two/Mixdown, two folders deep, a pair of part names with nothing else beside them is
    // already enough.
    for (const char* stem : {"Album/Tracking/Kick.wav", "Album/Tracking/Snare.wav", "Album/Tracking/Bass.wav",
                             "Two/Mixdown/Kick.wav", "Two/Mixdown/Bass.wav"})
        EXPECT_EQ(whyOf(plan, QString::fromUtf8(stem)), Why::stem) << stem;
    // Two part names are taken beside an ordinary name or in a Masters folder;
    // one or two at the top or one folder deep too. The order is the file
    // manager's.
    EXPECT_EQ(taken(plan), (QStringList{"Five/Vocals.wav", "Four/Masters/Bass.wav", "Four/Masters/Kick.wav",
                                         "Old 2019/Track.wav", "Three/Mixdown/Bass.wav", "Three/Mixdown/Kick.wav",
                                         "Three/Mixdown/Song.wav", "Vocals.wav"}));
    // Kept in a variable because begin() and end() must come from the same list; two calls of
    // taken() would give iterators into different ones.
    const QStringList takenPaths = taken(plan);
    // Despite its name, walked holds the taken paths here and none of the skipped ones.
    EXPECT_EQ(*plan.walked, QSet<QString>(takenPaths.begin(), takenPaths.end()));
    // Skipped in the order the rules found them: the walk's order.
    EXPECT_EQ(plan.skipped.first().relPath, QStringLiteral("Album/Stems/Kick.wav"));
}

TEST(ImportPlan, ThreeStemsAtTheTopAreStems) {
    Folder folder;
    // A lone Vocals.wav at the top is taken in the test above; three part names there are left out
    // together.
    folder.add(QStringLiteral("Kick.wav"), "1").add(QStringLiteral("Snare.wav"), "2").add(QStringLiteral("Bass.wav"), "3");
    EXPECT_TRUE(folder.plan().files.isEmpty());
    EXPECT_EQ(folder.plan().skipped.size(), 3);
}

TEST(ImportPlan, MastersOnly) {
    Folder folder;
    // Release has a Masters folder, so its mixes give way when the option is on. Other has none,
    // so its mix is still taken. The two "01 Song.wav" differ in content and are not copies.
    folder.add(QStringLiteral("Release/Masters/01 Song.wav"), "m")
        .add(QStringLiteral("Release/Mixes/01 Song.wav"), "x")
        .add(QStringLiteral("Other/Mixes/02 Song.wav"), "y")
        .add(QStringLiteral("Release/Mixes/03 Song.wav"), "z");
    const Plan off = folder.plan(false);
    EXPECT_EQ(off.files.size(), 4);
    const Plan on = folder.plan(true, {QStringLiteral("Release/Mixes/03 Song.wav")});
    EXPECT_EQ(taken(on), (QStringList{"Other/Mixes/02 Song.wav", "Release/Masters/01 Song.wav", "Release/Mixes/03 Song.wav"}));
    EXPECT_EQ(whyOf(on, QStringLiteral("Release/Mixes/01 Song.wav")), Why::notMasters);
    // last() is 03 Song.wav by the order checked above, the one path passed as anyway.
    EXPECT_TRUE(on.files.last().anyway);
}

TEST(ImportPlan, CopiesKeepTheFileNearestTheTopOfTheFirstGroup) {
    Folder folder;
    // The deeper file is added first, so the walk's order cannot explain which one is kept.
    // "song.WAV" must match "Song.wav" despite its case, and the two Other.wav differ in size, 4
    // bytes against 5.
    folder.add(QStringLiteral("A/B/song.WAV"), "same")
        .add(QStringLiteral("A/Song.wav"), "same")
        .add(QStringLiteral("Zeta/Song.wav"), "same")
        .add(QStringLiteral("Alpha/Live/Song.wav"), "same")
        .add(QStringLiteral("Song.wav"), "same")
        .add(QStringLiteral("C/Other.wav"), "1234")
        .add(QStringLiteral("D/Other.wav"), "12345");
    const Plan plan = folder.plan();
    // The root's group (the empty name) comes first, then groups by name.
    EXPECT_EQ(taken(plan), (QStringList{"C/Other.wav", "D/Other.wav", "Song.wav"}));
    for (const char* copy : {"A/Song.wav", "A/B/song.WAV", "Alpha/Live/Song.wav", "Zeta/Song.wav"})
        EXPECT_EQ(whyOf(plan, QString::fromUtf8(copy)), Why::copy) << copy;
    // Copies are listed in group order, shortest path first within a group.
    QStringList copies;
    for (const LeftOut& l : plan.skipped) copies << l.relPath;
    // Within group A the shorter A/Song.wav leads, although A/B/song.WAV was walked first.
    EXPECT_EQ(copies, (QStringList{"A/Song.wav", "A/B/song.WAV", "Alpha/Live/Song.wav", "Zeta/Song.wav"}));
}

TEST(ImportPlan, SameNameAndSizeButOtherSoundIsNoCopy) {
    Folder folder;
    // Both entries carry the same file name, size and time, so the bytes on disk must be read to
    // tell them apart.
    folder.add(QStringLiteral("EP1/Intro.wav"), "aaaa").add(QStringLiteral("EP2/Intro.wav"), "bbbb");
    EXPECT_EQ(taken(folder.plan()), (QStringList{"EP1/Intro.wav", "EP2/Intro.wav"}));
}

TEST(ImportPlan, AddedAnyway) {
    Folder folder;
    folder.add(QStringLiteral("Album/Song.wav"), "same")
        .add(QStringLiteral("Album/Stems/Song.wav"), "same")
        .add(QStringLiteral("Album/Stems/Vocals.wav"), "voc")
        .unreadable(QStringLiteral("Album/Cloud.wav"), QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
    // All three are asked for, but just Vocals.wav gets in. Song.wav passes the folder rule and is
    // then found to be a copy of Album/Song.wav, so its reason is copy and not folder. Cloud.wav
    // cannot be read at all.
    const QSet<QString> anyway = {QStringLiteral("Album/Stems/Song.wav"), QStringLiteral("Album/Stems/Vocals.wav"),
                                  QStringLiteral("Album/Cloud.wav")};
    const Plan plan = folder.plan(false, anyway);
    EXPECT_EQ(taken(plan), (QStringList{"Album/Song.wav", "Album/Stems/Vocals.wav"}));
    EXPECT_TRUE(plan.files[1].anyway);
    EXPECT_FALSE(plan.files[0].anyway);
    // Never exempt from copy or notHere.
    EXPECT_EQ(whyOf(plan, QStringLiteral("Album/Stems/Song.wav")), Why::copy);
    // Stops the test here if the entry is missing, since the next line dereferences it.
    ASSERT_TRUE(leftOut(plan, QStringLiteral("Album/Cloud.wav")));
    const LeftOut cloud = *leftOut(plan, QStringLiteral("Album/Cloud.wav"));
    EXPECT_EQ(cloud.why, Why::notHere);
    EXPECT_EQ(cloud.detail, QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
}

TEST(ImportPlan, FileManagerOrderOfCandidates) {
    // Needs a name: an unnamed object would put the old locale back at the end of this statement,
    // before plan() sorts.
    const test::IcuLocale english("en_US");  // the order is the user's locale's
    Folder folder;
    folder.add(QStringLiteral("track 10.wav"), "10").add(QStringLiteral("Track 2.wav"), "2").add(QStringLiteral("a.wav"), "a");
    // Plain byte order would put "Track 2.wav" first, as capitals precede small letters. Ignoring
    // case alone would still put 10 before 2, so the digits must be compared as numbers.
    EXPECT_EQ(taken(folder.plan()), (QStringList{"a.wav", "Track 2.wav", "track 10.wav"}));
}
