#pragma once

#include "playback/PictureTicket.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class ThreadPool;
class Turns;

// The faint still pictures behind the scan screen's local tiles: one frame at
// 3 s of a local video, at most 240 x 240, at most 200 kept in memory (the
// earliest stored goes first), never written to disk. At most 2 grabs run at
// once, admitted in the order they were asked, each within 60 s keyed by the
// video's root folder. Asks for one id being made are not joined.
//
// One serial worker owns the memory; the calls below only post to it. Any thread.
class ScanPictures : public std::enable_shared_from_this<ScanPictures> {
public:
    static constexpr int memoryLimit = 200;
    static constexpr int box = 240;
    static constexpr double at = 3;
    static constexpr double tolerance = 2;

    using Grabber = std::function<std::optional<QImage>(const QString& path, std::stop_token)>;

    static ScanPictures& shared();
    // A cache of its own (tests): none grabs with VideoFrames.
    static std::shared_ptr<ScanPictures> make(Grabber grab = nullptr, double limit = 60);
    ~ScanPictures();

    // The picture of the video `id`, made from the file at `path` when not in
    // memory. `root`: the folder whose drive the file is on (none: its folder).
    // Dropping the ticket while it waits for a turn cancels the ask: no grab.
    PictureTicket picture(const QString& id, const QString& path, const QString& root = QString());

    // Tests.
    int inMemory();
    bool holds(const QString& id);

    struct Tag {};
    ScanPictures(Tag, Grabber grab, double limit);

private:
    struct Ask;
    void post(std::function<void()> job);
    void lookUp(const std::shared_ptr<Ask>& ask);
    void grab(const std::shared_ptr<Ask>& ask, std::shared_ptr<void> turn);
    void store(const QString& id, const QImage& image);

    Grabber grab_;
    double limit_;
    std::shared_ptr<Turns> turns_;
    std::unique_ptr<ThreadPool> worker_;

    // The worker's alone.
    QHash<QString, QImage> memory_;
    std::vector<QString> order_;
};

}  // namespace sonark
