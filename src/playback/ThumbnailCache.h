#pragma once

#include "core/Rows.h"
#include "foundation/concurrency/Turns.h"
#include "footage/ClipPlace.h"
#include "playback/PictureTicket.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class ThreadPool;

// The still picture of every find, taken near where its track is heard: up to
// 600 in memory, every one made kept as a JPEG in the data folder's
// "Thumbnails" under its thumbnail key, missing ones made on demand. Callers
// asking for one picture at once share one making; makings are limited per
// kind of place (4 files, 3 Dropbox clips, 1 while a clip plays from Dropbox)
// and in time (60 s a file, 20 s a Dropbox clip), keyed by the clip's source
// root, so a dead drive holds one grab and later asks there answer at once.
//
// One serial worker owns the maps, reads the files and writes the JPEGs; the
// calls below only post to it and never block on disk. Any thread.
class ThumbnailCache : public std::enable_shared_from_this<ThumbnailCache> {
public:
    static constexpr int memoryLimit = 600;
    static constexpr int box = 360;

    // What one grab is asked for: the frame at `at` within `tolerance` either side.
    struct Grab {
        Clip clip;
        bool viaDropbox = false;
        double at = 0;
        double tolerance = 1;
    };
    using Grabber = std::function<std::optional<QImage>(const Grab&, std::stop_token)>;

    struct Options {
        QString folder;  // none: "Thumbnails" of the data folder
        // None: the clip's playable file, else its moment from Dropbox.
        Grabber grab;
        // None: ClipPlace::onlyThroughDropbox with the computer's own folders.
        std::function<bool(const Clip&)> viaDropbox;
        ClipServices services;
        double fileLimit = 60;
        double dropboxLimit = 20;
        // Tests: called once a JPEG write has put down this many bytes, half
        // of the file, before the rest.
        std::function<void(qint64)> writeHalfway;
    };

    // The one cache of the process.
    static ThumbnailCache& shared();
    static std::shared_ptr<ThumbnailCache> make(Options options);
    ~ThumbnailCache();

    // The picture of one find. Photos clips have none here.
    PictureTicket thumbnail(const Clip& clip);
    // Drops the pictures of these keys from memory and disk; keys that are not
    // 20 lower-case hexadecimal digits are ignored. A making under way goes on.
    void forget(const QStringList& keys);
    // Waits until everything posted before has run (tests, the tool).
    void flush();

    const QString& folder() const { return folder_; }
    QString fileOf(const QString& key) const;
    // Pictures in memory now, whether the key's is one of them, and makings
    // started so far (tests).
    int inMemory();
    bool isInMemory(const QString& key);
    int makingsStarted() const { return makings_.load(); }

    // The frame time: 2 s into the moment, never past half a second before the
    // end nor before 0; a result that is no number counts as 0.
    static double grabTime(double duration, double clipStart);
    static bool isKey(const QString& key);
    // Writes the picture as a JPEG at quality 75 through a temporary file; a
    // failure leaves nothing under `path`.
    static bool writePicture(const QString& path, const QImage& image,
                             const std::function<void(qint64)>& halfway = nullptr);
    // The frame grab of the program: VideoFrames over the file or the moment.
    static std::optional<QImage> grabFrame(const Grab& grab, const ClipServices& services, std::stop_token stop);

    struct Tag {};
    ThumbnailCache(Tag, Options options);

private:
    struct Making;

    void post(std::function<void()> job);
    void ask(const QString& key, const Clip& clip, const std::shared_ptr<PictureTicket::State>& ticket);
    void start(const QString& key, const std::shared_ptr<Making>& making, const Clip& clip);
    void grab(const QString& key, const std::shared_ptr<Making>& making, const Clip& clip, bool viaDropbox,
              std::shared_ptr<Turns::Turn> turn);
    void finished(const QString& key, const std::shared_ptr<Making>& making, std::optional<QImage> image);
    void giveUp(const QString& key, const std::shared_ptr<Making>& making,
                const std::shared_ptr<PictureTicket::State>& ticket);
    void remember(const QString& key, const QImage& image);
    void sweep();
    static bool isPictureName(const QByteArray& name);
    static bool isTemporaryName(const QByteArray& name);

    Options options_;
    QString folder_;
    std::shared_ptr<Turns> localTurns_;
    std::shared_ptr<Turns> dropboxTurns_;
    std::unique_ptr<ThreadPool> worker_;
    std::atomic<int> makings_{0};

    // The worker's alone.
    QHash<QString, QImage> memory_;
    std::vector<QString> order_;
    QHash<QString, std::shared_ptr<Making>> making_;
};

}  // namespace sonark
