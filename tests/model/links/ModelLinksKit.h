/*
 * Builds a complete model for each test and gives it a keyring and a Dropbox client that the test
 * controls. A test plants rows or scripts answers, calls reload() if it wrote past the model, then
 * runs an add or an adoption, which starts as a coroutine and is waited for until its result is
 * there. Secrets and listings are reached from another thread, so the two fakes guard their state
 * with a mutex or atomics. The checks then read the index, keyring, listing files and journal
 * directly.
 */
#pragma once

// The model's links on a real library: a model over a fresh index, a links
// runtime over memory secrets (which may refuse writes of some accounts or
// stop answering) and a temporary data folder, and a Dropbox client whose
// answers per link the test scripts.
#include "core/DropboxFailure.h"
#include "foundation/concurrency/CancellationError.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/SharedLink.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "model/links/ClipboardPort.h"
#include "model/links/LinkAdd.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinkSheetModel.h"
#include "model/links/LinkSheetOpen.h"
#include "model/links/LinksState.h"
#include "platform/SecretAccounts.h"
#include "platform/SecretStore.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <variant>

namespace sonark::test::model_links_kit {

using links::LinkItem;
using links::LinkListing;

// Memory secrets that refuse writes of accounts starting with a prefix, or
// stop answering altogether.
class PickyStore final : public SecretStore, public SecretAccounts {
public:
    // A keyring that is down gives a failed read, not an empty one, so callers can tell "cannot
    // answer" from "no such item".
    Read read(const QString& service, const QString& account) override {
        if (unavailable) return Read::failed(noService);
        return inner.read(service, account);
    }
    // Being down is tested first and stops everything. The prefix applies only when there are
    // bytes to store, so with a refusal in force an item can still be removed.
    std::int32_t write(const QString& service, const QString& account, const std::optional<QByteArray>& bytes,
                       const QString& label) override {
        if (unavailable) return noService;
        {
            std::lock_guard guard(lock_);
            if (bytes && refused && account.startsWith(*refused)) return otherError;
        }
        {
            std::lock_guard guard(lock_);
            // Noted for removals too and not taken out again; accounts() sorts out which of them
            // still hold something. A refused write does not get this far.
            written_.insert(account);
        }
        return inner.write(service, account, bytes, label);
    }
    QString where() const override { return QStringLiteral("memory, this run only"); }
    // Every account written through this store that still holds an item.
    std::optional<QStringList> accounts(const QString& service) override {
        // No list at all means the keyring cannot answer, which is different from an empty list,
        // meaning it holds nothing.
        if (unavailable) return std::nullopt;
        std::lock_guard guard(lock_);
        QStringList found;
        for (const QString& account : written_)
            if (inner.held(service, account)) found << account;
        // A QSet has no fixed order, so the list is sorted to be the same on each run.
        found.sort();
        return found;
    }
    // Passing nothing lifts the refusal. An empty prefix would refuse every account, since each
    // name starts with it.
    void refuseWritesOf(std::optional<QString> prefix) {
        std::lock_guard guard(lock_);
        refused = std::move(prefix);
    }

    // Open to the tests so they can plant an item past this class and past the cache of the
    // secrets. Such an item is not in written_, so accounts() does not list it.
    MemorySecretStore inner;
    // Atomic because a test flips it on its own thread while reads and writes may run on another.
    std::atomic<bool> unavailable{false};

private:
    std::mutex lock_;
    std::optional<QString> refused;
    QSet<QString> written_;
};

// Answers each link's metadata as scripted (a link not scripted: not
// connected); counts the calls; may hold them until let go.
class AnsweringClient final : public LinkSheetClient {
public:
    using Answer = std::variant<dropbox::LinkMeta, DropboxFailure>;
    // Answers are kept by the link's hash, the same key metadata() looks up.
    void answer(const QString& link, Answer a) {
        std::lock_guard guard(lock_);
        // A link scripted twice has the later answer; a plain insert would keep the first.
        answers_.insert_or_assign(links::SharedLink::hash(link), std::move(a));
    }
    int calls() const { return calls_.load(); }
    // Holds the metadata calls (and, with pages, the folder pages too).
    void hold(bool pages = false) {
        std::lock_guard guard(lock_);
        // One of the two kinds is held at a time: hold(true) lets metadata through and stops the
        // call at the first folder page.
        held_ = !pages;
        pagesHeld_ = pages;
    }
    void letGo() {
        std::lock_guard guard(lock_);
        held_ = false;
        pagesHeld_ = false;
        // Both kinds wait on the same condition, so all are woken, and each looks at its own flag
        // again.
        wake_.notify_all();
    }
    // True while at least one call sits in the hold, so a test can wait for this before it edits,
    // closes or stops something.
    bool reachedHold() const { return waiting_.load() > 0; }

    bool isConnected() override { return true; }
    bool canReadLinks() override { return true; }
    QUrl resolve(const QUrl& shortLink, std::stop_token) override { return shortLink; }
    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>&, bool, std::stop_token stop) override {
        // Counted before anything else, so a call that is held, stopped or answered with a failure
        // counts as well.
        ++calls_;
        std::unique_lock guard(lock_);
        waitIfHeld(guard, held_, stop);
        // Looked up after the hold, so an answer scripted while the call waits is the one it gets.
        const auto it = answers_.find(links::SharedLink::hash(link));
        if (it == answers_.end()) throw DropboxFailure(DropboxFailure::Kind::notConnected);
        if (const auto* failure = std::get_if<DropboxFailure>(&it->second)) throw *failure;
        return std::get<dropbox::LinkMeta>(it->second);
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString&, std::stop_token stop) override {
        {
            std::unique_lock guard(lock_);
            waitIfHeld(guard, pagesHeld_, stop);
        }
        // An empty page with nothing after it: a walk that starts here ends here, and nextPage()
        // has no part in it.
        Page p;
        p.hasMore = false;
        return p;
    }
    Page nextPage(const QString&, std::stop_token) override { throw DropboxFailure(DropboxFailure::Kind::notFound); }

private:
    // Called with the lock held, and it comes back or throws with the lock held. The flag is
    // passed by reference because letGo() changes the member during the wait; a copy would stay
    // true.
    void waitIfHeld(std::unique_lock<std::mutex>& guard, const bool& held, const std::stop_token& stop) {
        if (!held) return;
        ++waiting_;
        // The wake-up is registered and dropped with the lock let go: a stop
        // asked already runs it here and now, a stop on another thread may be
        // running it as it is dropped, and it takes the lock.
        guard.unlock();
        {
            std::stop_callback wakeOnStop(stop, [this] {
                std::lock_guard inner(lock_);
                wake_.notify_all();
            });
            guard.lock();
            // The limit of ten seconds keeps a forgotten letGo() from hanging the run: after it
            // the call goes on as if let go.
            wake_.wait_for(guard, std::chrono::seconds(10), [&] { return !held || stop.stop_requested(); });
            guard.unlock();
        }
        guard.lock();
        --waiting_;
        // A stop wins even if the hold was let go at the same moment. The count is lowered first,
        // so a stopped call does not leave reachedHold() true.
        if (stop.stop_requested()) throw CancellationError();
    }

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::map<QString, Answer> answers_;
    std::atomic<int> calls_{0};
    std::atomic<int> waiting_{0};
    bool held_ = false;
    bool pagesHeld_ = false;
};

inline dropbox::LinkMeta metaOf(bool isFolder, const QString& name) {
    dropbox::LinkMeta m;
    m.isFolder = isFolder;
    m.name = name;
    m.id = QStringLiteral("id:root");
    return m;
}

// Only the code differs from link to link, so different codes give different folder links and the
// same code gives the same one.
inline QString folderLink(const QString& code) {
    return QStringLiteral("https://www.dropbox.com/scl/fo/") + code + QStringLiteral("/x?rlkey=k");
}
inline QString canonicalHash(const QString& link) { return links::SharedLink::hash(link); }

// Name, path and revision come from what follows the three characters "id:": id:a becomes a.mov,
// /a.mov and ra. An id without that prefix would lose its first three characters.
inline LinkListing::Video listedVideo(const QString& id, qint64 size) {
    LinkListing::Video v;
    v.id = id;
    v.name = id.mid(3) + QStringLiteral(".mov");
    v.relPath = QStringLiteral("/") + v.name;
    v.size = size;
    v.rev = QStringLiteral("r") + id.mid(3);
    return v;
}

// This and the two coroutines below are plain functions because a coroutine keeps its parameters
// but not the captures of a lambda that started it. The result goes through a pointer into the
// caller's frame, so the caller has to wait for it.
inline QCoro::Task<void> reloadModel(QPointer<AppModel> model, bool* done) {
    QCoro::Task<void> reloading = model->reload();
    co_await std::move(reloading);
    *done = true;
}
// The outer optional says whether the add has finished, the inner one is its answer, where nothing
// means the link was added. A single optional could not tell success from still running.
inline QCoro::Task<void> runAdd(QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                std::optional<QString> password, bool readNow,
                                std::optional<std::optional<QString>>* out) {
    QCoro::Task<std::optional<QString>> adding = addLinkSource(model, std::move(preview), std::move(password), readNow);
    std::optional<QString> answer = co_await std::move(adding);
    *out = answer;
}
inline QCoro::Task<void> runAdopt(QPointer<AppModel> model, SourceRow source, QSet<QString> keys,
                                  std::optional<qint64>* out) {
    QCoro::Task<qint64> adopting = adoptOldLinkVideos(model, std::move(source), std::move(keys));
    const qint64 n = co_await std::move(adopting);
    *out = n;
}

// The order of the members matters. Each is built from those above it, as the secrets are from the
// store, and they are destroyed from the bottom up, so the model goes before the runtime, the
// client and the library it works on.
struct LinksModel {
    FreshLibrary library;
    ModelKit kit;
    Clock::Override useClock{kit.clock};
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<PickyStore> store = std::make_shared<PickyStore>();
    std::shared_ptr<links::LinkSecrets> secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("t"));
    std::shared_ptr<AnsweringClient> client = std::make_shared<AnsweringClient>();
    std::shared_ptr<links::LinkRuntime> runtime;
    std::unique_ptr<AppModel> model;
    QString data;

    LinksModel() {
        data = library.dir.file(QStringLiteral("data"));
        QDir().mkpath(data);
        links::LinkRuntime::Parts parts;
        parts.secrets = secrets;
        parts.clock = kit.clock;
        // The folder's path is copied into the function, so it does not depend on this object's
        // own field.
        parts.dataFolder = [d = data] { return d; };
        // Journal lines of the links runtime land in the same list as the kit's own, which is what
        // journaled() and lastLine() read. The kit is declared above the runtime and so outlives
        // this object's hold on it.
        parts.journal = [this](const QString& event, const QVariantMap& fields) { kit.journaled.emplace_back(event, fields); };
        runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
        // Set before the model is made, since the model is constructed from these services.
        kit.services.clipboard = clipboard;
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = data;
        model->runnerHeld = true;
        LinksState::Parts links;
        links.runtime = runtime;
        links.client = [c = client] { return std::static_pointer_cast<LinkSheetClient>(c); };
        // The links parts and the index have to be in place before the reload that ends the
        // constructor.
        model->linksState().useParts(std::move(links));
        writeField(model->index).set(library.index);
        reload();
    }
    ~LinksModel() {
        // The sheet is closed while the model still exists; the members are destroyed only after
        // this body.
        if (model) closeLinkSheet(*model);
        waitUntil([] { return true; });
    }

    // Keyring calls the way the model makes them: off the main thread.
    template <class Fn>
    auto offThread(Fn&& fn) {
        // The launch policy is needed: by default the call may be put off until get() and then run
        // on the calling thread. Waiting at once keeps the test in step, and an exception from the
        // call comes out here.
        return std::async(std::launch::async, std::forward<Fn>(fn)).get();
    }

    Index& index() { return *library.index; }
    SQLiteDB& db() { return library.index->db(); }
    qint64 count(std::string_view sql, const SQLArgs& args = {}) { return db().scalar(sql, args); }

    void reload() {
        bool done = false;
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), &done](TaskGuard) { return reloadModel(m, &done); });
        // ASSERT_TRUE needs a function that returns void and leaves only this one, so a
        // constructor calling it carries on after a failure.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Gives nothing when the link was added and the text for the user when it was not. An add that
    // does not finish in time fails the test and gives "(no answer)", so it cannot pass for a
    // success.
    std::optional<QString> add(const LinkSheetModel::Preview& preview, std::optional<QString> password = std::nullopt,
                               bool readNow = false) {
        std::optional<std::optional<QString>> result;
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), preview, password, readNow, &result](TaskGuard) {
            return runAdd(m, preview, password, readNow, &result);
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QStringLiteral("(no answer)"));
    }

    qint64 adopt(const SourceRow& source, const QSet<QString>& keys) {
        std::optional<qint64> result;
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), source, keys, &result](TaskGuard) {
            return runAdopt(m, source, keys, &result);
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // A count cannot be negative, so -1 stands apart from an adoption that took nothing.
        return result.value_or(-1);
    }

    // A folder preview under a fresh id with its saved listing (none: no listing).
    LinkSheetModel::Preview preview(const QString& id, const QString& link, const QString& name,
                                    const std::vector<LinkListing::Video>& videos, bool isFolder = true,
                                    qint64 limit = 0) {
        LinkSheetModel::Preview p;
        p.id = id;
        p.link = QUrl(link);
        p.meta = metaOf(isFolder, name);
        p.videos = qint64(videos.size());
        // The total is summed from the videos, so the preview and the listing saved below agree:
        // 0.5, 2 and 0.8 GB give 3'300'000'000.
        for (const LinkListing::Video& v : videos) p.bytes += v.size;
        p.complete = true;
        // A limit of 0 skips nothing; ticks by hand are set by the test on the returned preview.
        p.picks.skipOverBytes = limit;
        LinkListing::State state = LinkListing::State::fresh(canonicalHash(link));
        state.name = name;
        state.isFolder = isFolder;
        for (const LinkListing::Video& v : videos) state.videos.insert(v.id, v);
        // A walk with nothing pending and marked complete stands for a folder that was listed to
        // its end.
        LinkListing::Walk walk;
        walk.pending.clear();
        walk.complete = true;
        state.walk = walk;
        state.listedAt = 1'700'000'000;
        // Saved under the id the preview carries and before it is returned, so the listing is on
        // disk when the add starts.
        offThread([&] { runtime->listings().save(state, id); });
        return p;
    }

    // A missing item and a keyring that cannot answer both give nothing, so a test that took the
    // keyring down has to bring it back before it reads a result here.
    std::optional<QString> secret(LinkItem item, const QString& id) {
        return offThread([&] {
            const links::LinkSecrets::Read read = secrets->linkItem(item, id);
            return read.kind == links::LinkSecrets::Read::Kind::text ? std::optional<QString>(read.text) : std::nullopt;
        });
    }
    // Goes through the secrets, not the store beneath them, and an empty value removes the item.
    void putSecret(LinkItem item, const QString& id, const std::optional<QString>& value) {
        offThread([&] { secrets->setLinkItem(item, value, id); });
    }
    // The name is worked out by the listing code from the source id, so the test does not depend
    // on how the file is called, only on the folder.
    bool listingFileExists(const QString& key) const {
        return QFile::exists(data + QStringLiteral("/Dropbox Listings/") + LinkListing::fileName(key));
    }
    qint64 journaled(const QString& event) const { return journaledCount(kit, event); }
    const QVariantMap& lastLine(const QString& event) const { return lastJournaled(kit, event); }
};

}  // namespace sonark::test::model_links_kit
