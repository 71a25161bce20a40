#include "playback/ThumbnailCache.h"

#include "foundation/Files.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/ThreadPool.h"
#include "foundation/concurrency/Threads.h"
#include "foundation/concurrency/Traffic.h"
#include "foundation/concurrency/Turns.h"
#include "index/LocalFiles.h"
#include "index/RemoteKeys.h"
#include "playback/FrameGrab.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <future>

namespace sonark {

namespace {

// The gates are shared by every cache of the process: the limits are the
// machine's, not one cache's.
std::shared_ptr<Turns> localThumbnailTurns() {
    static const auto turns = Turns::make(4);
    return turns;
}

std::shared_ptr<Turns> dropboxThumbnailTurns() {
    // One grab at a time while a clip plays from Dropbox, so its reads come first.
    static const auto turns = Turns::make(3, [] { return Traffic::shared().active() ? 1 : 3; });
    return turns;
}

QString keyOf(const Clip& clip) { return thumbnailKey(clip.videoID, clip.clipStart); }

}  // namespace

struct ThumbnailCache::Making {
    std::stop_source stop;
    int waiters = 1;
    std::vector<std::shared_ptr<PictureTicket::State>> tickets;
    // Set by the making's thread before `ask`, read by the worker after it;
    // the gates live for the process.
    std::atomic<Turns*> gate{nullptr};
    std::atomic<std::uint64_t> ask{0};
    std::atomic<bool> ended{false};
};

ThumbnailCache& ThumbnailCache::shared() {
    // Never destroyed: its worker may still run while the process exits. Held
    // from a static so the leak checker sees it reachable.
    static const auto* instance = new std::shared_ptr<ThumbnailCache>(make({}));
    return **instance;
}

std::shared_ptr<ThumbnailCache> ThumbnailCache::make(Options options) {
    auto cache = std::make_shared<ThumbnailCache>(Tag{}, std::move(options));
    cache->post([cache = std::weak_ptr<ThumbnailCache>(cache)] {
        if (auto self = cache.lock()) self->sweep();
    });
    return cache;
}

ThumbnailCache::ThumbnailCache(Tag, Options options)
    : options_(std::move(options)),
      folder_(options_.folder.isEmpty() ? MacPaths::folder(QStringLiteral("Thumbnails")) : options_.folder),
      localTurns_(localThumbnailTurns()),
      dropboxTurns_(dropboxThumbnailTurns()),
      worker_(std::make_unique<ThreadPool>(ThreadPool::Options{QStringLiteral("sonark-thumbs"), 1, 0, 60})) {
    if (!options_.grab) {
        options_.grab = [services = options_.services](const Grab& grab, std::stop_token stop) {
            return grabFrame(grab, services, std::move(stop));
        };
    }
    if (!options_.viaDropbox)
        options_.viaDropbox = [](const Clip& clip) { return ClipPlace::onlyThroughDropbox(clip, std::nullopt); };
}

ThumbnailCache::~ThumbnailCache() = default;

void ThumbnailCache::post(std::function<void()> job) { worker_->enqueue(std::move(job)); }

void ThumbnailCache::flush() {
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

QString ThumbnailCache::fileOf(const QString& key) const { return folder_ + u'/' + key + QStringLiteral(".jpg"); }

bool ThumbnailCache::isKey(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{20}$"));
    return pattern.match(key).hasMatch();
}

double ThumbnailCache::grabTime(double duration, double clipStart) {
    if (std::isnan(duration) || std::isnan(clipStart)) return 0;
    const double at = std::max(0.0, std::min(duration - 0.5, clipStart + 2));
    return std::isfinite(at) ? at : 0.0;
}

int ThumbnailCache::inMemory() {
    std::promise<int> count;
    auto future = count.get_future();
    post([this, &count] { count.set_value(int(memory_.size())); });
    return future.get();
}

bool ThumbnailCache::isInMemory(const QString& key) {
    std::promise<bool> held;
    auto future = held.get_future();
    post([this, &held, &key] { held.set_value(memory_.contains(key)); });
    return future.get();
}

bool ThumbnailCache::isPictureName(const QByteArray& name) {
    static const QRegularExpression picture(QStringLiteral("^[0-9a-f]{20}\\.jpg$"));
    return picture.match(QString::fromLatin1(name)).hasMatch();
}

bool ThumbnailCache::isTemporaryName(const QByteArray& name) {
    // A picture's write in progress ("<key>.jpg.XXXXXX"), left behind when a
    // crash cut it off.
    static const QRegularExpression temporary(QStringLiteral("^[0-9a-f]{20}\\.jpg\\.[A-Za-z0-9]{6}$"));
    return temporary.match(QString::fromLatin1(name)).hasMatch();
}

void ThumbnailCache::sweep() {
    // The folder is made private and checked to be ours before anything in it
    // goes; a folder of the user's by this name is left as it is.
    const OwnFolder folder = OwnFolder::claim(folder_, [](const QByteArray& name) {
        return isPictureName(name) || isTemporaryName(name);
    });
    for (const OwnFolder::Entry& entry : folder.entries())
        if (isTemporaryName(entry.name) && !S_ISDIR(entry.status.st_mode)) folder.remove(entry.name);
}

PictureTicket ThumbnailCache::thumbnail(const Clip& clip) {
    auto state = std::make_shared<PictureTicket::State>();
    if (clip.sourceKind == SourceRow::Kind::photos) {
        // No photo library here: a Photos find has no picture.
        PictureTicket::deliver(state, std::nullopt);
        return PictureTicket(state);
    }
    const QString key = keyOf(clip);
    post([self = shared_from_this(), key, clip, state] { self->ask(key, clip, state); });
    return PictureTicket(state);
}

void ThumbnailCache::ask(const QString& key, const Clip& clip, const std::shared_ptr<PictureTicket::State>& ticket) {
    {
        // A caller that gave up before its ask came here starts no making.
        std::lock_guard lock(ticket->lock);
        if (ticket->done || ticket->dropped) return;
    }
    if (const auto hit = memory_.constFind(key); hit != memory_.cend()) {
        PictureTicket::deliver(ticket, *hit);
        return;
    }
    QImage stored;
    if (stored.load(fileOf(key), "JPG")) {
        remember(key, stored);
        PictureTicket::deliver(ticket, stored);
        return;
    }
    std::shared_ptr<Making> making = making_.value(key);
    if (making) {
        ++making->waiters;
    } else {
        making = std::make_shared<Making>();
        making_.insert(key, making);
        start(key, making, clip);
    }
    making->tickets.push_back(ticket);
    bool droppedMeanwhile = false;
    {
        std::lock_guard lock(ticket->lock);
        droppedMeanwhile = ticket->dropped;
        ticket->onDrop = [weak = weak_from_this(), key, making, weakTicket = std::weak_ptr(ticket)] {
            if (auto self = weak.lock())
                self->post([self, key, making, weakTicket] {
                    if (auto t = weakTicket.lock()) self->giveUp(key, making, t);
                    else self->giveUp(key, making, nullptr);
                });
        };
    }
    if (droppedMeanwhile) giveUp(key, making, ticket);
}

void ThumbnailCache::start(const QString& key, const std::shared_ptr<Making>& making, const Clip& clip) {
    ++makings_;
    TaskThreads::shared().enqueue([self = shared_from_this(), key, making, clip] {
        // Where the clip is read is a look at its drive: limited and keyed as the grab is.
        const QString root = QStringLiteral("root:") + clip.sourcePath;
        const auto via = run(self->options_.fileLimit, root, [look = self->options_.viaDropbox, clip] { return look(clip); });
        if (!via || making->stop.stop_requested()) {
            self->post([self, key, making] { self->finished(key, making, std::nullopt); });
            return;
        }
        const bool viaDropbox = *via;
        Turns* gate = viaDropbox ? self->dropboxTurns_.get() : self->localTurns_.get();
        making->gate = gate;
        const auto ask = gate->enqueue([self, key, making, clip, viaDropbox](Turns::Turn turn) {
            if (making->stop.stop_requested()) {
                turn.giveBack();
                self->post([self, key, making] { self->finished(key, making, std::nullopt); });
                return;
            }
            auto held = std::make_shared<Turns::Turn>(std::move(turn));
            TaskThreads::shared().enqueue([self, key, making, clip, viaDropbox, held]() mutable {
                self->grab(key, making, clip, viaDropbox, std::move(held));
            });
        });
        making->ask = ask;
    });
}

void ThumbnailCache::grab(const QString& key, const std::shared_ptr<Making>& making, const Clip& clip, bool viaDropbox,
                          std::shared_ptr<Turns::Turn> turn) {
    const Grab request{clip, viaDropbox, grabTime(clip.duration, clip.clipStart), viaDropbox ? 0.25 : 1.0};
    auto grabStop = std::make_shared<std::stop_source>();
    // Every waiter gone stops the grab too.
    std::stop_callback follow(making->stop.get_token(), [grabStop] { grabStop->request_stop(); });
    const double limit = viaDropbox ? options_.dropboxLimit : options_.fileLimit;
    // The grab may outlive its limit on a drive that stopped answering: it
    // holds the turn itself, which comes back only when it has returned.
    auto image = run(limit, QStringLiteral("root:") + clip.sourcePath,
                     [grabber = options_.grab, request, grabStop, turn = std::move(turn)]() {
                         std::optional<QImage> picture;
                         try {
                             picture = grabber(request, grabStop->get_token());
                         } catch (...) {
                         }
                         turn->giveBack();
                         return picture;
                     });
    if (!image) grabStop->request_stop();  // the limit passed, or the root is stuck
    std::optional<QImage> picture = image ? std::move(*image) : std::nullopt;
    post([self = shared_from_this(), key, making, picture = std::move(picture)] { self->finished(key, making, picture); });
}

void ThumbnailCache::finished(const QString& key, const std::shared_ptr<Making>& making, std::optional<QImage> image) {
    if (making->ended.exchange(true)) return;
    if (making_.value(key) == making) making_.remove(key);
    if (image && !image->isNull()) {
        if (const auto hit = memory_.constFind(key); hit == memory_.cend()) {
            writePicture(fileOf(key), *image, options_.writeHalfway);  // a failure keeps it in memory only
            remember(key, *image);
        }
    } else {
        image.reset();
    }
    for (const auto& ticket : making->tickets) PictureTicket::deliver(ticket, image);
    making->tickets.clear();
}

void ThumbnailCache::giveUp(const QString& key, const std::shared_ptr<Making>& making,
                            const std::shared_ptr<PictureTicket::State>& ticket) {
    if (making_.value(key) != making) return;
    if (ticket) std::erase(making->tickets, ticket);
    if (--making->waiters > 0) return;
    making_.remove(key);
    making->stop.request_stop();
    // A making still in line for its turn ends without a picture.
    const auto ask = making->ask.load();
    Turns* gate = making->gate.load();
    if (ask && gate && gate->withdraw(ask))
        finished(key, making, std::nullopt);
}

void ThumbnailCache::remember(const QString& key, const QImage& image) {
    memory_.insert(key, image);
    order_.push_back(key);
    if (int(order_.size()) > memoryLimit) {
        memory_.remove(order_.front());
        order_.erase(order_.begin());
    }
}

void ThumbnailCache::forget(const QStringList& keys) {
    QStringList valid;
    for (const QString& key : keys)
        if (isKey(key)) valid.append(key);
    if (valid.isEmpty()) return;
    post([self = shared_from_this(), valid] {
        for (const QString& key : valid) {
            self->memory_.remove(key);
            files::remove(self->fileOf(key));  // a missing file is fine
        }
        std::erase_if(self->order_, [&valid](const QString& key) { return valid.contains(key); });
    });
}

bool ThumbnailCache::writePicture(const QString& path, const QImage& image, const std::function<void(qint64)>& halfway) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 75)) return false;
    }
    // Written beside its name and renamed at the end: a picture half written
    // when the program stopped is never shown for good.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const qint64 half = bytes.size() / 2;
    if (file.write(bytes.constData(), half) != half) return false;
    if (halfway) {
        file.flush();
        halfway(half);
    }
    const qint64 rest = bytes.size() - half;
    if (file.write(bytes.constData() + half, rest) != rest) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

std::optional<QImage> ThumbnailCache::grabFrame(const Grab& grab, const ClipServices& services, std::stop_token stop) {
    if (grab.viaDropbox) {
        const ClipMoment moment = clipMomentAsset(grab.clip, services, std::nullopt, grab.at, stop);
        return grabPicture(moment.asset.file, moment.inOut, grab.tolerance, box, stop);
    }
    const auto file = playableFile(grab.clip);
    if (!file) return std::nullopt;
    return grabPicture(*file, grab.at, grab.tolerance, box, stop);
}

}  // namespace sonark
