/*
 * Runs the playback speed test on a link and copies its results, in order, into the port's own
 * Result type, so callers need not know the playback types.
 */
#pragma once

#include "dropbox/play/PlayBytes.h"
#include "foundation/SettingsStore.h"
#include "model/Ports.h"
#include "playback/DropboxSpeedTest.h"

#include <memory>

namespace sonark {

// The connection test's speed test: the playback speed test over the
// playback byte reader, its recommendation stored in `settings`.
class PlaySpeedTestPort final : public DropboxSpeedTestPort {
public:
    // The reader maker can be replaced, which lets a caller run the test over another byte source;
    // `settings` may be null.
    explicit PlaySpeedTestPort(std::shared_ptr<SettingsStore> settings,
                               PlayBytesMaker makeReader = dropbox::PlayBytes::maker())
        : settings_(std::move(settings)), makeReader_(std::move(makeReader)) {}

    bool available() const override { return true; }
    std::vector<Result> run(const QUrl& link, qint64 length) override {
        std::vector<Result> out;
        // Without a store of its own the test uses the shared one, looked up at each run.
        SettingsStore& settings = settings_ ? *settings_ : SettingsStore::shared();
        for (const DropboxSpeedTest::Result& r : DropboxSpeedTest::run(makeReader_, link, length, settings))
            out.push_back(Result{r.conns, r.mbps, r.bytes, r.seconds});
        return out;
    }

private:
    const std::shared_ptr<SettingsStore> settings_;
    const PlayBytesMaker makeReader_;
};

}  // namespace sonark
