/*
 * Tests where a clip's footage is read from: a file here, Photos, Dropbox or nowhere. The first
 * tests follow the decision, from what the ids alone tell, through a look at the disk with a time
 * limit, to answers kept for sixty seconds. The later ones follow the reading through fake
 * services: choosing a remote candidate, getting its link, and opening bytes, a stream, a moment
 * or an export asset. The fake clock and the multi-range state are shared by the process, so the
 * tests that change them put them back.
 */
#include "footage/ClipPlace.h"

#include "footage/FileError.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Probe.h"
#include "index/LocalFiles.h"
#include "media/testing/MediaFixtures.h"
#include "support/Eventually.h"
#include "support/FakeClipServices.h"
#include "support/FakeDropbox.h"
#include "support/FakePhotosLibrary.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <future>
#include <sys/xattr.h>

using namespace sonark;

namespace clipplacetest {

using SK = SourceRow::Kind;

// One relative path serves as the end of the id, as the path and as the file name. The default
// size of 4 equals the length of writeFile's default content "data".
ClipCopy folderPlace(const QString& root, const QString& rel, qint64 size = 4) {
    return ClipCopy{QStringLiteral("f:s1:") + rel, QStringLiteral("s1"), SK::videoFolder, root, rel, rel, size};
}
// Source and id are separate arguments so that a test can make them disagree, as with source "D1"
// and id "d:D2:/videos/a.mov", which must resolve to nowhere.
ClipCopy dropboxPlace(const QString& sourceID, const QString& videoID, const QString& name = QStringLiteral("a.mov"),
                      qint64 size = 1000) {
    return ClipCopy{videoID, sourceID, SK::dropbox, QStringLiteral("/Videos"), {}, name, size};
}
// Has no folder or relative path, so the id is all there is to find the video by. The source stays
// L1 even when the id names another.
ClipCopy linkPlace(const QString& videoID, const QString& name = QStringLiteral("l.mov"), qint64 size = 2000) {
    return ClipCopy{videoID, QStringLiteral("L1"), SK::dropboxLink, {}, {}, name, size};
}

// Needs at least one place. The first place's fields are read before the list is moved into
// copies; moving first would leave front() reading a moved-from list. Folder and relative path
// stay unset on the clip itself, so they can only be found through copies.
Clip clipOf(QList<ClipCopy> places, QString trackID = QStringLiteral("t1")) {
    Clip clip;
    clip.videoID = places.front().videoID;
    clip.trackID = std::move(trackID);
    clip.sourceID = places.front().sourceID;
    clip.sourceKind = places.front().sourceKind;
    clip.copies = std::move(places);
    return clip;
}

bool markOnlineOnly(const QString& path) {
    return ::setxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
}

// Makes the parent folders first, because opening a file for writing does not create them. A
// failed open marks the test as failed but does not end it. The path is returned so that a test
// can compare it with the place that was found.
QString writeFile(const QString& path, const QByteArray& content = "data") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Runs the function and hands back the error if it is an E. No error and an error of another type
// both give no value, though the second also fails the test, so callers check that there is a
// value before reading it.
template <class E, class F>
std::optional<E> errorOf(F&& f) {
    try {
        f();
    } catch (const E& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    return std::nullopt;
}

// A Dropbox side made of fakes, with a scratch folder for cut moments.
struct DropboxKit : test::FakeClipServices {
    test::TempDir dir;

    // Cut moments land in the kit's own folder, so tests can check both that the file exists and
    // that it did not leave this folder. The fetcher serves 4096 bytes whatever size a test lets
    // the link report.
    DropboxKit() {
        moments->folder = dir.path();
        fetchers->fetcher->file = QByteArray(4096, 'm');
    }
};

// A list that is present but empty: there are no Dropbox folders on this computer. The optional
// itself has a value, so this is not the same argument as nullopt.
const std::optional<QStringList> noRoots = QStringList{};

}  // namespace clipplacetest

using namespace clipplacetest;

// --- Resolving and locating ---------------------------------------------------

TEST(ClipPlace, ResolvesWithoutTheDiskWhereIdsTell) {
    test::TempDir dir;
    const QString root = dir.path();
    struct Case {
        const char* what;
        Clip clip;
        // No value means that the ids cannot decide and locate() has to look at the disk.
        std::optional<ClipPlace> resolved;
    };
    // A Photos clip has no copies here and is described by its own fields. The id after "p:" is
    // kept whole, slashes included.
    Clip photos;
    photos.videoID = QStringLiteral("p:ABC-123/L0/001");
    photos.sourceID = QStringLiteral("photos");
    photos.sourceKind = SK::photos;
    const std::vector<Case> cases{
        {"a Photos clip", photos, ClipPlace::photos(QStringLiteral("ABC-123/L0/001"))},
        {"a local and a Dropbox copy: the disk decides",
         clipOf({folderPlace(root, QStringLiteral("a.mov")), dropboxPlace("D1", "d:D1:/videos/a.mov")}), std::nullopt},
        {"a Dropbox video of its own source", clipOf({dropboxPlace("D1", "d:D1:/videos/a.mov")}), ClipPlace::dropbox()},
        {"a Dropbox id of another source", clipOf({dropboxPlace("D1", "d:D2:/videos/a.mov")}), ClipPlace::nowhere()},
        {"a Dropbox id naming nothing", clipOf({dropboxPlace("D1", "d:D1:")}), ClipPlace::nowhere()},
        {"a shared-link video", clipOf({linkPlace("l:L1:key")}), ClipPlace::dropbox()},
        {"a link id without a key", clipOf({linkPlace("l:L1:")}), ClipPlace::nowhere()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipPlace::resolve(c.clip), c.resolved) << c.what;
        // Each row gets a fresh store, so no answer is carried over from the row before. The look
        // given here always says "/looked"; a row that its ids decide would come back with that
        // place if locate() went to the disk for it.
        const ClipPlace located = ClipPlace::locate(c.clip, noRoots, 4, *std::make_unique<ClipPlace::Kept>(),
                                                    [](const Clip&, const std::optional<QStringList>&) {
                                                        return ClipPlace::here(QStringLiteral("/looked"));
                                                    });
        if (c.resolved) {
            EXPECT_EQ(located, *c.resolved) << c.what;
        }
    }
    EXPECT_FALSE(ClipPlace::onlyThroughDropbox(photos, noRoots));
}

TEST(ClipPlace, LocateLooksAtTheDisk) {
    test::TempDir dir;
    const QString dropboxRoot = dir.file(QStringLiteral("Dropbox"));
    const QString played = writeFile(dir.file(QStringLiteral("Footage/a.mov")));
    const QString online = writeFile(dropboxRoot + QStringLiteral("/Shoots/b.mov"), QByteArray());
    if (!markOnlineOnly(online)) GTEST_SKIP() << "no user extended attributes here";
    const QStringList roots{dropboxRoot};
    const ClipCopy elsewhere = dropboxPlace("D1", "d:D1:/shoots/x.mov");

    // The store is passed to locate() only. The lookOnDisk() calls below take none, so the
    // placeholder is really looked at again with other roots instead of getting the Dropbox answer
    // from before.
    ClipPlace::Kept kept;
    const Clip local = clipOf({folderPlace(dir.file(QStringLiteral("Footage")), QStringLiteral("a.mov")), elsewhere});
    EXPECT_EQ(ClipPlace::locate(local, roots, 4, kept), ClipPlace::here(played));

    // Only a placeholder of this computer's Dropbox folder: read through Dropbox.
    const Clip placeholder = clipOf({folderPlace(dropboxRoot, QStringLiteral("Shoots/b.mov"), 5000)});
    EXPECT_EQ(ClipPlace::locate(placeholder, roots, 4, kept), ClipPlace::dropbox());
    EXPECT_TRUE(ClipPlace::onlyThroughDropbox(placeholder, roots));
    // The same placeholder outside every Dropbox folder is nowhere.
    EXPECT_EQ(ClipPlace::lookOnDisk(placeholder, QStringList{}), ClipPlace::nowhere());
    // A gone file with a Dropbox copy is read through Dropbox.
    const Clip gone = clipOf({folderPlace(dir.path(), QStringLiteral("gone.mov")), elsewhere});
    EXPECT_EQ(ClipPlace::lookOnDisk(gone, roots), ClipPlace::dropbox());
    // A stored path that climbs out of its folder is no place on disk.
    const Clip climbing = clipOf({folderPlace(dir.file(QStringLiteral("Footage/sub")), QStringLiteral("../a.mov"))});
    EXPECT_EQ(ClipPlace::lookOnDisk(climbing, roots), ClipPlace::nowhere());
}

// Follows one clip along a fake clock. The look at second 0 is reused at 59, a new look at 60
// hangs and is given up after 4 seconds, and once it is released the next call must look again.
TEST(ClipPlace, LocateKeepsAnswersSixtySecondsAndNeverKeepsATimeOut) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    test::TempDir dir;
    const Clip clip = clipOf({folderPlace(dir.path(), QStringLiteral("a.mov"))});
    ClipPlace::Kept kept;
    auto looks = std::make_shared<std::atomic<int>>(0);
    auto gate = std::make_shared<test::Gate>();
    auto hang = std::make_shared<std::atomic<bool>>(false);
    // The counter, the gate and the flag are shared pointers held by the look itself. A look that
    // was given up keeps running after locate() has returned, and must not touch variables of a
    // test that may already have ended.
    const ClipPlace::DiskLook look = [looks, gate, hang](const Clip&, const std::optional<QStringList>&) {
        ++*looks;
        if (*hang) gate->wait();
        return ClipPlace::nowhere();
    };

    EXPECT_EQ(ClipPlace::locate(clip, noRoots, 4, kept, look), ClipPlace::nowhere());
    clock->advance(59);
    EXPECT_EQ(ClipPlace::locate(clip, noRoots, 4, kept, look), ClipPlace::nowhere());
    EXPECT_EQ(*looks, 1);
    // The clock now stands at exactly 60, and the kept answer no longer counts: an answer is good
    // for less than sixty seconds, not up to and including sixty.
    clock->advance(1);
    *hang = true;
    // locate() does not return until its limit passes on the fake clock, and this thread has to
    // move that clock. The call therefore runs on a thread of its own.
    auto timedOut = std::async(std::launch::async, [&] { return ClipPlace::locate(clip, noRoots, 4, kept, look); });
    // The look must have begun before its limit passes: one still waiting for
    // a thread is not a hung root.
    ASSERT_TRUE(test::eventually([&] { return *looks == 2; }));
    // The limit must already be waiting on the clock. If time moved on first, the wait would start
    // at the later time and would not end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_TRUE(clock->advanceInSteps(4));
    EXPECT_EQ(timedOut.get(), ClipPlace::nowhere());
    EXPECT_EQ(*looks, 2);

    // While that look hangs on its root, a look at another clip there answers
    // at once without taking a thread.
    Clip neighbour = clip;
    // Another id, so the answer cannot come from the store, but the same folder, so it meets the
    // look that still hangs. The counter staying at 2 shows that no second look was begun there.
    neighbour.videoID = QStringLiteral("f:s1:b.mov");
    neighbour.copies.front().videoID = neighbour.videoID;
    EXPECT_EQ(ClipPlace::locate(neighbour, noRoots, 4, kept, look), ClipPlace::nowhere());
    EXPECT_EQ(*looks, 2);

    gate->open();
    // Stuck looks are counted under "root:" and the folder. The released look needs a moment to
    // finish on its own thread, and until the count is back to 0 a new look at this folder would
    // be turned away.
    const QString key = QStringLiteral("root:") + dir.path();
    ASSERT_TRUE(test::eventually([&] { return Probe::stuckCount(key) == 0; }));
    *hang = false;
    EXPECT_EQ(ClipPlace::locate(clip, noRoots, 4, kept, look), ClipPlace::nowhere());
    EXPECT_EQ(*looks, 3);  // the timed-out look left nothing kept
}

// Times are passed in by hand, so no clock is needed. An entry stored at 0 is stale from 60 on,
// and one stored at 60 is stale from 120 on.
TEST(ClipPlace, KeptDropsStaleEntriesOnlyWhenOverTwoThousand) {
    ClipPlace::Kept kept;
    for (int i = 0; i < 2000; ++i) kept.store(QString::number(i), ClipPlace::nowhere(), 0);
    kept.store(QStringLiteral("2001st"), ClipPlace::dropbox(), 60);
    EXPECT_EQ(kept.size(), 2001);  // not over 2,000 before this store
    EXPECT_EQ(kept.lookup(QStringLiteral("5"), 59.9), ClipPlace::nowhere());
    // A stale entry is not handed out even while it is still in the store: the size was 2001 just
    // before, and nothing has been removed since.
    EXPECT_EQ(kept.lookup(QStringLiteral("5"), 60), std::nullopt);
    // This store finds 2001 entries, which is over the limit, and drops the 2000 from second 0.
    // The entry stored at 60 is still fresh and stays, so with the new one 2 remain.
    kept.store(QStringLiteral("2002nd"), ClipPlace::here(QStringLiteral("/x")), 60);
    EXPECT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.lookup(QStringLiteral("2001st"), 60), ClipPlace::dropbox());
    EXPECT_EQ(kept.lookup(QStringLiteral("2002nd"), 119.9), ClipPlace::here(QStringLiteral("/x")));
    EXPECT_EQ(kept.lookup(QStringLiteral("2002nd"), 120), std::nullopt);
}

// --- Dropbox copies ---------------------------------------------------------

TEST(ClipPlace, ChoosesTheFirstDropboxPathOverLinkIds) {
    test::FakeDropboxListing listing;
    struct Case {
        const char* what;
        QList<ClipCopy> places;
        std::optional<QString> chosen;  // none: no such file
    };
    const std::vector<Case> cases{
        {"a link id then a Dropbox path",
         {linkPlace("l:L1:k1"), dropboxPlace("D1", "d:D1:/v/a.mov")},
         QStringLiteral("/v/a.mov")},
        {"only link ids", {linkPlace("l:L1:k1"), linkPlace("l:L2:k2")}, QStringLiteral("l:L1:k1")},
        {"none", {dropboxPlace("D1", "d:D9:/v/a.mov"), linkPlace("l::k")}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto candidates = ClipPlace::remoteCandidates(clipOf(c.places), noRoots, listing);
        if (c.chosen) {
            EXPECT_EQ(ClipPlace::chooseCandidate(candidates).path, *c.chosen) << c.what;
        } else {
            const auto error = errorOf<FileError>([&] { ClipPlace::chooseCandidate(candidates); });
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->code(), FileError::Code::fileReadNoSuchFile);
        }
    }
    // Candidates keep their place's name and recorded size.
    const auto candidates =
        ClipPlace::remoteCandidates(clipOf({dropboxPlace("D1", "d:D1:/v/a.mov", "A.mov", 77)}), noRoots, listing);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0], (RemoteCandidate{QStringLiteral("/v/a.mov"), QStringLiteral("A.mov"), 77}));
}

TEST(ClipPlace, PlaceholderCandidateTakesTheListingsName) {
    test::TempDir dir;
    const QString root = dir.file(QStringLiteral("Dropbox"));
    const QString online = writeFile(root + QStringLiteral("/Shoots/B.mov"), QByteArray());
    if (!markOnlineOnly(online)) GTEST_SKIP() << "no user extended attributes here";
    test::FakeDropboxListing listing;
    const Clip clip = clipOf({folderPlace(root, QStringLiteral("Shoots/B.mov"), 900)});
    // The path is taken relative to the Dropbox folder and lower-cased: "Shoots/B.mov" becomes
    // "/shoots/b.mov". That is also the key under which the listing is asked, and its answer, if
    // there is one, replaces the path.
    EXPECT_EQ(ClipPlace::remoteCandidates(clip, QStringList{root}, listing).at(0).path, QStringLiteral("/shoots/b.mov"));
    listing.names[QStringLiteral("/shoots/b.mov")] = QStringLiteral("id:abc");
    EXPECT_EQ(ClipPlace::remoteCandidates(clip, QStringList{root}, listing).at(0).path, QStringLiteral("id:abc"));
}

// --- Openers ----------------------------------------------------------------

TEST(ClipPlace, EveryOpenerSaysNotConnectedWithoutDropbox) {
    const Clip clip = clipOf({dropboxPlace("D1", "d:D1:/v/a.mov")});
    const auto expectNotConnected = [](const char* what, const std::function<void()>& open) {
        const auto error = errorOf<Dropbox::Failure>(open);
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->kind(), Dropbox::Failure::Kind::notConnected) << what;
    };
    // Covers both ways of having no Dropbox: services that were never filled in, and a Dropbox
    // that is there but not connected. Both must give the same error, so callers need to handle
    // only one.
    for (const bool fake : {false, true}) {
        DropboxKit kit;
        kit.dropbox->connected = false;
        const ClipServices services = fake ? kit.services() : ClipServices{};
        expectNotConnected("link", [&] { ClipPlace::dropboxLink(clip, services, noRoots); });
        expectNotConnected("bytes", [&] { ClipPlace::dropboxBytes(clip, services, noRoots); });
        expectNotConnected("stream", [&] {
            ClipPlace::dropboxStream(clip, services, noRoots, Dropbox::LinkCache::playback, 3);
        });
        expectNotConnected("moment", [&] { clipMomentAsset(clip, services, noRoots, 3); });
        expectNotConnected("export", [&] { openClipAsset(clip, true, 1, 2, false, services, noRoots); });
        // The connection is checked before a link is asked for, so a disconnected Dropbox gets no
        // request at all.
        EXPECT_TRUE(kit.dropbox->linksAsked().empty());
    }
}

TEST(ClipPlace, LinksOnlyTheLinkReaderFollowsAreRefused) {
    DropboxKit kit;
    const Clip clip = clipOf({dropboxPlace("D1", "d:D1:/v/a.mov")});
    // The part after "#" decides. This one marks a link that only the link reader can follow, so
    // it must not be handed to other code as an ordinary address; "#part" below is passed on
    // unchanged.
    kit.dropbox->links[QStringLiteral("/v/a.mov")] = QUrl(QStringLiteral("https://dl.test/a.mov#sonark-b-123"));
    const auto error = errorOf<FileError>([&] { ClipPlace::dropboxLink(clip, kit.services(), noRoots); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), FileError::Code::featureUnsupported);

    kit.dropbox->links[QStringLiteral("/v/a.mov")] = QUrl(QStringLiteral("https://dl.test/a.mov#part"));
    EXPECT_EQ(ClipPlace::dropboxLink(clip, kit.services(), noRoots), QUrl(QStringLiteral("https://dl.test/a.mov#part")));
    // The calls above name no cache, so this checks the default one.
    ASSERT_FALSE(kit.dropbox->linksAsked().empty());
    EXPECT_EQ(kit.dropbox->linksAsked().back().cache, Dropbox::LinkCache::file);
}

// The length is the size reported with the link if it is positive, else the one recorded for the
// place. Several ranges in one request need three things together: a Dropbox path, a setting that
// is not off, and a server known to answer them properly.
TEST(ClipPlace, ByteSourceLengthAndMultiRange) {
    struct Case {
        const char* what;
        ClipCopy place;
        qint64 reported;
        std::optional<bool> tune;  // "tune.multiRange"; none: not set
        MultiRange state;  // what the process learnt of multi-range requests
        qint64 length;
        bool multiRange;
    };
    const ClipCopy path = dropboxPlace("D1", "d:D1:/v/a.mov", "a.mov", 1000);
    const ClipCopy link = linkPlace("l:L1:k", "l.mov", 2000);
    const std::vector<Case> cases{
        {"reported size", path, 5000, true, MultiRange::yes, 5000, true},
        {"reported 1 is taken", path, 1, false, MultiRange::yes, 1, false},
        {"no size reported: the recorded one", path, 0, true, MultiRange::no, 1000, false},
        {"tune not set: several ranges", path, 5000, std::nullopt, MultiRange::yes, 5000, true},
        {"tune not set, multi-range not known to work", path, 5000, std::nullopt, MultiRange::unknown, 5000, false},
        {"a coalescing server is not several ranges", path, 5000, true, MultiRange::coalesce, 5000, false},
        {"first range only is not several ranges", path, 5000, true, MultiRange::first, 5000, false},
        {"a failed probe is not several ranges", path, 5000, true, MultiRange::failed, 5000, false},
        {"tune off", path, 5000, false, MultiRange::yes, 5000, false},
        {"link ids never", link, -1, true, MultiRange::yes, 2000, false},
    };
    // What was learnt about multi-range requests holds for the whole process. It is saved here and
    // put back after the loop, so that tests running later do not inherit the last row's state.
    const MultiRange before = dropboxMultiRange();
    for (const Case& c : cases) {
        DropboxKit kit;
        kit.dropbox->linkSize = c.reported;
        // An unset setting is left out rather than stored as false, because the two differ: unset
        // allows several ranges and false forbids them.
        if (c.tune) kit.settings.set(QStringLiteral("tune.multiRange"), *c.tune);
        setDropboxMultiRange(c.state);
        const ClipBytes bytes = ClipPlace::dropboxBytes(clipOf({c.place}), kit.services(), noRoots);
        EXPECT_EQ(bytes.bytes->length(), c.length) << c.what;
        EXPECT_EQ(bytes.bytes->multiRange(), c.multiRange) << c.what;
        EXPECT_EQ(bytes.fileName, c.place.fileName) << c.what;
        // Opening a byte source takes one fetcher from the pool, no matter which length or range
        // mode comes out.
        EXPECT_EQ(kit.fetchers->taken, 1) << c.what;
    }
    setDropboxMultiRange(before);
}

TEST(LinkBytes, CountsEveryRequestAndRefusesWrongAnswers) {
    auto fetcher = std::make_shared<test::FakeRangeFetcher>();
    fetcher->file = QByteArray("0123456789");
    // The last argument allows several ranges in one request. Without it the two ranges cost two
    // requests, with it one. A range is a start and a length, so {5, 3} reads "567".
    LinkBytes single(QUrl(QStringLiteral("https://dl.test/x")), 10, fetcher, false);
    const std::vector<QByteArray> parts = single.readRanges({{0, 2}, {5, 3}}, {});
    EXPECT_EQ(parts, (std::vector<QByteArray>{"01", "567"}));
    EXPECT_EQ(single.stats().requests, 2);
    LinkBytes multi(QUrl(QStringLiteral("https://dl.test/x")), 10, fetcher, true);
    EXPECT_EQ(multi.readRanges({{0, 2}, {5, 3}}, {}).size(), 2u);
    EXPECT_EQ(multi.stats().requests, 1);

    // Outside the file, or an answer cut short (the file is shorter than its
    // link said): refused rather than handed on, the short one after its
    // three retries.
    EXPECT_THROW(single.read({8, 5}, {}), Dropbox::Failure);
    // Says 20 bytes although the fetcher holds 10, so the range {8, 5} passes the length check and
    // the answer comes back with only 2 bytes.
    LinkBytes longer(QUrl(QStringLiteral("https://dl.test/x")), 20, fetcher, false);
    // Without a pause between tries the test does not have to sit through the real waiting times.
    longer.setRetryDelay([](int) { return 0.0; });
    EXPECT_THROW(longer.read({8, 5}, {}), RemoteAudio::Failure);
    fetcher->fails = true;
    EXPECT_THROW(longer.read({0, 1}, {}), RemoteAudio::Failure);
    // Two reads failed, each with one try and three retries: 2 × 4 = 8 requests, of which 2 × 3 =
    // 6 were retries.
    EXPECT_EQ(longer.stats().requests, 8);
    EXPECT_EQ(longer.stats().retries, 6);
}

TEST(ClipPlace, StreamOpensAsPlaybackAndSoonHasTwoReaders) {
    DropboxKit kit;
    kit.dropbox->linkSize = 0;
    // The link is listed first, but the Dropbox path is chosen. With no size reported, the length
    // must then be the 3000 recorded for that path and not the link's 2000.
    const Clip clip = clipOf({linkPlace("l:L1:k", "l.mov", 2000), dropboxPlace("D1", "d:D1:/v/a.mov", "a.mov", 3000)});
    ClipPlace::dropboxStream(clip, kit.services(), noRoots, Dropbox::LinkCache::file, 12.5);
    ASSERT_TRUE(kit.streams->sources);
    EXPECT_TRUE(kit.streams->asPlayback);
    // The stream was opened while counted as playback. That mark must be gone from this thread
    // once the call returns, or later work on it would be counted as playback as well.
    EXPECT_FALSE(countsAsPlayback());
    EXPECT_EQ(kit.streams->path, QStringLiteral("/v/a.mov"));
    EXPECT_EQ(kit.streams->time, 12.5);
    const auto sources = kit.streams->sources;
    EXPECT_EQ(sources->length, 3000);
    // The second reader can arrive after the call has returned, so the test waits for it. The list
    // is read under its lock because another thread may be adding to it.
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard guard(sources->lock);
        return sources->readers.size() == 2;
    }));
    const auto asked = kit.dropbox->linksAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].cache, Dropbox::LinkCache::file);  // the caller's choice
    // The extra reader asks for its own link from the playback cache, even though the caller chose
    // the file cache for the first.
    EXPECT_EQ(asked[1].cache, Dropbox::LinkCache::playback);

    // The renewer gives a replacement reader, and it must have the same length as the one it
    // stands in for.
    const auto renewed = sources->renewer();
    EXPECT_EQ(renewed->length(), 3000);
    sources->more();
    // The lock is taken only after more() has returned, since it guards the list that more() adds
    // to.
    std::lock_guard guard(sources->lock);
    EXPECT_EQ(sources->readers.size(), 3u);
}

// Traffic is counted against a shared link's source, and reading a Dropbox path adds nothing. A
// cut that fails still leaves the {"L1", 1, 0} entry; the one with 16 comes only from a cut that
// worked. The lists are compared in order.
TEST(ClipPlace, MomentsChargeSharedLinksOnly) {
    struct Case {
        const char* what;
        ClipCopy place;
        bool cutFails;
        std::vector<test::FakeLinkTraffic::Counted> counted;
    };
    const std::vector<Case> cases{
        {"link video, cut", linkPlace("l:L1:k"), false, {{"L1", 0, 16}, {"L1", 1, 0}}},
        {"link video, cut fails", linkPlace("l:L1:k"), true, {{"L1", 1, 0}}},
        {"Dropbox path", dropboxPlace("D1", "d:D1:/v/a.mov"), false, {}},
        {"Dropbox path, cut fails", dropboxPlace("D1", "d:D1:/v/a.mov"), true, {}},
    };
    for (const Case& c : cases) {
        DropboxKit kit;
        kit.moments->fails = c.cutFails;
        // The moment was asked for at 3 but the fake cut reports 4.25. The returned inOut must be
        // the reported time, because that is where the asked-for point lies in the cut file.
        kit.moments->movedTo = 4.25;
        const Clip clip = clipOf({c.place});
        if (c.cutFails) {
            EXPECT_THROW(clipMomentAsset(clip, kit.services(), noRoots, 3), Failure) << c.what;
        } else {
            const ClipMoment moment = clipMomentAsset(clip, kit.services(), noRoots, 3);
            EXPECT_EQ(moment.inOut, 4.25) << c.what;
            EXPECT_EQ(moment.asset.kind, ClipAsset::Kind::moment);
            EXPECT_TRUE(QFile::exists(moment.asset.file)) << c.what;
            EXPECT_EQ(kit.moments->counts, std::vector<int>{1});
        }
        EXPECT_EQ(kit.traffic->counted, c.counted) << c.what;
    }
}

TEST(ClipPlace, ExportedMomentIsJournaledAndNamedSafely) {
    DropboxKit kit;
    // The recorder has to exist before the export, since the event is written while the moment is
    // being cut.
    test::JournalRecorder journal;
    // Gives a sizeMB of 2.5 in the journal, so a megabyte is 1,000,000 bytes here; with 1024 ×
    // 1024 it would be about 2.38.
    kit.dropbox->linkSize = 2'500'000;
    const Clip clip = clipOf({linkPlace("l:L1:k", QStringLiteral("../../a.mov"))});
    const ClipAsset asset = openClipAsset(clip, true, 10, 5, false, kit.services(), noRoots);
    EXPECT_EQ(asset.kind, ClipAsset::Kind::moment);
    // The clip's name "../../a.mov" would lead out of the folder. It is replaced as a whole and
    // only its extension is kept, so the file stays in the kit's folder, as checked below.
    EXPECT_EQ(kit.moments->names, std::vector<QString>{QStringLiteral("video.mov")});
    EXPECT_EQ(kit.moments->counts, std::vector<int>{8});
    EXPECT_EQ(QFileInfo(asset.file).path(), kit.dir.path());

    const auto events = journal.named(QStringLiteral("dropbox.moment"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value(QStringLiteral("bytes")).toLongLong(), 16);
    EXPECT_EQ(events[0].value(QStringLiteral("sizeMB")).toDouble(), 2.5);
    EXPECT_EQ(events[0].value(QStringLiteral("requests")).toLongLong(), 1);
    EXPECT_TRUE(events[0].contains(QStringLiteral("ms")));
    // The same two entries as for a moment that is played, but in the other order: here the one
    // with 16 comes last.
    EXPECT_EQ(kit.traffic->counted,
              (std::vector<test::FakeLinkTraffic::Counted>{{"L1", 1, 0}, {"L1", 0, 16}}));

    // A plain name passes unchanged. Otherwise the stem becomes "video" and the extension stays
    // only if it is plain too: "x/y.MP4" gives "video.MP4", while "a/b.m$v" loses its extension
    // because of the "$". An empty name and ".." give just "video".
    for (const auto& [given, safe] : std::vector<std::pair<QString, QString>>{
             {"a.mov", "a.mov"}, {"..", "video"}, {"x/y.MP4", "video.MP4"}, {"", "video"}, {"a/b.m$v", "video"}})
        EXPECT_EQ(momentFileName(given), safe) << given.toStdString();
}

// One function opens every kind of clip, and the flag just before the services asks for the whole
// file instead of a moment. Whole files come from Photos or from the disk; a clip that only
// Dropbox holds can be had as a moment but not whole.
TEST(ClipPlace, OpensClipsForExport) {
    DropboxKit kit;
    test::TempDir dir;
    // Photos: the medium rendition (which the library is told when it may
    // download).
    const QString movie = dir.file(QStringLiteral("tone.m4a"));
    // A real sound file of one second is needed, because the local case below reads its length
    // through the asset. The same file stands behind the Photos clip.
    test::MediaFixtures::writeAudio(movie.toStdString(), test::MediaFixtures::tone(440, 1.0),
                                    test::MediaFixtures::Kind::m4a);
    kit.library->addLocal(QStringLiteral("PH1"));
    kit.library->setDefaultFile(movie);
    Clip photos;
    photos.videoID = QStringLiteral("p:PH1");
    photos.sourceKind = SK::photos;
    const ClipAsset fromPhotos = openClipAsset(photos, true, 0, 5, true, kit.services(), noRoots);
    EXPECT_EQ(fromPhotos.kind, ClipAsset::Kind::photos);
    ASSERT_EQ(kit.library->requests().size(), 1u);
    EXPECT_EQ(kit.library->requests()[0].localID, QStringLiteral("PH1"));
    EXPECT_EQ(kit.library->requests()[0].delivery, PhotosDelivery::mediumQuality);

    // A local file: its asset reads.
    const Clip local = clipOf({folderPlace(dir.path(), QStringLiteral("tone.m4a"))});
    const ClipAsset file = openClipAsset(local, false, 0, 5, true, kit.services(), noRoots);
    EXPECT_EQ(file.kind, ClipAsset::Kind::file);
    EXPECT_EQ(file.file, movie);
    // Encoded sound need not be exactly as long as its samples, so a tenth of a second of
    // difference is allowed.
    EXPECT_NEAR(file.asset->loadSeconds({}), 1.0, 0.1);

    // The whole file of a gone file, and of one only Dropbox holds.
    const Clip gone = clipOf({folderPlace(dir.path(), QStringLiteral("gone.mov"))});
    // The two whole-file failures must stay distinct: no such file when nothing is found, and
    // unsupported when the video exists but only in Dropbox.
    auto error = errorOf<FileError>([&] { openClipAsset(gone, false, 0, 5, true, kit.services(), noRoots); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), FileError::Code::fileReadNoSuchFile);
    const QString root = dir.file(QStringLiteral("Dropbox"));
    const QString online = writeFile(root + QStringLiteral("/b.mov"), QByteArray());
    // Only the checks below need the attribute. The skip stands this late so that the Photos and
    // local cases have already run.
    if (!markOnlineOnly(online)) GTEST_SKIP() << "no user extended attributes here";
    const Clip placeholder = clipOf({folderPlace(root, QStringLiteral("b.mov"), 900)});
    error = errorOf<FileError>(
        [&] { openClipAsset(placeholder, false, 0, 5, true, kit.services(), QStringList{root}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), FileError::Code::featureUnsupported);
    // Its moment is cut from Dropbox.
    EXPECT_EQ(openClipAsset(placeholder, false, 0, 5, false, kit.services(), QStringList{root}).kind,
              ClipAsset::Kind::moment);
}

// The full-size video wins over the plain one wherever it stands in the list: in the first row it
// comes last. Photo and audio resources are never written in its place.
TEST(ClipPlace, WritesThePhotosVideoResource) {
    using Type = PhotosResource::Type;
    struct Case {
        const char* what;
        QList<Type> types;
        std::optional<Type> written;  // none: notFound
    };
    const std::vector<Case> cases{
        {"full size first", {Type::photo, Type::video, Type::fullSizeVideo}, Type::fullSizeVideo},
        {"else the video", {Type::audio, Type::video}, Type::video},
        {"neither", {Type::photo, Type::audio}, std::nullopt},
    };
    test::TempDir dir;
    const QString source = writeFile(dir.file(QStringLiteral("source.mov")), "movie bytes");
    for (const Case& c : cases) {
        test::FakePhotosLibrary library;
        test::FakePhotosLibrary::Asset asset;
        asset.facts.localID = QStringLiteral("A");
        // All resources get the same file name, so the choice can rest only on their type.
        for (const Type type : c.types) asset.facts.resources.append({type, QStringLiteral("IMG.MOV")});
        asset.file = source;
        library.add(asset);
        const QString target = dir.file(QStringLiteral("out.mov"));
        // The rows share one target. A file left by the row before would make the last row's check
        // that nothing was written fail.
        QFile::remove(target);
        if (c.written) {
            writePhotosVideoFile(library, QStringLiteral("A"), target, true);
            ASSERT_EQ(library.resourceWrites().size(), 1u) << c.what;
            EXPECT_EQ(library.resourceWrites()[0].type, *c.written) << c.what;
            QFile out(target);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_EQ(out.readAll(), QByteArray("movie bytes"));
        } else {
            const auto error = errorOf<PhotosSource::Failure>(
                [&] { writePhotosVideoFile(library, QStringLiteral("A"), target, true); });
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->kind(), PhotosSource::Failure::Case::notFound);
            // An asset without a video must not leave an empty file behind at the target.
            EXPECT_FALSE(QFile::exists(target));
        }
    }
    // An id that the library does not know ends in the same type of error as an asset without a
    // video.
    test::FakePhotosLibrary empty;
    EXPECT_THROW(writePhotosVideoFile(empty, QStringLiteral("missing"), dir.file(QStringLiteral("x.mov")), true),
                 PhotosSource::Failure);
}
