// Opening a playback stream: what the player needs of a Dropbox video before
// its first block is fetched, read with as few requests as the file's layout
// allows. The head usually holds every box header of a fast-start file and
// its whole index; a file whose index follows its media costs one window at
// the index's offset and one read of the rest of the index.

#include "dropbox/stream/DropboxStream.h"

#include "core/DropboxMomentFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/remote/RemoteAudio.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "media/movie/MovieBoxes.h"
#include "media/movie/MovieIndex.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sonark {

namespace dropbox_stream_open {
namespace {

constexpr std::int64_t kHead = 65'536;
constexpr std::int64_t kWindow = 65'536;
constexpr int kMostBoxes = 64;
constexpr std::int64_t kMostIndex = 50'331'648;
constexpr std::int64_t kSmallestBlock = 1'048'576;
constexpr std::int64_t kLargestBlock = 4'194'304;
// Written by the playback speed test.
constexpr char kLanesKey[] = "dropbox.play.lanes";

RemoteAudio::Bytes viewOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The reads of one open: every one on link 0, counted.
class OpenReads {
public:
    OpenReads(PlaySources& sources, std::stop_token stop) : sources_(sources), stop_(std::move(stop)) {}

    QByteArray read(std::int64_t from, std::int64_t to) {
        if (stop_.stop_requested())
            throw CancellationError();
        QByteArray bytes = dropbox::PlayReads::read(sources_, ByteRange{from, to - from}, 0, stop_);
        bytes_ += bytes.size();
        requests_ += 1;
        return bytes;
    }
    std::int64_t bytes() const { return bytes_; }
    std::int64_t requests() const { return requests_; }

private:
    PlaySources& sources_;
    std::stop_token stop_;
    std::int64_t bytes_ = 0;
    std::int64_t requests_ = 0;
};

// The one look-ahead window of the box walk: bytes read from `start` on.
struct Window {
    std::int64_t start = 0;
    QByteArray bytes;

    std::int64_t end() const { return start + bytes.size(); }
    bool holds(std::int64_t from, std::int64_t to) const { return !bytes.isEmpty() && start <= from && end() >= to; }
};

// The top-level boxes, in file order, with the head and the last window.
std::vector<RemoteAudio::Box> walkBoxes(std::int64_t length, const QByteArray& head, Window& window,
                                        OpenReads& reads) {
    std::vector<RemoteAudio::Box> boxes;
    for (std::int64_t offset = 0; offset < length;) {
        if (boxes.size() >= static_cast<std::size_t>(kMostBoxes))
            throw DropboxMoment::Failure::unsupported("too many boxes");
        const std::int64_t end = std::min(offset + 16, length);
        QByteArray taken;
        if (end <= head.size()) {
            taken = head.mid(offset, end - offset);
        } else if (window.holds(offset, end)) {
            taken = window.bytes.mid(offset - window.start, end - offset);
        } else {
            window.start = offset;
            window.bytes = reads.read(offset, std::min(offset + kWindow, length));
            taken = window.bytes.left(16);
        }
        if (taken.size() < 8)
            throw DropboxMoment::Failure::unsupported("truncated box");
        const RemoteAudio::Bytes bytes = viewOf(taken);
        std::int64_t size = RemoteAudio::uint32(0, bytes);
        const std::string type = RemoteAudio::fourCC(4, bytes);
        std::int64_t header = 8;
        if (size == 0) {
            size = length - offset;
        } else if (size == 1) {
            size = RemoteAudio::uint64(8, bytes);
            header = 16;
        }
        if (size < header || size > length - offset)
            throw RemoteAudio::Failure::corrupt(QStringLiteral("box %1 size").arg(QString::fromStdString(type)));
        if (type == "moof")
            throw DropboxMoment::Failure::fragmented();
        boxes.push_back({type, offset, header, size});
        offset += size;
    }
    return boxes;
}

// The bytes of the index box by the cheapest source: the head, the window,
// the window joined to a read of the rest, else a read joined to the head's
// part of it.
QByteArray indexBytes(const RemoteAudio::Box& moov, const QByteArray& head, const Window& window, OpenReads& reads) {
    const std::int64_t from = moov.start;
    const std::int64_t to = moov.end();
    QByteArray bytes;
    if (to <= head.size()) {
        bytes = head.mid(from, to - from);
    } else if (window.holds(from, to)) {
        bytes = window.bytes.mid(from - window.start, to - from);
    } else if (!window.bytes.isEmpty() && from >= window.start && from < window.end()) {
        bytes = window.bytes.mid(from - window.start) + reads.read(window.end(), to);
    } else {
        const std::int64_t readFrom = std::max(from, static_cast<std::int64_t>(head.size()));
        const QByteArray read = reads.read(readFrom, to);
        bytes = from < head.size() ? head.mid(from) + read : read;
    }
    // The stream answers the player's reads of the index from these bytes:
    // a short answer would shift everything after it.
    if (bytes.size() != to - from)
        throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::truncated);
    return bytes;
}

}  // namespace
}  // namespace dropbox_stream_open

std::pair<double, double> DropboxStream::checkedSpan(double at) {
    const double start = std::isfinite(at) ? at : 0.0;
    return {std::max(start - 2, 0.0), start + 12};
}

std::int64_t DropboxStream::blockSizeFor(std::int64_t length, double seconds) {
    using namespace dropbox_stream_open;
    if (!(seconds > 0) || !std::isfinite(seconds))
        return kSmallestBlock;
    const double b = std::trunc(static_cast<double>(length) / seconds * 2);
    if (!(b >= static_cast<double>(kSmallestBlock)))
        return kSmallestBlock;
    if (b > static_cast<double>(kLargestBlock))
        return kLargestBlock;
    return static_cast<std::int64_t>(b);
}

int DropboxStream::lanesFor(const SettingsStore& settings) {
    const qint64 v = settings.integer(QString::fromLatin1(dropbox_stream_open::kLanesKey), 0);
    if (v <= 0)
        return 3;
    return static_cast<int>(std::clamp<qint64>(v, 2, 8));
}

DropboxStream::Opened DropboxStream::readOpening(PlaySources& sources, const QString& name, double at,
                                                 std::stop_token stop, SettingsStore* settings) {
    using namespace dropbox_stream_open;
    const std::int64_t length = sources.length;
    if (length <= 16)
        throw DropboxMoment::Failure::notMovie();
    OpenReads reads(sources, std::move(stop));
    Opened opened;
    opened.length = length;
    opened.name = name;
    try {
        opened.head = reads.read(0, std::min(length, kHead));
        Window window;
        const std::vector<RemoteAudio::Box> boxes = walkBoxes(length, opened.head, window, reads);
        const RemoteAudio::Box* moov = RemoteAudio::firstBox(boxes, "moov");
        if (!moov)
            throw DropboxMoment::Failure::notMovie();
        if (moov->size > kMostIndex)
            throw DropboxMoment::Failure::unsupported("index " + std::to_string(moov->size / 1'000'000) + " MB");
        opened.moov = indexBytes(*moov, opened.head, window, reads);
        opened.moovRange = {moov->start, moov->end()};
        opened.moovHeader = moov->header;
        for (const RemoteAudio::Box& box : boxes)
            if (box.type == "mdat")
                opened.media.push_back({box.start, box.end()});
    } catch (const MovieFailure& failure) {
        // The box readers' own failures (a 64-bit size cut short).
        throw RemoteAudio::toRemote(failure);
    }
    const RemoteAudio::Bytes moovBytes = dropbox_stream_open::viewOf(opened.moov);
    const auto [from, to] = checkedSpan(at);
    try {
        (void)MovieIndex::sampleRanges(moovBytes, opened.moovHeader, length, true, from, to);
    } catch (const MovieFailure& failure) {
        std::rethrow_exception(RemoteAudio::toMoment(failure));
    }
    try {
        opened.seconds = MovieIndex::duration(moovBytes, opened.moovHeader);
    } catch (const MovieFailure&) {
        opened.seconds = 0;
    }
    if (!(opened.seconds > 0) || !std::isfinite(opened.seconds))
        opened.seconds = 0;
    opened.playhead = std::isfinite(at) ? std::max(at, 0.0) : 0.0;
    opened.blockSize = blockSizeFor(length, opened.seconds);
    opened.lanes = lanesFor(settings ? *settings : SettingsStore::shared());
    opened.bytes = reads.bytes();
    opened.requests = reads.requests();
    return opened;
}

std::shared_ptr<DropboxStream> DropboxStream::open(std::shared_ptr<PlaySources> sources, const QString& name,
                                                   double at, std::stop_token stop, SettingsStore* settings) {
    Opened opened = readOpening(*sources, name, at, std::move(stop), settings);
    return make(std::move(opened), std::move(sources));
}

}  // namespace sonark
