#pragma once

// The real playback engine on a fake clock, opening a playback stream's byte
// input as the clip player does, for tests that play a Dropbox movie through
// it. Needs a QCoreApplication.

#include "footage/PlaybackStream.h"
#include "foundation/concurrency/FakeClock.h"
#include "playback/EnginePlayer.h"
#include "playback/NullAudioOut.h"
#include "support/Eventually.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace sonark::test {

struct EngineStreamRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<EnginePlayer> player;
    // How long a wait may take: a stream fetching for real needs longer.
    std::chrono::milliseconds wait = patience;

    explicit EngineStreamRig(std::chrono::milliseconds limit = patience) : wait(limit) {
        EnginePlayer::Options options;
        options.clock = clock;
        options.audio = std::make_shared<NullAudioOut>();
        options.tickSeconds = 0;
        player = std::make_unique<EnginePlayer>(MediaPlayer::Role::video, options);
    }
    ~EngineStreamRig() {
        player->replaceItem(std::nullopt);
        QCoreApplication::processEvents();
    }
    bool until(const std::function<bool()>& done) {
        return eventually(
            [&] {
                player->tick();
                QCoreApplication::processEvents();
                return done();
            },
            wait);
    }
    bool open(const std::shared_ptr<PlaybackStream>& stream) {
        MediaSource source;
        source.input = stream->input();
        source.name = "clip.mp4";
        source.forwardBuffer = 12;
        player->replaceItem(source);
        return until([&] { return player->itemStatus() != MediaPlayer::ItemStatus::unknown; }) &&
               player->itemStatus() == MediaPlayer::ItemStatus::readyToPlay;
    }
    bool seek(double seconds) {
        auto done = std::make_shared<std::atomic<int>>(0);
        player->seek(seconds, [done](bool finished) { *done = finished ? 1 : 2; });
        return until([&] { return *done != 0; }) && *done == 1;
    }
};

}  // namespace sonark::test
