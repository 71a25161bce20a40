#pragma once

// A slow fake frame grabber for the picture caches: each grab waits until the
// test lets it go (or its stop comes), and the grabber counts what ran.

#include "support/Eventually.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::test {

class SlowGrabber {
public:
    // Grabs return at once from now on.
    void openAll() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Lets the grabs waiting now return, in the order they began.
    void letOneGo() {
        std::lock_guard lock(lock_);
        ++allowed_;
        changed_.notify_all();
    }

    // Grabs no longer hear their stop, as on a drive that stopped answering.
    void hang() {
        std::lock_guard lock(lock_);
        deaf_ = true;
    }

    std::optional<QImage> grab(const QString& what, std::stop_token stop) {
        if (deaf()) stop = {};
        std::unique_lock lock(lock_);
        began_.push_back(what);
        ++running_;
        peak_ = std::max(peak_, running_);
        std::condition_variable_any& changed = changed_;
        changed.wait(lock, stop, [&] { return open_ || allowed_ > 0; });
        if (!open_ && allowed_ > 0) --allowed_;
        --running_;
        if (stop.stop_requested()) {
            ++stopped_;
            return std::nullopt;
        }
        ++finished_;
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        return image;
    }

    int running() const {
        std::lock_guard lock(lock_);
        return running_;
    }
    int peak() const {
        std::lock_guard lock(lock_);
        return peak_;
    }
    int began() const {
        std::lock_guard lock(lock_);
        return int(began_.size());
    }
    int stopped() const {
        std::lock_guard lock(lock_);
        return stopped_;
    }
    std::vector<QString> order() const {
        std::lock_guard lock(lock_);
        return began_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    bool deaf() const {
        std::lock_guard lock(lock_);
        return deaf_;
    }

    bool open_ = false;
    bool deaf_ = false;
    int allowed_ = 0;
    int running_ = 0;
    int peak_ = 0;
    int stopped_ = 0;
    int finished_ = 0;
    std::vector<QString> began_;
};

}  // namespace sonark::test
