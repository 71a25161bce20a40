#pragma once

// The clip player's stream of a Dropbox video over a DropboxStream: its sizes,
// the readers of its play sources, its lanes, the flags and failure the
// player watches, its counts and the controls, and the byte input the
// player's engine reads. Every call returns at once but stats() and lanes(),
// which wait for the stream's queue.

#include "dropbox/stream/DropboxStream.h"
#include "dropbox/stream/StreamByteInput.h"
#include "footage/PlaybackStream.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

struct ClipServices;
struct PlaySources;
class SettingsStore;

class DropboxPlaybackStream final : public PlaybackStream {
public:
    DropboxPlaybackStream(std::shared_ptr<DropboxStream> stream, std::shared_ptr<PlaySources> sources);
    ~DropboxPlaybackStream() override;

    // Opens the stream of the video behind `sources` (DropboxStream::open).
    static std::shared_ptr<DropboxPlaybackStream> open(std::shared_ptr<PlaySources> sources, const QString& name,
                                                       double at, std::stop_token stop = {},
                                                       SettingsStore* settings = nullptr);

    qint64 length() const override;
    double seconds() const override;
    qint64 blockSize() const override;
    int readers() const override;
    int lanes() const override;
    std::shared_ptr<ByteInput> input() override { return input_; }
    Flags flags() const override;
    std::exception_ptr failure() const override;
    Stats stats() override;
    void seek(double seconds) override;
    void setPlayhead(double seconds) override;
    void setMode(Mode mode) override;
    void followSeeks() override;
    QFuture<bool> ready(double seconds, double timeout) override;
    void extendAhead(double seconds) override;
    void close() override;

    const std::shared_ptr<DropboxStream>& stream() const { return stream_; }
    const std::shared_ptr<StreamByteInput>& byteInput() const { return input_; }

private:
    const std::shared_ptr<DropboxStream> stream_;
    const std::shared_ptr<PlaySources> sources_;
    const std::shared_ptr<StreamByteInput> input_;
};

// The player's opener of Dropbox clips: the clip's place in Dropbox, its play
// sources over temporary links, and a DropboxPlaybackStream over them.
// `roots`: this computer's Dropbox folders (none: looked up); `settings`
// holds the lanes the speed test found (none: the shared store).
std::shared_ptr<PlaybackStreams> dropboxPlaybackStreams(ClipServices services, std::optional<QStringList> roots,
                                                        std::shared_ptr<SettingsStore> settings = nullptr);

}  // namespace sonark
