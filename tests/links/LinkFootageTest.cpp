// A shared link as a footage source: listing on fakes (memory secrets, a
// scripted lister, a fake Dropbox sign-in), the rows made from a listing,
// opening a video's sound, the failure texts, and one listing through the
// real client against the virtual Dropbox behind the loopback fake server.
#include "links/LinkFootage.h"

#include "../dropbox/DropboxApiCallKit.h"
#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/ReasonTexts.h"
#include "dropbox/listing/DropboxListing.h"
#include "footage/FileError.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/LinkFootage.h"
#include "links/LinkLister.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"
#include "links/SharedLink.h"
#include "platform/SecretStore.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace sonark::test::link_footage_test {

using links::LinkFootage;
using links::LinkListing;
using Kind = DropboxFailure::Kind;

// Two different links, so that a listing saved for one can meet a source that holds the other.
// Listings are told apart by the hash of their link.
const QString kLink = QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k");
const QString kOtherLink = QStringLiteral("https://www.dropbox.com/scl/fo/xyz/uvw?rlkey=q");
// Secrets, saved listings and walks are filed under this id, and it is the middle part of a
// video's id: "l:l-1a2b3c4d:id:A".
const QString kSource = QStringLiteral("l-1a2b3c4d");

// A link of one folder, "fresh.mov" in its root, or a failure of its
// metadata; every call is logged, and `onMeta` runs inside the metadata call.
class FootageLister final : public links::LinkLister {
public:
    // Rethrown by each metadata call once set, so a walk fails before it lists a folder.
    std::optional<std::exception_ptr> metaFailure;
    std::function<void()> onMeta;

    // Returns a copy made under the lock, because a test may read the log while a walk on another
    // thread adds to it.
    QStringList log() const {
        std::lock_guard guard(lock_);
        return log_;
    }

    dropbox::LinkMeta metadata(const QString&, const std::optional<QString>&, bool, std::stop_token) override {
        note(QStringLiteral("meta"));
        // The call is logged first and `note` has released the lock by now. Both matter: a failing
        // walk still shows in the log, and `onMeta` may itself call log(), which would deadlock on
        // this non-recursive mutex if it were still held.
        if (onMeta) onMeta();
        if (metaFailure) std::rethrow_exception(*metaFailure);
        dropbox::LinkMeta meta;
        meta.isFolder = true;
        meta.name = QStringLiteral("Shoot");
        meta.allowDownload = true;
        return meta;
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString& path, std::stop_token) override {
        // The root's path is empty, so a walk of this link logs "meta" and then "first " with
        // nothing after the space.
        note(QStringLiteral("first ") + path);
        DropboxEntry fresh;
        fresh.id = QStringLiteral("id:fresh");
        fresh.name = QStringLiteral("fresh.mov");
        fresh.size = 10;
        // The page holds one file and no folder, and its other fields keep their defaults, so a
        // walk ends here.
        Page page;
        page.entries = {fresh};
        return page;
    }
    Page nextPage(const QString& cursor, std::stop_token) override {
        note(QStringLiteral("next ") + cursor);
        return {};
    }

private:
    void note(const QString& call) {
        std::lock_guard guard(lock_);
        log_ << call;
    }
    mutable std::mutex lock_;
    QStringList log_;
};

LinkListing::Video video(const QString& id, const QString& relPath, qint64 size = 1'000,
                         std::optional<double> modified = 1.6e9) {
    // The name is what follows the last slash: "/x/clip.MKV" gives "clip.MKV". For "/" nothing is
    // left and "clip.mov" stands in. Rev and content hash are built from the id, such as "r-id:s"
    // and "h-id:s", so expected rows can be written down by hand.
    const QString name = relPath.mid(relPath.lastIndexOf(u'/') + 1);
    return {id, name.isEmpty() ? QStringLiteral("clip.mov") : name, relPath, size, modified,
            QStringLiteral("r-") + id, QStringLiteral("h-") + id};
}

// A listing of `link` that was walked to the end: "/saved.mov" and
// "/x/clip.MKV".
LinkListing::State savedListing(const QString& link = kLink) {
    // The state is tied to the link's hash here. That hash is what later makes the listing usable
    // for a source or not.
    LinkListing::State state = LinkListing::State::fresh(links::SharedLink::hash(link));
    state.name = QStringLiteral("Shoot");
    for (const auto& v : {video(QStringLiteral("id:s"), QStringLiteral("/saved.mov")),
                          video(QStringLiteral("id:m"), QStringLiteral("/x/clip.MKV"))})
        state.videos.insert(v.id, v);
    LinkListing::Walk walk;
    // A finished walk has no folder pending, has visited the root (the empty path) and "/x", and
    // is marked complete.
    walk.pending.clear();
    walk.visited = {QString(), QStringLiteral("/x")};
    walk.complete = true;
    state.walk = walk;
    // A set listedAt means the link was once listed to the end. Tests of unfinished listings reset
    // it.
    state.listedAt = 1.7e9 - 60;
    return state;
}

// Everything a link source needs, on fakes and in a temporary folder. Sources made from one kit
// share its runtime, and so its secrets, saved listings and walk gate. The callbacks capture
// `this`, so the kit has to stay in place and outlive its sources; the mutex member already rules
// out copying or moving it.
struct FootageKit {
    TempDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>();
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<links::LinkSecrets> secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("t"));
    // Guards `journal`, since a listing may run on another thread than the test that reads the
    // lines.
    std::mutex journalLock;
    std::vector<std::pair<QString, QVariantMap>> journal;
    std::shared_ptr<links::LinkRuntime> runtime;
    std::shared_ptr<FootageLister> lister = std::make_shared<FootageLister>();
    std::shared_ptr<FakeDropbox> dropbox = std::make_shared<FakeDropbox>();
    SourceRow row;

    FootageKit() {
        QDir().mkpath(data);
        links::LinkRuntime::Parts parts;
        parts.secrets = secrets;
        // Traffic gets a callback that drops what it is told, so its events don't mix with the
        // journal lines the tests count.
        parts.traffic = std::make_shared<links::LinkTraffic>(
            links::LinkTraffic::Parts{clock, [](const QString&, const QVariantMap&) {}});
        parts.dataFolder = [this] { return data; };
        parts.clock = clock;
        parts.journal = [this](const QString& event, const QVariantMap& fields) { note(event, fields); };
        runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
        row.id = kSource;
        row.kind = SourceRow::Kind::dropboxLink;
        row.name = QStringLiteral("Shoot");
        row.path = LinkFootage::placeholderPath(row.name);
        // The row carries an empty Link. The URL is read from the secrets instead, which is why a
        // listing test calls storeLink first; without it `list` ends with linkLost.
        row.link = SourceRow::Link{};
    }
    void note(const QString& event, const QVariantMap& fields) {
        std::lock_guard guard(journalLock);
        journal.emplace_back(event, fields);
    }
    // Returns the fields of the matching lines in the order they were written, copied so that the
    // lock is not held while a test compares them.
    std::vector<QVariantMap> named(const QString& event) {
        std::lock_guard guard(journalLock);
        std::vector<QVariantMap> found;
        for (const auto& [name, fields] : journal)
            if (name == event) found.push_back(fields);
        return found;
    }
    void storeLink(const QString& link = kLink) {
        ASSERT_TRUE(secrets->setLinkItem(links::LinkItem::url, link, kSource));
    }
    // Builds a new source on each call, as separate scans would have. With `wait` true and Dropbox
    // connected, `list` walks the link now; with `wait` false it answers from the saved listing or
    // throws NotYet. No audio or kept sounds are passed, so this source is for listing; OpenKit
    // makes the one for opening.
    LinkFootage source(bool wait) {
        LinkFootage::Parts parts;
        parts.runtime = runtime;
        parts.dropbox = dropbox;
        parts.lister = lister;
        parts.journal = [this](const QString& event, const QVariantMap& fields) { note(event, fields); };
        parts.clock = clock;
        return LinkFootage(row, std::move(parts), wait);
    }
};

// What a call ended with: "ok", or a short name of what it threw.
template <class F>
QString outcomeOf(F call) {
    // Handlers are tried from the top, so the general Failure stands last. A NetworkFailure ends
    // there and gives its code, such as "Network.28", while a DropboxFailure gives the name of its
    // kind. An exception of another type passes through and fails the test.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const links::KeyringUnavailable&) {
        return QStringLiteral("keyring");
    } catch (const dropbox::DropboxListing::NotYet&) {
        return QStringLiteral("notYet");
    } catch (const DropboxFailure& failure) {
        return QString::fromLatin1(DropboxFailure::kindName(failure.kind()));
    } catch (const FileError& failure) {
        return QStringLiteral("file ") + QString::number(failure.number());
    } catch (const Failure& failure) {
        return QString::fromStdString(failure.code());
    }
}

QStringList relPaths(const FootageListing& listing) {
    QStringList paths;
    for (const auto& row : listing.found) paths << row.relPath;
    return paths;
}

// --- list ------------------------------------------------------------------

TEST(LinkFootageList, AnswersByConnectionWaitAndSavedListing) {
    enum class Saved { none, usable, otherLink };
    struct Case {
        const char* name;
        bool linkStored = true;
        bool keyringAnswers = true;
        bool connected = true;
        bool wait = false;
        Saved saved = Saved::none;
        // Handed to the lister as its metadata failure, so the walk starts, is logged and then
        // fails.
        std::optional<std::exception_ptr> walkFails;
        QString outcome;        // "ok" or what list throws
        QStringList rows;       // relPaths when ok
        bool walks = false;     // the lister was asked
        QString why;            // link.listFailed's why; empty: no such line
    };
    // The two failures are treated differently. A gone link is an answer about the link itself, so
    // `list` throws it even when a listing is saved. A timeout says nothing about the link, so a
    // saved listing of that link may still answer.
    const auto gone = std::make_exception_ptr(DropboxFailure(Kind::linkGone));
    const auto network = std::make_exception_ptr(NetworkFailure(NetworkFailure::Code::timedOut));
    // Rows drop the leading slash of the listing's paths: "/x/clip.MKV" becomes "x/clip.MKV".
    const QStringList saved{QStringLiteral("saved.mov"), QStringLiteral("x/clip.MKV")};
    const QStringList fresh{QStringLiteral("fresh.mov")};
    // The cases follow the order of decisions. A missing link item or a silent keyring ends the
    // call whatever is saved. Without a connection, `wait` makes no difference: a usable saved
    // listing answers, or notConnected is thrown. With a connection and no wait, the saved listing
    // answers or the call ends in notYet. Only a connected, waiting source asks the lister.
    const std::vector<Case> cases{
        {"no link item", false, true, true, true, Saved::usable, {}, "linkLost", {}, false, {}},
        {"keyring unavailable", true, false, true, true, Saved::usable, {}, "keyring", {}, false, {}},
        {"connected, no wait, nothing saved", true, true, true, false, Saved::none, {}, "notYet", {}, false, {}},
        {"connected, no wait, saved", true, true, true, false, Saved::usable, {}, "ok", saved, false, {}},
        {"connected, wait, walked", true, true, true, true, Saved::usable, {}, "ok", fresh, true, {}},
        {"connected, wait, link gone despite saved", true, true, true, true, Saved::usable, gone, "linkGone", {}, true, {}},
        {"connected, wait, network down, saved", true, true, true, true, Saved::usable, network, "ok", saved, true,
         "Network.28"},
        {"connected, wait, network down, nothing saved", true, true, true, true, Saved::none, network, "Network.28",
         {}, true, "Network.28"},
        {"not connected, saved", true, true, false, true, Saved::usable, {}, "ok", saved, false, {}},
        {"not connected, nothing saved", true, true, false, true, Saved::none, {}, "notConnected", {}, false, {}},
        {"another link's listing, no wait", true, true, true, false, Saved::otherLink, {}, "notYet", {}, false, {}},
        {"another link's listing, walk fails", true, true, true, true, Saved::otherLink, network, "Network.28", {},
         true, "Network.28"},
        {"another link's listing, not connected", true, true, false, false, Saved::otherLink, {}, "notConnected", {},
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootageKit kit;
        if (c.linkStored) kit.storeLink();
        // Set after storeLink, so the link is already in the store and it is the source's own read
        // that fails.
        if (!c.keyringAnswers) kit.store->setReadFailure(SecretStore::noService);
        // Either listing is saved under kSource. The other link's one is therefore found by the
        // source and has to be refused for its hash, not for being absent.
        if (c.saved != Saved::none)
            kit.runtime->listings().save(savedListing(c.saved == Saved::usable ? kLink : kOtherLink), kSource);
        kit.dropbox->connected = c.connected;
        if (c.walkFails) kit.lister->metaFailure = *c.walkFails;
        FootageListing listing;
        // `listing` is assigned only when `list` returns; after a throw it stays empty, which is
        // why rows are compared for "ok" alone.
        EXPECT_EQ(outcomeOf([&] { listing = kit.source(c.wait).list({}); }), c.outcome);
        if (c.outcome == u"ok") {
            EXPECT_EQ(relPaths(listing), c.rows);
        }
        // The lister logs before it throws, so a failed walk counts as asked too.
        EXPECT_EQ(!kit.lister->log().isEmpty(), c.walks);
        const auto failed = kit.named(QStringLiteral("link.listFailed"));
        // Which failures leave a line: a network failure writes exactly one, even when the saved
        // listing then answers the call. A gone link is thrown without one.
        if (c.why.isEmpty()) {
            EXPECT_TRUE(failed.empty());
        } else {
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0], (QVariantMap{{QStringLiteral("why"), c.why}}));
        }
        // The walking count never outlives the list.
        EXPECT_FALSE(kit.runtime->listings().walking(kSource));
    }
}

TEST(LinkFootageList, NotConnectedRowsSayWhyExceptUnreadableFormats) {
    FootageKit kit;
    kit.storeLink();
    kit.runtime->listings().save(savedListing(), kSource);
    kit.dropbox->connected = false;
    const FootageListing listing = kit.source(true).list({});
    // Both videos stay in the listing with a reason to skip them; neither is dropped or moved to
    // leftOut. Rows are sorted by path, so index 0 is "saved.mov" and index 1 is "x/clip.MKV".
    ASSERT_EQ(listing.found.size(), 2u);
    EXPECT_EQ(listing.found[0].skipReason, ReasonText::dropboxNotConnected.toString());
    // The format wins, its extension in lower case.
    EXPECT_EQ(listing.found[1].skipReason,
              QStringLiteral("Sonark can't open .mkv video. Convert it to .mp4 or .mov to scan it."));
    EXPECT_TRUE(listing.leftOut.empty());
    EXPECT_FALSE(listing.throughThisMac);
    // False although the source was asked to wait, because the rows came from the saved listing.
    EXPECT_FALSE(listing.walked);
    EXPECT_FALSE(listing.root);
    EXPECT_TRUE(listing.unreadable.isEmpty());

    // Connected, the same listing reads: only the format is left out.
    kit.dropbox->connected = true;
    // Not waiting keeps the saved listing as the answer. A walk would replace its rows with the
    // lister's "fresh.mov".
    const FootageListing connected = kit.source(false).list({});
    EXPECT_FALSE(connected.found[0].skipReason);
    EXPECT_EQ(connected.found[1].skipReason, listing.found[1].skipReason);
}

TEST(LinkFootageList, TwoWaitingListsOfOneSourceWalkOneAfterTheOther) {
    FootageKit kit;
    kit.storeLink();
    // The gate belongs to the runtime and counts waiters by source id. That is how two separate
    // LinkFootage objects, which share just the runtime and the other parts, can hold each other
    // back.
    auto& gate = kit.runtime->walkGate();
    // The first walk holds on inside its metadata call until the second list
    // waits at the gate (or 5 s passed, when nothing serialises them).
    std::atomic<int> metas{0};
    kit.lister->onMeta = [&] {
        // fetch_add returns the count before adding, so the first call sees 0 and goes on to hold;
        // later calls return at once and can't block the second walk.
        if (metas.fetch_add(1) != 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The hold also ends when the log has two "meta" entries. That means the second walk got
        // past the gate, and the order checked at the end will show it.
        while (gate.waiting(kSource) < 1 && kit.lister->log().count(QStringLiteral("meta")) < 2 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto listOnce = [&] { return kit.source(true).list({}).found.size(); };
    auto first = std::async(std::launch::async, listOnce);
    while (metas.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Started only after the loop above has seen the first metadata call, so the first walk is
    // certainly under way and the second is certainly the one that must wait.
    auto second = std::async(std::launch::async, listOnce);
    // The limit is well above the 5 seconds the first walk may hold on.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(first.get(), 1u);
    EXPECT_EQ(second.get(), 1u);
    // The second list makes its own walk after the first instead of taking over its result.
    // Overlapping walks would put the two "meta" entries next to each other.
    EXPECT_EQ(kit.lister->log(), (QStringList{QStringLiteral("meta"), QStringLiteral("first "),
                                              QStringLiteral("meta"), QStringLiteral("first ")}));
    EXPECT_FALSE(kit.runtime->listings().walking(kSource));
}

// --- the saved listing and its rows ------------------------------------------

TEST(LinkFootageListing, UsableOnlyWhenListedOrStartedAndOfThisLink) {
    struct Case {
        const char* name;
        bool save;
        QString link;
        bool listed;
        QSet<QString> visited;
        bool hasWalk;
        bool usable;
    };
    // A listing is usable when it belongs to the asked link and was either listed to the end once
    // or has at least one visited folder. One visited folder is enough because there may already
    // be videos to show; a walk that visited nothing is as good as none.
    const std::vector<Case> cases{
        {"listed to the end", true, kLink, true, {QString()}, true, true},
        {"one folder visited, never listed", true, kLink, false, {QString()}, true, true},
        {"nothing visited, never listed", true, kLink, false, {}, true, false},
        {"no walk, never listed", true, kLink, false, {}, false, false},
        {"another link's, listed", true, kOtherLink, true, {QString()}, true, false},
        {"nothing saved", false, kLink, true, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootageKit kit;
        LinkListing::State state = savedListing(c.link);
        if (!c.listed) state.listedAt.reset();
        // The walk's fields are changed while the walk still exists. The reset for the cases
        // without a walk has to come after these lines, since `->` on an empty optional is
        // undefined.
        state.walk->visited = c.visited;
        state.walk->complete = c.listed;
        if (!c.hasWalk) state.walk.reset();
        if (c.save) kit.runtime->listings().save(state, kSource);
        // Needs just the saved listings, the source id and the link; neither connection nor
        // secrets play a part in this answer.
        const auto usable = LinkFootage::usableListing(kit.runtime->listings(), kSource, kLink);
        EXPECT_EQ(usable.has_value(), c.usable);
        if (usable) {
            // The whole state is compared, so this also checks that saving and loading lose
            // nothing.
            EXPECT_EQ(*usable, state);
        }
    }
}

TEST(LinkFootageListing, RowsAreSortedByPathInPlainOrder) {
    LinkListing::State state = LinkListing::State::fresh(QStringLiteral("0badf00d"));
    for (const auto& v : {video(QStringLiteral("id:B"), QStringLiteral("/B.mov")),
                          video(QStringLiteral("id:a"), QStringLiteral("/a.mov")),
                          video(QStringLiteral("id:A"), QStringLiteral("/A.mov"))})
        state.videos.insert(v.id, v);
    // The path "/" contains no file name, so the row has to take its relPath from `name`, which is
    // replaced below because the helper would have filled in "clip.mov". The key "id:x:1" contains
    // colons of its own to test the splitting of the video id.
    LinkListing::Video undated = video(QStringLiteral("id:x:1"), QStringLiteral("/"), 77, std::nullopt);
    undated.name = QStringLiteral("Only.mov");
    undated.rev.reset();
    undated.contentHash.reset();
    state.videos.insert(undated.id, undated);

    // The last argument is the present time, used as the created date of a video that has no date.
    const auto rows = LinkFootage::found(state, kSource, false, 1.75e9);
    QStringList paths;
    for (const auto& row : rows) paths << row.relPath;
    // "/" sorts first and becomes the video's name; upper case before lower.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("Only.mov"), QStringLiteral("A.mov"), QStringLiteral("B.mov"),
                                  QStringLiteral("a.mov")}));

    // The complete row expected for "/A.mov", compared as a whole. The id is "l:", the source, ":"
    // and the video's key; the modified time serves as both mtime and created; the content key is
    // the content hash "h-id:A" behind "dbx:".
    IndexWalk::Found dated;
    dated.id = QStringLiteral("l:") + kSource + QStringLiteral(":id:A");
    dated.relPath = QStringLiteral("A.mov");
    dated.name = QStringLiteral("A.mov");
    dated.size = 1'000;
    dated.mtime = 1.6e9;
    dated.created = 1.6e9;
    dated.rev = QStringLiteral("r-id:A");
    dated.contentKey = QStringLiteral("dbx:h-id:A");
    dated.hasLocation = -1;
    EXPECT_EQ(rows[1], dated);

    // No date: mtime 0 and created now; no rev, no content key. The id splits
    // back into the source and the key with its ":".
    EXPECT_EQ(rows[0].mtime, 0);
    EXPECT_EQ(rows[0].created, 1.75e9);
    EXPECT_EQ(rows[0].rev, QString());
    EXPECT_EQ(rows[0].contentKey, QString());
    EXPECT_EQ(sonark::LinkFootage::splitVideoID(rows[0].id), (std::pair{kSource, QStringLiteral("id:x:1")}));
}

TEST(LinkFootageListing, PlaceholderPathKeepsOneComponent) {
    const QString base = QStringLiteral("/Volumes/Dropbox link (needs a newer Sonark)/");
    // Whatever the link is called, its name must add exactly one component to the path. "/" and
    // ":" become "-", and a name that is empty, "." or ".." is replaced by "link", since it would
    // otherwise name the base folder or its parent. "../x" needs no replacement: as "..-x" it is
    // an ordinary name.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("a/b:c"), QStringLiteral("a-b-c")},
        {QStringLiteral("Shoot 2024"), QStringLiteral("Shoot 2024")},
        {QString(), QStringLiteral("link")},
        {QStringLiteral(".."), QStringLiteral("link")},
        {QStringLiteral("."), QStringLiteral("link")},
        {QStringLiteral("../x"), QStringLiteral("..-x")},
    };
    for (const auto& [name, last] : cases) EXPECT_EQ(LinkFootage::placeholderPath(name), base + last) << name.toStdString();
}

// --- open ----------------------------------------------------------------------

// Reads write a small file and note what they were asked.
struct RecordingAudio final : DropboxAudio {
    // Has to name an existing folder before the first read, because the answer's file is written
    // there.
    QString folder;
    struct Asked {
        QString name;
        qint64 size;
        std::optional<QString> version;
    };
    std::vector<Asked> reads;
    std::vector<QString> done_;

    DropboxSoundRead read(const QString& name, qint64 size, const std::optional<QString>& version, Dropbox&,
                          const FetchContext*, std::stop_token) override {
        reads.push_back({name, size, version});
        DropboxSoundRead answer;
        // The request was added just before, so the count starts at 1 and the first file is
        // "read-1.m4a".
        answer.file = folder + QStringLiteral("/read-%1.m4a").arg(reads.size());
        QFile out(answer.file);
        if (out.open(QIODevice::WriteOnly)) out.write("sound");
        return answer;
    }
    // Records the path and deletes nothing. A file that is gone afterwards was therefore not
    // removed by this fake.
    void done(const DropboxSoundRead& read) override { done_.push_back(read.file); }
};

// A kit for opening one video, with recorded reads and a fake store of kept sounds on top of
// FootageKit. The job names the same source as the kit's row, which `open` requires. No link is
// stored, because the audio here comes from the fakes.
struct OpenKit {
    FootageKit kit;
    std::shared_ptr<RecordingAudio> audio = std::make_shared<RecordingAudio>();
    std::shared_ptr<FakeKeptSounds> kept = std::make_shared<FakeKeptSounds>();
    ScanJob job;

    OpenKit() {
        audio->folder = kit.data;
        job.videoID = sonark::LinkFootage::videoID(kSource, QStringLiteral("id:v"));
        job.sourceID = kSource;
        job.kind = SourceRow::Kind::dropboxLink;
        // Size and mtime together form the version sent with a read, while `rev` is part of the
        // key under which the sound is kept.
        job.size = 12'345'678;
        job.mtime = 12.7;
        job.rev = QStringLiteral("015a");
    }
    // Makes a new source with the current `job`, so a test changes the job, the audio or the kept
    // sounds before calling this.
    OpenedVideo open() {
        LinkFootage::Parts parts;
        parts.runtime = kit.runtime;
        parts.dropbox = kit.dropbox;
        parts.audio = audio;
        parts.kept = kept;
        parts.journal = [this](const QString& event, const QVariantMap& fields) { kit.note(event, fields); };
        return LinkFootage(kit.row, std::move(parts), true).open(job, true, {});
    }
};

TEST(LinkFootageOpen, KeptSoundIsUsedWithoutAnyRead) {
    OpenKit o;
    const QString file = o.kit.data + QStringLiteral("/kept.m4a");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(2'500, 's'));
    // Closing writes out buffered bytes; the sound must be complete on disk before `open` looks at
    // it.
    out.close();
    // Filed under the video's key without the source part, together with the rev, exactly as the
    // job names them.
    o.kept->files[{QStringLiteral("id:v"), QStringLiteral("015a")}] = file;
    const OpenedVideo opened = o.open();
    EXPECT_TRUE(o.audio->reads.empty());
    ASSERT_TRUE(opened.asset);
    // The last field is true here because the sound was already kept. It is false when the same
    // call had to read the sound first, as in the next test.
    EXPECT_EQ(opened.keptSound, (KeptSoundFacts{file, QStringLiteral("015a"), true}));
    // 2,500 bytes are noted as 2 and the video's 12,345,678 bytes as 12, both as whole numbers.
    EXPECT_EQ(o.kit.named(QStringLiteral("dropbox.soundUsed")),
              (std::vector<QVariantMap>{{{QStringLiteral("kb"), qint64(2)}, {QStringLiteral("sizeMB"), qint64(12)}}}));
}

TEST(LinkFootageOpen, ReadsThroughTheLinkWithItsVersionAndKeepsTheSound) {
    struct Case {
        std::optional<double> mtime;
        std::optional<QString> version;
    };
    // The version is the size, "|" and the mtime in whole seconds with the fraction cut off, so
    // 12.7 gives 12 and not 13. Without an mtime there is no version at all, rather than one with
    // a made-up time.
    for (const Case& c : {Case{12.7, QStringLiteral("12345678|12")}, Case{std::nullopt, std::nullopt}}) {
        OpenKit o;
        o.job.mtime = c.mtime;
        const OpenedVideo opened = o.open();
        ASSERT_EQ(o.audio->reads.size(), 1u);
        // The read is asked for by the full video id, source included, whereas the kept sound
        // below is filed under the short key "id:v".
        EXPECT_EQ(o.audio->reads[0].name, o.job.videoID);
        EXPECT_EQ(o.audio->reads[0].size, o.job.size);
        EXPECT_EQ(o.audio->reads[0].version, c.version);
        // Kept under the video's key; the read's use of its movie ended.
        const QString keptFile = o.kept->files.at({QStringLiteral("id:v"), QStringLiteral("015a")});
        EXPECT_EQ(opened.keptSound, (KeptSoundFacts{keptFile, QStringLiteral("015a"), false}));
        // `opened` is still alive here. Once the sound is kept, the asset no longer needs the
        // read's own file, so the read is finished before `open` returns.
        EXPECT_EQ(o.audio->done_, (std::vector<QString>{o.kit.data + QStringLiteral("/read-1.m4a")}));
        EXPECT_TRUE(o.kit.named(QStringLiteral("dropbox.soundUsed")).empty());
    }
}

TEST(LinkFootageOpen, SoundThatCannotBeKeptIsReadFromTheReadsMovie) {
    OpenKit o;
    // The store now refuses the sound, which leaves the file of the read as the sole source for
    // the asset.
    o.kept->keeps = false;
    OpenedVideo opened = o.open();
    ASSERT_TRUE(opened.asset);
    EXPECT_FALSE(opened.keptSound);
    const QString movie = o.kit.data + QStringLiteral("/read-1.m4a");
    // The movie lives as long as its asset; then the read is done with it.
    EXPECT_TRUE(o.audio->done_.empty());
    EXPECT_TRUE(QFile::exists(movie));
    // Releasing the asset is what ends the read and removes its file. Ending it earlier would take
    // the movie away from an asset still in use, hence the checks just before this line.
    opened.asset.reset();
    EXPECT_EQ(o.audio->done_, (std::vector<QString>{movie}));
    EXPECT_FALSE(QFile::exists(movie));
}

TEST(LinkFootageOpen, AVideoOfAnotherSourceIsNoSuchFile) {
    // Four ids that must not match: another source's, one with a different prefix, one with the
    // right source but an empty key, and a plain path.
    for (const QString& id : {QStringLiteral("l:l-other:id:v"), QStringLiteral("d:") + kSource + QStringLiteral(":id:v"),
                              QStringLiteral("l:") + kSource + u':', QStringLiteral("/a.mov")}) {
        OpenKit o;
        o.job.videoID = id;
        EXPECT_EQ(outcomeOf([&] { o.open(); }), QStringLiteral("file 260")) << id.toStdString();
        // The id is checked before anything is read, so a wrong id costs no request.
        EXPECT_TRUE(o.audio->reads.empty());
    }
}

TEST(LinkFootageOpen, FailuresOfTheReadPassUnchanged) {
    struct FailingAudio final : DropboxAudio {
        DropboxSoundRead read(const QString&, qint64, const std::optional<QString>&, Dropbox&, const FetchContext*,
                              std::stop_token) override {
            throw DropboxFailure(Kind::linkPausedToday);
        }
        void done(const DropboxSoundRead&) override {}
    };
    FootageKit kit;
    LinkFootage::Parts parts;
    parts.runtime = kit.runtime;
    parts.dropbox = kit.dropbox;
    parts.audio = std::make_shared<FailingAudio>();
    // Nothing is kept, so `open` has to go on to the read, which throws.
    parts.kept = std::make_shared<FakeKeptSounds>();
    ScanJob job;
    job.videoID = sonark::LinkFootage::videoID(kSource, QStringLiteral("id:v"));
    EXPECT_EQ(outcomeOf([&] { LinkFootage(kit.row, parts, true).open(job, true, {}); }),
              QStringLiteral("linkPausedToday"));
}

// --- failure texts ---------------------------------------------------------------

TEST(LinkFootageWords, FailureTextsByKind) {
    const QString busy = QStringLiteral("Dropbox is busy right now. Try again in a moment.");
    const QString server = QStringLiteral("Dropbox's servers had a problem. Try again in a minute.");
    const QString improper = QStringLiteral("Dropbox didn't answer properly. Try again in a moment.");
    // Of the status codes, 429 has its own text, 500 and 503 share one, and 404 is worded like a
    // bad response. The last two cases are errors that don't come from Dropbox or the network: the
    // message "disk full" is not shown to the user, and a thrown int, which is no std::exception,
    // still gets the general text.
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(DropboxFailure::http(429)), busy},
        {std::make_exception_ptr(DropboxFailure::http(503)), server},
        {std::make_exception_ptr(DropboxFailure::http(500)), server},
        {std::make_exception_ptr(DropboxFailure::http(404)), improper},
        {std::make_exception_ptr(DropboxFailure(Kind::badResponse)), improper},
        {std::make_exception_ptr(DropboxFailure(Kind::linkGone)),
         QStringLiteral("This link doesn't work any more. Ask for a new one.")},
        {std::make_exception_ptr(DropboxFailure(Kind::notConnected)),
         DropboxFailure::userTextOf(Kind::notConnected)},
        {std::make_exception_ptr(TimeoutError()),
         QStringLiteral("Dropbox is taking too long to answer. Check the connection and try again.")},
        {std::make_exception_ptr(NetworkFailure(NetworkFailure::Code::timedOut)),
         QStringLiteral("Couldn't reach Dropbox. Check the connection and try again.")},
        {std::make_exception_ptr(std::runtime_error("disk full")),
         QStringLiteral("Dropbox couldn't open this link. Try again in a moment.")},
        {std::make_exception_ptr(42), QStringLiteral("Dropbox couldn't open this link. Try again in a moment.")},
    };
    // The index is printed on a mismatch, because an exception_ptr has no readable form.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(links::linkFailureText(cases[i].first), cases[i].second) << i;
}

// --- through the real client ------------------------------------------------------

TEST(LinkFootageClient, ListsALinkOfThreeFoldersThroughTheClient) {
    ApiCallKit api(false);
    // The domains are in place before make() builds the client below.
    api.kit.hosts.webDomain = QStringLiteral("dropbox.test");
    api.kit.hosts.contentDomain = QStringLiteral("dropboxusercontent.test");
    api.kit.client = api.kit.make();
    api.storeSignIn(false, VirtualDropbox::linkScope);
    // Searched for in the journal at the end, so it has to be a text that no ordinary field would
    // contain.
    const QString password = QStringLiteral("s3cret-words");
    const QString link = api.dropbox.addFolderLink(QStringLiteral("Shoot"), password);
    // Added out of order, so the sorting has work to do. The text file is no video and must not
    // become a row: five files give four rows.
    for (const QString& inside : {QStringLiteral("/c/z.mov"), QStringLiteral("/b/y.mp4"), QStringLiteral("/a/x.mov"),
                                  QStringLiteral("/a/notes.txt"), QStringLiteral("/B.mov")})
        api.dropbox.addLinkFile(link, inside, QByteArray(3, 'v'));

    FootageKit kit;
    kit.storeLink(link);
    ASSERT_TRUE(kit.secrets->setLinkItem(links::LinkItem::password, password, kSource));
    // The client belongs to `api`, so this pointer has an empty deleter and owns nothing. It stays
    // valid because `api` is declared first and is therefore destroyed after `kit`, `services` and
    // `source`.
    std::shared_ptr<dropbox::DropboxClient> client(&api.client(), [](dropbox::DropboxClient*) {});
    FootageServices services;
    services.dropbox = client;
    // The factory reaches the link through the services' maker.
    const auto source = FootageSource::make(kit.row, {}, true, links::withLinks(services, kit.runtime, client));
    const FootageListing listing = source->list({});

    QStringList ids;
    for (const auto& row : listing.found) {
        ids << row.relPath;
        EXPECT_TRUE(sonark::LinkFootage::splitVideoID(row.id)) << row.id.toStdString();
        EXPECT_FALSE(row.skipReason);
    }
    // Names as Dropbox spells them; plain order, so "B.mov" before "a/".
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(ids.front(), QStringLiteral("B.mov"));
    // std::sort compares QStrings by code unit, without regard to locale, which is the order the
    // listing must have.
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted);

    // The metadata is asked once for the whole link, not again for its folders.
    EXPECT_EQ(api.requests(VirtualDropbox::linkMetadataPath).size(), 1u);
    EXPECT_EQ(api.requests(VirtualDropbox::listFolderPath).size(), 4u);  // the root and three folders
    // Neither the link nor its password reaches a journal line.
    std::vector<std::pair<QString, QVariantMap>> lines = kit.journal;
    // The client writes to a journal of its own, so its lines are added to the source's and both
    // are searched.
    lines.insert(lines.end(), api.kit.lines.begin(), api.kit.lines.end());
    for (const auto& [event, fields] : lines)
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            const QString text = it.value().toString();
            EXPECT_FALSE(text.contains(QStringLiteral("/scl/fo/")) || text.contains(password))
                << event.toStdString() << " " << it.key().toStdString();
        }
    // The finished walk was saved under the source with its listing time, so a later list that
    // does not wait can answer from it.
    EXPECT_TRUE(kit.runtime->listings().load(kSource)->listedAt);
}

}  // namespace sonark::test::link_footage_test
