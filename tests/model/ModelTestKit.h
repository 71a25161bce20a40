#pragma once

// The model tests' kit: one QCoreApplication for the run, services over a
// memory settings store and a scheduler in virtual time, and a wait that runs
// the main thread's events until a condition holds.
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "index/MainThreadUses.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/AppServices.h"
#include "model/Scheduler.h"
#include "platform/DesktopHandoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace sonark::test {

// The application object the model needs; made on first use, lives for the run.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "sonark_model_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Runs posted events until `done` holds or 10 s of real time passed (work on
// the pool runs on real threads).
inline bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        {
            // The model's tasks run here: checked, whatever the test reads itself.
            const MainThreadUsesSetAside modelRuns;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        FakeScheduler::drain();
    }
    return true;
}

// Holds a transaction on `db` from a thread of its own until released, so
// that a write the model starts meanwhile is still waiting when the test
// looks. Made once the transaction is held.
class HeldConnection {
public:
    explicit HeldConnection(SQLiteDB& db)
        : holder_([this, &db] {
              SQLiteDB::Transaction held(db);
              holding_ = true;
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }) {
        while (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldConnection() { release(); }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    void release() {
        release_ = true;
        if (holder_.joinable()) holder_.join();
    }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::thread holder_;
};

// The sources an add worked on, once its task has finished (none when it
// did not finish in time).
inline QList<SourceRow> addedBy(const AppModel::AddStarted& started) {
    if (started.queued && !waitUntil([&] { return started.queued->isFinished(); })) return {};
    return *started.sources;
}

// Runs `read` on the test's own thread as a direct look at the library
// (allowed where the model's own statements are not).
template <class Read>
auto direct(Read&& read) {
    SQLiteDB::MainThreadUse allowed;
    return std::forward<Read>(read)();
}

// Records what would have been handed to the desktop.
class RecordingHandoff final : public DesktopHandoff {
public:
    void reveal(const QStringList& paths) override { reveals << paths; }
    bool openPath(const QString& path) override {
        opened << path;
        return true;
    }
    bool openWebAddress(const QUrl& url) override {
        opened << url.toString();
        return true;
    }
    QList<QStringList> reveals;
    QStringList opened;
};

struct ModelKit {
    ModelKit() {
        application();
        // The model's statements run off the main thread: one there, in the
        // events the test runs (waitUntil, the fake scheduler), stops the
        // test, naming it. The test body's own reads are allowed.
        // SONARK_TEST_MAIN_THREAD=0 turns the check off (to see what else a
        // failing test does).
        SQLiteDB::checkMainThread(qEnvironmentVariable("SONARK_TEST_MAIN_THREAD") != QStringLiteral("0"));
        services.settings = settings;
        services.scheduler = scheduler;
        services.desktop = desktop;
        services.performanceCores = [this] { return cores; };
        services.journal = [this](const QString& event, const QVariantMap& fields) { journaled.emplace_back(event, fields); };
    }
    // Off again: the next test's fixture opens its library before its kit.
    ~ModelKit() { SQLiteDB::checkMainThread(false); }
    ModelKit(const ModelKit&) = delete;
    ModelKit& operator=(const ModelKit&) = delete;

    const SQLiteDB::MainThreadUse testBodyReads;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<sonark::FakeClock> clock = std::make_shared<sonark::FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<RecordingHandoff> desktop = std::make_shared<RecordingHandoff>();
    int cores = 8;
    std::vector<std::pair<QString, QVariantMap>> journaled;
    AppServices services;
};

// How often the kit's journal got the event, and the fields of its last line
// (empty when it never came).
inline qint64 journaledCount(const ModelKit& kit, const QString& event) {
    return std::count_if(kit.journaled.begin(), kit.journaled.end(), [&](const auto& line) { return line.first == event; });
}
inline const QVariantMap& lastJournaled(const ModelKit& kit, const QString& event) {
    for (auto it = kit.journaled.rbegin(); it != kit.journaled.rend(); ++it)
        if (it->first == event) return it->second;
    static const QVariantMap none;
    return none;
}

// Writes a small file, making its folders; its path.
inline QString writeFile(const QString& path, const QByteArray& bytes = "RIFF") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

// The import requests waiting in the model's queue, in order.
inline QList<std::shared_ptr<const ImportRequest>> queuedImports(const AppModel& model) {
    QList<std::shared_ptr<const ImportRequest>> requests;
    for (const Job& job : model.jobs())
        if (job.isImport()) requests << std::get<Job::ImportTracks>(job.what).request;
    return requests;
}

// A find in the photo library, heard for 40 windows, made at 100 s.
inline Clip find(QString video, QString track, QString artist, QString title) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.artist = std::move(artist);
    c.title = std::move(title);
    c.windows = 40;
    c.createdAt = 100;
    c.sourceKind = SourceRow::Kind::photos;
    return c;
}

// A running scan's engine that takes what it is offered, or refuses it.
class TakingEngine final : public ScanEnginePort {
public:
    explicit TakingEngine(bool takes) : takes_(takes) {}
    void pause(bool) override {}
    void stop() override {}
    bool add(const std::vector<ScanJob>& jobs) override {
        for (const ScanJob& job : jobs) offered << job.videoID;
        return takes_;
    }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 0; }
    qint64 done() const override { return 0; }
    QStringList offered;

private:
    bool takes_;
};

}  // namespace sonark::test
