#pragma once

// What the model's Dropbox tests share: a model on a fresh library whose
// Dropbox client talks to the virtual Dropbox behind the loopback fake
// server, a port scripted by the test (this computer's Dropbox folders and
// the listings' answers), and HeldBrowser, the sign-in page as a user
// answers it: held open until the test allows, closes or ends it.

#include "dropbox/ClientTestKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/TimeoutError.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "support/TestHttp.h"
#include "support/VirtualDropbox.h"

#include <QLocale>

#include <condition_variable>
#include <map>
#include <mutex>

namespace sonark::test {

// A port whose listing answers the test sets.
class ScriptedDropboxPort final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return false; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return roots; }

    std::optional<Covering> covering(const QString& path, const QList<SourceRow>&, const QStringList&) const override {
        // Every path is its own outermost folder: its key is its lower case.
        return Covering{QStringLiteral("k:") + path.toLower(), path};
    }
    void prune(const QSet<QString>& keep) const override {
        std::lock_guard guard(lock);
        pruned.push_back(keep);
    }
    std::optional<Activity> activity(const QString& key) const override {
        std::lock_guard guard(lock);
        const auto found = activities.find(key);
        return found == activities.end() ? std::nullopt : std::optional<Activity>(found->second);
    }
    std::optional<QString> problem(const QString& key) const override {
        std::lock_guard guard(lock);
        const auto found = problems.find(key);
        return found == problems.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QList<Cover> covers(const SourceRow&, const QList<SourceRow>&, const QStringList&) const override {
        std::lock_guard guard(lock);
        return coverList;
    }
    std::optional<QString> heldByText(const QList<Cover>& covers) const override {
        QStringList names;
        for (const Cover& cover : covers) names << cover.source.name;
        return QStringLiteral("Read through ") + names.join(QStringLiteral(", "));
    }

    QStringList roots;
    mutable std::mutex lock;
    std::map<QString, Activity> activities;
    std::map<QString, QString> problems;
    QList<Cover> coverList;
    mutable std::vector<QSet<QString>> pruned;
};

// The sign-in page, held until the test answers it.
class HeldBrowser {
public:
    enum class Answer { allow, close, timeOut };

    explicit HeldBrowser(FakeHttpsServer& server) : server_(server) {}

    QUrl show(const QUrl& page, std::stop_token stop) {
        // Registered before the lock is taken: a stop already asked runs it at once.
        const std::stop_callback wake(stop, [this] {
            std::lock_guard inner(lock_);
            changed_.notify_all();
        });
        std::unique_lock guard(lock_);
        ++shown_;
        changed_.wait(guard, [&] { return answers_.size() > 0 || stop.stop_requested(); });
        if (answers_.empty()) throw DropboxFailure(DropboxFailure::Kind::cancelled);
        const Answer answer = answers_.front();
        answers_.erase(answers_.begin());
        guard.unlock();
        if (answer == Answer::close) throw DropboxFailure(DropboxFailure::Kind::cancelled);
        if (answer == Answer::timeOut) throw TimeoutError();
        HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded).toStdString();
        const HttpReply reply = TestHttp::transport(server_)->send(request, {});
        if (reply.status != 302) throw DropboxFailure(DropboxFailure::Kind::badResponse);
        return QUrl(QString::fromStdString(reply.header("location")), QUrl::StrictMode);
    }
    void answer(Answer answer) {
        std::lock_guard guard(lock_);
        answers_.push_back(answer);
        changed_.notify_all();
    }
    int shown() const {
        std::lock_guard guard(lock_);
        return shown_;
    }
    AppModel::SignInPresenter presenter() {
        return [this](const QUrl& page, std::stop_token stop) { return show(page, stop); };
    }

private:
    FakeHttpsServer& server_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
    int shown_ = 0;
};

inline const QString dropboxKitAppKey = QStringLiteral("k7t0appkey00015");
inline const QString annID = QStringLiteral("dbid:ANN0000000000");
inline const QString bobID = QStringLiteral("dbid:BOB0000000000");

// The library, the virtual Dropbox with the accounts Ann and Bob, and a
// model over both.
class DropboxModelTest : public LibraryTest {
protected:
    DropboxModelTest() {
        dropbox.addAccount({annID, QStringLiteral("Ann"), std::nullopt});
        dropbox.addAccount({bobID, QStringLiteral("Bob"), std::nullopt});
        dropbox.signInAs(annID);
        clientKit.transport = TestHttp::transport(server);
        clientKit.hosts.api = QStringLiteral("api.dropboxapi.test");
        clientKit.hosts.content = QStringLiteral("content.dropboxapi.test");
        clientKit.hosts.web = QStringLiteral("www.dropbox.test");
        clientKit.appKey = dropboxKitAppKey;
        client = clientKit.make();
        kit.services.dropboxClient = client;
        kit.services.dropbox = port;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
    }

    // Runs a task of the model to its end.
    void run(const std::function<QCoro::Task<void>()>& make) {
        const TaskHandle task = spawnMain(model.get(), [make](TaskGuard) { return make(); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    template <class T>
    static QCoro::Task<void> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
        T value = co_await std::move(task);
        *out = std::move(value);
    }
    // Starts a task of the model that answers; its answer once it has one.
    template <class T>
    std::shared_ptr<std::optional<T>> start(std::function<QCoro::Task<T>()> make) {
        auto out = std::make_shared<std::optional<T>>();
        spawnMain(model.get(), [make, out](TaskGuard) { return storeInto<T>(make(), out); });
        return out;
    }
    void reload() {
        run([this] { return model->reload(); });
    }
    void waitFor(const TaskHandle& task) { ASSERT_TRUE(waitUntil([&] { return task.isFinished(); })); }
    // Connects as the virtual Dropbox's current account, the page answered at once.
    void connectNow() {
        browser.answer(HeldBrowser::Answer::allow);
        waitFor(model->connectDropbox(QStringLiteral("footage"), browser.presenter()));
    }
    void signOut() { client->save(std::nullopt); }
    std::optional<QString> owner() { return index->meta(QStringLiteral("dropboxOwner")); }
    QString keyOf(const QString& account) {
        // The client's key of an account: signed in as it, asked, put back.
        const std::optional<sonark::dropbox::Tokens> before = client->loadTokens();
        sonark::dropbox::Tokens t;
        t.access = QStringLiteral("a");
        t.refresh = QStringLiteral("r");
        t.account = account;
        t.expires = 4e9;
        client->save(t);
        const QString key = client->accountKey().value_or(QString());
        client->save(before);
        return key;
    }
    std::optional<QString> noticeText() const {
        return model->notice() ? std::optional<QString>(model->notice()->text) : std::nullopt;
    }
    qint64 scansAsked() const {
        return std::count_if(model->jobs().cbegin(), model->jobs().cend(), [](const Job& job) { return job.isScan(); });
    }
    qint64 journaled(const QString& event) const { return journaledCount(kit, event); }
    const QVariantMap& lastJournal(const QString& event) const { return lastJournaled(kit, event); }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, dropboxKitAppKey};
    ClientKit clientKit;
    std::shared_ptr<sonark::dropbox::DropboxClient> client;
    std::shared_ptr<ScriptedDropboxPort> port = std::make_shared<ScriptedDropboxPort>();
    HeldBrowser browser{server};
    ModelKit kit;
    std::unique_ptr<AppModel> model;
};

// The English of the United States while it lives (grouped counts).
struct EnglishLocale {
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(before); }
    QLocale before;
};

}  // namespace sonark::test
