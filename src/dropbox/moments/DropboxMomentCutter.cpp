#include "dropbox/moments/DropboxMomentCutter.h"

#include "core/DropboxMomentFailure.h"
#include "core/FileNames.h"
#include "dropbox/remote/RemoteAudio.h"
#include "footage/ClipPlace.h"
#include "foundation/Files.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Threads.h"
#include "media/movie/MovieBoxes.h"
#include "media/movie/MovieIndex.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::dropbox {

namespace momentcut {

using RemoteAudio::Box;
using RemoteAudio::Range;
using Moment = DropboxMoment::Failure;

[[noreturn]] void systemFailure(int error) { throw Failure(std::strerror(error), "moment.file"); }

// The moment file while a cut writes it. Only the cutting thread writes, one
// write at a time. Unless finished, the file is closed and removed when this
// goes, so a failed cut leaves nothing behind.
class Writing {
public:
    Writing(const QString& folder, const QString& name) : name_(fileSystemName(name)) {
        dir_ = ::open(fileSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_ < 0) systemFailure(errno);
        fd_ = ::openat(dir_, name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int error = errno;
            ::close(dir_);
            systemFailure(error);
        }
        path_ = folder + u'/' + name;
    }
    ~Writing() {
        if (fd_ >= 0) ::close(fd_);
        if (!finished_) ::unlinkat(dir_, name_.constData(), 0);
        ::close(dir_);
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

    // Unwritten stretches stay holes that read as zeros.
    void extend(std::int64_t length) {
        if (::ftruncate(fd_, length) != 0) systemFailure(errno);
    }

    void write(std::int64_t offset, const char* data, std::int64_t count) {
        while (count > 0) {
            const ssize_t put = ::pwrite(fd_, data, static_cast<std::size_t>(count), offset);
            if (put < 0) {
                if (errno == EINTR) continue;
                systemFailure(errno);
            }
            data += put;
            offset += put;
            count -= put;
        }
    }
    void write(std::int64_t offset, const QByteArray& bytes) { write(offset, bytes.constData(), bytes.size()); }

    // Closes the file (a failure to close is ignored) and keeps it.
    QString finish() {
        ::close(fd_);
        fd_ = -1;
        finished_ = true;
        return path_;
    }

private:
    QByteArray name_;
    QString path_;
    int dir_ = -1;
    int fd_ = -1;
    bool finished_ = false;
};

// One sample read that came back: its range's start and bytes, or its failure.
struct Landed {
    std::int64_t offset = 0;
    QByteArray bytes;
    std::exception_ptr failure;
};

// Shared by the cutting thread and the reads it started on the fetch pool.
struct Landing {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Landed> landed;  // guarded by lock
};

// Fetches `ranges` with at most `lanes` reads in flight, in range order,
// starting the next one as each lands, and writes each at its offset. The
// first failure (a read's, a write's, or the caller's stop) stops the reads
// still running; they are awaited before it is thrown. The bytes written.
std::int64_t fetchInto(Writing& file, ByteSource& source, const std::vector<Range>& ranges, int lanes,
                       std::stop_token stop) {
    const auto landing = std::make_shared<Landing>();
    std::stop_source reads;
    const std::stop_callback forward(stop, [&reads] { reads.request_stop(); });
    std::size_t next = 0;
    int inFlight = 0;
    std::exception_ptr failure;
    std::int64_t received = 0;
    // The read keeps `source` only until it has landed; the loop below waits
    // for every landing before it returns.
    const auto start = [&](const Range& range) {
        ++inFlight;
        FetchThreads::shared().enqueue([landing, &source, range, token = reads.get_token()] {
            Landed out{range.lower, {}, {}};
            try {
                out.bytes = source.read({range.lower, range.length()}, token);
                if (out.bytes.size() != range.length())
                    throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::truncated);
            } catch (...) {
                out.failure = std::current_exception();
                out.bytes.clear();
            }
            {
                std::lock_guard guard(landing->lock);
                landing->landed.push_back(std::move(out));
            }
            landing->arrived.notify_one();
        });
    };
    const auto fail = [&](std::exception_ptr error) {
        if (!failure) failure = std::move(error);
        reads.request_stop();
    };
    while (next < ranges.size() && inFlight < lanes) start(ranges[next++]);
    while (inFlight > 0) {
        Landed got;
        {
            std::unique_lock guard(landing->lock);
            landing->arrived.wait(guard, [&] { return !landing->landed.empty(); });
            got = std::move(landing->landed.front());
            landing->landed.pop_front();
        }
        --inFlight;
        if (failure) continue;
        if (got.failure) {
            fail(got.failure);
            continue;
        }
        try {
            file.write(got.offset, got.bytes);
        } catch (...) {
            fail(std::current_exception());
            continue;
        }
        received += got.bytes.size();
        if (stop.stop_requested()) {
            fail(std::make_exception_ptr(CancellationError()));
            continue;
        }
        if (next < ranges.size()) start(ranges[next++]);
    }
    if (failure) std::rethrow_exception(failure);
    return received;
}

// The index reader's failures as a moment's.
template <class Work>
auto asMoment(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const MovieFailure& failure) {
        std::rethrow_exception(RemoteAudio::toMoment(failure));
    }
}

QString folderOr(const std::optional<QString>& folder, const DropboxMomentCutter& cutter) {
    if (folder && !folder->isEmpty()) return *folder;
    return cutter.momentsFolder();
}

// The sample ranges a cut fetches, from the index (its bytes and header
// length) and the source's length.
using Choose = std::function<std::vector<Range>(RemoteAudio::Bytes moov, std::int64_t header, std::int64_t length)>;

MomentCut cutWith(const DropboxMomentCutter& cutter, ByteSource& source, const QString& name, int lanes,
                  const std::optional<QString>& folder, const Choose& choose, std::stop_token stop) {
    const std::int64_t length = source.length();
    if (length < 17) throw Moment::notMovie();
    cutter.sweep(Clock::shared()->wall());

    RemoteAudio::Counters received;  // the head and the box reads
    RemoteAudio::Counters headers;   // box-header reads: not counted as received
    QByteArray head;
    std::vector<Box> top;
    Box moovBox;
    asMoment([&] {
        head = RemoteAudio::readCounted({0, std::min(length, RemoteAudio::kHeadBytes)}, source, received, stop);
        top = RemoteAudio::topBoxes(length, head, source, headers, stop, MovieFailure::Case::unsupported);
        const Box* found = RemoteAudio::firstBox(top, "moov");
        if (!found) throw MovieFailure::notMovie();
        if (found->size > RemoteAudio::kMaxMoovBytes)
            throw MovieFailure::unsupported("index " + std::to_string(found->size / 1'000'000) + " MB");
        moovBox = *found;
    });

    Writing file(folderOr(folder, cutter), momentFileNameFor(name));
    file.extend(length);
    file.write(0, head);
    const std::int64_t headSize = head.size();
    QByteArray moov;
    if (moovBox.end() <= headSize) moov = head.mid(moovBox.start, moovBox.size);
    for (const Box& box : top) {
        if (box.type == "mdat" || box.size > RemoteAudio::kMaxMoovBytes || box.end() <= headSize) continue;
        const std::int64_t from = std::max(box.start, headSize);
        const QByteArray bytes = RemoteAudio::readCounted({from, box.end()}, source, received, stop);
        file.write(from, bytes);
        if (box.start == moovBox.start)
            moov = (box.start < headSize ? head.mid(box.start, headSize - box.start) : QByteArray()) + bytes;
    }
    const RemoteAudio::Bytes index(reinterpret_cast<const std::uint8_t*>(moov.constData()),
                                   static_cast<std::size_t>(moov.size()));
    const std::vector<Range> ranges = asMoment([&] { return choose(index, moovBox.header, length); });
    const std::int64_t samples = fetchInto(file, source, ranges, std::max(lanes, 1), stop);
    const QString path = file.finish();
    return {path, received.fetched + samples, std::make_shared<DropboxMomentFile>(path)};
}

}  // namespace momentcut

DropboxMomentCutter::DropboxMomentCutter(QString momentsFolder) : momentsFolder_(std::move(momentsFolder)) {}

QString DropboxMomentCutter::momentsFolder() const {
    const QString folder = momentsFolder_.isEmpty() ? MacPaths::folder(QStringLiteral("Dropbox Moments")) : momentsFolder_;
    // Made again when something removed it since.
    files::makePrivateFolder(folder);
    return folder;
}

MomentCut DropboxMomentCutter::cut(ByteSource& source, const QString& name, int lanes,
                                   const std::optional<QString>& folder, double start, double duration,
                                   std::stop_token stop) {
    const double from = start - kMargin;
    const double to = start + duration + kMargin;
    return momentcut::cutWith(
        *this, source, name, lanes, folder,
        [from, to](RemoteAudio::Bytes moov, std::int64_t header, std::int64_t length) {
            std::vector<RemoteAudio::Range> ranges = MovieIndex::sampleRanges(moov, header, length, false, from, to);
            std::int64_t total = 0;
            for (const RemoteAudio::Range& r : ranges) total += r.length();
            if (total > kMaxMomentBytes) throw momentcut::Moment::tooBig(total);
            return ranges;
        },
        std::move(stop));
}

MomentCut DropboxMomentCutter::cutAt(ByteSource& source, const QString& name, int lanes,
                                     const std::optional<QString>& folder, double at, double& frameTime,
                                     std::stop_token stop) {
    return momentcut::cutWith(
        *this, source, name, lanes, folder,
        [at, &frameTime](RemoteAudio::Bytes moov, std::int64_t header, std::int64_t length) {
            const std::optional<MovieIndex::Keyframe> key = MovieIndex::keyframe(moov, header, length, at);
            if (!key) throw momentcut::Moment::notMovie();
            if (key->range.length() > kMaxMomentBytes) throw momentcut::Moment::tooBig(key->range.length());
            frameTime = key->seconds;
            return std::vector<RemoteAudio::Range>{key->range};
        },
        std::move(stop));
}

void DropboxMomentCutter::sweep(double now) const {
    const int fd = ::open(fileSystemName(momentsFolder()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (const auto entries = listEntriesAt(fd)) {
        for (const OwnFolder::Entry& entry : *entries) {
            const mode_t mode = entry.status.st_mode;
            // Folders and anything else that is not a moment's are left alone.
            if (!S_ISREG(mode) && !S_ISLNK(mode)) continue;
            const double modified =
                double(entry.status.st_mtim.tv_sec) + double(entry.status.st_mtim.tv_nsec) / 1e9;
            if (now - modified > kKeepSeconds) ::unlinkat(fd, entry.name.constData(), 0);
        }
    }
    ::close(fd);
}

QString momentFileNameFor(const QString& sourceName) {
    const qsizetype dot = sourceName.lastIndexOf(u'.');
    QString extension = dot >= 0 ? sourceName.mid(dot + 1) : QString();
    // The name comes from someone else's link: only a plain extension is kept.
    if (!isPlainExtension(extension)) extension = QStringLiteral("mov");
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
}

}  // namespace sonark::dropbox
