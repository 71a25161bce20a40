#pragma once

// A scripted photo library for tests: each asset says how its video request
// goes (here on this computer, only in iCloud, downloading in steps, stalling
// until cancelled, failing with a chosen error, cancelled by the library on
// its own) and when the answer comes (inside the call, on a thread of the
// fake's, or when the test says so). It records every call. A delivered video
// is a media file the test made (generated media), handed out by path.
// Header-only, so only the executables that use it need the platform layer.

#include "platform/PhotosLibrary.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sonark::test {

class FakePhotosLibrary final : public PhotosLibrary {
public:
    enum class Kind {
        local,               // here: delivered at once, not in iCloud
        iCloudOnly,          // no file without network; with it, a download of `steps`
        downloading,         // reports `steps`, then delivers the file marked in iCloud
        stalling,            // reports `steps`, then nothing until cancelled
        failing,             // delivers `error` (with the in-iCloud mark of `inCloud`)
        cancelledByLibrary,  // delivers a result marked cancelled that nobody asked for
    };
    enum class Answer {
        inCall,    // before requestVideo returns, on the caller's thread
        onThread,  // on a thread of the fake's
        held,      // when the test calls deliver(id)
    };

    struct Asset {
        PhotosVideoFacts facts;
        Kind kind = Kind::local;
        QList<double> steps;
        std::exception_ptr error;  // failing: the library's error (none: no error)
        bool inCloud = false;      // failing: whether the result says "in iCloud"
        QString file;              // empty: the fake's default file
        QString cloudID;           // empty: the library has none
    };

    struct Request {
        qint32 id = 0;
        QString localID;
        bool networkAllowed = false;
        PhotosDelivery delivery = PhotosDelivery::automatic;
        bool withProgress = false;
    };

    ~FakePhotosLibrary() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    // MARK: script

    void add(Asset asset) {
        std::lock_guard guard(lock_);
        if (!assets_.count(asset.facts.localID)) order_.push_back(asset.facts.localID);
        assets_[asset.facts.localID] = std::move(asset);
    }
    // A local video with this identifier and nothing else set.
    void addLocal(const QString& localID, double created = 0) {
        Asset asset;
        asset.facts.localID = localID;
        asset.facts.created = created;
        add(std::move(asset));
    }
    void setAuthorization(PhotosAuthorization status) {
        std::lock_guard guard(lock_);
        status_ = status;
    }
    // What requestAuthorization() turns notDetermined into.
    void setAnswerWhenAsked(PhotosAuthorization status) {
        std::lock_guard guard(lock_);
        answerWhenAsked_ = status;
    }
    void setAnswer(Answer answer) {
        std::lock_guard guard(lock_);
        answer_ = answer;
    }
    void setFirstRequestID(qint32 id) {
        std::lock_guard guard(lock_);
        nextID_ = id;
    }
    void setDefaultFile(const QString& path) {
        std::lock_guard guard(lock_);
        defaultFile_ = path;
    }
    void setFreeSpace(std::optional<qint64> bytes) {
        std::lock_guard guard(lock_);
        freeSpace_ = bytes;
    }
    // Called inside requestVideo once the request has started, before it
    // returns (and before an in-call answer): the gap in which a caller has
    // not stored the request's number yet.
    void setOnStarted(std::function<void(qint32)> hook) {
        std::lock_guard guard(lock_);
        onStarted_ = std::move(hook);
    }

    // Delivers a held request's answer now, on the calling thread.
    void deliver(qint32 id) { answer(id); }
    // Tells every observer that the library changed.
    void changeLibrary() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard guard(lock_);
            for (const auto& weak : observers_)
                if (const auto observer = weak.lock()) calls.push_back(*observer);
        }
        for (const auto& call : calls) call();
    }
    // Waits for the answers given on the fake's threads.
    void joinAnswers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    // MARK: records

    std::vector<Request> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::vector<qint32> cancels() const {
        std::lock_guard guard(lock_);
        return cancels_;
    }
    std::vector<QStringList> cloudIDBatches() const {
        std::lock_guard guard(lock_);
        return cloudBatches_;
    }
    // Observers still held by whoever asked.
    int observers() const {
        std::lock_guard guard(lock_);
        return int(std::count_if(observers_.begin(), observers_.end(), [](const auto& weak) { return !weak.expired(); }));
    }
    int fetches() const {
        std::lock_guard guard(lock_);
        return fetches_;
    }
    int authorizationAsks() const {
        std::lock_guard guard(lock_);
        return authorizationAsks_;
    }
    int settingsOpened() const {
        std::lock_guard guard(lock_);
        return settingsOpened_;
    }
    // Answers delivered, cancelled ones included.
    int answered() const {
        std::lock_guard guard(lock_);
        return answered_;
    }

    // MARK: PhotosLibrary

    PhotosAuthorization authorization() const override {
        std::lock_guard guard(lock_);
        return status_;
    }
    PhotosAuthorization requestAuthorization() override {
        std::lock_guard guard(lock_);
        ++authorizationAsks_;
        if (status_ == PhotosAuthorization::notDetermined) status_ = answerWhenAsked_;
        return status_;
    }

    void fetchVideos(const std::function<void(qsizetype)>& counted,
                     const std::function<bool(const PhotosVideoFacts&)>& each) override {
        std::vector<PhotosVideoFacts> videos;
        {
            std::lock_guard guard(lock_);
            ++fetches_;
            for (const QString& id : order_) videos.push_back(assets_.at(id).facts);
        }
        // Newest first, as the library sorts by creation date; undated last.
        std::stable_sort(videos.begin(), videos.end(), [](const PhotosVideoFacts& a, const PhotosVideoFacts& b) {
            return a.created.value_or(-1e300) > b.created.value_or(-1e300);
        });
        if (counted) counted(static_cast<qsizetype>(videos.size()));
        for (const auto& video : videos)
            if (!each(video)) return;
    }

    bool hasAsset(const QString& localID) override {
        std::lock_guard guard(lock_);
        return assets_.count(localID) != 0;
    }

    QHash<QString, QString> cloudIDs(const QStringList& localIDs) override {
        std::lock_guard guard(lock_);
        cloudBatches_.push_back(localIDs);
        QHash<QString, QString> found;
        for (const QString& id : localIDs) {
            const auto it = assets_.find(id);
            if (it != assets_.end() && !it->second.cloudID.isEmpty()) found.insert(id, it->second.cloudID);
        }
        return found;
    }

    qint32 requestVideo(const QString& localID, const PhotosVideoOptions& options, ResultHandler done) override {
        std::function<void(qint32)> started;
        Answer answer;
        qint32 id;
        {
            std::lock_guard guard(lock_);
            id = nextID_++;
            requests_.push_back({id, localID, options.networkAllowed, options.delivery, bool(options.progress)});
            live_[id] = Live{localID, options, std::move(done)};
            started = onStarted_;
            answer = answer_;
        }
        if (started) started(id);
        if (answer == Answer::inCall) {
            this->answer(id);
        } else if (answer == Answer::onThread) {
            std::lock_guard guard(lock_);
            threads_.emplace_back([this, id] { this->answer(id); });
        }
        return id;
    }

    void cancelRequest(qint32 requestID) override {
        Live live;
        {
            std::lock_guard guard(lock_);
            cancels_.push_back(requestID);
            const auto it = live_.find(requestID);
            if (it == live_.end()) return;
            live = std::move(it->second);
            live_.erase(it);
            ++answered_;
        }
        // The library answers a cancelled request with a result marked so.
        PhotosVideoResult result;
        result.cancelled = true;
        live.done(std::move(result));
    }

    void writeVideoResource(const QString& localID, const QString& path, bool networkAllowed) override {
        QString file;
        {
            std::lock_guard guard(lock_);
            const auto it = assets_.find(localID);
            if (it == assets_.end()) throw PlatformError(PlatformError::photosDomain, 3201, "No such asset.");
            const Asset& asset = it->second;
            if (asset.kind == Kind::failing && asset.error) std::rethrow_exception(asset.error);
            if (asset.kind == Kind::iCloudOnly && !networkAllowed)
                throw PlatformError(PlatformError::photosDomain, PlatformError::photosNetworkAccessRequired);
            file = asset.file.isEmpty() ? defaultFile_ : asset.file;
        }
        QFile::remove(path);
        if (!QFile::copy(file, path)) throw PlatformError(PlatformError::photosDomain, 3300, "The copy failed.");
    }

    std::optional<PhotosVideoFacts> fetchAsset(const QString& localID) override {
        std::lock_guard guard(lock_);
        const auto it = assets_.find(localID);
        if (it == assets_.end()) return std::nullopt;
        return it->second.facts;
    }

    // Writes the asset's file (as writeVideoResource does) and records which
    // resource was asked for.
    void writeResource(const QString& localID, const PhotosResource& resource, const QString& path,
                       bool networkAllowed) override {
        {
            std::lock_guard guard(lock_);
            resourceWrites_.push_back(resource);
        }
        writeVideoResource(localID, path, networkAllowed);
    }
    std::vector<PhotosResource> resourceWrites() const {
        std::lock_guard guard(lock_);
        return resourceWrites_;
    }

    std::optional<qint64> freeSpace() const override {
        std::lock_guard guard(lock_);
        return freeSpace_;
    }

    std::shared_ptr<void> observeChanges(std::function<void()> changed) override {
        auto observer = std::make_shared<std::function<void()>>(std::move(changed));
        std::lock_guard guard(lock_);
        observers_.push_back(observer);
        return observer;
    }

    void openPrivacySettings() override {
        std::lock_guard guard(lock_);
        ++settingsOpened_;
    }

private:
    struct Live {
        QString localID;
        PhotosVideoOptions options;
        ResultHandler done;
    };

    // Plays the asset's script for one request: progress steps, then its
    // result, unless the request was cancelled meanwhile (then the cancel gave
    // the answer).
    void answer(qint32 id) {
        Live live;
        Asset asset;
        bool known = false;
        QString fallback;
        {
            std::lock_guard guard(lock_);
            const auto it = live_.find(id);
            if (it == live_.end()) return;
            live = it->second;
            const auto found = assets_.find(live.localID);
            known = found != assets_.end();
            if (known) asset = found->second;
            fallback = defaultFile_;
        }
        PhotosVideoResult result;
        const bool network = live.options.networkAllowed;
        const auto report = [&] {
            if (live.options.progress)
                for (const double step : asset.steps) live.options.progress(step);
        };
        if (!known) {
            // Nothing to deliver: no file, no error.
        } else {
            switch (asset.kind) {
            case Kind::local: result.file = asset.file.isEmpty() ? fallback : asset.file; break;
            case Kind::iCloudOnly:
                result.inCloud = true;
                if (network) {
                    report();
                    result.file = asset.file.isEmpty() ? fallback : asset.file;
                }
                break;
            case Kind::downloading:
                report();
                result.inCloud = true;
                result.file = asset.file.isEmpty() ? fallback : asset.file;
                break;
            case Kind::stalling: report(); return;  // only a cancel answers
            case Kind::failing:
                result.inCloud = asset.inCloud;
                result.error = asset.error;
                break;
            case Kind::cancelledByLibrary: result.cancelled = true; break;
            }
        }
        {
            std::lock_guard guard(lock_);
            const auto it = live_.find(id);
            if (it == live_.end()) return;  // cancelled while the steps ran
            live_.erase(it);
            ++answered_;
        }
        live.done(std::move(result));
    }

    mutable std::mutex lock_;
    std::map<QString, Asset> assets_;
    QStringList order_;
    PhotosAuthorization status_ = PhotosAuthorization::authorized;
    PhotosAuthorization answerWhenAsked_ = PhotosAuthorization::authorized;
    Answer answer_ = Answer::inCall;
    qint32 nextID_ = 1;
    QString defaultFile_;
    std::optional<qint64> freeSpace_;
    std::function<void(qint32)> onStarted_;
    std::map<qint32, Live> live_;
    std::vector<Request> requests_;
    std::vector<qint32> cancels_;
    std::vector<PhotosResource> resourceWrites_;
    std::vector<QStringList> cloudBatches_;
    std::vector<std::weak_ptr<std::function<void()>>> observers_;
    std::vector<std::thread> threads_;
    int fetches_ = 0;
    int authorizationAsks_ = 0;
    int settingsOpened_ = 0;
    int answered_ = 0;
};

}  // namespace sonark::test
