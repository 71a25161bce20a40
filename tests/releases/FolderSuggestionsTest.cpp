#include "releases/ReleaseSuggester.h"
#include "releases/SuggesterBlocks.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

// The folder work of one folder whose every track is pending, as the plan builds it.
RS::FolderWork folderWork(QList<ReleaseFacts> folder, ReleaseState state = {}) {
    RS::FolderWork w;
    w.key = folder.front().folderKey;
    for (const ReleaseFacts& f : folder) w.byID.insert(f.id, f);
    w.all = folder;
    RS::sortInTrackOrder(folder);
    w.tracks = folder;
    w.state = std::make_shared<const ReleaseState>(std::move(state));
    return w;
}

QList<ReleaseFacts> numberedFolder(const char* name, int tracks) {
    QList<ReleaseFacts> out;
    for (int i = 1; i <= tracks; ++i) {
        const QByteArray id = "t" + QByteArray::number(i);
        const QByteArray stem = "0" + QByteArray::number(i) + " Song";
        out.append(facts(id.constData()).by("Vanta Mode", ("Song " + QByteArray::number(i)).constData())
                       .in("s|f", name)
                       .numbered(stem.constData()));
    }
    return out;
}

}  // namespace

TEST(FolderSuggestions, WholeFolderCarriesFourReasons) {
    // Reasons: same album tag, same cover, catalog number; more: numbered,
    // named like a release, all by the artist.
    QList<ReleaseFacts> folder = numberedFolder("045 Vanta Mode - Lowtide", 3);
    for (ReleaseFacts& f : folder) f.tags.album = u8("Lowtide"), f.tags.artHash = u8("cover");
    RS::FolderWork w = folderWork(folder);
    w.suggestFolder();
    ASSERT_EQ(w.suggestions.size(), 1);
    const ReleaseSuggestion& s = w.suggestions.front();
    EXPECT_EQ(s.shape, ReleaseSuggestion::Shape::wholeFolder);
    EXPECT_EQ(s.confidence, ReleaseSuggestion::Confidence::sure);
    EXPECT_EQ(s.reasons, (QStringList{u8("same album tag"), u8("catalog number 045"), u8("same cover"), u8("numbered 01-03")}));
    EXPECT_EQ(s.catNo, u8("045"));
    EXPECT_FALSE(w.split);
    EXPECT_TRUE(w.unfiled.isEmpty());
}

TEST(FolderSuggestions, OneMoreReasonAloneIsNoRelease) {
    // Numbered but nothing else: a split of lone tracks, each with its reason.
    RS::FolderWork w = folderWork(numberedFolder("Plain", 2));
    w.suggestFolder();
    EXPECT_TRUE(w.suggestions.isEmpty());
    ASSERT_TRUE(w.split);
    EXPECT_EQ(w.split->why, QStringList{u8("no album tag")});
    EXPECT_EQ(w.split->unfiled, (QStringList{u8("t1"), u8("t2")}));
    EXPECT_EQ(w.split->kinds, u8(""));
    ASSERT_EQ(w.unfiled.size(), 2);
    EXPECT_EQ(w.unfiled[0].second, u8("On its own: no album tag, no other version, no release of it yet."));
}

TEST(FolderSuggestions, FiledTrackBlocksTheWholeFolder) {
    QList<ReleaseFacts> folder = numberedFolder("045 Vanta Mode - Lowtide", 4);
    ReleaseState state;
    ReleaseRow row;
    row.id = u8("r1");
    row.name = u8("Elsewhere");
    state.rows[row.id] = row;
    state.decisions[folder[0].key] = ReleaseDecision{row.id, ReleaseHow::user, 1};
    RS::FolderWork w = folderWork(folder, state);
    w.all = folder;
    w.tracks = folder.mid(1);
    w.suggestFolder();
    EXPECT_TRUE(w.suggestions.isEmpty());
    ASSERT_TRUE(w.split);
    EXPECT_EQ(w.split->tracks, 4);
    EXPECT_EQ(w.split->why, QStringList{u8("no album tag")});
    EXPECT_EQ(w.split->unfiled, (QStringList{u8("t2"), u8("t3"), u8("t4")}));
}

TEST(FolderSuggestions, WhyWithoutDoubtsOrMissing) {
    QList<ReleaseFacts> folder = numberedFolder("Plain", 2);
    folder[0].tags.album = u8("A");
    folder[1].tags.album = u8("B");
    RS::FolderWork w = folderWork(folder);
    w.suggestFolder();
    ASSERT_TRUE(w.split);
    // Two album tags: a doubt, and two one-track album suggestions.
    EXPECT_EQ(w.split->why, QStringList{u8("2 album tags")});
    EXPECT_EQ(w.split->kinds, u8("2 singles by their tags"));

    // One album tag on every track and numbered, one track filed elsewhere:
    // no doubt and nothing missing, and the why says so.
    QList<ReleaseFacts> quiet = numberedFolder("Plain", 3);
    for (ReleaseFacts& f : quiet) f.tags.album = u8("A");
    ReleaseState state;
    ReleaseRow row;
    row.id = u8("r1");
    state.rows[row.id] = row;
    state.decisions[quiet[0].key] = ReleaseDecision{row.id, ReleaseHow::user, 1};
    RS::FolderWork w2 = folderWork(quiet, state);
    w2.tracks = quiet.mid(1);
    w2.suggestFolder();
    ASSERT_TRUE(w2.split);
    EXPECT_EQ(w2.split->why, QStringList{u8("nothing says they are one release")});
    EXPECT_EQ(w2.split->kinds, u8("1 EP by its tags"));
}

TEST(FolderSuggestions, RefusedSetMakesNoSplitAgain) {
    // Refused as a whole, the same set comes back as the album group and as
    // the split: all three refused, nothing shown again.
    QList<ReleaseFacts> folder = numberedFolder("Plain", 2);
    for (ReleaseFacts& f : folder) f.tags.album = u8("A");
    RS::FolderWork probe = folderWork(folder);
    ReleaseState state;
    state.dismissed.insert(RS::setHash(probe.keys(probe.tracks)));
    RS::FolderWork w = folderWork(folder, state);
    w.suggestFolder();
    EXPECT_TRUE(w.suggestions.isEmpty());
    EXPECT_FALSE(w.split);
    ASSERT_EQ(w.unfiled.size(), 2);
    EXPECT_EQ(w.unfiled[1].second, u8("You said it isn't a release."));
}
