#pragma once

// The link checks on a real library: the links model of ModelLinksKit with a
// Dropbox client that knows each link's answer and password (recording the
// passwords it was sent, and able to hold a request until it is stopped), a
// traffic counter on the kit's clock that counts its pause lines, and runners
// of the model's check operations.
#include "index/IndexQueue.h"
#include "index/RemoteKeys.h"
#include "links/LinkProblems.h"
#include "links/LinkTraffic.h"
#include "model/links/LinkChecks.h"
#include "model/links/ModelLinksKit.h"

#include <condition_variable>

namespace sonark::test::link_checks_kit {

using namespace model_links_kit;
namespace problems = links::link_problems;

class CheckClient final : public LinkSheetClient {
public:
    using Answer = std::variant<dropbox::LinkMeta, DropboxFailure>;

    // The link answers `answer`; with a password, only when sent that one
    // (else Dropbox refuses it).
    void script(const QString& link, Answer answer, std::optional<QString> password = std::nullopt) {
        std::lock_guard guard(lock_);
        links_.insert_or_assign(links::SharedLink::hash(link), Scripted{std::move(answer), std::move(password)});
    }
    // Requests wait until stopped (the time-out's case).
    void holdRequests() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    bool reachedHold() const { return waiting_.load() > 0; }
    std::vector<std::optional<QString>> passwords() const {
        std::lock_guard guard(lock_);
        return passwords_;
    }

    bool isConnected() override { return true; }
    bool canReadLinks() override { return true; }
    QUrl resolve(const QUrl& shortLink, std::stop_token) override { return shortLink; }
    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool,
                               std::stop_token stop) override {
        std::unique_lock guard(lock_);
        passwords_.push_back(password);
        if (held_) {
            ++waiting_;
            wake_.wait_for(guard, stop, std::chrono::seconds(10), [] { return false; });
            --waiting_;
            throw CancellationError();
        }
        const auto it = links_.find(links::SharedLink::hash(link));
        if (it == links_.end()) throw DropboxFailure(DropboxFailure::Kind::notConnected);
        if (const auto* failure = std::get_if<DropboxFailure>(&it->second.answer)) throw *failure;
        if (it->second.password && password != it->second.password) throw DropboxFailure(DropboxFailure::Kind::linkDenied);
        return std::get<dropbox::LinkMeta>(it->second.answer);
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString&, std::stop_token) override {
        throw DropboxFailure(DropboxFailure::Kind::notFound);
    }
    Page nextPage(const QString&, std::stop_token) override { throw DropboxFailure(DropboxFailure::Kind::notFound); }

private:
    struct Scripted {
        Answer answer;
        std::optional<QString> password;
    };
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::map<QString, Scripted> links_;
    std::vector<std::optional<QString>> passwords_;
    bool held_ = false;
    std::atomic<int> waiting_{0};
};

inline QCoro::Task<void> runRecheck(QPointer<AppModel> model, SourceRow source, std::optional<QString> password,
                                    std::optional<QString>* out) {
    QCoro::Task<QString> checking = recheckLink(model, std::move(source), std::move(password));
    const QString answer = co_await std::move(checking);
    *out = answer;
}
inline QCoro::Task<void> runNotePaused(QPointer<AppModel> model, bool* done) {
    QCoro::Task<void> lifting = notePausedLinks(model);
    co_await std::move(lifting);
    *done = true;
}
inline QCoro::Task<void> runSweep(QPointer<AppModel> model, bool* done) {
    QCoro::Task<void> sweeping = checkLinksKept(model);
    co_await std::move(sweeping);
    *done = true;
}

struct ChecksModel : LinksModel {
    std::shared_ptr<CheckClient> checks = std::make_shared<CheckClient>();
    std::shared_ptr<links::LinkTraffic> traffic;
    std::shared_ptr<std::atomic<int>> pausedLines = std::make_shared<std::atomic<int>>(0);

    ChecksModel() {
        links::LinkTraffic::Parts trafficParts;
        trafficParts.clock = kit.clock;
        // Journaled from the pool: only counted here.
        trafficParts.journal = [lines = pausedLines](const QString& event, const QVariantMap&) {
            if (event == u"link.paused") ++*lines;
        };
        traffic = std::make_shared<links::LinkTraffic>(std::move(trafficParts));
        traffic->setIndex(library.index);
        useRuntime();
    }

    // The program started again on the same keyring and data folder: the
    // secrets read so far are no longer held in memory.
    void restart() {
        secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("t"));
        useRuntime();
    }
    void useRuntime() {
        links::LinkRuntime::Parts parts;
        parts.secrets = secrets;
        parts.traffic = traffic;
        parts.clock = kit.clock;
        parts.dataFolder = [d = data] { return d; };
        parts.journal = [](const QString&, const QVariantMap&) {};
        runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
        LinksState::Parts links;
        links.runtime = runtime;
        links.client = [c = checks] { return std::static_pointer_cast<LinkSheetClient>(c); };
        model->linksState().useParts(std::move(links));
    }

    // A folder link source "Shoot" with two videos (1.5 and 2.5 MB) and, when
    // given, its password kept.
    SourceRow addLink(const QString& id, const QString& link, const std::optional<QString>& password = std::nullopt) {
        const LinkSheetModel::Preview p =
            preview(id, link, QStringLiteral("Shoot"),
                    {listedVideo(QStringLiteral("id:a"), 1'500'000), listedVideo(QStringLiteral("id:b"), 2'500'000)});
        EXPECT_EQ(add(p, password), std::nullopt);
        return source(id);
    }
    SourceRow source(const QString& id) {
        for (const SourceRow& s : model->sources())
            if (s.id == id) return s;
        ADD_FAILURE() << "no source " << id.toStdString();
        return {};
    }
    // The problem as stored, and the model's source given it after a reload.
    SourceRow withProblem(const QString& id, const QString& problem) {
        index().sources().setSourceProblem(id, problem);
        reload();
        return source(id);
    }
    QString storedProblem(const QString& id) { return index().sources().source(id).value_or(SourceRow{}).problem; }

    // The check's answer; "(no answer)" when it did not end.
    QString recheck(const SourceRow& row, std::optional<QString> password = std::nullopt) {
        std::optional<QString> answer;
        startRecheck(row, std::move(password), &answer);
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(QStringLiteral("(no answer)"));
    }
    void startRecheck(const SourceRow& row, std::optional<QString> password, std::optional<QString>* answer) {
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), row, password, answer](TaskGuard) {
            return runRecheck(m, row, password, answer);
        });
    }
    void waitFor(const TaskHandle& task) { ASSERT_TRUE(waitUntil([&] { return task.isFinished(); })); }
    void notePaused() {
        bool done = false;
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), &done](TaskGuard) { return runNotePaused(m, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    void sweep() {
        bool done = false;
        spawnMain(model.get(), [m = QPointer<AppModel>(model.get()), &done](TaskGuard) { return runSweep(m, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Traffic read through the link today, stored in its row.
    void countTraffic(const QString& id, qint64 requests, qint64 bytes) {
        offThread([&] {
            traffic->count(id, requests, bytes);
            traffic->flush();
        });
        // The flush the count scheduled runs now (and finds nothing), instead
        // of holding a pool thread.
        kit.clock->advance(links::LinkTraffic::flushDelay);
    }
    bool atCeiling(const QString& id) {
        return offThread([&] { return traffic->atCeiling(id, kit.clock->wall()); });
    }
};

}  // namespace sonark::test::link_checks_kit
