/*
 * Adapts a DropboxStream to the player's PlaybackStream interface and supplies the opener that
 * makes such streams for clips. Controls and queries pass straight to the stream, apart from the
 * reader count, which comes from the play sources, and the answer of ready(), which is moved to
 * the main thread. dropboxPlaybackStreams packs the services, folders and settings into an opener,
 * whose open() hands them to openClipPlayback with a callback that leads back to
 * DropboxPlaybackStream::open.
 */
#include "dropbox/stream/DropboxPlaybackStream.h"

#include "dropbox/play/PlaySourcesRead.h"
#include "footage/ClipPlayback.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/MainCalls.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <utility>

namespace sonark {

// stream_ is declared before input_, so it is set by the time input_ is built from it; the
// parameter has been moved from by then. The stream must not be null, since its name is read here.
DropboxPlaybackStream::DropboxPlaybackStream(std::shared_ptr<DropboxStream> stream,
                                             std::shared_ptr<PlaySources> sources)
    : stream_(std::move(stream)),
      sources_(std::move(sources)),
      input_(std::make_shared<StreamByteInput>(stream_, stream_->name().toStdString())) {}

DropboxPlaybackStream::~DropboxPlaybackStream() = default;

std::shared_ptr<DropboxPlaybackStream> DropboxPlaybackStream::open(std::shared_ptr<PlaySources> sources,
                                                                   const QString& name, double at,
                                                                   std::stop_token stop, SettingsStore* settings) {
    // sources goes in by copy, because the wrapper built next keeps the same object for readers().
    auto stream = DropboxStream::open(sources, name, at, std::move(stop), settings);
    return std::make_shared<DropboxPlaybackStream>(std::move(stream), std::move(sources));
}

qint64 DropboxPlaybackStream::length() const { return stream_->length(); }
double DropboxPlaybackStream::seconds() const { return stream_->seconds(); }
qint64 DropboxPlaybackStream::blockSize() const { return stream_->blockSize(); }

int DropboxPlaybackStream::readers() const {
    return sources_ ? static_cast<int>(dropbox::PlayReads::count(*sources_)) : 0;
}

int DropboxPlaybackStream::lanes() const { return stream_->laneSettings().lanes; }

PlaybackStream::Flags DropboxPlaybackStream::flags() const {
    return {stream_->soonHere(), stream_->aheadHere(), stream_->seekPending()};
}

std::exception_ptr DropboxPlaybackStream::failure() const { return stream_->failure(); }

PlaybackStream::Stats DropboxPlaybackStream::stats() {
    const DropboxStream::Stats s = stream_->stats();
    return {s.bytes, s.requests, s.rate};
}

void DropboxPlaybackStream::seek(double seconds) { stream_->seek(seconds); }
void DropboxPlaybackStream::setPlayhead(double seconds) { stream_->setPlayhead(seconds); }

void DropboxPlaybackStream::setMode(Mode mode) {
    stream_->setMode(mode == Mode::filling ? DropboxStream::Mode::filling : DropboxStream::Mode::paused);
}

void DropboxPlaybackStream::followSeeks() { stream_->followSeeks(); }

QFuture<bool> DropboxPlaybackStream::ready(double seconds, double timeout) {
    // With no application object there is no main thread to post to, so the caller gets the
    // stream's own future, which is finished wherever the stream answers or times out.
    if (!QCoreApplication::instance())
        return stream_->ready(seconds, timeout);
    // The stream answers on its queue; the player awaits on the main thread,
    // so the answer is posted there and the player's future is made and
    // finished on that thread alone.
    auto onMain = std::make_shared<QPromise<bool>>();
    onMain->start();
    QFuture<bool> answer = onMain->future();
    (void)stream_->ready(seconds, timeout, [onMain](bool value) {
        // The value is captured by copy and the promise by shared pointer, so both last after the
        // stream's callback has returned and until the main thread runs this.
        postToMain([onMain, value] {
            onMain->addResult(value);
            onMain->finish();
        });
    });
    return answer;
}

void DropboxPlaybackStream::extendAhead(double seconds) { stream_->extendAhead(seconds); }

void DropboxPlaybackStream::close() {
    input_->close();
    stream_->close();
}

namespace {

class DropboxPlaybackOpener final : public PlaybackStreams {
public:
    DropboxPlaybackOpener(ClipServices services, std::optional<QStringList> roots, PlaybackOpen open)
        : services_(std::move(services)), roots_(std::move(roots)), open_(std::move(open)) {}

    std::shared_ptr<PlaybackStream> open(const Clip& clip, bool knownFailing, double start,
                                         std::stop_token stop) override {
        return openClipPlayback(clip, services_, roots_, knownFailing, start, std::move(stop), open_);
    }

private:
    const ClipServices services_;
    const std::optional<QStringList> roots_;
    const PlaybackOpen open_;
};

}  // namespace

std::shared_ptr<PlaybackStreams> dropboxPlaybackStreams(ClipServices services, std::optional<QStringList> roots,
                                                        std::shared_ptr<SettingsStore> settings) {
    // The callback holds the shared settings, so the raw pointer passed on stays valid for as long
    // as the opener lives; with no settings given it is null.
    PlaybackOpen open = [settings](std::shared_ptr<PlaySources> sources, const QString& name, double at,
                                   std::stop_token stop) -> std::shared_ptr<PlaybackStream> {
        return DropboxPlaybackStream::open(std::move(sources), name, at, std::move(stop), settings.get());
    };
    return std::make_shared<DropboxPlaybackOpener>(std::move(services), std::move(roots), std::move(open));
}

}  // namespace sonark
