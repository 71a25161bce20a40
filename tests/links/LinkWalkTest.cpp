// The resumable walk of a link's folders on a scripted lister and a fake clock.
#include "links/LinkListing.h"

#include "core/DropboxFailure.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/KeyedGate.h"
#include "links/LinkLister.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"
#include "links/SharedLink.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

namespace sonark::test::link_walk {

using links::LinkListing;
using Page = links::LinkLister::Page;
using Kind = DropboxFailure::Kind;

// The one link of these tests. Its hash marks a stored listing as this link's, so the tests that
// save a listing beforehand build it from the same string.
const QString link = QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k");

// The default size is above zero because an empty file is not listed as a video.
DropboxEntry fileEntry(const QString& id, const QString& name, qint64 size = 100) {
    DropboxEntry e;
    e.id = id;
    e.name = name;
    e.size = size;
    e.rev = QStringLiteral("r") + id;
    return e;
}
// Only the name matters to the walk's paths: folder x found at the root is asked for as /x, and
// the scripts below are keyed by such paths.
DropboxEntry folderEntry(const QString& name) {
    DropboxEntry e;
    e.isFolder = true;
    e.id = QStringLiteral("folder:") + name;
    e.name = name;
    return e;
}

// A link's folders as pages, each page or a failure; every call is logged
// and may cost time on the fake clock.
class ScriptedLister final : public links::LinkLister {
public:
    using Step = std::variant<std::vector<DropboxEntry>, DropboxFailure>;

    // Shared with the listing under test, so the time a page costs also counts against the walk's
    // budget and its save interval.
    std::shared_ptr<::sonark::FakeClock> clock;
    dropbox::LinkMeta meta;
    std::optional<DropboxFailure> metaFailure;
    std::map<QString, std::vector<Step>> folders;  // path → its pages in order
    std::map<QString, double> cost;                // seconds a folder's each page takes
    // Runs on the walking thread before the answer is made. A test can therefore look at the disk,
    // ask for a stop or slow the call down at that exact point.
    std::function<void(const QString& call)> onCall;

    // By default the link is a folder that may be downloaded; tests change meta for other kinds of
    // link.
    explicit ScriptedLister(std::shared_ptr<::sonark::FakeClock> c) : clock(std::move(c)) {
        meta.isFolder = true;
        meta.name = QStringLiteral("Shoot");
        meta.allowDownload = true;
    }

    // Returns a copy made under the lock, since one test reads the log while another thread may be
    // adding to it.
    QStringList log() const {
        std::lock_guard guard(lock_);
        return log_;
    }
    void clearLog() {
        std::lock_guard guard(lock_);
        log_.clear();
    }

    dropbox::LinkMeta metadata(const QString&, const std::optional<QString>&, bool, std::stop_token) override {
        // Logged before the failure is thrown, so a refused call appears in the log like an
        // answered one.
        note(QStringLiteral("meta"));
        if (metaFailure) throw *metaFailure;
        return meta;
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString& path, std::stop_token) override {
        note(QStringLiteral("first ") + path);
        return page(path, 0);
    }
    Page nextPage(const QString& cursor, std::stop_token) override {
        note(QStringLiteral("next ") + cursor);
        // A cursor is the folder's path, a bar and the index of the next page: "/x|1" asks for the
        // second page of /x. Splitting at the last bar keeps a path that has a bar of its own
        // whole.
        const qsizetype bar = cursor.lastIndexOf(u'|');
        return page(cursor.left(bar), cursor.mid(bar + 1).toInt());
    }

private:
    void note(const QString& call) {
        {
            std::lock_guard guard(lock_);
            log_ << call;
        }
        // Called after the lock is released. The mutex is not recursive, so a callback that reads
        // log() would otherwise block on it.
        if (onCall) onCall(call);
    }
    // The cost is charged first, so a page that fails takes its time too. A folder missing from
    // the script answers notFound, and an index past the last page throws from at(), which shows
    // up a walk that goes on after hasMore was false.
    Page page(const QString& path, int index) {
        if (const auto c = cost.find(path); c != cost.end()) clock->advance(c->second);
        const auto folder = folders.find(path);
        if (folder == folders.end()) throw DropboxFailure(Kind::notFound);
        const Step& step = folder->second.at(size_t(index));
        if (const auto* failure = std::get_if<DropboxFailure>(&step)) throw *failure;
        Page p;
        p.entries = std::get<std::vector<DropboxEntry>>(step);
        // With three pages, indexes 0 and 1 have more and index 2 has not. The cursor is filled in
        // even on the last page, so a walk has to go by hasMore.
        p.hasMore = size_t(index + 1) < folder->second.size();
        p.cursor = path + u'|' + QString::number(index + 1);
        return p;
    }

    mutable std::mutex lock_;
    QStringList log_;
};

struct Walker {
    TempDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>();
    // Given no library, so the requests a walk counts stay pending, where a test can read them.
    std::shared_ptr<links::LinkTraffic> traffic =
        std::make_shared<links::LinkTraffic>(links::LinkTraffic::Parts{clock, [](const QString&, const QVariantMap&) {}});
    std::vector<std::pair<QString, QVariantMap>> journal;
    std::unique_ptr<LinkListing> listing;
    ScriptedLister lister{clock};
    const QString key = QStringLiteral("l-1a2b3c4d");

    Walker() {
        QDir().mkpath(data);
        // Made only after the data folder exists and the members its parts use have been built.
        listing = fresh();
    }
    // A listing with nothing in memory on the same data folder, clock and traffic, as after a
    // restart of the program: what it knows of an earlier walk comes from the file.
    std::unique_ptr<LinkListing> fresh() {
        auto secrets = std::make_shared<links::LinkSecrets>(std::make_shared<MemorySecretStore>(), QStringLiteral("t"));
        return std::make_unique<LinkListing>(LinkListing::Parts{
            secrets, traffic, clock, [this] { return data; },
            [this](const QString& event, const QVariantMap& fields) { journal.emplace_back(event, fields); }});
    }
    // The budget is in seconds of the fake clock. Calls without a scripted cost take no time, so
    // the default lets a walk run to its end.
    std::pair<LinkListing::State, dropbox::LinkMeta> walk(double budget = 600, std::stop_token stop = {},
                                                          const LinkListing::Progress& progress = {}) {
        return listing->walk(key, link, std::nullopt, budget, lister, stop, progress);
    }
    // What the file on disk holds now.
    std::optional<LinkListing::State> onDisk() {
        // Reads the file itself and not the listing's view of it. Empty when there is no file, or
        // when its contents do not decode.
        QFile file(data + QStringLiteral("/Dropbox Listings/") + LinkListing::fileName(key));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return LinkListing::decode(file.readAll());
    }
};

// Videos are keyed by their id, so a file that moved keeps its entry and is found here under the
// same key.
QSet<QString> idsOf(const LinkListing::State& s) {
    QSet<QString> ids;
    for (auto it = s.videos.cbegin(); it != s.videos.cend(); ++it) ids << it.key();
    return ids;
}

TEST(LinkWalk, SingleFileLinks) {
    const struct {
        const char* what;
        QString name;
        qint64 size;
        int videos;
    } cases[] = {
        {"a 10-byte movie in capitals", QStringLiteral("A.MOV"), 10, 1},
        {"an other video format", QStringLiteral("take.mkv"), 10, 1},
        {"a text file", QStringLiteral("notes.txt"), 10, 0},
        {"an empty movie", QStringLiteral("empty.mov"), 0, 0},
        {"no extension", QStringLiteral("mov"), 10, 0},
        {"only a leading dot", QStringLiteral(".mov"), 10, 0},
    };
    // A name counts as a video when it has a known extension in either case and something before
    // the dot, and the file is not empty.
    for (const auto& c : cases) {
        Walker w;
        w.lister.meta.isFolder = false;
        w.lister.meta.name = c.name;
        w.lister.meta.id = QStringLiteral("id:f");
        w.lister.meta.size = c.size;
        // Starts at -1 to tell a progress call that reported 0 videos from no call at all.
        int reported = -1;
        const auto [state, meta] = w.walk(5, {}, [&](int n) { reported = n; });
        EXPECT_EQ(state.videos.size(), c.videos) << c.what;
        EXPECT_EQ(reported, c.videos) << c.what;
        ASSERT_TRUE(state.walk) << c.what;
        EXPECT_TRUE(state.walk->complete) << c.what;
        // A single file has no folders to list. Its walk still ends as a complete one with the
        // root visited, after the metadata call alone.
        EXPECT_EQ(state.walk->visited, QSet<QString>{QString()}) << c.what;
        EXPECT_TRUE(state.walk->pending.isEmpty()) << c.what;
        EXPECT_FALSE(state.isFolder);
        EXPECT_TRUE(state.listedAt && state.checkedAt);
        // The link itself is the file, so there is no path below it to record.
        if (c.videos) { EXPECT_EQ(state.videos.value(QStringLiteral("id:f")).relPath, QString()) << c.what; }
        EXPECT_EQ(w.onDisk(), state) << c.what;
        EXPECT_FALSE(w.listing->walking(w.key));  // the count is the caller's
        EXPECT_EQ(w.lister.log(), QStringList{QStringLiteral("meta")});
    }
}

TEST(LinkWalk, MetadataFailuresSaveNothing) {
    const struct {
        const char* what;
        std::optional<DropboxFailure> failure;
        Kind thrown;
    } cases[] = {
        {"downloads off", std::nullopt, Kind::linkNoDownloads},
        {"gone", DropboxFailure(Kind::linkGone), Kind::linkGone},
        {"denied", DropboxFailure(Kind::linkDenied), Kind::linkDenied},
    };
    for (const auto& c : cases) {
        Walker w;
        // A listing saved beforehand and recognisable by its name, so that any write made by the
        // failing walk would show.
        LinkListing::State before = LinkListing::State::fresh(links::SharedLink::hash(link));
        before.name = QStringLiteral("kept");
        w.listing->save(before, w.key);
        // With no scripted failure the metadata call succeeds, and it is the walk that turns this
        // flag into linkNoDownloads. In the other two cases the call throws before the flag is
        // seen.
        w.lister.meta.allowDownload = false;
        w.lister.metaFailure = c.failure;
        try {
            w.walk();
            ADD_FAILURE() << c.what;
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure.kind(), c.thrown) << c.what;
        }
        EXPECT_EQ(w.onDisk(), before) << c.what;
        EXPECT_EQ(w.listing->load(w.key), before) << c.what;
    }
}

TEST(LinkWalk, ARootOfThreePagesIsReadBeforeAnythingElse) {
    Walker w;
    std::vector<ScriptedLister::Step> pages;
    QStringList folders;
    for (int p = 0; p < 3; ++p) {
        std::vector<DropboxEntry> entries;
        // 2,000 + 2,000 + 500 = 4,500 entries. Those numbered 7, 1007, 2007, 3007 and 4007 are
        // folders, so at least one lies on each page and 4,495 videos remain.
        for (int i = 0; i < (p < 2 ? 2000 : 500); ++i) {
            const int n = p * 2000 + i;
            if (n % 1000 == 7) {
                entries.push_back(folderEntry(QStringLiteral("f%1").arg(n)));
                folders << QStringLiteral("/f%1").arg(n);
            } else {
                entries.push_back(fileEntry(QStringLiteral("id:%1").arg(n), QStringLiteral("v%1.mp4").arg(n)));
            }
        }
        pages.push_back(entries);
    }
    w.lister.folders[QString()] = pages;
    w.lister.cost[QString()] = 1;
    // Each root page costs a second, so a budget of 0 is already spent after the first one. All
    // three are read all the same, because the budget is looked at only once a folder is whole.
    const auto [state, meta] = w.walk(0);  // the budget ends after the root
    EXPECT_EQ(w.lister.log(), (QStringList{QStringLiteral("meta"), QStringLiteral("first "),
                                           QStringLiteral("next |1"), QStringLiteral("next |2")}));
    ASSERT_TRUE(state.walk);
    EXPECT_EQ(state.walk->pending, folders);
    EXPECT_EQ(state.videos.size(), 4500 - folders.size());
    EXPECT_FALSE(state.walk->complete);
    EXPECT_EQ(w.onDisk(), state);
    // One request counted per call, none of bytes.
    EXPECT_EQ(w.traffic->pending(w.key), (links::LinkTraffic::Count{4, 0}));
    // The walk has returned but is not complete, and its count can still be asked for.
    EXPECT_EQ(w.listing->walking(w.key), std::optional<int>(int(state.videos.size())));
}

// root: a.mov, folders x, y, z; x: b.mov; y: c.mov; z: d.mov.
void smallTree(ScriptedLister& l) {
    // One page per folder at no cost: a whole walk makes five calls, for the metadata, the root,
    // x, y and z, in that order.
    l.folders[QString()] = {std::vector<DropboxEntry>{fileEntry(QStringLiteral("a"), QStringLiteral("a.mov")),
                                                      folderEntry(QStringLiteral("x")), folderEntry(QStringLiteral("y")),
                                                      folderEntry(QStringLiteral("z"))}};
    l.folders[QStringLiteral("/x")] = {std::vector<DropboxEntry>{fileEntry(QStringLiteral("b"), QStringLiteral("b.mov"))}};
    l.folders[QStringLiteral("/y")] = {std::vector<DropboxEntry>{fileEntry(QStringLiteral("c"), QStringLiteral("c.mov"))}};
    l.folders[QStringLiteral("/z")] = {std::vector<DropboxEntry>{fileEntry(QStringLiteral("d"), QStringLiteral("d.mov"))}};
}

TEST(LinkWalk, RefusedFoldersAreSkippedAndTheirVideosKept) {
    const struct {
        const char* what;
        std::vector<ScriptedLister::Step> y;
        QSet<QString> ids;
    } cases[] = {
        {"refused at once (409)", {DropboxFailure::http(409, QStringLiteral("x"))},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"not found", {DropboxFailure(Kind::notFound)},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"refused after two good pages",
         {std::vector<DropboxEntry>{fileEntry(QStringLiteral("c"), QStringLiteral("c.mov"))},
          std::vector<DropboxEntry>{fileEntry(QStringLiteral("e"), QStringLiteral("e.mov")), folderEntry(QStringLiteral("in"))},
          DropboxFailure::http(409)},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f")}},
    };
    for (const auto& c : cases) {
        Walker w;
        smallTree(w.lister);
        // The later walk needs this one: only a finished earlier listing gives it a video under /y
        // that it could lose.
        w.walk();  // a complete first listing holds c under /y
        w.lister.folders[QStringLiteral("/y")] = c.y;
        // Scripted for every case, but reached only in the third, where the second page of /y
        // names the folder before the refusal.
        w.lister.folders[QStringLiteral("/y/in")] = {
            std::vector<DropboxEntry>{fileEntry(QStringLiteral("f"), QStringLiteral("f.mov"))}};
        const auto [state, meta] = w.walk();
        ASSERT_TRUE(state.walk->complete) << c.what;
        // The refused folder is both skipped and visited. Visited keeps the walk from asking
        // again, and skipped spares the videos known below it when the walk closes; otherwise c
        // would be dropped as not seen.
        EXPECT_EQ(state.walk->skipped, QSet<QString>{QStringLiteral("/y")}) << c.what;
        EXPECT_TRUE(state.walk->visited.contains(QStringLiteral("/y"))) << c.what;
        // In the third case the pages read before the refusal count: e is added, and the folder
        // they named is walked, which gives f.
        EXPECT_EQ(idsOf(state), c.ids) << c.what;
        // One event over both walks: the first one skipped nothing and so journaled nothing.
        ASSERT_EQ(w.journal.size(), 1u) << c.what;
        EXPECT_EQ(w.journal[0].first, QStringLiteral("link.folderSkipped"));
        const QVariantMap& f = w.journal[0].second;
        EXPECT_EQ(f.value(QStringLiteral("link")).toString(), links::SharedLink::hash(link));
        EXPECT_EQ(f.value(QStringLiteral("folders")).toInt(), 1);
        // Listed folders are the visited ones less the skipped one: root, /x, /y and /z give 4 - 1
        // = 3, and with /y/in it is 4.
        EXPECT_EQ(f.value(QStringLiteral("listed")).toInt(), state.walk->visited.size() - 1) << c.what;
        EXPECT_EQ(f.value(QStringLiteral("videos")).toInt(), c.ids.size()) << c.what;
    }
}

TEST(LinkWalk, RootFailuresAreThrownAfterSaving) {
    const struct {
        const char* what;
        DropboxFailure root;
        DropboxFailure thrown;
    } cases[] = {
        {"not found: the link is gone", DropboxFailure(Kind::notFound), DropboxFailure(Kind::linkGone)},
        {"409 at the root", DropboxFailure::http(409, QStringLiteral("s")), DropboxFailure::http(409, QStringLiteral("s"))},
        {"busy", DropboxFailure::http(429), DropboxFailure::http(429)},
    };
    for (const auto& c : cases) {
        Walker w;
        w.lister.folders[QString()] = {c.root};
        try {
            w.walk();
            ADD_FAILURE() << c.what;
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure, c.thrown) << c.what;
        }
        const auto saved = w.onDisk();
        // The attempt leaves its mark on disk: the time of the check is set but no time of a
        // listing, and the root is still pending, so the next walk begins there.
        ASSERT_TRUE(saved) << c.what;
        EXPECT_TRUE(saved->checkedAt) << c.what;
        EXPECT_FALSE(saved->listedAt) << c.what;
        EXPECT_EQ(saved->walk->pending, QStringList{QString()}) << c.what;
    }
}

TEST(LinkWalk, TheBudgetEndsBetweenFoldersAndTheNextCallResumes) {
    Walker w;
    smallTree(w.lister);
    // The root takes 8 s of a 5 s budget. It is finished and saved, and the walk ends before /x is
    // asked for.
    w.lister.cost[QString()] = 8;
    auto [state, meta] = w.walk(5);
    EXPECT_FALSE(state.walk->complete);
    EXPECT_EQ(state.walk->pending, (QStringList{QStringLiteral("/x"), QStringLiteral("/y"), QStringLiteral("/z")}));
    EXPECT_EQ(state.walk->visited, QSet<QString>{QString()});
    EXPECT_EQ(w.onDisk(), state);
    EXPECT_FALSE(state.listedAt);
    w.lister.clearLog();
    // A new listing object, so the pending folders can only come from the file. The metadata is
    // asked for on every walk, but the root is not listed again and its 8 s are not spent twice.
    std::tie(state, meta) = w.fresh()->walk(w.key, link, std::nullopt, 5, w.lister, {});
    EXPECT_EQ(w.lister.log().mid(0, 2), (QStringList{QStringLiteral("meta"), QStringLiteral("first /x")}));
    EXPECT_TRUE(state.walk->complete);
    EXPECT_EQ(idsOf(state), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
}

TEST(LinkWalk, DeletedVideosGoOnlyWhenTheNextWalkCompletes) {
    Walker w;
    smallTree(w.lister);
    w.walk();
    // b deleted; c moved from /y to /z under the same id.
    w.lister.folders[QStringLiteral("/x")] = {std::vector<DropboxEntry>{}};
    w.lister.folders[QStringLiteral("/y")] = {std::vector<DropboxEntry>{}};
    w.lister.folders[QStringLiteral("/z")] = {std::vector<DropboxEntry>{fileEntry(QStringLiteral("d"), QStringLiteral("d.mov")),
                                                                        fileEntry(QStringLiteral("c"), QStringLiteral("c.mov"))}};
    w.lister.cost[QString()] = 1;
    // The earlier walk was complete, so this one starts at the root and ends right after it.
    // Although b is no longer in the link, it stays listed, since an unfinished walk cannot tell a
    // deleted video from one not reached yet.
    auto [state, meta] = w.walk(0);
    EXPECT_TRUE(state.videos.contains(QStringLiteral("b")));
    std::tie(state, meta) = w.walk();
    EXPECT_TRUE(state.walk->complete);
    // At the close b goes, because no folder of this walk held it. c was missing from /y but seen
    // in /z, so its entry stays and takes the new path.
    EXPECT_EQ(idsOf(state), (QSet<QString>{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(state.videos.value(QStringLiteral("c")).relPath, QStringLiteral("/z/c.mov"));
}

TEST(LinkWalk, StoredWalksThatCannotResumeStartAfresh) {
    // A walk under way with /y pending but no folder visited. Resuming it would leave out the
    // root, so it has to start over.
    const auto stored = [] {
        LinkListing::State s = LinkListing::State::fresh(links::SharedLink::hash(link));
        s.videos.insert(QStringLiteral("old"), {QStringLiteral("old"), QStringLiteral("o.mov"), QStringLiteral("/o.mov"), 1,
                                                std::nullopt, std::nullopt, std::nullopt});
        LinkListing::Walk walk;
        walk.pending = {QStringLiteral("/y")};
        s.walk = walk;
        return s;
    };
    LinkListing::State otherLink = stored();
    otherLink.hash = QStringLiteral("00000000");
    // With the root visited this walk could be resumed but for its hash, so the case tests the
    // hash alone.
    otherLink.walk->visited = {QString()};
    const struct {
        const char* what;
        LinkListing::State state;
        bool oldKept;
    } cases[] = {
        {"under way with nothing visited", stored(), false},
        {"another link's listing", otherLink, false},
    };
    for (const auto& c : cases) {
        Walker w;
        smallTree(w.lister);
        w.listing->save(c.state, w.key);
        w.walk();
        // An empty path after "first" is the root: both walks begin there and not at the stored
        // /y.
        EXPECT_EQ(w.lister.log().mid(0, 2), (QStringList{QStringLiteral("meta"), QStringLiteral("first ")})) << c.what;
        const auto saved = w.onDisk();
        EXPECT_EQ(saved->videos.contains(QStringLiteral("old")), c.oldKept) << c.what;
        EXPECT_EQ(saved->hash, links::SharedLink::hash(link)) << c.what;
    }
}

TEST(LinkWalk, FoldersPendingOrVisitedAreNotQueuedTwice) {
    Walker w;
    smallTree(w.lister);
    LinkListing::State s = LinkListing::State::fresh(links::SharedLink::hash(link));
    LinkListing::Walk walk;
    // The root is listed again here and names x, y and z, of which one is already visited and one
    // already waiting. A visited folder also makes the stored walk one that can resume.
    walk.pending = {QString(), QStringLiteral("/y")};
    walk.visited = {QStringLiteral("/x")};
    s.walk = walk;
    w.listing->save(s, w.key);
    w.lister.cost[QString()] = 1;
    const auto [state, meta] = w.walk(0);
    // The root leaves the queue, /y keeps its single place, /x is not queued because it was
    // visited, and only /z is added.
    EXPECT_EQ(state.walk->pending, (QStringList{QStringLiteral("/y"), QStringLiteral("/z")}));
}

TEST(LinkWalk, AStopBetweenPagesEndsTheWalkSaved) {
    Walker w;
    smallTree(w.lister);
    w.lister.folders[QStringLiteral("/x")] = {
        std::vector<DropboxEntry>{fileEntry(QStringLiteral("b"), QStringLiteral("b.mov"))},
        std::vector<DropboxEntry>{fileEntry(QStringLiteral("b2"), QStringLiteral("b2.mov"))}};
    std::stop_source stop;
    w.lister.onCall = [&](const QString& call) {
        // The stop is asked for inside the call for the first page. That page still comes back,
        // and the walk sees the stop before it asks for the second.
        if (call == u"first /x") stop.request_stop();
    };
    EXPECT_THROW(w.walk(600, stop.get_token()), CancellationError);
    EXPECT_FALSE(w.lister.log().contains(QStringLiteral("next /x|1")));
    const auto saved = w.onDisk();
    ASSERT_TRUE(saved);
    // A folder read in part stays at the front of the queue and is not marked visited, so the next
    // walk reads it again from its first page.
    EXPECT_EQ(saved->walk->pending.front(), QStringLiteral("/x"));
    EXPECT_EQ(saved->walk->visited, QSet<QString>{QString()});
}

TEST(LinkWalk, TwoWalksOfOneKeyThroughTheGateTakeTurns) {
    Walker w;
    smallTree(w.lister);
    KeyedGate gate;
    // Slow calls, so that walks not kept apart would interleave.
    w.lister.onCall = [](const QString&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    std::vector<std::thread> walks;
    // Sized before the threads start, so each one writes to its own element and the vector does
    // not move under them.
    std::vector<QStringList> calls(2);
    for (int i = 0; i < 2; ++i)
        walks.emplace_back([&, i] {
            // Held to the end of the thread's work, so the log's length before the walk and its
            // tail afterwards are both read while the other walk is kept out.
            const KeyedGate::Holder held = gate.acquire(w.key);
            const qsizetype from = w.lister.log().size();
            w.walk();
            calls[size_t(i)] = w.lister.log().mid(from);
        });
    for (auto& t : walks) t.join();
    // Each walk's calls are one run in the lister's log: no interleaving.
    const QStringList log = w.lister.log();
    ASSERT_EQ(log.size(), calls[0].size() + calls[1].size());
    const bool firstThenSecond = log == calls[0] + calls[1];
    const bool secondThenFirst = log == calls[1] + calls[0];
    EXPECT_TRUE(firstThenSecond || secondThenFirst);
    // Five whichever walk went first: after a complete walk the next starts again at the root and
    // makes the same calls.
    EXPECT_EQ(calls[0].size(), 5);
}

TEST(LinkWalk, ProgressCountsTheListingAfterEveryFolder) {
    Walker w;
    smallTree(w.lister);
    w.walk();
    // Nothing left but a.mov: the old videos still count until the close.
    for (const QString& f : {QStringLiteral("/x"), QStringLiteral("/y"), QStringLiteral("/z")})
        w.lister.folders[f] = {std::vector<DropboxEntry>{}};
    std::vector<int> reported;
    const auto [state, meta] = w.walk(600, {}, [&](int n) { reported.push_back(n); });
    // One report each for the root, /x, /y and /z. b, c and d from the first walk are counted
    // until the close removes them, which is why the returned state holds one video after reports
    // of 4.
    EXPECT_EQ(reported, (std::vector<int>{4, 4, 4, 4}));
    EXPECT_EQ(state.videos.size(), 1);
    EXPECT_EQ(w.listing->walking(w.key), 4);  // not lowered by the close
}

TEST(LinkWalk, SavesAtMostEveryFiveSecondsWhileFoldersRemain) {
    Walker w;
    std::vector<DropboxEntry> root;
    // Thirty folders of one second each below a root that costs nothing: 30 s in all, well inside
    // the default budget of 600 s.
    for (int i = 0; i < 30; ++i) {
        root.push_back(folderEntry(QStringLiteral("f%1").arg(i)));
        w.lister.folders[QStringLiteral("/f%1").arg(i)] = {
            std::vector<DropboxEntry>{fileEntry(QStringLiteral("v%1").arg(i), QStringLiteral("v.mov"))}};
        w.lister.cost[QStringLiteral("/f%1").arg(i)] = 1;
    }
    w.lister.folders[QString()] = {root};
    std::vector<int> visitedOnDisk;
    // Reads the file before each call is answered, so each entry shows what a walk killed at that
    // point would have left behind.
    w.lister.onCall = [&](const QString&) {
        const auto saved = w.onDisk();
        visitedOnDisk.push_back(saved && saved->walk ? int(saved->walk->visited.size()) : 0);
    };
    const auto [state, meta] = w.walk();
    EXPECT_TRUE(state.walk->complete);
    EXPECT_EQ(w.onDisk(), state);
    // Folder n (1 s each) finds on disk the state of the last save, made
    // every five folders: never more than five folders behind.
    int writes = 0;
    for (size_t i = 1; i < visitedOnDisk.size(); ++i) {
        if (visitedOnDisk[i] != visitedOnDisk[i - 1]) ++writes;
        // Call 0 is the metadata and call 1 the root, so before call i the walk has visited i - 1
        // folders. Before call 7, for /f5, these are the root and /f0 to /f4, six in all, and the
        // file may lack at most five of them.
        EXPECT_LE(int(i) - 1 - visitedOnDisk[i], 5) << i;
    }
    // 30 s with a save about every 5 s gives around six changes on disk. The bounds leave one
    // either way, since the save at the very end comes after the last call and is not seen here.
    EXPECT_LE(writes, 7);
    EXPECT_GE(writes, 5);
}

}  // namespace sonark::test::link_walk
