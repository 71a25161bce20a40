#pragma once

// The add-a-link sheet's test kit: a scripted Dropbox client (sign-in facts,
// link metadata, folder pages, each call logged and able to hold until told
// or stopped), a links runtime over memory secrets and a temporary data
// folder, hooks whose answers the test gives when it likes, and the model's
// kit (memory settings, journal, scheduler in virtual time).
#include "core/DropboxFailure.h"
#include "foundation/concurrency/CancellationError.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "model/ModelTestKit.h"
#include "model/links/ClipboardPort.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinkSheetModel.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

namespace sonark::test::link_sheet_kit {

using links::LinkListing;
using Stage = LinkSheetModel::Stage;
namespace st = link_stage;

inline const QString folderLink = QStringLiteral("https://www.dropbox.com/scl/fo/abc123/def?rlkey=k&dl=0");
inline const QString otherFolderLink = QStringLiteral("https://www.dropbox.com/scl/fo/xyz789/ghi?rlkey=q&dl=0");
inline QString fileLink(const QString& name) { return QStringLiteral("https://www.dropbox.com/scl/fi/f1/") + name + QStringLiteral("?rlkey=r"); }

inline DropboxEntry videoEntry(const QString& id, const QString& name, qint64 size) {
    DropboxEntry e;
    e.id = id;
    e.name = name;
    e.size = size;
    e.rev = QStringLiteral("r") + id;
    return e;
}
inline DropboxEntry folderEntry(const QString& name) {
    DropboxEntry e;
    e.isFolder = true;
    e.id = QStringLiteral("folder:") + name;
    e.name = name;
    return e;
}

// Blocks a scripted call until opened or its stop is requested (then it
// throws a cancellation); never longer than 10 s of real time.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        wake_.notify_all();
    }
    bool reached() const { return reached_.load(); }
    void pass(const std::stop_token& stop) {
        // Registered before the lock is taken: a stop asked already runs the
        // wake-up here and now, and it takes the lock.
        std::stop_callback wakeOnStop(stop, [this] {
            std::lock_guard inner(lock_);
            wake_.notify_all();
        });
        reached_ = true;
        std::unique_lock guard(lock_);
        wake_.wait_for(guard, std::chrono::seconds(10), [&] { return open_ || stop.stop_requested(); });
        if (!open_) throw CancellationError();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool open_ = false;
    std::atomic<bool> reached_{false};
};

class ScriptedClient final : public LinkSheetClient {
public:
    using MetaAnswer = std::variant<dropbox::LinkMeta, DropboxFailure>;

    std::atomic<bool> connected{true};
    std::atomic<bool> mayReadLinks{true};
    std::atomic<int> factAsks{0};
    std::atomic<int> metaCalls{0};
    // Answers of the check's metadata calls (not patient); the last repeats.
    std::vector<MetaAnswer> metaAnswers;
    // The walk's metadata call (patient or not) answers this.
    dropbox::LinkMeta walkMeta;
    std::shared_ptr<Gate> metaGate;   // holds the check's metadata call
    std::shared_ptr<Gate> pageGate;   // holds the folder pages (of gatedFolder only, when set)
    std::optional<QString> gatedFolder;
    std::map<QString, std::vector<std::vector<DropboxEntry>>> folders;
    std::optional<DropboxFailure> pageFailure;  // every page fails so
    std::map<QString, DropboxFailure> folderFailures;  // a folder's pages fail so
    QUrl resolvesTo;

    ScriptedClient() {
        walkMeta.isFolder = true;
        walkMeta.name = QStringLiteral("Shoot");
    }

    std::vector<std::optional<QString>> passwords() const {
        std::lock_guard guard(lock_);
        return passwords_;
    }

    bool isConnected() override {
        ++factAsks;
        return connected;
    }
    bool canReadLinks() override { return mayReadLinks; }
    QUrl resolve(const QUrl&, std::stop_token) override { return resolvesTo; }

    dropbox::LinkMeta metadata(const QString&, const std::optional<QString>& password, bool patient,
                               std::stop_token stop) override {
        // The walk's own look at the link (it comes after the check's).
        if (walking_.load()) {
            std::lock_guard guard(lock_);
            return walkMeta;
        }
        {
            std::lock_guard guard(lock_);
            passwords_.push_back(password);
        }
        const int n = metaCalls++;
        (void)patient;
        if (metaGate) metaGate->pass(stop);
        walking_ = true;
        if (metaAnswers.empty()) return walkMeta;
        const MetaAnswer& answer = metaAnswers[std::min<std::size_t>(std::size_t(n), metaAnswers.size() - 1)];
        if (const auto* failure = std::get_if<DropboxFailure>(&answer)) {
            walking_ = false;
            throw *failure;
        }
        std::lock_guard guard(lock_);
        walkMeta = std::get<dropbox::LinkMeta>(answer);
        return walkMeta;
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString& path, std::stop_token stop) override {
        return page(path, 0, stop);
    }
    Page nextPage(const QString& cursor, std::stop_token stop) override {
        const qsizetype bar = cursor.lastIndexOf(u'|');
        return page(cursor.left(bar), cursor.mid(bar + 1).toInt(), stop);
    }
    // The next check's metadata call is the check's again.
    void nextCheck() { walking_ = false; }

private:
    Page page(const QString& path, int index, const std::stop_token& stop) {
        if (pageGate && (!gatedFolder || *gatedFolder == path)) pageGate->pass(stop);
        if (stop.stop_requested()) throw CancellationError();
        if (pageFailure) throw *pageFailure;
        if (const auto failing = folderFailures.find(path); failing != folderFailures.end()) throw failing->second;
        const auto folder = folders.find(path);
        if (folder == folders.end()) throw DropboxFailure(DropboxFailure::Kind::notFound);
        Page p;
        p.entries = folder->second.at(std::size_t(index));
        p.hasMore = std::size_t(index + 1) < folder->second.size();
        p.cursor = path + u'|' + QString::number(index + 1);
        return p;
    }

    mutable std::mutex lock_;
    std::vector<std::optional<QString>> passwords_;
    std::atomic<bool> walking_{false};
};

inline dropbox::LinkMeta folderMeta(const QString& name = QStringLiteral("Shoot")) {
    dropbox::LinkMeta m;
    m.isFolder = true;
    m.name = name;
    m.id = QStringLiteral("id:root");
    return m;
}
inline dropbox::LinkMeta fileMeta(const QString& name, qint64 size = 1000) {
    dropbox::LinkMeta m;
    m.isFolder = false;
    m.name = name;
    m.id = QStringLiteral("id:file");
    m.size = size;
    return m;
}

// An answer the test gives later (or at once when it already has).
template <class T>
struct Later {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Later() { promise->start(); }
    void give(T value) {
        promise->addResult(std::move(value));
        promise->finish();
    }
    QFuture<T> future() const { return promise->future(); }
};

template <class T>
QCoro::Task<T> awaitLater(QFuture<T> answer) {
    T value = co_await answer;
    co_return value;
}
template <class T>
QCoro::Task<T> answerNow(T value) {
    co_return value;
}

struct AddCall {
    LinkSheetModel::Preview preview;
    std::optional<QString> password;
    bool now = false;
};

struct SheetKit {
    ModelKit kit;
    Clock::Override useClock{kit.clock};
    TempDir dir;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<links::LinkSecrets> secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("t"));
    std::shared_ptr<links::LinkRuntime> runtime;
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();

    // existing: answers in order (the last repeats); none answered when empty.
    std::vector<std::optional<SourceRow>> existingAnswers;
    int existingCalls = 0;
    // connect: the answer of each sign-in, given by the test.
    std::deque<Later<LinkSignIn>> signIns;
    int connectCalls = 0;
    // add: the answer of each add, given by the test; calls recorded.
    std::deque<Later<std::optional<QString>>> adds;
    std::vector<AddCall> addCalls;

    std::unique_ptr<LinkSheetModel> sheet;

    SheetKit() {
        QDir().mkpath(dir.file(QStringLiteral("data")));
        links::LinkRuntime::Parts parts;
        parts.secrets = secrets;
        parts.clock = kit.clock;
        parts.dataFolder = [data = dir.file(QStringLiteral("data"))] { return data; };
        parts.journal = [](const QString&, const QVariantMap&) {};
        runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
        sheet = std::make_unique<LinkSheetModel>(sheetParts());
    }
    ~SheetKit() {
        // Work still on the pool ends before the folders go.
        if (!sheet) return;
        sheet->close();
        waitUntil([&] { return sheet->walkTask().isFinished() && sheet->checkTask().isFinished(); }, 3000);
        sheet.reset();
    }

    LinkSheetModel::Parts sheetParts() {
        LinkSheetModel::Parts parts;
        parts.hooks.dropbox = [c = client] { return std::static_pointer_cast<LinkSheetClient>(c); };
        parts.hooks.existing = [this](QString) {
            ++existingCalls;
            std::optional<SourceRow> row;
            if (!existingAnswers.empty())
                row = existingAnswers[std::min<std::size_t>(std::size_t(existingCalls - 1), existingAnswers.size() - 1)];
            return answerNow(row);
        };
        parts.hooks.connect = [this] {
            ++connectCalls;
            if (signIns.size() < std::size_t(connectCalls)) signIns.emplace_back();
            QFuture<LinkSignIn> answer = signIns[std::size_t(connectCalls - 1)].future();
            return awaitLater(answer);
        };
        parts.hooks.add = [this](LinkSheetModel::Preview p, std::optional<QString> pw, bool now) {
            addCalls.push_back({std::move(p), std::move(pw), now});
            if (adds.size() < addCalls.size()) adds.emplace_back();
            QFuture<std::optional<QString>> answer = adds[addCalls.size() - 1].future();
            return awaitLater(answer);
        };
        parts.hooks.scanning = [] { return false; };
        parts.runtime = runtime;
        parts.scheduler = kit.scheduler;
        parts.settings = kit.settings;
        parts.clipboard = clipboard;
        parts.journal = [this](const QString& event, const QVariantMap& fields) { kit.journaled.emplace_back(event, fields); };
        return parts;
    }

    static bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            FakeScheduler::drain();
        }
        return true;
    }

    // Pastes the text and checks it; waits until the check task ended.
    void paste(const QString& text, const QString& password = {}) {
        sheet->setText(text);
        sheet->setPassword(password);
        client->nextCheck();
        sheet->check();
        ASSERT_TRUE(waitUntil([&] { return sheet->checkTask().isFinished(); })) << text.toStdString();
    }
    void pasteFolder(const QString& link = folderLink) {
        client->metaAnswers = {folderMeta()};
        paste(link);
        ASSERT_TRUE(std::holds_alternative<st::Preview>(sheet->stage()));
    }
    bool counted() {
        return waitUntil([&] { return sheet->walkTask().isFinished() && sheet->preview() && !sheet->preview()->counting; });
    }

    QString listingFile(const QString& key) const {
        return dir.file(QStringLiteral("data/Dropbox Listings/")) + LinkListing::fileName(key);
    }
    // The secrets of a key, read as the model would (off the main thread).
    std::optional<QString> secret(links::LinkItem item, const QString& key) {
        return std::async(std::launch::async, [&] { return secrets->linkItem(item, key).orThrow(); }).get();
    }
    void putSecret(links::LinkItem item, const QString& key, const QString& value) {
        std::async(std::launch::async, [&] { secrets->setLinkItem(item, value, key); }).get();
    }
    qint64 journaled(const QString& event) const { return journaledCount(kit, event); }
    const QVariantMap& lastLine(const QString& event) const { return lastJournaled(kit, event); }
};

// Three videos in two folders: 100, 200 and 300 bytes.
inline void scriptThreeVideos(ScriptedClient& client) {
    client.folders[QString()] = {{folderEntry(QStringLiteral("A")), videoEntry(QStringLiteral("id:1"), QStringLiteral("one.mov"), 100)}};
    client.folders[QStringLiteral("/A")] = {{videoEntry(QStringLiteral("id:2"), QStringLiteral("two.mp4"), 200),
                                             videoEntry(QStringLiteral("id:3"), QStringLiteral("three.mkv"), 300)}};
}

}  // namespace sonark::test::link_sheet_kit
