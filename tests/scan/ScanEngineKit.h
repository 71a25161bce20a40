#pragma once

// What the scan engine's tests share: sound held in memory as the asset of a
// read, openers that stand in for the footage sources, and a library with one
// footage folder whose files the tests write.

#include "scan/ScanEngine.h"

#include "foundation/concurrency/Slots.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "media/testing/MusicSynth.h"
#include "recognition/WindowAsset.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace sonark::scantest {

// Called before each block of 0.1 s of sound; may block (honouring stop).
using BlockHook = std::function<void(int block, std::stop_token stop)>;

class SoundReader final : public WindowReader::AssetReader {
public:
    SoundReader(std::shared_ptr<const std::vector<float>> sound, BlockHook hook, std::stop_token stop)
        : sound_(std::move(sound)), hook_(std::move(hook)), stop_(std::move(stop)) {}
    bool start() override { return true; }
    std::span<const float> next() override {
        if (hook_) hook_(block_, stop_);
        const std::size_t n = 1600;
        if (stop_.stop_requested() || at_ >= sound_->size()) {
            status_ = stop_.stop_requested() ? Status::cancelled : Status::completed;
            return {};
        }
        const std::size_t take = std::min(n, sound_->size() - at_);
        std::span<const float> block(sound_->data() + at_, take);
        at_ += take;
        ++block_;
        return block;
    }
    void cancel() override { status_ = Status::cancelled; }
    Status status() const override { return status_; }
    const MediaError* error() const override { return nullptr; }

private:
    std::shared_ptr<const std::vector<float>> sound_;
    BlockHook hook_;
    std::stop_token stop_;
    std::size_t at_ = 0;
    int block_ = 0;
    Status status_ = Status::reading;
};

// A sound in memory as a video's asset (16 kHz mono); without samples it has
// no audio track.
class SoundAsset final : public WindowReader::Asset {
public:
    explicit SoundAsset(std::vector<float> sound, BlockHook hook = {})
        : sound_(std::make_shared<const std::vector<float>>(std::move(sound))), hook_(std::move(hook)) {}
    bool loadAudioTrack(std::stop_token) override { return !sound_->empty(); }
    double loadSeconds(std::stop_token) override { return double(sound_->size()) / 16000; }
    std::unique_ptr<WindowReader::AssetReader> makeReader(std::optional<double>, std::stop_token stop) override {
        return std::make_unique<SoundReader>(sound_, hook_, stop);
    }

private:
    std::shared_ptr<const std::vector<float>> sound_;
    BlockHook hook_;
};

// 13 s of music: one window.
inline std::vector<float> shortMusic(std::uint64_t seed = 7) { return test::render(test::makeSong(seed, 13)); }

inline ScanEngine::Opened opened(std::vector<float> sound, BlockHook hook = {}) {
    return {std::make_shared<SoundAsset>(std::move(sound), std::move(hook)), std::nullopt};
}

// Counts the calls of an opener and the video ids it was asked for.
struct OpenLog {
    mutable std::mutex lock;
    QStringList ids;
    std::atomic<int> remote{0};
    void add(const ScanJob& job, bool isRemote) {
        std::lock_guard guard(lock);
        ids << job.videoID;
        if (isRemote) remote += 1;
    }
    QStringList all() const {
        std::lock_guard guard(lock);
        return ids;
    }
};

// An opener that records each call and opens 13 s of music.
inline ScanEngine::Opener loggingOpener(OpenLog& log) {
    return [&log](const ScanJob& job, std::stop_token, const std::shared_ptr<const ScanEngine::FetchContext>& fetch) {
        log.add(job, fetch != nullptr);
        return opened(shortMusic());
    };
}

// A library with the footage folder "s1" at <temp>/footage.
class EngineTest : public test::LibraryTest {
protected:
    void SetUp() override {
        root = dir.file(QStringLiteral("footage"));
        QDir().mkpath(root);
        addSource(QStringLiteral("s1"), QStringLiteral("videos"), 1, true, root);
    }

    static ScanEngine::Options quick() {
        ScanEngine::Options options;
        options.lanes = 1;
        options.fetchLanes = 1;
        options.wholeLanes = 1;
        options.cloudLanes = 1;
        options.sessions = 1;
        options.reachTimeout = 2;
        options.openTimeout = 10;
        return options;
    }

    // Writes the file and its row as a listing stores it (size and mtime of
    // the file).
    QString addFile(const QString& rel, test::VideoSpec spec = {}, const QByteArray& bytes = "movie bytes",
                    const QString& source = QStringLiteral("s1"), const QString& folder = QString()) {
        const QString base = folder.isEmpty() ? root : folder;
        const QString path = base + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        struct stat st {};
        ::stat(path.toUtf8().constData(), &st);
        spec.id = QStringLiteral("f:") + source + u':' + rel;
        spec.source = source;
        spec.relPath = rel;
        spec.size = st.st_size;
        spec.mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        addVideo(spec);
        return spec.id;
    }

    std::vector<ScanJob> jobs() { return index->queue().scanJobs(clock.now); }

    ScanSummary scan(ScanEngine::Seams seams, ScanEngine::Options options = quick(),
                     const CatalogSnapshot& catalog = {}) {
        if (!seams.readSlots) seams.readSlots = Slots::make(4);
        ScanEngine engine(index, options, std::move(seams));
        const ScanSummary summary = engine.run(jobs(), catalog);
        finishes = engine.finishCounts();
        return summary;
    }

    struct Row {
        qint64 status = -1;
        qint64 attempts = -1;
        qint64 retries = -1;
        qint64 windows = -1;
        QString reason;
        bool sigs = false;
        qint64 matchedThrough = -1;
    };
    Row row(const QString& id) {
        const auto rows = db().query(
            "SELECT status, attempts, retries, windows, reason, sigs IS NOT NULL, matched_through FROM videos WHERE id=?",
            {id}, [](const SQLiteDB::Row& r) {
                return Row{r.integer(0), r.integer(1), r.integer(2), r.integer(3), r.text(4), r.boolean(5),
                           r.integer(6)};
            });
        return rows.empty() ? Row{} : rows.front();
    }

    QString root;
    QHash<QString, int> finishes;
};

}  // namespace sonark::scantest
