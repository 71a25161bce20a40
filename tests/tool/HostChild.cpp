// The host test's child: the tool's host over the data folder given with
// -dataDir, with its runner free and a scripted scan that takes the first two
// waiting videos in hand (one attempt counted each, as the engine counts them)
// and reads until it is stopped. Prints "ready" once the videos are in hand.
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "index/RunChores.h"
#include "index/ScanReads.h"
#include "tool/Host.h"
#include "model/FieldWrites.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

using namespace sonark;

namespace {

// Stopped, its lanes give the attempts of the reads in hand back, once, off
// the main thread as a real engine's lanes do; it counts as stopped once
// they are back.
class ScriptedEngine final : public ScanEnginePort, public std::enable_shared_from_this<ScriptedEngine> {
public:
    ScriptedEngine(std::shared_ptr<Index> index, QStringList ids) : index_(std::move(index)), ids_(std::move(ids)) {}
    void pause(bool) override {}
    void stop() override {
        if (stopping_.exchange(true)) return;
        offMain([self = shared_from_this()] {
            RunChores::giveAttemptsBack(*self->index_, self->ids_);
            self->stopped_ = true;
        });
    }
    bool add(const std::vector<ScanJob>&) override { return false; }
    QStringList inFlightIDs() const override { return stopping_ ? QStringList() : ids_; }
    qint64 total() const override { return ids_.size(); }
    qint64 done() const override { return 0; }
    bool stopped() const { return stopped_; }

private:
    std::shared_ptr<Index> index_;
    QStringList ids_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> stopped_ = false;
};

// Off the main thread, as the engine's lanes take their videos.
std::shared_ptr<ScriptedEngine> takeTwo(std::shared_ptr<Index> index) {
    index->setMeta(QStringLiteral("scanActive"), QStringLiteral("1"));
    QStringList ids;
    for (const ScanJob& job : RunChores::scanJobsOrNone(*index, index->now())) {
        if (ids.size() == 2) break;
        ScanReads::countAttempt(*index, job.videoID);
        ids << job.videoID;
    }
    return std::make_shared<ScriptedEngine>(index, ids);
}

void ended(AppModel& model) {
    ScanSummary summary;
    summary.stoppedEarly = true;
    writeField(model.lastScan).set(summary);
    model.engine.reset();
}

QCoro::Task<void> scriptedScan(TaskGuard guard, AppModel* model, QTextStream* out) {
    QFuture<std::shared_ptr<ScriptedEngine>> taking = offMain([index = model->index()] { return takeTwo(index); });
    const std::shared_ptr<ScriptedEngine> engine = co_await guard(std::move(taking));
    model->engine = engine;
    *out << "ready\n";
    out->flush();
    while (!engine->stopped()) co_await guard.sleep(model->scheduler(), 0.02);
    ended(*model);
}

}  // namespace

int main(int argc, char** argv) {
    AppPaths::declareProcess(AppPaths::Mode::tool);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    tool::Host host(out, err, {}, false);
    AppModel& model = host.model();
    model.jobBodies.scan = [&model, &out](TaskGuard guard) { return scriptedScan(std::move(guard), &model, &out); };
    int code = host.open();
    if (code == 0) {
        model.enqueue(Job::scan(), ScanAsk::button);
        code = host.runUntil([&] { return !model.runner() && model.jobs().isEmpty(); }).value_or(0);
    }
    out.flush();
    err.flush();
    journalFlush();
    return code;
}
