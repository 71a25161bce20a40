/*
 * Checks the one-time repair of tracks stored with their track number in the artist, such as "07
 * Vanta Mode". The fixture tests write old-style rows by SQL, call NamingUpgrade::run and read
 * back the names, the meta key namingRule and the journal. A completed run sets the key to "2",
 * after which run returns nothing; a failed one leaves it unset so that a later call can try
 * again. undo works from the list of changes that run returned. The last two tests cover
 * noticeText and trackPlace without a database.
 */
#include "releases/NamingUpgrade.h"

#include "core/FamilyKey.h"
#include "index/IndexTracks.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <thread>

using namespace sonark;

namespace {

class NamingUpgradeTest : public test::LibraryTest {
protected:
    // The id and path must agree with addNamed, which files its tracks under 'src' and below
    // /music/Label/.
    void SetUp() override {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('src','tracks','Label',"
                 "'/music/Label',1,1)");
    }
    // A track as an older import stored it, below the tracks folder.
    void addNamed(const QString& id, const QString& relPath, const QString& artist, const QString& title,
                  const QString& kind = u8("file")) {
        // Plain SQL stores the names exactly as given, number included. The family key is derived
        // from that old title, so a repair has to renew it together with the names.
        db().run("INSERT INTO tracks(id, title, artist, family_key, source_path, file_name, duration, signature, "
                 "added_at, folder_id, kind) VALUES(?,?,?,?,?,?,200,x'00',1,'src',?)",
                 {id, title, artist, makeFamilyKey(title), u8("/music/Label/") + relPath, relPath.section(u'/', -1),
                  kind});
    }
    std::pair<QString, QString> names(const QString& id) {
        const auto rows = db().query("SELECT artist, title FROM tracks WHERE id=?", {id}, [](const SQLiteDB::Row& r) {
            return std::pair(r.text(0), r.text(1));
        });
        // An unknown id gives two empty strings, so a lost row shows up as a failed comparison.
        return rows.empty() ? std::pair<QString, QString>() : rows.front();
    }
};

}  // namespace

TEST_F(NamingUpgradeTest, FixesATrackFiledUnderItsNumberOnce) {
    // "07" is in the file name, the artist and the title. The run removes it from both names, and
    // the title keeps its "Vanta Mode - Lowtide" form.
    addNamed(u8("t1"), u8("Lowtide EP/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"));
    const auto done = NamingUpgrade::run(*index);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tracks, 1);
    EXPECT_EQ(done->artists, 1);
    ASSERT_EQ(done->changes.size(), 1);
    EXPECT_EQ(done->changes[0].familyKey, makeFamilyKey(u8("Vanta Mode - Lowtide")));
    EXPECT_EQ(names(u8("t1")), std::pair(u8("Vanta Mode"), u8("Vanta Mode - Lowtide")));
    EXPECT_EQ(index->meta(u8("namingRule")), u8("2"));
    const auto reparsed = journal.named(u8("catalog.reparsed"));
    ASSERT_EQ(reparsed.size(), 1u);
    EXPECT_EQ(reparsed[0].value(u8("tracks")).toLongLong(), 1);
    EXPECT_EQ(reparsed[0].value(u8("artists")).toLongLong(), 1);
    EXPECT_EQ(NamingUpgrade::noticeText(done->tracks), u8("1 track was filed under a track number; its artist is fixed."));

    // Done for good: a second run looks at nothing.
    addNamed(u8("t2"), u8("Other EP/05 Kestrel - Dusk.wav"), u8("05 Kestrel"), u8("05 Kestrel - Dusk"));
    // t2 has the same fault as t1 had, so it is the stored namingRule that keeps it unchanged
    // here.
    EXPECT_FALSE(NamingUpgrade::run(*index));
    EXPECT_EQ(names(u8("t2")).first, u8("05 Kestrel"));
    EXPECT_EQ(journal.named(u8("catalog.reparsed")).size(), 1u);
}

TEST_F(NamingUpgradeTest, LeavesAloneWhatItCannotTellApart) {
    // Four reasons to keep a name: an artist tag is stored, the track's kind is "typed", the title
    // lacks the number that the artist has, or the number is a bare digit in a folder that is not
    // numbered.
    addNamed(u8("tagged"), u8("A/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"));
    TrackTags tags;
    tags.artist = u8("Vanta Mode");
    index->tracks().saveTrackTags(u8("tagged"), tags);
    addNamed(u8("typed"), u8("B/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"),
             u8("typed"));
    addNamed(u8("title"), u8("C/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("Lowtide"));
    // A lone file in a folder that is not numbered keeps its bare digit.
    addNamed(u8("bare"), u8("D/7 Vanta Mode - Lowtide.wav"), u8("7 Vanta Mode"), u8("7 Vanta Mode - Lowtide"));
    // An empty result means that nothing was changed; it does not tell whether the key was
    // written, which is checked separately below.
    EXPECT_FALSE(NamingUpgrade::run(*index));
    for (const char* id : {"tagged", "typed", "title"}) EXPECT_EQ(names(u8(id)).first, u8("07 Vanta Mode")) << id;
    EXPECT_EQ(names(u8("bare")).first, u8("7 Vanta Mode"));
    // Nothing to change still marks the upgrade done, without a journal line.
    EXPECT_EQ(index->meta(u8("namingRule")), u8("2"));
    EXPECT_TRUE(journal.named(u8("catalog.reparsed")).empty());
}

TEST_F(NamingUpgradeTest, UndoRestoresOnlyUneditedTracks) {
    addNamed(u8("t1"), u8("Lowtide EP/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"));
    addNamed(u8("t2"), u8("Dusk EP/03 Kestrel - Dusk.wav"), u8("03 Kestrel"), u8("03 Kestrel - Dusk"));
    const auto done = NamingUpgrade::run(*index);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->tracks, 2);
    // Only the title is edited, yet undo must skip the whole track: t2 keeps the repaired artist
    // "Kestrel" beside the edited title, and the count is 1 of 2.
    db().run("UPDATE tracks SET title='Dusk (edited)' WHERE id='t2'");
    EXPECT_EQ(NamingUpgrade::undo(*index, done->changes), 1);
    EXPECT_EQ(names(u8("t1")), std::pair(u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide")));
    EXPECT_EQ(names(u8("t2")), std::pair(u8("Kestrel"), u8("Dusk (edited)")));
    const auto undone = journal.named(u8("catalog.reparseUndone"));
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(undone[0].value(u8("tracks")).toLongLong(), 1);
}

TEST_F(NamingUpgradeTest, ARefusedKeyLeavesEverythingAsItWas) {
    addNamed(u8("t1"), u8("Lowtide EP/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"));
    // The trigger makes writing the key fail while the track updates themselves would succeed. The
    // names must be back in their old form afterwards, so updates and key have to succeed or fail
    // together. The journal still gives the 1 track that was to be changed.
    db().exec("CREATE TRIGGER refuse_rule BEFORE INSERT ON meta WHEN NEW.key='namingRule' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(NamingUpgrade::run(*index));
    EXPECT_EQ(names(u8("t1")), std::pair(u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide")));
    EXPECT_EQ(index->meta(u8("namingRule")), std::nullopt);
    const auto failed = journal.named(u8("catalog.reparseFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(u8("tracks")).toLongLong(), 1);

    // The next load tries again.
    db().exec("DROP TRIGGER refuse_rule");
    EXPECT_TRUE(NamingUpgrade::run(*index));
}

TEST_F(NamingUpgradeTest, AnUnreadableCatalogIsNotMarkedDone) {
    // With the table renamed, reading the tracks fails. That must not pass for a catalog with
    // nothing to fix, which would be marked done. The failure is logged with 0 tracks.
    db().exec("ALTER TABLE tracks RENAME TO tracks_away");
    EXPECT_FALSE(NamingUpgrade::run(*index));
    EXPECT_EQ(index->meta(u8("namingRule")), std::nullopt);
    const auto failed = journal.named(u8("catalog.reparseFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(u8("tracks")).toLongLong(), 0);
}

TEST_F(NamingUpgradeTest, TwoRunsAtOnceUpgradeOnce) {
    addNamed(u8("t1"), u8("Lowtide EP/07 Vanta Mode - Lowtide.wav"), u8("07 Vanta Mode"), u8("07 Vanta Mode - Lowtide"));
    // Each thread writes its own result, and both are read after the joins, so the test itself
    // shares just the index.
    std::optional<NamingUpgrade::Done> first, second;
    std::thread a([&] { first = NamingUpgrade::run(*index); });
    std::thread b([&] { second = NamingUpgrade::run(*index); });
    a.join();
    b.join();
    // Exactly one of the two may hold a result. The other run has to find the work already done,
    // which also leaves a single journal line.
    EXPECT_NE(first.has_value(), second.has_value());
    EXPECT_EQ(journal.named(u8("catalog.reparsed")).size(), 1u);
    EXPECT_EQ(names(u8("t1")).first, u8("Vanta Mode"));
}

TEST(NamingUpgradeNotice, GroupsLargeCounts) {
    // A default-constructed QLocale takes the current default. It is put back before the check, so
    // a failed comparison cannot leave the US locale set for other tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text = NamingUpgrade::noticeText(1200);
    QLocale::setDefault(before);
    EXPECT_EQ(text, u8("1,200 tracks were filed under a track number; their artists are fixed."));
}

TEST(NamingUpgradePlace, FromTheRootOrTheHoldingFolder) {
    TrackRow t;
    t.folderID = u8("src");
    t.sourcePath = u8("/music/Label/Lowtide EP/07 x.wav");
    t.fileName = u8("07 x.wav");
    const QHash<QString, ReleaseSuggester::FolderRoot> roots = {{u8("src"), {u8("/music/Label/"), u8("Label")}}};
    // With a known root, the place is the path below it plus the root's name. For the unknown
    // folder id "gone" it falls back to the bare file name and the folder holding the file,
    // "Lowtide EP".
    EXPECT_EQ(NamingUpgrade::trackPlace(t, roots), (NamingUpgrade::Place{u8("Lowtide EP/07 x.wav"), u8("Label")}));
    t.folderID = u8("gone");
    EXPECT_EQ(NamingUpgrade::trackPlace(t, roots), (NamingUpgrade::Place{u8("07 x.wav"), u8("Lowtide EP")}));
}
