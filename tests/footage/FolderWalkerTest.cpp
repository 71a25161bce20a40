/*
 * Runs walk() over small folder trees on disk and compares the entries it returns with what its
 * callbacks reported on the way. Seen supplies the options and collects the skipped folders, the
 * entered folders and the errors, whose order is compared too. Where a real failure is hard to
 * bring about, a test swaps in its own function for opening folders, which answers with a negative
 * error number. The rest covers the helpers around the walk: the check of a root, the error texts,
 * the keys of places, and the second look at fresh files, which runs on a fake clock.
 */
#include "footage/FolderWalker.h"

#include "FootageTestTree.h"
#include "core/ReasonTexts.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/FakeClock.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using namespace sonark;
using namespace sonark::FolderWalker;

namespace {

// What a walk reported, gathered by its callbacks.
struct Seen {
    // Kept as a list and not a map, so that a folder reported twice, or in another order, makes a
    // comparison fail.
    std::vector<std::pair<Skip, QString>> skipped;
    QStringList entered;
    std::vector<std::pair<QString, int>> errors;

    // The callbacks hold a pointer to this Seen, so it must outlive each walk that can call them.
    // A temporary Seen() written inside the call to walk() lives until that whole expression ends.
    Options options(Kind kind) {
        Options o;
        o.kind = kind;
        o.onSkip = [this](Skip skip, const QString& folder) { skipped.emplace_back(skip, folder); };
        o.onFolder = [this](const QString& folder) { entered << folder; };
        o.onError = [this](const QString& path, int error) { errors.emplace_back(path, error); };
        return o;
    }
};

QStringList relPaths(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries) out << e.relPath;
    return out;
}

// The result points into the list that was passed in, so it is good only while that list lives
// unchanged. It is null when no entry has this relative path.
const Entry* find(const QList<Entry>& entries, const QString& rel) {
    for (const Entry& e : entries)
        if (e.relPath == rel) return &e;
    return nullptr;
}

using test::refusing;

}  // namespace

TEST(FolderWalker, ListsFilesOfTheKindWithTheirFacts) {
    test::Tree tree;
    tree.file(QStringLiteral("b.wav"), "12345");
    tree.file(QStringLiteral("A/Song.FLAC"));
    tree.file(QStringLiteral("A/clip.mov"));
    tree.file(QStringLiteral("A/notes.txt"));
    tree.file(QStringLiteral("A/.hidden.wav"));
    tree.file(QStringLiteral(".Hidden/x.wav"));
    tree.file(QStringLiteral("Empty/zero.mp3"), QByteArray());
    tree.file(QStringLiteral("Ogg/v.ogg"));
    tree.file(QStringLiteral("Ogg/o.opus"));
    tree.file(QStringLiteral("Ogg/a.oga"));
    // Both links have absolute targets inside the tree. If links were followed, the files of A
    // would be listed a second time under Link, and b.wav again as link.wav.
    ASSERT_EQ(::symlink(tree.path(QStringLiteral("A")).toUtf8().constData(),
                        tree.path(QStringLiteral("Link")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(tree.path(QStringLiteral("b.wav")).toUtf8().constData(),
                        tree.path(QStringLiteral("link.wav")).toUtf8().constData()), 0);
    Seen seen;
    const QList<Entry> audio = walk(tree.root(), seen.options(Kind::audio));
    // Hidden items and symbolic links are never listed or followed.
    EXPECT_EQ(relPaths(audio), (QStringList{"A/Song.FLAC", "Empty/zero.mp3", "Ogg/a.oga", "Ogg/o.opus", "Ogg/v.ogg", "b.wav"}));
    const Entry& b = *find(audio, QStringLiteral("b.wav"));
    EXPECT_EQ(b.url, tree.path(QStringLiteral("b.wav")));
    EXPECT_EQ(b.size, 5);
    // Entry times are seconds with a fraction, while Qt gives whole milliseconds, hence the
    // division and the small tolerance.
    EXPECT_NEAR(b.mtime, QFileInfo(b.url).lastModified().toMSecsSinceEpoch() / 1000.0, 0.01);
    EXPECT_GT(b.created, 0);
    EXPECT_FALSE(b.skipReason);
    // An empty file stays in the list and carries a reason, so a caller can show why it was not
    // used. A file of another kind, such as notes.txt, is simply absent.
    EXPECT_EQ(find(audio, QStringLiteral("Empty/zero.mp3"))->skipReason, QStringLiteral("Empty file (0 bytes)."));
    // The root itself is not reported as entered, and neither are the hidden folder and the link
    // to a folder.
    EXPECT_EQ(seen.entered, (QStringList{tree.path(QStringLiteral("A")), tree.path(QStringLiteral("Empty")),
                                         tree.path(QStringLiteral("Ogg"))}));
    EXPECT_TRUE(seen.errors.empty());

    EXPECT_EQ(relPaths(walk(tree.root(), Seen().options(Kind::video))), QStringList{"A/clip.mov"});
}

TEST(FolderWalker, DropboxPlaceholderWinsOverEmpty) {
    test::Tree tree;
    // The file has no bytes, so the rule for empty files fits it as well. The test shows that the
    // placeholder attribute is looked at first, which gives the user the more useful reason.
    const QString file = tree.file(QStringLiteral("cloud.wav"), QByteArray());
    if (::setxattr(file.toUtf8().constData(), "user.com.dropbox.placeholder", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    const QList<Entry> entries = walk(tree.root(), Seen().options(Kind::audio));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].skipReason, QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
    // fileProblem() gives the same answer for a single path as the walk does. For a path that does
    // not exist it hands back the error number.
    EXPECT_EQ(fileProblem(file).problem, entries[0].skipReason);
    EXPECT_EQ(fileProblem(tree.path(QStringLiteral("missing.wav"))).error, ENOENT);
}

TEST(FolderWalker, FolderRules) {
    test::Tree tree;
    tree.file(QStringLiteral("Marked/.sonark-skip"));
    tree.file(QStringLiteral("Marked/a.wav"));
    tree.file(QStringLiteral("Exports/.sonark-export"));
    tree.file(QStringLiteral("Exports/.git"));  // the first marker found decides
    tree.file(QStringLiteral("Code/.git/HEAD"));
    tree.file(QStringLiteral("App/DerivedData/x.wav"));
    tree.file(QStringLiteral("App/Build/Products/x.wav"));
    // Products counts as build output only directly inside Build. Here its parent is Other, so
    // kept.wav is the one file that the walk lists.
    tree.file(QStringLiteral("App/Other/Products/kept.wav"));
    tree.file(QStringLiteral("App/Old.xcarchive/x.wav"));
    tree.file(QStringLiteral("Web/node_modules/x.wav"));
    tree.file(QStringLiteral("Web/Caches/x.wav"));
    tree.file(QStringLiteral("Placed/x.wav"));
    tree.file(QStringLiteral("Skipping/x.wav"));
    Seen seen;
    Options options = seen.options(Kind::audio);
    options.places = {{tree.path(QStringLiteral("Placed")), Skip::trash},
                      // A place is keyed by its resolved path, so another spelling matches.
                      {tree.path(QStringLiteral("Web/../Web/Caches")), Skip::library}};
    // Folders in skipping are left out silently: Skipping is missing from the entries and also
    // from the expected reports below, unlike a folder matched by a place or a marker.
    options.skipping = {tree.path(QStringLiteral("Skipping"))};
    EXPECT_EQ(relPaths(walk(tree.root(), options)), QStringList{"App/Other/Products/kept.wav"});
    // The reports come in path order, so App/Build/Products stands before App/DerivedData. Folders
    // inside one that was left out are not reported.
    const std::vector<std::pair<Skip, QString>> expected = {
        {Skip::buildOutput, tree.path(QStringLiteral("App/Build/Products"))},
        {Skip::buildOutput, tree.path(QStringLiteral("App/DerivedData"))},
        {Skip::buildOutput, tree.path(QStringLiteral("App/Old.xcarchive"))},
        {Skip::codeProject, tree.path(QStringLiteral("Code"))},
        {Skip::exports, tree.path(QStringLiteral("Exports"))},
        {Skip::marked, tree.path(QStringLiteral("Marked"))},
        {Skip::trash, tree.path(QStringLiteral("Placed"))},
        {Skip::library, tree.path(QStringLiteral("Web/Caches"))},
        {Skip::codeAndCaches, tree.path(QStringLiteral("Web/node_modules"))},
    };
    EXPECT_EQ(seen.skipped, expected);
}

TEST(FolderWalker, MarkedRootAndPlacedRoot) {
    test::Tree tree;
    tree.file(QStringLiteral(".git/HEAD"));
    tree.file(QStringLiteral("a.wav"));
    Seen seen;
    EXPECT_TRUE(walk(tree.root(), seen.options(Kind::audio)).isEmpty());
    ASSERT_EQ(seen.skipped.size(), 1u);
    // A marker in the root ends the walk before anything is listed, and the root itself is the
    // folder reported.
    EXPECT_EQ(seen.skipped[0], std::make_pair(Skip::codeProject, tree.root()));

    // Places are only looked at below the root.
    test::Tree other;
    other.file(QStringLiteral("a.wav"));
    Options options = Seen().options(Kind::audio);
    options.places = {{other.root(), Skip::library}};
    EXPECT_EQ(walk(other.root(), options).size(), 1);
}

TEST(FolderWalker, ReportsEveryUnreadableFolderOnce) {
    test::Tree tree;
    tree.file(QStringLiteral("a/ok.wav"));
    tree.file(QStringLiteral("a/b/lost.wav"));
    tree.file(QStringLiteral("c/lost.wav"));
    tree.file(QStringLiteral("d/e/ok.wav"));
    Seen seen;
    Options options = seen.options(Kind::audio);
    // Only opening b and c is refused. The walk has to go on with the rest: a/ok.wav is still
    // listed although a/b fails, and so is d/e/ok.wav, which comes after c.
    options.openFolder = refusing({QStringLiteral("b"), QStringLiteral("c")}, EACCES);
    EXPECT_EQ(relPaths(walk(tree.root(), options)), (QStringList{"a/ok.wav", "d/e/ok.wav"}));
    const std::vector<std::pair<QString, int>> expected = {{tree.path(QStringLiteral("a/b")), EACCES},
                                                           {tree.path(QStringLiteral("c")), EACCES}};
    EXPECT_EQ(seen.errors, expected);

    // The root itself: reported, nothing listed.
    Seen root;
    Options rootOptions = root.options(Kind::audio);
    // The function returns the error number negated, since a result of zero or more would be an
    // open folder. The walk reports it as a positive number, EIO.
    rootOptions.openFolder = [](int, const char*, int, const QString&) { return -EIO; };
    EXPECT_TRUE(walk(tree.root(), rootOptions).isEmpty());
    ASSERT_EQ(root.errors.size(), 1u);
    EXPECT_EQ(root.errors[0], std::make_pair(tree.root(), EIO));
}

TEST(FolderWalker, FolderWithoutSearchPermissionIsReportedOnce) {
    // Root passes the permission checks, so the chmod below would have no effect and the test
    // would fail for no reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; the probe test covers this";
    test::Tree tree;
    tree.file(QStringLiteral("locked/one.wav"));
    tree.file(QStringLiteral("locked/two.wav"));
    const QString locked = tree.path(QStringLiteral("locked"));
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0400), 0);  // listable, but its items cannot be looked at
    Seen seen;
    EXPECT_TRUE(walk(tree.root(), seen.options(Kind::audio)).isEmpty());
    ::chmod(locked.toUtf8().constData(), 0700);
    // The permissions were given back first, because a failing ASSERT leaves the test at once and
    // would keep the folder locked. Both files inside could not be looked at, yet there is one
    // error, and it names the folder.
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, locked);
}

TEST(FolderWalker, CheckReadableAndErrorTexts) {
    test::Tree tree;
    EXPECT_NO_THROW(checkReadable(tree.root()));
    struct Row {
        int error;
        Unreadable::Why why;
    };
    // EPERM and EACCES each have a reason of their own, since the user has to act differently on
    // them. The other numbers tried, EIO and ENOENT, both come out as a drive error.
    for (const Row& r : {Row{EPERM, Unreadable::Why::notAllowed}, Row{EACCES, Unreadable::Why::noPermission},
                         Row{EIO, Unreadable::Why::driveError}, Row{ENOENT, Unreadable::Why::driveError}}) {
        EXPECT_EQ(Unreadable::whyFrom(r.error), r.why);
        try {
            checkReadable(tree.root(), [&](int, const char*, int, const QString&) { return -r.error; });
            // Without this line a check that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no failure for " << r.error;
        } catch (const Unreadable& e) {
            // A count of 0 means that the chosen folder itself could not be read. A count above 0
            // is the number of folders inside it, as the messages below show.
            EXPECT_EQ(e, Unreadable(r.why, 0));
        }
    }
    // This call uses the real way of opening a folder, so a missing folder has to fail without any
    // help from the test.
    EXPECT_THROW(checkReadable(tree.path(QStringLiteral("missing"))), Unreadable);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Unreadable::message(Unreadable::Why::noPermission, 0),
              QStringLiteral("This account has no permission to read this folder. Change that in the file manager "
                             "(Properties › Permissions), then scan again. What was read before stays as it is."));
    EXPECT_EQ(Unreadable::message(Unreadable::Why::driveError, 1),
              QStringLiteral("The system couldn't read 1 folder inside this one: the drive gave an error. Check the "
                             "drive, then scan again. What was read before stays as it is."));
    EXPECT_EQ(Unreadable::message(Unreadable::Why::notAllowed, 1234),
              QStringLiteral("Sonark isn't allowed to read 1,234 folders inside this one any more. Allow it in the "
                             "system settings, then scan again. What was read before stays as it is."));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SkippedRoot(Skip::marked).userText(),
              "Not read: this folder holds .sonark-skip. Remove that file to read it.");
    EXPECT_EQ(SkippedRoot::text(Skip::codeProject),
              QStringLiteral("Not read: this folder is a code project (it holds .git). Add the folder inside it that "
                             "holds the videos."));
}

TEST(FolderWalker, OtherVideoFormats) {
    test::Tree tree;
    // This buffer and notTs are both 1 MiB, so size cannot tell them apart. What differs is the
    // content: this one has 0x47 at offset 4 and is listed, the other has the value 1 throughout
    // and is not.
    QByteArray ts(1 << 20, '\0');
    ts[4] = 0x47;
    QByteArray notTs(1 << 20, '\1');
    tree.file(QStringLiteral("small.mkv"), QByteArray(40000, 'x'));
    tree.file(QStringLiteral("empty.mkv"), QByteArray());
    tree.file(QStringLiteral("types.d.mts"), QByteArray(100000, 'x'));
    tree.file(QStringLiteral("code.mts"), notTs);
    tree.file(QStringLiteral("camera.MTS"), ts);
    tree.file(QStringLiteral("film.mkv"), QByteArray(70000, 'x'));
    const QList<Entry> entries = walk(tree.root(), Seen().options(Kind::video));
    // Of the .mkv files, the one of 40000 bytes is dropped and the one of 70000 is listed, so the
    // smallest size accepted lies between them. The empty one is not dropped as too small: it is
    // listed with its reason. Both types.d.mts and code.mts are left out, while the extension in
    // capitals is accepted.
    EXPECT_EQ(relPaths(entries), (QStringList{"camera.MTS", "empty.mkv", "film.mkv"}));
    // Our decoder reads these formats: a real one carries no reason.
    EXPECT_FALSE(find(entries, QStringLiteral("camera.MTS"))->skipReason);
    EXPECT_FALSE(find(entries, QStringLiteral("film.mkv"))->skipReason);
    EXPECT_EQ(find(entries, QStringLiteral("empty.mkv"))->skipReason, QStringLiteral("Empty file (0 bytes)."));
}

TEST(FolderWalker, PlacesAndKeys) {
    const Places places = defaultPlaces();
    // Looks for this exact folder among the places and not for a parent of it. That is why the
    // Trash answers trash although it lies inside .local, which is a library place.
    const auto skipOf = [&](const QString& path) -> std::optional<Skip> {
        const auto it = places.find(keyOf(path));
        return it == places.end() ? std::nullopt : std::optional<Skip>(it->second);
    };
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/usr"}) EXPECT_EQ(skipOf(QString::fromUtf8(system)), Skip::system) << system;
    const QString home = AppPaths::currentContext().realHome;
    EXPECT_EQ(skipOf(home + QStringLiteral("/.local/share/Trash")), Skip::trash);
    EXPECT_EQ(skipOf(home + QStringLiteral("/.local")), Skip::library);
    EXPECT_EQ(skipOf(MacPaths::base()), Skip::appData);
    EXPECT_FALSE(skipOf(QStringLiteral("/tmp")));
    // Keys are standardized paths; case counts.
    EXPECT_EQ(placeKey(QStringLiteral("/a/b/../c/")), QStringLiteral("/a/c"));
    EXPECT_NE(placeKey(QStringLiteral("/Music")), placeKey(QStringLiteral("/music")));
    EXPECT_EQ(relativePath(QStringLiteral("/a/b/c.wav"), QStringLiteral("/a")), QStringLiteral("b/c.wav"));
    // The root "/" already ends in the separator, so it needs care: adding another slash before
    // comparing would match nothing.
    EXPECT_EQ(relativePath(QStringLiteral("/a/b"), QStringLiteral("/")), QStringLiteral("a/b"));
    // "/ab/c" begins with the characters of "/a" but is not inside that folder, so there is no
    // relative path.
    EXPECT_FALSE(relativePath(QStringLiteral("/ab/c"), QStringLiteral("/a")));
    EXPECT_EQ(settleSeconds(), 0.0);  // tests never wait for files to settle
}

TEST(FolderWalker, FilesStillBeingWritten) {
    test::Tree tree;
    const QString steady = tree.file(QStringLiteral("steady.wav"), "abc");
    const QString growing = tree.file(QStringLiteral("growing.wav"), "abc");
    const double mtime = QFileInfo(steady).lastModified().toMSecsSinceEpoch() / 1000.0;
    // Lists both files as a walk would have seen them, with their true size of 3 bytes and their
    // time from the disk. Each part of the test changes its own copy.
    const auto entries = [&] {
        QList<Entry> list;
        for (const QString& path : {steady, growing}) {
            struct stat st {};
            ::lstat(path.toUtf8().constData(), &st);
            list << Entry{path, QFileInfo(path).fileName(), 3, st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9, 0, {}};
        }
        return list;
    };

    // The files are long settled by the clock's "now": nothing to wait for,
    // but one changed since it was walked.
    auto clock = std::make_shared<FakeClock>(1000.0, mtime + 60);
    Clock::Override use(clock);
    QList<Entry> old = entries();
    // Pretends that the walk saw 2 bytes. The disk has 3, so the file looks as if it grew after it
    // was listed.
    old[1].size = 2;
    // At the end of the walk the files were 2 s old, less than the 10 s asked for, so they are
    // looked at again. The clock already stands at 60 s, so this happens without sleeping. The
    // changed file gets the reason and also its new size.
    markStillCopying(old, mtime + 2, {}, 10);
    EXPECT_FALSE(old[0].skipReason);
    EXPECT_EQ(old[1].skipReason, ReasonText::stillCopying.toString());
    EXPECT_EQ(old[1].size, 3);
    EXPECT_TRUE(clock->sleepLog().empty());

    // Written 2 s before the walk ended: held back until it is 10 s old, then
    // listed as it is.
    auto young = std::make_shared<FakeClock>(1000.0, mtime + 2);
    Clock::Override useYoung(young);
    QList<Entry> fresh = entries();
    std::atomic<bool> done{false};
    // markStillCopying() sleeps on the fake clock until the files are old enough, so it runs in a
    // thread of its own while this one moves the time on. From 2 s to 10 s takes 8 s, or 32 steps
    // of 0.25.
    std::thread settle([&] {
        markStillCopying(fresh, mtime + 2, {}, 10);
        done = true;
    });
    // The wait for a sleeper ends after 50 ms of real time, so that the loop can see done once the
    // other thread has stopped sleeping. Time moves only while someone sleeps.
    while (!done)
        if (young->waitForSleepers(1, std::chrono::milliseconds(50))) young->advance(0.25);
    // The list belongs to the other thread until it has ended, so the entries are read only after
    // the join.
    settle.join();
    EXPECT_GE(young->wall(), mtime + 10);
    EXPECT_FALSE(fresh[0].skipReason);
    EXPECT_FALSE(fresh[1].skipReason);
    // No single sleep is longer than the 0.25 s by which the loop above moves the clock, so one
    // step is enough to wake it.
    for (const double s : young->sleepLog()) EXPECT_LE(s, 0.25);

    // Nothing happens with no settle time.
    QList<Entry> none = entries();
    // The file still has 3 bytes. With a settle time of 0 the wrong size stays, which shows that
    // the entry is not compared with the disk at all.
    none[0].size = 99;
    markStillCopying(none, mtime, {}, 0);
    EXPECT_EQ(none[0].size, 99);
}
