// Near copies in the model: the watcher that runs detection once the library
// has settled, one detection run, and the loader that publishes the groups.
// The index reads and the run's steps are blocking and run on threads of low
// priority: the run on one thread of its own, so two runs never share the
// index's files, the loads beside it.

#include "copies/Detection.h"
#include "copies/NearCopiesFill.h"
#include "copies/PairCompare.h"
#include "foundation/concurrency/ThreadPool.h"
#include "index/IndexFinds.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <set>

namespace sonark {

namespace {

using CopyGroup = IndexCopies::CopyGroup;
using CopyGroupState = IndexCopies::CopyGroupState;

// The detection run: one thread, so facts and passes never overlap.
ThreadPool& copiesRunThread() {
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("copies"), 1, 10, 60});
    return pool;
}

// The loads: quick reads that must not wait behind a long pass.
ThreadPool& copiesLoadThreads() {
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("copies-load"), 2, 10, 60});
    return pool;
}

// What one load publishes.
struct CopiesRead {
    std::vector<CopyGroup> groups;  // open, then later; at least two known members each
    std::vector<CopyGroup> kept;    // newest first
    std::map<QString, NearCopies::Video> videos;
    std::map<QString, QList<NearCopies::Kind>> folded;
};

// A failed read gives an empty result for that read, as the rest of the load
// stands on its own.
template <class Read>
auto readOrEmpty(Read read) -> std::invoke_result_t<Read&> {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

CopiesRead readCopies(const Index& index) {
    IndexCopies& store = index.copies();
    const auto reviewable = readOrEmpty([&] {
        return store.copyGroups(std::set<CopyGroupState>{CopyGroupState::open, CopyGroupState::later});
    });
    const auto keptList = readOrEmpty([&] { return store.copyGroups(std::set<CopyGroupState>{CopyGroupState::kept}); });

    QSet<QString> memberIDs;
    for (const auto* list : {&reviewable, &keptList})
        for (const CopyGroup& group : *list)
            for (const auto& member : group.members) memberIDs.insert(member.first);
    const std::vector<Clip> all = readOrEmpty([&] { return index.finds().all(); });
    QList<Clip> finds;
    for (const Clip& clip : all)
        if (memberIDs.contains(clip.videoID)) finds << clip;
    const auto rows = readOrEmpty([&] { return store.copyRows(); });

    CopiesRead read;
    read.videos = NearCopies::buildVideos(finds, rows);

    // Newest kept group first: its copies are listed before the older ones'.
    for (auto group = keptList.rbegin(); group != keptList.rend(); ++group) {
        const auto keeper = read.videos.find(group->keeperID);
        if (keeper == read.videos.end() || keeper->second.recording.isEmpty()) continue;
        QList<NearCopies::Kind>& kinds = read.folded[keeper->second.recording];
        for (const auto& [id, kind] : group->members)  // a std::map: by video id
            if (id != group->keeperID) kinds << kind;
    }

    const auto known = [&](const CopyGroup& group) {
        return std::count_if(group.members.begin(), group.members.end(),
                             [&](const auto& member) { return read.videos.count(member.first) > 0; }) >= 2;
    };
    for (CopyGroupState state : {CopyGroupState::open, CopyGroupState::later})
        for (const CopyGroup& group : reviewable)
            if (group.state == state && known(group)) read.groups.push_back(group);
    read.kept.assign(keptList.rbegin(), keptList.rend());
    return read;
}

// A pass that must not fail towards the run: any failure reads as nothing done.
qint64 runFacts(const std::function<qint64(Index&, std::stop_token)>& facts, Index& index, std::stop_token stop) {
    try {
        return facts ? facts(index, stop) : NearCopies::fillFacts(index, AppModel::copiesFactsBatch, stop);
    } catch (const std::exception&) {
        return 0;
    }
}

NearCopies::Suggested runPass(const std::function<NearCopies::Suggested(Index&, std::stop_token)>& pass, Index& index,
                              std::stop_token stop) {
    try {
        if (pass) return pass(index, stop);
        const NearCopies::FrameProvider frames = NearCopies::defaultFrameProvider();
        return NearCopies::suggest(index, frames, AppModel::copiesPairLimit, stop);
    } catch (const std::exception&) {
        return {};
    }
}

QCoro::Task<void> watchCopiesLoop(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> loading = self->loadCopies();
    co_await guard(std::move(loading));
    QCoro::Task<void> firstWait = guard.sleep(self->scheduler(), AppModel::copiesFirstWait);
    co_await std::move(firstWait);
    while (true) {
        if (self->copiesDue()) {
            QCoro::Task<void> finding = self->findCopies();
            co_await guard(std::move(finding));
        }
        QCoro::Task<void> waiting = guard.sleep(self->scheduler(), AppModel::copiesEvery);
        co_await std::move(waiting);
    }
}

// The model's near-copies port: the start-up hook starts the watcher.
class ModelNearCopies final : public NearCopiesPort {
public:
    explicit ModelNearCopies(AppModel* model) : model_(model) {}
    bool available() const override { return true; }
    void watchCopies() override {
        if (model_) model_->watchCopies();
    }
    std::optional<std::pair<qint64, qint64>> pendingCounts() const override {
        return model_ ? model_->copies.pendingCounts() : std::nullopt;
    }

private:
    QPointer<AppModel> model_;
};

}  // namespace

std::shared_ptr<NearCopiesPort> AppModel::nearCopiesOf(AppModel* model) { return std::make_shared<ModelNearCopies>(model); }

void AppModel::watchCopies() {
    if (copiesWatcher) return;
    // Detection belongs to the application: tests drive it themselves and the
    // tool runs it only when asked.
    if (copiesMode.value_or(AppPaths::currentContext().mode) != AppPaths::Mode::app) return;
    QPointer<AppModel> self(this);
    copiesWatcher = spawnMain(this, [self](TaskGuard guard) { return watchCopiesLoop(std::move(guard), self); });
}

bool AppModel::copiesDue() const {
    return index() && !engine && !runner() && !copies.running() && counts().indexed != copies.lastIndexed;
}

QCoro::Task<void> AppModel::loadCopies() {
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QPointer<AppModel> self(this);
    QFuture<CopiesRead> reading = offMain(copiesLoadThreads(), [opened] { return readCopies(*opened); });
    CopiesRead read = co_await reading;
    if (!self) co_return;
    writeField(copies.groups).set(std::move(read.groups));
    writeField(copies.kept).set(std::move(read.kept));
    writeField(copies.videos).set(std::move(read.videos));
    writeField(copies.folded).set(std::move(read.folded));
    const std::vector<CopyGroup>& shown = copies.groups();
    if (const std::optional<QString>& current = copies.current(); current) {
        const bool stays = std::any_of(shown.begin(), shown.end(), [&](const CopyGroup& group) { return group.id == *current; });
        if (!stays) writeField(copies.current).set(shown.empty() ? std::nullopt : std::optional<QString>(shown.front().id));
    }
}

QCoro::Task<void> AppModel::findCopies() {
    const std::shared_ptr<Index> opened = index();
    if (!opened || copies.running()) co_return;
    QPointer<AppModel> self(this);
    writeField(copies.running).set(true);
    copies.lastIndexed = counts().indexed;

    // A job starting (a scan is one) or the application quitting stops the
    // run: it must not hold the index while they write or while they end.
    copies.passStop = std::stop_source();
    const std::stop_token stop = copies.passStop.get_token();
    const QMetaObject::Connection onJob = connect(this, &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::runner && runner()) copies.passStop.request_stop();
    });
    QMetaObject::Connection onQuit;
    if (QCoreApplication* app = QCoreApplication::instance())
        onQuit = connect(app, &QCoreApplication::aboutToQuit, this, [this] { copies.passStop.request_stop(); });

    double started = scheduler().now();
    QFuture<qint64> filling =
        offMain(copiesRunThread(), [opened, facts = copiesFacts, stop] { return runFacts(facts, *opened, stop); });
    const qint64 stored = co_await filling;
    if (!self) co_return;
    if (stored > 0)
        services_.journal(QStringLiteral("copies.facts"),
                          {{QStringLiteral("videos"), stored},
                           {QStringLiteral("s"), qint64(std::floor(scheduler().now() - started))}});

    if (!stop.stop_requested()) {
        started = scheduler().now();
        QFuture<NearCopies::Suggested> passing =
            offMain(copiesRunThread(), [opened, pass = copiesPass, stop] { return runPass(pass, *opened, stop); });
        const NearCopies::Suggested found = co_await passing;
        if (!self) co_return;
        if (found.compared > 0 || found.groups > 0)
            services_.journal(QStringLiteral("copies.suggested"),
                              {{QStringLiteral("pairs"), found.pairs},
                               {QStringLiteral("compared"), found.compared},
                               {QStringLiteral("copies"), found.copies},
                               {QStringLiteral("groups"), found.groups},
                               {QStringLiteral("clips"), found.clips},
                               {QStringLiteral("s"), qint64(std::floor(scheduler().now() - started))}});
    }
    disconnect(onJob);
    disconnect(onQuit);

    QCoro::Task<void> loading = loadCopies();
    co_await std::move(loading);
    if (!self) co_return;
    writeField(copies.running).set(false);
}

}  // namespace sonark
