/*
 * Checks the lists that remember, for each source, which files an import left out, which were
 * asked about and which are to be added anyway. The lists are saved as JSON in the index's meta
 * values and read back from there; merging brings a stored list up to date with a new plan and
 * run, and a last filter picks the planned files that are really new. Merging and filtering work
 * on plain values, so those tests need neither a library nor files on disk.
 */
#include "catalog/import/LeftOutLists.h"

#include "support/LibraryFixture.h"

#include "catalog/IcuLocale.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::CatalogImporter;

namespace {

LeftOut record(const char* rel, Why why, qint64 size = 10, double mtime = 100.0, const char* detail = "") {
    return LeftOut{QString::fromUtf8(rel), why, QString::fromUtf8(detail), size, mtime};
}

Candidate candidate(const QString& root, const char* rel, qint64 size = 10, double mtime = 100.0) {
    return Candidate{root + u'/' + QString::fromUtf8(rel), QString::fromUtf8(rel), size, mtime, false};
}

QStringList paths(const QList<LeftOut>& files) {
    QStringList out;
    for (const LeftOut& f : files) out << f.relPath;
    return out;
}

QStringList paths(const QList<Candidate>& files) {
    QStringList out;
    for (const Candidate& f : files) out << f.relPath;
    return out;
}

// Only the id, path, size and folder differ between rows; the other columns get fixed values, as
// the test of known files looks at none of them.
void addTrack(Index& index, const QString& id, const QString& path, qint64 size, const QString& folder) {
    index.db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at, source_path, size, folder_id) "
                   "VALUES(?, 't', 'f', 60, x'00', 0, ?, ?, ?)",
                   {id, path, size, folder});
}

}  // namespace

TEST(LeftOutLists, SavedListsReadBack) {
    test::FreshLibrary library;
    Index& index = *library.index;
    const QString id = QStringLiteral("src1");
    // The times 1.25 and 2 and the detail must come back unchanged, since the whole records are
    // compared, in order.
    const QList<LeftOut> files = {record("A/b.wav", Why::short_, 5, 1.25), record("C/d.wav", Why::folder, 7, 2, "Stems")};
    saveLeftOut(id, files, index);
    EXPECT_EQ(loadLeftOut(id, index), files);
    EXPECT_TRUE(loadLeftOut(QStringLiteral("other"), index).isEmpty());

    saveAsked(id, {QStringLiteral("z.wav"), QStringLiteral("a.wav")}, index);
    // The asked list keeps the order it was given, unlike the add-anyway list below.
    EXPECT_EQ(loadAsked(id, index), (QStringList{"z.wav", "a.wav"}));
    saveAddAnyway(id, {QStringLiteral("b.wav"), QStringLiteral("B.wav"), QStringLiteral("a.wav")}, index);
    // Stored sorted by character code, so capitals come first (B is 66, a is 97), and names that
    // differ only in case stay two entries.
    EXPECT_EQ(index.meta(QStringLiteral("addAnyway.src1")), QStringLiteral(R"(["B.wav","a.wav","b.wav"])"));
    EXPECT_EQ(addAnywayPaths(id, index), (QSet<QString>{"a.wav", "b.wav", "B.wav"}));

    // Empty lists are never stored.
    saveLeftOut(id, {}, index);
    saveAsked(id, {}, index);
    saveAddAnyway(id, {}, index);
    // All three keys held a value from the saves above, so saving an empty list has to remove the
    // key and not just skip the write.
    for (const char* key : {"leftOutTracks.src1", "tracksAsked.src1", "addAnyway.src1"})
        EXPECT_FALSE(index.meta(QString::fromUtf8(key))) << key;
}

TEST(LeftOutLists, DamagedValuesReadAsEmpty) {
    test::FreshLibrary library;
    Index& index = *library.index;
    // In turn: an unknown reason, an entry without its mtime, a number after a good entry, an
    // object in place of the list, and text that is not JSON. The third shows that one bad entry
    // discards the whole list, the good entry with it.
    const char* damaged[] = {
        R"([{"relPath":"a","why":"nope","detail":"","size":1,"mtime":0}])",
        R"([{"relPath":"a","why":"short","detail":"","size":1}])",
        R"([{"relPath":"a","why":"short","detail":"","size":1,"mtime":0}, 3])",
        R"({"relPath":"a"})",
        "not json",
    };
    for (const char* value : damaged) {
        index.setMeta(QStringLiteral("leftOutTracks.s"), QString::fromUtf8(value));
        EXPECT_TRUE(loadLeftOut(QStringLiteral("s"), index).isEmpty()) << value;
    }
    index.setMeta(QStringLiteral("tracksAsked.s"), QStringLiteral(R"(["a", 1])"));
    EXPECT_TRUE(loadAsked(QStringLiteral("s"), index).isEmpty());
    index.setMeta(QStringLiteral("addAnyway.s"), QStringLiteral("[[]]"));
    EXPECT_TRUE(addAnywayPaths(QStringLiteral("s"), index).isEmpty());
}

TEST(LeftOutLists, KnownTrackFiles) {
    test::FreshLibrary library;
    Index& index = *library.index;
    addTrack(index, QStringLiteral("t1"), QStringLiteral("/m/A/one.wav"), 10, QStringLiteral("f1"));
    addTrack(index, QStringLiteral("t2"), QStringLiteral("/m/B/two.wav"), 10, QStringLiteral("f1"));
    addTrack(index, QStringLiteral("t3"), QStringLiteral("/n/three.wav"), 10, QStringLiteral("f2"));
    const KnownTrackFiles known = knownTrackFiles(QStringLiteral("f1"), index);
    // The paths cover tracks of every folder, but the grouping by size covers only the folder
    // asked for: the third track also has size 10, yet is missing there because it belongs to f2.
    EXPECT_EQ(known.paths, (QSet<QString>{"/m/A/one.wav", "/m/B/two.wav", "/n/three.wav"}));
    ASSERT_EQ(known.folderBySize.size(), 1);
    EXPECT_EQ(known.folderBySize.value(10), (QStringList{"/m/A/one.wav", "/m/B/two.wav"}));
}

TEST(LeftOutLists, MergeWithAWalkedPlan) {
    const QList<LeftOut> stored = {
        record("kept.wav", Why::short_),          // still a candidate: survives
        record("gone.wav", Why::short_),          // no longer walked: dropped
        record("now masters.wav", Why::unreadable),  // the plan leaves it out now: replaced
        record("stem.wav", Why::stem),            // a plan reason: dropped unless planned again
        record("handled.wav", Why::tooShort),
        record("again.wav", Why::unreadable, 10, 100, "old"),
    };
    const QList<LeftOut> planned = {record("now masters.wav", Why::notMasters)};
    // The walked set is what lets a stored record live on: gone.wav and stem.wav are not in it and
    // fall out.
    const QSet<QString> walked = {"kept.wav", "handled.wav", "again.wav"};
    const QList<LeftOut> run = {record("again.wav", Why::unreadable, 10, 100, "new")};
    // The last argument names the files the run handled, whose stored records no longer count. So
    // handled.wav disappears, having no new record, while again.wav comes back with the detail
    // from this run.
    const QList<LeftOut> merged =
        mergeLeftOut(stored, planned, walked, run, {QStringLiteral("handled.wav"), QStringLiteral("again.wav")});
    EXPECT_EQ(paths(merged), (QStringList{"again.wav", "kept.wav", "now masters.wav"}));
    EXPECT_EQ(merged[0].detail, QStringLiteral("new"));
    EXPECT_EQ(merged[2].why, Why::notMasters);
}

TEST(LeftOutLists, MergeOfChosenFilesKeepsTheStoredList) {
    const test::IcuLocale english("en_US");  // the order is the user's locale's
    const QList<LeftOut> stored = {record("Track 10.wav", Why::stem), record("track 2.wav", Why::folder),
                                   record("added.wav", Why::stem)};
    // Without a walked set only chosen files were imported, so a file's absence proves nothing:
    // the stored records stay, even those with plan reasons, and the planned list is not used.
    // Only the handled file is dropped.
    const QList<LeftOut> merged = mergeLeftOut(stored, {record("ignored.wav", Why::copy)}, std::nullopt, {},
                                               {QStringLiteral("added.wav")});
    // The order ignores case and reads digits as numbers, so 2 comes before 10. A plain comparison
    // by character would put the capital T of Track 10 first.
    EXPECT_EQ(paths(merged), (QStringList{"track 2.wav", "Track 10.wav"}));
}

TEST(LeftOutLists, FreshFiles) {
    const QString root = QStringLiteral("/music/Label");
    KnownTrackFiles known;
    known.paths = {root + QStringLiteral("/Known.wav")};
    // A track known under another root. The candidate Moved/Song.wav has the same size of 20 and
    // the same path at its end, so it counts as moved and not as new.
    known.folderBySize[20] = {QStringLiteral("/music/Old Label/Moved/Song.wav")};
    const QList<LeftOut> stored = {
        record("Half.wav", Why::unreadable, 10, 100.5),   // 0.5 s off: still out
        record("Whole.wav", Why::unreadable, 10, 101.0),  // 1.0 s off: changed
        record("Bigger.wav", Why::short_, 11, 100.0),     // another size: changed
        record("Folder.wav", Why::stem, 10, 100.0),       // a plan reason does not hold it back
    };
    const QList<Candidate> planned = {
        candidate(root, "Known.wav"),       candidate(root, "Half.wav"),     candidate(root, "Whole.wav"),
        candidate(root, "Bigger.wav"),      candidate(root, "Folder.wav"),   candidate(root, "Moved/Song.wav", 20),
        candidate(root, "Moved/Song2.wav", 20), candidate(root, "Other/Song.wav", 21),
    };
    // Song2.wav has the size of the moved track but another name, and Other/Song.wav has the name
    // but size 21 and another folder, so both are fresh. The result keeps the order of the plan.
    EXPECT_EQ(paths(freshFiles(planned, known, stored)),
              (QStringList{"Whole.wav", "Bigger.wav", "Folder.wav", "Moved/Song2.wav", "Other/Song.wav"}));
}

TEST(LeftOutLists, StoredPathsStayInsideTheirFolder) {
    const QString root = QStringLiteral("/music/Label");
    EXPECT_EQ(fileInFolder(root, QStringLiteral("A/b.wav")), QStringLiteral("/music/Label/A/b.wav"));
    // Two dots at the start of a name are not a step to the parent folder, so a plain search for
    // them would refuse too much.
    EXPECT_EQ(fileInFolder(root, QStringLiteral("A/..b.wav")), QStringLiteral("/music/Label/A/..b.wav"));
    // Refused are paths that climb out, at once or after going down, an absolute path, and the two
    // that lead to the folder itself and not to a file in it: the empty one and A/.. below.
    for (const char* bad : {"../x.wav", "A/../../x.wav", "/etc/passwd", "", "A/.."})
        EXPECT_FALSE(fileInFolder(root, QString::fromUtf8(bad))) << bad;
    // A null character inside a path is refused too: system calls end the path there and would
    // open a instead of the name that was stored.
    EXPECT_FALSE(fileInFolder(root, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
}
