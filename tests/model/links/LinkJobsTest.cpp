// The link jobs of a scan: which links are due, their walks (a few at once,
// one per link at a time, within a time budget) and what noting the outcomes
// writes and queues: on a real library, a paged Dropbox script and virtual
// time.
#include "model/links/LinkChecksKit.h"

#include "foundation/concurrency/TimeoutError.h"
#include "index/IndexQueue.h"
#include "model/jobs/Jobs.h"
#include "model/links/LinkJobs.h"
#include "model/links/RuntimeSharedLinks.h"
#include "model/scan/ListingPass.h"
#include "links/LinkFootage.h"
#include "footage/DropboxPorts.h"
#include "support/TempDir.h"

#include <thread>

namespace sonark::test::link_jobs_test {

using namespace link_checks_kit;
using Kind = DropboxFailure::Kind;
using Page = links::LinkLister::Page;

// Source id for the tests that need a single link. Walks come back in a map keyed by it, and the
// walk gate, the stored problem and the note are looked up by it too.
const QString id = QStringLiteral("l-job00001");
// Compared word for word with the note a walk leaves after a TimeoutError, so a change of wording
// in the program has to be made here as well. The noting tests also use it as a ready-made note.
const QString timeoutNote = QStringLiteral("Dropbox is taking too long to answer. Check the connection and try again.");
// The exact note expected when the secret store itself does not answer, as opposed to a store that
// answers that the item is not there.
const QString keyringDown = QStringLiteral("The keyring is locked or not running, so links can't be read now.");

// Entries made here share one rev, and one size unless the caller passes another, so the id is
// what tells two videos apart in a listing.
DropboxEntry videoEntry(const QString& fileID, const QString& name, qint64 size = 1'000) {
    DropboxEntry e;
    e.id = fileID;
    e.name = name;
    e.size = size;
    e.rev = QStringLiteral("r1");
    return e;
}
// The entry carries the bare name and no path. For a walk to find a folder at the root named "Day
// 2", the script needs a page under "/Day 2"; without one the folder answers notFound.
DropboxEntry folderEntry(const QString& name) {
    DropboxEntry e;
    e.isFolder = true;
    e.id = QStringLiteral("folder:") + name;
    e.name = name;
    return e;
}

// Links as Dropbox would answer them, by link hash: metadata (or a failure)
// and each folder's one page (or a failure). Logs every call; a page may cost
// virtual time; calls may be held until let go (or stopped), and the most
// calls under way at once is kept.
class PagedLister final : public LinkSheetClient {
public:
    // With neither refusal nor failure set, the link answers normally. Folders are keyed by their
    // path inside the link, and the root is the empty path.
    struct Link {
        std::optional<DropboxFailure> refusal;
        // An exception_ptr because a time-out is a TimeoutError and not a DropboxFailure, so it
        // would not fit in the refusal.
        std::exception_ptr failure;  // thrown by the metadata call when set
        std::map<QString, std::vector<DropboxEntry>> folders;
    };

    // The clock is shared with the caller: advancing it for a page's cost also moves the time seen
    // by whatever else holds it, which is how a slow page can use up a walk's budget.
    explicit PagedLister(std::shared_ptr<sonark::FakeClock> c) : clock(std::move(c)) {}

    // Scripting the same link again replaces its answer whole. The key is the link's hash, the
    // same one that find() computes from the link a walk asks about.
    void script(const QString& link, Link answer) {
        std::lock_guard guard(lock_);
        links_.insert_or_assign(links::SharedLink::hash(link), std::move(answer));
    }
    // Letting go has to wake every waiting call, hence notify_all. Turning the hold on affects
    // calls that have yet to pass wait(); one already past it runs to its end.
    void hold(bool on) {
        std::lock_guard guard(lock_);
        held_ = on;
        wake_.notify_all();
    }
    // Hands out a copy made under the lock, so a test can read it while walks on other threads
    // still append.
    QStringList log() const {
        std::lock_guard guard(lock_);
        return log_;
    }
    // Counts a held call as well, since the count goes up before the call waits. Tests poll this
    // to learn that a walk has really reached the script before they stop it, release it or start
    // another.
    int underWay() const { return underWay_.load(); }

    bool isConnected() override { return true; }
    bool canReadLinks() override { return true; }
    QUrl resolve(const QUrl& shortLink, std::stop_token) override { return shortLink; }
    int mostAtOnce() const { return most_.load(); }

    // Read by the walking threads without the lock, so set it before a walk starts.
    double pageCost = 0;  // virtual seconds each page takes
    std::shared_ptr<sonark::FakeClock> clock;

    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool,
                               std::stop_token stop) override {
        // Made before the wait, so a held, refused or failing call is in the log too. The password
        // goes into the log line because that is how a test sees which one was sent.
        const Call call(*this, QStringLiteral("meta ") + links::SharedLink::hash(link) +
                                   (password ? QStringLiteral(" pw=") + *password : QString()));
        wait(stop);
        // The answer is looked up after the hold, so what is scripted at the moment of release
        // counts. It is a copy, and the lock is free again before anything is thrown.
        const Link answer = find(link);
        // The failure wins if both are set.
        if (answer.failure) std::rethrow_exception(answer.failure);
        if (answer.refusal) throw *answer.refusal;
        dropbox::LinkMeta meta = metaOf(true, QStringLiteral("Shoot"));
        meta.allowDownload = true;
        return meta;
    }
    Page firstPage(const QString& link, const std::optional<QString>&, const QString& path, std::stop_token stop) override {
        const Call call(*this, QStringLiteral("page ") + links::SharedLink::hash(link) + u' ' + path);
        wait(stop);
        // Charged after the hold and before the folder is looked up: waiting in hold costs no
        // virtual time, while a folder that turns out to be missing costs as much as one that is
        // there.
        if (pageCost > 0) clock->advance(pageCost);
        const Link answer = find(link);
        const auto folder = answer.folders.find(path);
        // A folder without a scripted page fails the call instead of passing for an empty one, so
        // a walk into an unexpected path shows up.
        if (folder == answer.folders.end()) throw DropboxFailure(Kind::notFound);
        Page p;
        p.entries = folder->second;
        // Folders fit on one page here, so a walk has no reason to call nextPage, which throws if
        // it is called after all.
        p.hasMore = false;
        return p;
    }
    Page nextPage(const QString&, std::stop_token) override { throw DropboxFailure(Kind::notFound); }

private:
    // Marks one call from its first line to its last. As a scoped object it lowers the count even
    // when the call leaves by an exception, which the refusal, time-out and stop cases depend on.
    struct Call {
        Call(PagedLister& l, const QString& what) : lister(l) {
            {
                // The line is logged before the count goes up. A test that has seen underWay()
                // reach 1 can therefore rely on the log holding that call. The inner block frees
                // the lock before the counting, which uses atomics.
                std::lock_guard guard(lister.lock_);
                lister.log_ << what;
            }
            const int now = ++lister.underWay_;
            int most = lister.most_.load();
            // Raises the maximum without a lock. When the exchange fails, most is reloaded with
            // the current value and compared again: with now at 3 and most read as 2, another
            // thread storing 4 first makes the exchange fail, most becomes 4, and the loop ends
            // leaving 4 in place.
            while (now > most && !lister.most_.compare_exchange_weak(most, now)) {
            }
        }
        ~Call() { --lister.underWay_; }
        PagedLister& lister;
    };
    // Returns when the hold is off, throws when a stop is asked for, and gives up holding after 20
    // seconds, so a test that never lets go does not hang for good. After that limit the call
    // carries on as if released.
    void wait(const std::stop_token& stop) {
        std::unique_lock guard(lock_);
        wake_.wait_for(guard, stop, std::chrono::seconds(20), [&] { return !held_; });
        // Checked after the wait whatever ended it, so a token already stopped throws even when
        // nothing is held.
        if (stop.stop_requested()) throw CancellationError();
    }
    Link find(const QString& link) {
        std::lock_guard guard(lock_);
        const auto it = links_.find(links::SharedLink::hash(link));
        // A link nobody scripted answers as one that is gone, which a walk reports as closed. A
        // test that forgets script() fails on the walk's kind.
        if (it == links_.end()) throw DropboxFailure(Kind::linkGone);
        return it->second;
    }

    mutable std::mutex lock_;
    // The _any variant, because std::condition_variable has no wait that takes a stop token; with
    // it a stop request wakes the waiting call.
    std::condition_variable_any wake_;
    std::map<QString, Link> links_;
    QStringList log_;
    bool held_ = false;
    std::atomic<int> underWay_{0};
    std::atomic<int> most_{0};
};

// Journal lines from any thread.
struct SafeJournal {
    // Several walks may journal at the same moment, so appending takes the lock.
    void operator()(const QString& event, const QVariantMap& fields) {
        std::lock_guard guard(lock);
        lines.emplace_back(event, fields);
    }
    // Copies out the lines of exactly this event, in the order they were written. Callers check
    // the size first and then index into the copy.
    std::vector<std::pair<QString, QVariantMap>> of(const QString& event) {
        std::lock_guard guard(lock);
        std::vector<std::pair<QString, QVariantMap>> found;
        for (const auto& line : lines)
            if (line.first == event) found.push_back(line);
        return found;
    }
    std::mutex lock;
    std::vector<std::pair<QString, QVariantMap>> lines;
};

// A running scan that takes the jobs offered, or no longer takes any.
class OfferedEngine final : public ScanEnginePort {
public:
    explicit OfferedEngine(bool takes) : takes_(takes) {}
    void pause(bool) override {}
    void stop() override {}
    // The jobs are recorded even when the answer is no, so a test can tell jobs that were offered
    // and turned down from jobs that were never offered.
    bool add(const std::vector<ScanJob>& jobs) override {
        offered.insert(offered.end(), jobs.begin(), jobs.end());
        return takes_;
    }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 0; }
    qint64 done() const override { return 0; }
    std::vector<ScanJob> offered;

private:
    bool takes_;
};

// Takes its arguments by value because a coroutine may be suspended and resume after the caller's
// own copies are gone. The out pointer is the exception: its target must live until the noting
// ends. It is written last, so a filled value means the noting is over.
inline QCoro::Task<void> runNote(QPointer<AppModel> model, LinkWalks walks, std::shared_ptr<ScanEnginePort> engine,
                                 qint64 stops, std::optional<bool>* out) {
    QCoro::Task<bool> noting = noteLinkOutcome(model, std::move(walks), std::move(engine), stops);
    const bool queued = co_await std::move(noting);
    *out = queued;
}

// Dropbox connected, for the scan's listing pass and for a link's footage.
class ConnectedPort final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};
class ConnectedDropbox final : public Dropbox {
public:
    bool isConnected() override { return true; }
};

// Adds the walking side to the checks model: the paged script, a journal that walking threads may
// write to, and helpers for the two halves of the job. Walks write to walkJournal, whereas the
// noting writes its link.walked line to the model's own journal, so the two are checked in
// different places.
struct JobsModel : ChecksModel {
    std::shared_ptr<PagedLister> lister = std::make_shared<PagedLister>(kit.clock);
    std::shared_ptr<SafeJournal> walkJournal = std::make_shared<SafeJournal>();

    // A default stop token can never be stopped, so walks run to their end unless a test passes
    // its own. The journal closure holds the shared pointer and keeps the journal alive as long as
    // the parts are.
    LinkWalkParts parts(std::stop_token stop = {}) {
        LinkWalkParts p;
        p.runtime = runtime;
        p.lister = lister;
        p.journal = [j = walkJournal](const QString& event, const QVariantMap& fields) { (*j)(event, fields); };
        p.stop = std::move(stop);
        return p;
    }
    // Runs walkLinks through offThread and hands back its result. Tests that must act while a walk
    // is under way call walkLinks through std::async instead.
    LinkWalks walk(const QList<SourceRow>& sources, std::stop_token stop = {}) {
        return offThread([&] { return walkLinks(sources, parts(stop)); });
    }
    // Falls back to a default walk when the map is empty, so a missing outcome is reported by the
    // expectation above it and does not dereference the end of the map.
    LinkWalk walkOne(const SourceRow& source) {
        LinkWalks walks = walk({source});
        EXPECT_EQ(walks.size(), 1u);
        return walks.empty() ? LinkWalk() : walks.begin()->second;
    }
    // Starts the noting on the model and waits for its answer: whether a scan was queued. An empty
    // result means the noting did not end in time, and it equals neither true nor false in a
    // comparison. Leaving stops out takes the model's present count, as if no stop had been
    // pressed since the walks began.
    std::optional<bool> note(LinkWalks walks, std::shared_ptr<ScanEnginePort> engine = nullptr,
                             std::optional<qint64> stops = std::nullopt) {
        std::optional<bool> queued;
        const qint64 atStart = stops.value_or(model->stops());
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), walks, engine, atStart, &queued](TaskGuard) {
            return runNote(m, walks, engine, atStart, &queued);
        });
        EXPECT_TRUE(waitUntil([&] { return queued.has_value(); }));
        return queued;
    }
    QString noteOf(const QString& sourceID) const {
        // An empty string is returned when the link has no note, so comparing with QString()
        // checks that a note was cleared or never written.
        const auto found = model->linksState().notes().find(sourceID);
        return found == model->linksState().notes().end() ? QString() : found->second;
    }
    // The model again, as the program builds it for scans: Dropbox connected,
    // the links' port and footage over the kit's runtime, walked through the
    // paged script.
    void useScanServices() {
        // The services are filled in before the model is built from them. Because the model is
        // replaced, call this before adding links; the data folder, the runner hold and the index
        // are then set on the new one.
        kit.services.dropbox = std::make_shared<ConnectedPort>();
        kit.services.links = std::make_shared<RuntimeSharedLinks>(runtime);
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = data;
        // Jobs put in the queue wait until a test sets this to false, which gives it time to
        // script the lister and hold its calls.
        model->runnerHeld = true;
        LinksState::Parts links;
        links.runtime = runtime;
        // Gives the links state the same lister that the footage below uses, so the log and the
        // count of calls under way cover both.
        links.client = [l = lister] { return std::static_pointer_cast<LinkSheetClient>(l); };
        model->linksState().useParts(std::move(links));
        model->makeFootage = [this](const SourceRow& row, const std::vector<SourceRow>&,
                                    bool wait) -> std::shared_ptr<FootageSource> {
            links::LinkFootage::Parts parts;
            parts.runtime = runtime;
            parts.dropbox = std::make_shared<ConnectedDropbox>();
            parts.lister = lister;
            parts.clock = kit.clock;
            parts.journal = [](const QString&, const QVariantMap&) {};
            return std::make_shared<links::LinkFootage>(row, parts, wait);
        };
        writeField(model->index).set(library.index);
        reload();
    }
    // The last link.walked line of the model's journal. Its links field counts the outcomes noted,
    // ok the ones that count as walked, and toRead the videos found waiting to be read.
    QVariantMap walkedLine() const { return lastLine(QStringLiteral("link.walked")); }
    // Reads the library itself and not the model, so it shows what the noting really stored.
    qint64 waiting(const QString& sourceID) {
        return count("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=0", {sourceID});
    }
};

// A listing the walk left: the videos a..c of one folder, complete or not.
links::LinkListing::State listingOf(const QString& link, int videos, bool complete) {
    // Filed under the link's canonical hash, since a listing whose hash differs from the links
    // row's does not count for that link.
    links::LinkListing::State state = links::LinkListing::State::fresh(canonicalHash(link));
    state.name = QStringLiteral("Shoot");
    for (int i = 0; i < videos; ++i) {
        // The index becomes a letter and a size: with 3 videos the keys are id:a, id:b and id:c,
        // and the sizes 1,000,000 to 1,000,002. Calls with the same count therefore give the same
        // videos.
        const QString key = QStringLiteral("id:") + QChar(u'a' + i);
        state.videos.insert(key, listedVideo(key, 1'000'000 + i));
    }
    links::LinkListing::Walk walk;
    // An unfinished walk keeps a folder still to be read. A complete one has none left.
    walk.pending = complete ? QStringList() : QStringList{QStringLiteral("/later")};
    walk.complete = complete;
    state.walk = walk;
    // An incomplete listing gets no time, so it cannot pass for a fresh one.
    if (complete) state.listedAt = 1'700'000'000;
    return state;
}

// --- which links are due ------------------------------------------------------------

TEST(LinkJobsDue, TheDueTable) {
    TempDir dir;
    const QString data = dir.path();
    auto clock = std::make_shared<sonark::FakeClock>();
    auto secrets = std::make_shared<links::LinkSecrets>(std::make_shared<MemorySecretStore>(), QStringLiteral("t"));
    links::LinkListing listings(links::LinkListing::Parts{secrets, nullptr, clock, [data] { return data; },
                                                          [](const QString&, const QVariantMap&) {}});
    const QString link = folderLink(QStringLiteral("due"));
    const double now = 1'800'000'000;

    enum class Listing { none, complete, incomplete, noListedAt, otherHash };
    // The age limit is inclusive: at 119 seconds a complete listing is still fresh, at 120 the
    // link is due. A paused or denied problem makes the link due even with a listing 5 seconds
    // old, while a link that is gone, a disabled source and a source without a links row stay out
    // even with no listing at all.
    const struct {
        const char* what;
        Listing listing;
        double age;
        bool enabled;
        bool linksRow;
        QString problem;
        bool due;
    } cases[] = {
        {"complete 119 s ago", Listing::complete, 119, true, true, {}, false},
        {"complete 120 s ago", Listing::complete, 120, true, true, {}, true},
        {"a fresh listing of another link", Listing::otherHash, 10, true, true, {}, true},
        {"disabled", Listing::none, 0, false, true, {}, false},
        {"no links row", Listing::none, 0, true, false, {}, false},
        {"the link is gone", Listing::none, 0, true, true, problems::gone, false},
        {"paused for today, freshly listed", Listing::complete, 5, true, true, problems::paused, true},
        {"refused, freshly listed", Listing::complete, 5, true, true, problems::denied, true},
        {"no listing", Listing::none, 0, true, true, {}, true},
        {"an incomplete walk", Listing::incomplete, 5, true, true, {}, true},
        {"no listedAt", Listing::noListedAt, 5, true, true, {}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A key for each case, l-due00001 and so on. The listings object is shared by the cases,
        // so under one key a listing saved earlier would be found by a case that is meant to have
        // none.
        const QString key = QStringLiteral("l-due%1").arg(++n, 5, 10, QChar(u'0'));
        SourceRow row;
        row.id = key;
        row.kind = SourceRow::Kind::dropboxLink;
        row.enabled = c.enabled;
        row.problem = c.problem;
        if (c.linksRow) {
            SourceRow::Link linkRow;
            linkRow.hash = canonicalHash(link);
            linkRow.isFolder = true;
            row.link = linkRow;
        }
        if (c.listing != Listing::none) {
            links::LinkListing::State state = listingOf(link, 1, c.listing != Listing::incomplete);
            // The listing stays complete and 10 seconds old, so the foreign hash alone is what
            // makes the link due.
            if (c.listing == Listing::otherHash) state.hash = QStringLiteral("0badc0de");
            // Sets the age back from the fixed now: 119 seconds gives 1,799,999,881. An incomplete
            // listing has no time to move, so the age in its case has no effect.
            if (state.listedAt) state.listedAt = now - c.age;
            // The walk in this listing is complete, so the missing time is the one thing that can
            // make it due.
            if (c.listing == Listing::noListedAt) state.listedAt.reset();
            listings.save(state, key);
        }
        // The single check and the filter over a list must agree, so both are asked about the same
        // row.
        EXPECT_EQ(isDueForListing(row, now, listings), c.due);
        EXPECT_EQ(linksDueForListing({row}, now, listings).size(), c.due ? 1 : 0);
    }
}

// --- walking --------------------------------------------------------------------------

TEST(LinkJobsWalk, AWalkedFolderComesBackWithItsListing) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("w"));
    const SourceRow row = k.addLink(id, link);
    // The root page names the folder "Day 2", and the walk has to build "/Day 2" from it to find
    // the second page. Getting id:y shows that it went down.
    k.lister->script(link, {std::nullopt, nullptr,
                            {{QString(), {videoEntry(QStringLiteral("id:x"), QStringLiteral("x.mov")),
                                          folderEntry(QStringLiteral("Day 2"))}},
                             {QStringLiteral("/Day 2"), {videoEntry(QStringLiteral("id:y"), QStringLiteral("y.mp4"))}}}});
    const LinkWalk walk = k.walkOne(row);
    ASSERT_EQ(walk.kind, LinkWalk::Kind::walked);
    EXPECT_TRUE(walk.listing.walk && walk.listing.walk->complete);
    // An exact comparison: once a walk is complete, videos the listing held from adding the link
    // must be gone if the walk did not meet them.
    EXPECT_EQ(QSet<QString>(walk.listing.videos.keyBegin(), walk.listing.videos.keyEnd()),
              (QSet<QString>{QStringLiteral("id:x"), QStringLiteral("id:y")}));
    EXPECT_FALSE(k.runtime->listings().walking(id)) << "the walking count is cleared";
    EXPECT_FALSE(k.runtime->walkGate().isHeld(id));
}

// Closed is a verdict on the link itself and carries the DropboxFailure; failed is trouble that
// may pass and carries a note for the user. The two are journaled under different events.
TEST(LinkJobsWalk, FailuresSortIntoClosedAndFailed) {
    const struct {
        const char* what;
        std::function<void(PagedLister::Link&)> answer;
        LinkWalk::Kind kind;
        std::optional<Kind> closedBy;
        // Left empty where the wording is not pinned down. A failed walk must still have some
        // note, which is checked separately below.
        QString note;
        const char* journaled;
        QString why;
    } cases[] = {
        {"Dropbox refuses the link", [](PagedLister::Link& l) { l.refusal = DropboxFailure(Kind::linkDenied); },
         LinkWalk::Kind::closed, Kind::linkDenied, {}, "link.closed", QStringLiteral("linkDenied")},
        {"the link is gone", [](PagedLister::Link& l) { l.refusal = DropboxFailure(Kind::linkGone); },
         LinkWalk::Kind::closed, Kind::linkGone, {}, "link.closed", QStringLiteral("linkGone")},
        {"a time-out", [](PagedLister::Link& l) { l.failure = std::make_exception_ptr(TimeoutError()); },
         LinkWalk::Kind::failed, std::nullopt, timeoutNote, "link.listFailed", {}},
        {"Dropbox busy", [](PagedLister::Link& l) { l.refusal = DropboxFailure::http(503); },
         LinkWalk::Kind::failed, std::nullopt, {}, "link.listFailed", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so that exactly one journal line can be expected and a gate
        // left held by one case cannot block the next.
        JobsModel k;
        const QString link = folderLink(QStringLiteral("f"));
        const SourceRow row = k.addLink(id, link);
        PagedLister::Link answer;
        c.answer(answer);
        k.lister->script(link, answer);
        const LinkWalk walk = k.walkOne(row);
        EXPECT_EQ(walk.kind, c.kind);
        if (c.closedBy) {
            ASSERT_TRUE(walk.failure);
            EXPECT_EQ(walk.failure->kind(), *c.closedBy);
        }
        if (!c.note.isEmpty()) {
            EXPECT_EQ(walk.note, c.note);
        }
        if (c.kind == LinkWalk::Kind::failed) {
            EXPECT_FALSE(walk.note.isEmpty());
        }
        const auto lines = k.walkJournal->of(QString::fromLatin1(c.journaled));
        ASSERT_EQ(lines.size(), 1u);
        // The link is identified in the journal by its canonical hash, not by its address.
        if (!c.why.isEmpty()) {
            EXPECT_EQ(lines[0].second.value(QStringLiteral("why")).toString(), c.why);
            EXPECT_EQ(lines[0].second.value(QStringLiteral("link")).toString(), canonicalHash(link));
        }
        EXPECT_FALSE(k.runtime->walkGate().isHeld(id)) << "released whatever the end";
    }
}

TEST(LinkJobsWalk, TheLinkItemDeletedClosesTheLinkWithoutARequest) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("lost"));
    const SourceRow row = k.addLink(id, link);
    // Deletes the kept address while the links row stays, so the walk has a row and a hash but no
    // link to ask Dropbox about.
    k.putSecret(LinkItem::url, id, std::nullopt);
    const LinkWalk walk = k.walkOne(row);
    ASSERT_EQ(walk.kind, LinkWalk::Kind::closed);
    EXPECT_EQ(walk.failure->kind(), Kind::linkLost);
    EXPECT_TRUE(k.lister->log().isEmpty()) << "no request";
    const auto lines = k.walkJournal->of(QStringLiteral("link.closed"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.value(QStringLiteral("why")).toString(), QStringLiteral("linkLost"));
    EXPECT_EQ(lines[0].second.value(QStringLiteral("link")).toString(), canonicalHash(link)) << "the links row's hash";

    // A closed walk brings no videos, so no scan is queued; the linkLost verdict becomes the
    // stored problem.
    EXPECT_EQ(k.note({{id, walk}}), false);
    EXPECT_EQ(k.storedProblem(id), problems::lost);
}

TEST(LinkJobsWalk, AKeyringThatDoesNotAnswerClosesNothing) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("kr"));
    const SourceRow row = k.addLink(id, link);
    // The address is still in the store, but the store does not answer. That must not be taken for
    // a deleted item, which would close the link as lost. The store is brought back straight after
    // the walk, before the outcome is noted.
    k.store->unavailable = true;
    const LinkWalk walk = k.walkOne(row);
    k.store->unavailable = false;
    ASSERT_EQ(walk.kind, LinkWalk::Kind::failed);
    EXPECT_EQ(walk.note, keyringDown);
    EXPECT_TRUE(k.walkJournal->of(QStringLiteral("link.closed")).empty());
    EXPECT_TRUE(k.lister->log().isEmpty());

    k.note({{id, walk}});
    EXPECT_EQ(k.storedProblem(id), QString()) << "no problem for a keyring that did not answer";
    EXPECT_EQ(k.noteOf(id), keyringDown);
}

TEST(LinkJobsWalk, AStoppedWalkFailsWithNothingToSay) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("st"));
    const SourceRow row = k.addLink(id, link);
    k.lister->script(link, {std::nullopt, nullptr, {{QString(), {}}}});
    // Held before the walk starts, so the stop is sure to arrive while a call is waiting and not
    // after the walk has finished.
    k.lister->hold(true);
    std::stop_source stop;
    // The future is declared after the model and the stop source and so is destroyed first. The
    // destructor of a std::async future waits for its thread, which keeps both alive for the walk
    // even if an assertion leaves the test early.
    auto walking = std::async(std::launch::async, [&] { return walkLinks({row}, k.parts(stop.get_token())); });
    ASSERT_TRUE(waitUntil([&] { return k.lister->underWay() == 1; }));
    // Wakes the held metadata call, which throws CancellationError. The hold is never released
    // here, so the stop is what ends the walk early.
    stop.request_stop();
    ASSERT_EQ(walking.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const LinkWalks walks = walking.get();
    ASSERT_EQ(walks.count(id), 1u);
    EXPECT_EQ(walks.at(id).kind, LinkWalk::Kind::failed);
    // The kind alone would look like an ordinary failure. This flag sets a stop apart, and it goes
    // with no link.listFailed line and no note.
    EXPECT_TRUE(walks.at(id).stopped);
    EXPECT_TRUE(k.walkJournal->of(QStringLiteral("link.listFailed")).empty());

    k.note(walks);
    EXPECT_EQ(k.noteOf(id), QString()) << "a stop writes no note";
}

TEST(LinkJobsWalk, AtMostFourWalksRunAtOnceAndEveryLinkGetsItsOutcome) {
    JobsModel k;
    QList<SourceRow> rows;
    // Six links against a bound of four leave two waiting, so the bound is really put to use.
    for (int i = 0; i < 6; ++i) {
        const QString link = folderLink(QStringLiteral("many%1").arg(i));
        const QString sourceID = QStringLiteral("l-many000%1").arg(i);
        k.lister->script(link, {std::nullopt, nullptr, {{QString(), {}}}});
        rows << k.addLink(sourceID, link);
    }
    SourceRow noRow = rows.front();
    // Given an id of its own, so that walking it by mistake would add a seventh outcome instead of
    // hiding behind the first link's.
    noRow.id = QStringLiteral("l-norow001");
    noRow.link.reset();
    rows << noRow;
    k.lister->hold(true);
    auto walking = std::async(std::launch::async, [&] { return walkLinks(rows, k.parts()); });
    // Each walk is stuck in its first call while the hold is on, so calls under way equal walks
    // under way.
    ASSERT_TRUE(waitUntil([&] { return k.lister->underWay() == link_jobs::walksAtOnce; }));
    // The others wait for a thread; none slips past the bound meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(k.lister->underWay(), link_jobs::walksAtOnce);
    k.lister->hold(false);
    ASSERT_EQ(walking.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const LinkWalks walks = walking.get();
    EXPECT_EQ(walks.size(), 6u) << "a source without a links row is not walked";
    for (const auto& [sourceID, walk] : walks) EXPECT_EQ(walk.kind, LinkWalk::Kind::walked) << sourceID.toStdString();
    // The highest count over the whole run, so this also covers the time after the release, when
    // the two waiting links get their turn.
    EXPECT_EQ(k.lister->mostAtOnce(), link_jobs::walksAtOnce);
}

TEST(LinkJobsWalk, TwoJobsWalkingOneLinkTakeTurns) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("turns"));
    const SourceRow row = k.addLink(id, link);
    k.lister->script(link, {std::nullopt, nullptr, {{QString(), {}}}});
    k.lister->hold(true);
    auto first = std::async(std::launch::async, [&] { return walkLinks({row}, k.parts()); });
    ASSERT_TRUE(waitUntil([&] { return k.lister->underWay() == 1; }));
    // A separate call to walkLinks, as a second job would make. What keeps the two apart is the
    // gate of the runtime they share, not the bound on threads within one call.
    auto second = std::async(std::launch::async, [&] { return walkLinks({row}, k.parts()); });
    // Without waiting for the second walk to queue at the gate, the log check below could pass
    // merely because that walk had not started yet.
    ASSERT_TRUE(waitUntil([&] { return k.runtime->walkGate().waiting(id) == 1; }));
    EXPECT_EQ(k.lister->log().size(), 1) << "the second walk waits for the first's key";
    k.lister->hold(false);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(first.get().at(id).kind, LinkWalk::Kind::walked);
    EXPECT_EQ(second.get().at(id).kind, LinkWalk::Kind::walked);
    // Had the walks overlapped at any moment after the release, two calls could have been under
    // way at once.
    EXPECT_EQ(k.lister->mostAtOnce(), 1);
}

TEST(LinkJobsWalk, ALinkTooBigForItsBudgetIsStoredQueuedAndWalkedOnNextTime) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("big"));
    const SourceRow row = k.addLink(id, link);
    std::map<QString, std::vector<DropboxEntry>> folders;
    std::vector<DropboxEntry> root;
    // One root page and four folder pages make five pages, each folder holding one video. At 240
    // seconds a page, three pages come to 720 seconds, past the budget of 600, so some folders
    // have to be left over.
    for (int f = 0; f < 4; ++f) root.push_back(folderEntry(QStringLiteral("F%1").arg(f)));
    folders[QString()] = root;
    for (int f = 0; f < 4; ++f)
        folders[QStringLiteral("/F%1").arg(f)] = {
            videoEntry(QStringLiteral("id:f%1").arg(f), QStringLiteral("v%1.mov").arg(f))};
    k.lister->script(link, {std::nullopt, nullptr, folders});
    // Each page takes four minutes: the budget of ten ends the walk after three.
    k.lister->pageCost = 240;
    const LinkWalk first = k.walkOne(row);
    ASSERT_EQ(first.kind, LinkWalk::Kind::walked);
    ASSERT_TRUE(first.listing.walk);
    EXPECT_FALSE(first.listing.walk->complete);
    // Besides the videos the walk found so far, the listing keeps the ones of
    // the add until a walk ends.
    qsizetype foundFirst = 0;
    // The id:f prefix belongs to this script's videos and separates them from the ones stored when
    // the link was added.
    for (const QString& key : first.listing.videos.keys())
        if (key.startsWith(QStringLiteral("id:f"))) ++foundFirst;
    // Some but not all four: the walk got below the root and then ran out of time. The exact
    // number is left open.
    EXPECT_GE(foundFirst, 1);
    EXPECT_LT(foundFirst, 4);

    EXPECT_EQ(k.note({{id, first}}), true) << "under the ceiling: what was found is read now";
    EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::listing);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("ok")).toLongLong(), 1);
    // At least, not exactly: videos from adding the link may be waiting to be read as well.
    EXPECT_GE(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), foundFirst);

    // Still due; the next walk carries on below the folders left.
    EXPECT_TRUE(k.offThread([&] {
        return isDueForListing(k.source(id), k.kit.clock->wall(), k.runtime->listings());
    }));
    // The log keeps growing over both walks. Its size here is where the second one begins, and
    // mid() below cuts off what came before.
    const QStringList before = k.lister->log();
    const LinkWalk second = k.walkOne(k.source(id));
    ASSERT_EQ(second.kind, LinkWalk::Kind::walked);
    const QStringList calls = k.lister->log().mid(before.size());
    // A root page is logged with an empty path, so its line ends in the space after the hash. The
    // list's contains() compares whole lines, which means a line for "/F2" does not match. Reading
    // the root again would show that the walk had started over.
    EXPECT_FALSE(calls.contains(QStringLiteral("page ") + canonicalHash(link) + u' ')) << calls.join(u',').toStdString();
    EXPECT_TRUE(second.listing.walk && second.listing.walk->complete) << calls.join(u',').toStdString();
    // The second walk read only the folders left, so four means that the videos of the first walk
    // were kept and, now that the walk is complete, those from the add were dropped.
    EXPECT_EQ(second.listing.videos.size(), 4);
}

TEST(LinkJobsWalk, TheStoredPasswordIsSent) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("pw"));
    const SourceRow row = k.addLink(id, link, QStringLiteral("sesame"));
    k.lister->script(link, {std::nullopt, nullptr, {{QString(), {}}}});
    EXPECT_EQ(k.walkOne(row).kind, LinkWalk::Kind::walked);
    ASSERT_FALSE(k.lister->log().isEmpty());
    // The first call must already carry the password, since metadata is asked for before any page.
    EXPECT_EQ(k.lister->log().front(), QStringLiteral("meta ") + canonicalHash(link) + QStringLiteral(" pw=sesame"));
}

// --- noting the outcomes -------------------------------------------------------------

TEST(LinkJobsNote, ARefusalSetsTheProblemByThePasswordInUse) {
    // Both cases note the same refusal, linkDenied. Only the presence of a stored password
    // differs: with one, the problem says the password was changed, and without one, that access
    // is denied.
    const struct {
        const char* what;
        std::optional<QString> password;
        QString problem;
    } cases[] = {
        {"with a stored password", QStringLiteral("pw"), problems::passwordChanged},
        {"without one", std::nullopt, problems::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobsModel k;
        k.addLink(id, folderLink(QStringLiteral("r")), c.password);
        // An older note is planted so that the empty note below shows it was cleared by the
        // verdict, not just never written.
        k.model->linksState().setNote(id, QStringLiteral("old note"));
        EXPECT_EQ(k.note({{id, LinkWalk::closedBy(DropboxFailure(Kind::linkDenied))}}), false);
        EXPECT_EQ(k.storedProblem(id), c.problem);
        // The stored problem is read from the library and this one from the model's own row, so
        // the two together show that the model was reloaded after the write.
        EXPECT_EQ(k.source(id).problem, c.problem) << "reloaded";
        EXPECT_EQ(k.noteOf(id), QString());
        EXPECT_EQ(k.walkedLine().value(QStringLiteral("links")).toLongLong(), 1);
        EXPECT_EQ(k.walkedLine().value(QStringLiteral("ok")).toLongLong(), 0);
    }
}

TEST(LinkJobsNote, APassingFailureOnlySetsTheNote) {
    JobsModel k;
    k.addLink(id, folderLink(QStringLiteral("t")));
    // A problem is in place beforehand, because a passing failure says nothing new about the link
    // and must neither clear nor replace it.
    k.withProblem(id, problems::denied);
    EXPECT_EQ(k.note({{id, LinkWalk::failedWith(timeoutNote)}}), false);
    EXPECT_EQ(k.noteOf(id), timeoutNote);
    EXPECT_EQ(k.storedProblem(id), problems::denied) << "the problem stays";
    EXPECT_FALSE(k.model->queuedScanWhy);
}

TEST(LinkJobsNote, AWalkUnderTheCeilingClearsTheProblemAndQueuesItsVideos) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("u"));
    k.addLink(id, link);
    k.withProblem(id, problems::denied);
    // The link starts with both an old problem and an old note, so a good walk has to remove the
    // two of them.
    k.model->linksState().setNote(id, timeoutNote);
    EXPECT_EQ(k.note({{id, LinkWalk::walkedWith(listingOf(link, 3, true))}}), true);
    EXPECT_EQ(k.storedProblem(id), QString());
    EXPECT_EQ(k.noteOf(id), QString());
    EXPECT_EQ(k.waiting(id), 3) << "the new video is stored with the picks";
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("ok")).toLongLong(), 1);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), 3);
    EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::listing);
}

TEST(LinkJobsNote, AWalkAtTheCeilingIsPausedAndQueuesNothing) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("c"));
    k.addLink(id, link);
    // Requests are put exactly at the ceiling and the other amount at zero: reaching the limit is
    // enough, and one measure alone is enough.
    k.countTraffic(id, links::LinkTraffic::dailyCeiling.requests, 0);
    // This engine would take the jobs, so an empty offer shows that the pause cuts the videos off
    // before they get to the running scan.
    auto engine = std::make_shared<OfferedEngine>(true);
    EXPECT_EQ(k.note({{id, LinkWalk::walkedWith(listingOf(link, 3, true))}}, engine), false);
    EXPECT_EQ(k.storedProblem(id), problems::paused);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("ok")).toLongLong(), 0);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), 0);
    EXPECT_TRUE(engine->offered.empty()) << "nothing offered to the running scan";
    EXPECT_FALSE(k.model->queuedScanWhy);
    EXPECT_EQ(*k.pausedLines, 1);

    // Walked again while still at it: the text stays, the pause is not said again.
    EXPECT_EQ(k.note({{id, LinkWalk::walkedWith(listingOf(link, 3, true))}}), false);
    // The problem is already paused when the second outcome arrives, so it is kept as it is and
    // the count of pause lines stays at 1.
    EXPECT_EQ(k.storedProblem(id), problems::paused);
    EXPECT_EQ(*k.pausedLines, 1);
}

TEST(LinkJobsNote, TheReadyVideosGoToTheRunningScanOrAScanUnderTheRules) {
    // Without an engine a scan is queued even when new files do not scan by themselves; that
    // setting decides only after a running scan has turned the videos down. A stop pressed since
    // the walks began prevents the queueing in any event.
    const struct {
        const char* what;
        // Three states: an engine that takes the jobs, one that refuses them, and no scan running
        // at all.
        std::optional<bool> engineTakes;  // none: no engine
        bool autoScan;
        bool stoppedMeanwhile;
        bool queued;
        std::optional<ScanAsk> why;
    } cases[] = {
        {"the running scan takes them", true, true, false, false, std::nullopt},
        {"it no longer takes them, new files scan by themselves", false, true, false, true, ScanAsk::listing},
        {"it no longer takes them, new files wait", false, false, false, false, std::nullopt},
        {"no scan runs", std::nullopt, false, false, true, ScanAsk::listing},
        {"stop pressed after the walks began", std::nullopt, true, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobsModel k;
        const QString link = folderLink(QStringLiteral("h"));
        k.addLink(id, link);
        k.kit.settings->set(QStringLiteral("autoScanNewFiles"), c.autoScan);
        std::shared_ptr<OfferedEngine> engine = c.engineTakes ? std::make_shared<OfferedEngine>(*c.engineTakes) : nullptr;
        // Remembered before the stop is simulated. The noting gets this older count while the
        // model's is one higher, and that difference tells it that stop was pressed in between.
        const qint64 stops = k.model->stops();
        if (c.stoppedMeanwhile) writeField(k.model->stops).set(stops + 1);
        // The result says whether a scan was queued, not whether the videos found a reader. When
        // the running scan takes them it is false.
        EXPECT_EQ(k.note({{id, LinkWalk::walkedWith(listingOf(link, 2, true))}}, engine, stops), c.queued);
        EXPECT_EQ(k.model->queuedScanWhy, c.why);
        if (engine) {
            EXPECT_EQ(engine->offered.size(), 2u);
        }
        // Both videos are counted whatever becomes of them, so the journal shows what was waiting
        // even when nothing was queued.
        EXPECT_EQ(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), 2);
    }
}

TEST(LinkJobsNote, AnUnreadableQueueCountsAsEmpty) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("q"));
    k.addLink(id, link);
    // With the table renamed, queries on videos fail. The noting must still end and write its
    // line, with nothing to read, and not pass the error on.
    k.db().run("ALTER TABLE videos RENAME TO videos_away");
    EXPECT_EQ(k.note({{id, LinkWalk::walkedWith(listingOf(link, 2, true))}}), false);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), 0);
    EXPECT_FALSE(k.model->queuedScanWhy);
    k.db().run("ALTER TABLE videos_away RENAME TO videos");
}

TEST(LinkJobsNote, ARemovedSourceIsPassedBy) {
    JobsModel k;
    // No source was ever added, as if it had been removed while its walk ran. The outcome still
    // counts in the links field, but no row may be created for it.
    EXPECT_EQ(k.note({{QStringLiteral("l-nosuch01"), LinkWalk::closedBy(DropboxFailure(Kind::linkGone))}}), false);
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("links")).toLongLong(), 1);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM sources"), 0);
}

// --- in the scan job ---------------------------------------------------------------

TEST(LinkJobsScan, WithNothingToReadYetTheJobAwaitsTheWalksAndQueuesWhatTheyFound) {
    JobsModel k;
    // Comes before addLink, because it replaces the model.
    k.useScanServices();
    const QString link = folderLink(QStringLiteral("scan"));
    k.addLink(id, link);
    // Refused last time: due, and its videos wait in this scan's pick.
    k.withProblem(id, problems::denied);
    k.lister->script(link, {std::nullopt, nullptr,
                            {{QString(), {videoEntry(QStringLiteral("id:a"), QStringLiteral("a.mov")),
                                          videoEntry(QStringLiteral("id:b"), QStringLiteral("b.mov")),
                                          videoEntry(QStringLiteral("id:c"), QStringLiteral("c.mov"))}}}});
    // Calls are held before the runner is let go; otherwise the walk could be over before the test
    // has looked at the running job.
    k.lister->hold(true);
    k.model->runnerHeld = false;
    k.model->enqueue(Job::scan(), ScanAsk::button);
    ASSERT_TRUE(waitUntil([&] {
        return k.model->scanState().progress().message == QStringLiteral("Looking through your links");
    }));
    EXPECT_TRUE(waitUntil([&] { return k.lister->underWay() == 1; })) << "the walk runs in the background";
    // The scan the walks queue waits, so that the test sees it queued.
    k.model->runnerHeld = true;
    k.lister->hold(false);
    ASSERT_TRUE(waitUntil([&] { return k.journaled(QStringLiteral("link.walked")) == 1; }));
    // The walks' ask joins the job under way, which queues the scan of the
    // link's videos as it ends.
    const auto scanQueued = [&] {
        // Looks through the waiting jobs. Together with no job running, it shows that the first
        // scan has ended and that the one it asked for is still in the queue.
        return std::ranges::any_of(k.model->jobs(), [](const Job& job) { return job.isScan(); });
    };
    EXPECT_TRUE(waitUntil([&] { return !k.model->runningJob() && scanQueued(); }))
        << "asked: " << k.journaled(QStringLiteral("scan.asked"));
    EXPECT_EQ(k.storedProblem(id), QString());
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("toRead")).toLongLong(), 3);
    EXPECT_EQ(k.waiting(id), 3);
    // There is one metadata call to a walk, so counting those lines counts the walks of this job.
    EXPECT_EQ(k.lister->log().filter(QStringLiteral("meta ")).size(), 1) << "walked once in the job";
}

TEST(LinkJobsScan, APausedLinkUnderItsCeilingIsLiftedBeforeTheListingAndWalked) {
    JobsModel k;
    k.useScanServices();
    const QString link = folderLink(QStringLiteral("paused"));
    k.addLink(id, link);
    // A pause alone would make the link due even with a fresh listing. Once it is lifted that
    // reason is gone, so the listing also has to reach the age limit for the link to be walked.
    k.withProblem(id, problems::paused);  // no traffic at all: under the ceiling
    // Listed when it was added: due again once that listing is stale.
    k.kit.clock->setWall(k.kit.clock->wall() + link_jobs::freshFor);
    k.lister->script(link,
                     {std::nullopt, nullptr, {{QString(), {videoEntry(QStringLiteral("id:a"), QStringLiteral("a.mov"))}}}});
    k.lister->hold(true);
    k.model->runnerHeld = false;
    k.model->enqueue(Job::scan(), ScanAsk::button);
    // A walk under the ceiling clears the pause too, and its outcome replaces
    // whatever the job wrote, so the order shows only while the walk is held:
    // by then the pause is gone.
    ASSERT_TRUE(waitUntil([&] { return k.lister->underWay() == 1; }));
    EXPECT_EQ(k.storedProblem(id), QString()) << "lifted before the listing";
    // Keeps a scan queued by the walks from starting, so the journal and the stored problem are
    // checked after this one job.
    k.model->runnerHeld = true;
    k.lister->hold(false);
    ASSERT_TRUE(waitUntil([&] { return k.journaled(QStringLiteral("link.walked")) == 1; }));
    // The job must be over before the stored problem is read again, since the job itself may still
    // write it.
    EXPECT_TRUE(waitUntil([&] { return !k.model->runningJob(); }));
    EXPECT_EQ(k.walkedLine().value(QStringLiteral("links")).toLongLong(), 1);
    EXPECT_EQ(k.storedProblem(id), QString());
}

TEST(LinkJobsScan, TheListingPassWritesNoProblemForAKeyringThatDoesNotAnswer) {
    // The check needs no model: the problem is worked out from the row and the error alone, and an
    // empty optional means that nothing is to be written.
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::dropboxLink;
    EXPECT_EQ(ListingPass::failureProblem(row, links::KeyringUnavailable()), std::nullopt);
    EXPECT_EQ(ListingPass::failureProblem(row, DropboxFailure(Kind::linkLost)), problems::lost) << "a verdict still speaks";
}

// --- opening a link ----------------------------------------------------------------

TEST(LinkJobsOpen, OpensTheKeptAddressAndNothingWithoutOne) {
    JobsModel k;
    const QString link = folderLink(QStringLiteral("o"));
    const SourceRow row = k.addLink(id, link);
    // A copy of the services with the links port over the kit's runtime. The model built from it
    // is separate from the one the link was added through, but it opens links through the same
    // desktop and writes to the same journal.
    AppServices services = k.kit.services;
    services.links = std::make_shared<RuntimeSharedLinks>(k.runtime);
    AppModel model(services);

    SourceRow noRow = row;
    // The address is still in the store under this id, so the missing links row is the one thing
    // that keeps the link from opening.
    noRow.link.reset();
    openLinkInBrowser(model, noRow);
    EXPECT_TRUE(k.kit.desktop->opened.isEmpty()) << "no links row";

    // Counted before the opening and compared after it, so an added line of any event would show.
    const size_t lines = k.kit.journaled.size();
    openLinkInBrowser(model, row);
    EXPECT_EQ(k.kit.desktop->opened, QStringList{QUrl(link).toString()});
    EXPECT_EQ(k.kit.journaled.size(), lines) << "nothing journaled";

    k.putSecret(LinkItem::url, id, std::nullopt);
    openLinkInBrowser(model, row);
    // The count is still 1 from the opening before, even though the row passed in has its links
    // part.
    EXPECT_EQ(k.kit.desktop->opened.size(), 1) << "the link item is gone: nothing opens";
}

}  // namespace sonark::test::link_jobs_test
