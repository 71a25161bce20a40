#pragma once

#include "core/DropboxEntry.h"
#include "core/FetchContext.h"
#include "core/DropboxFailure.h"
#include "core/Rows.h"
#include "footage/DropboxMomentFile.h"
#include "platform/http/HttpTransport.h"
#include "platform/http/RangeFetcher.h"
#include "foundation/concurrency/TaskLocal.h"
#include "recognition/WindowAsset.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <stop_token>
#include <cstdint>
#include <vector>

namespace sonark {

// What the footage sources need of the Dropbox side: the sign-in state of the
// one shared client, the saved listings of added Dropbox folders, reads of a
// video's sound and the kept sound of earlier reads. Each is a port: the
// unavailable implementations below say "not connected" and list nothing;
// tests use the fakes of the test kit. Every call may block and is made off
// the main thread.

// The shared Dropbox client's sign-in.
class Dropbox {
public:
    // Every Dropbox failure the client and its ports raise.
    using Failure = DropboxFailure;
    // One item of a folder listing.
    using Entry = DropboxEntry;

    virtual ~Dropbox() = default;
    virtual bool isConnected() = 0;

    // Which cache of temporary links a request uses: playback links and file
    // links are kept apart.
    enum class LinkCache { playback, file };
    // A temporary link and the size the server reports for the file (0 or
    // less when it reports none).
    struct Link {
        QUrl url;
        qint64 size = 0;
    };
    // A temporary link of a Dropbox path or a shared-link video id; throws
    // Dropbox::Failure. Without a client every link fails: notConnected.
    virtual Link link(const QString& pathOrVideoID, LinkCache cache);
    // A temporary link asked of Dropbox every time (the remote sound reader
    // keeps its own cache); `fresh` renews what the shared-link route keeps.
    // Throws Dropbox::Failure; without a client: notConnected.
    virtual Link temporaryLink(const QString& target, bool fresh, std::stop_token stop = {});
    // The request that reads bytes of `url` (its Range header left to the
    // caller): a GET with the time-out as its silence limit, or, for a link
    // video's route, the client's POST to the shared-link file endpoint.
    virtual HttpRequest rangeRequest(const QUrl& url, double timeout);
    // The plain GET of rangeRequest.
    static HttpRequest plainRangeRequest(const QUrl& url, double timeout);
};

// One video of a saved Dropbox listing.
struct DropboxVideo {
    QString path;  // the Dropbox path as listed
    qint64 size = 0;
    std::optional<double> modified;        // the client's time, seconds since 1970
    std::optional<double> serverModified;  // the server's time
    std::optional<QString> rev;

    bool operator==(const DropboxVideo&) const = default;
};

// A saved listing of one added Dropbox folder.
struct DropboxListingState {
    std::vector<DropboxVideo> videos;
};

// The saved listings of the added Dropbox folders.
class DropboxListing {
public:
    virtual ~DropboxListing() = default;
    // The added Dropbox folder among `sources` whose saved listing covers the
    // Dropbox folder path (comparison form); none when no folder does.
    virtual std::optional<SourceRow> coveringFolder(const QString& dropboxFolder,
                                                    const std::vector<SourceRow>& sources) = 0;
    // Brings the folder's listing up to date first; throws a Failure when the
    // update fails.
    virtual std::optional<DropboxListingState> update(const SourceRow& folder, Dropbox& dropbox,
                                                      std::stop_token stop) = 0;
    // The listing as saved; none when there is none.
    virtual std::optional<DropboxListingState> load(const SourceRow& folder) = 0;
    // The name under which a video of the saved listings is read and kept;
    // none when the listings do not know the Dropbox path.
    virtual std::optional<QString> video(const QString& dropboxPath) = 0;
};

// A read of a video's sound through Dropbox: a sound-only movie in a
// temporary file, and what reading it took.
struct DropboxSoundRead {
    QString file;
    qint64 fetched = 0;   // bytes fetched over the network
    qint64 requests = 0;  // HTTP requests, planning and fetching
    qint64 ranges = 0;    // sound byte ranges of the plan
    qint64 audio = 0;     // bytes of sound in the movie
    qint64 size = 0;      // the remote video's length
    qint64 ms = 0;        // from the start of planning to the end
    QString strategy;     // "single" or "wholeSpan"
};

class DropboxAudio {
public:
    virtual ~DropboxAudio() = default;
    // Reads the sound of the video; throws its failure. `versionTag` is
    // size + "|" + whole seconds of the modification time, when known;
    // `fetch` the scan lane's or the backfill's context (none for others).
    virtual DropboxSoundRead read(const QString& name, qint64 size, const std::optional<QString>& versionTag,
                                  Dropbox& dropbox, const FetchContext* fetch, std::stop_token stop) = 0;
    // The temporary file of a read is no longer in use by the read: it is
    // discarded.
    virtual void done(const DropboxSoundRead& read) = 0;
};

// Sound of Dropbox videos kept on this computer from earlier reads.
class KeptSounds {
public:
    virtual ~KeptSounds() = default;
    // The kept file of the video at this revision, when there is one.
    virtual std::optional<QString> keptSoundFile(const QString& name, const QString& rev) = 0;
    // Keeps the read's sound; the kept file, or none when nothing was kept.
    virtual std::optional<QString> keepSoundFile(const DropboxSoundRead& read, const QString& name,
                                                 const QString& rev) = 0;
    // Marks a kept file in use while the handle lives, so that trimming the
    // kept sound leaves it alone; none when nothing keeps count.
    virtual std::shared_ptr<void> hold(const QString& /*file*/, const QString& /*rev*/, bool /*fromCache*/) {
        return nullptr;
    }
};

// --- What the clip openers read through -----------------------------------

// One stretch of a remote file.
struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;

    bool operator==(const ByteRange&) const = default;
};

// A readable remote file: its length and reads of byte ranges. Reads block
// and throw their failures; any thread may call them.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 length() const = 0;
    virtual QByteArray read(ByteRange range, std::stop_token stop) = 0;
    // Several ranges, answered in the order asked.
    virtual std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) = 0;
};

// The several-range read of a source that asks one range per request: the
// ranges read with `source.read` one after another, in the order given, and
// their bodies in that order. The first failure ends it and is thrown; the
// bodies read before it are dropped. No ranges: no request.
std::vector<QByteArray> readRangesOneByOne(ByteSource& source, const std::vector<ByteRange>& ranges,
                                           std::stop_token stop);

// The byte sources of one playback stream: the readers that serve it, their
// common length, a renewer that gives a fresh reader when a link expires, and
// a source of further readers (which adds one to `readers`).
struct PlaySources {
    std::mutex lock;
    std::vector<std::shared_ptr<ByteSource>> readers;  // guarded by lock
    qint64 length = 0;
    std::function<std::shared_ptr<ByteSource>()> renewer;
    std::function<void()> more;
    std::optional<double> lastLanded;  // guarded by lock; the stream's own
};

// A playback reader over a temporary link: each read is one Range request.
using PlayBytesMaker = std::function<std::shared_ptr<ByteSource>(const QUrl& url, qint64 length)>;

// The stream of a Dropbox video for the player: fetches the movie's head and
// index through the sources and answers an asset whose bytes the stream
// serves. Throws the failures of those reads.
class DropboxStreams {
public:
    virtual ~DropboxStreams() = default;
    virtual std::shared_ptr<WindowReader::Asset> open(double time, std::shared_ptr<PlaySources> sources,
                                                      const QString& path) = 0;
};

// A cut moment: the small local movie and the bytes the cut read. `holder`
// owns the file: whoever reads the cut keeps it until done, and the file goes
// with its last holder (none: the file is the caller's to remove).
struct MomentCut {
    QString file;
    qint64 bytesRead = 0;
    std::shared_ptr<DropboxMomentFile> holder;
};

// Cuts a stretch of a remote movie into a small local movie, reading only its
// index and the samples of that stretch. `fileName` is one path component.
// Throws the failures of the reads or of the file.
class DropboxMoments {
public:
    virtual ~DropboxMoments() = default;
    virtual MomentCut cut(ByteSource& bytes, const QString& fileName, int count,
                          const std::optional<QString>& localFile, double start, double duration,
                          std::stop_token stop) = 0;
    // Around one time; `inOut` starts at `time` and is left where the cut
    // settled it.
    virtual MomentCut cutAt(ByteSource& bytes, const QString& fileName, int count,
                            const std::optional<QString>& localFile, double time, double& inOut,
                            std::stop_token stop) = 0;
};

// The traffic counts of shared links, written to their rows shortly after.
class LinkTraffic {
public:
    virtual ~LinkTraffic() = default;
    // Never fails.
    virtual void count(const QString& linkSourceID, qint64 requests, qint64 bytes) = 0;
    // Whether the link reached its daily ceiling on the day of `now` (seconds
    // since 1970): reading through it waits for the next day. Blocks on the
    // library; never on the main thread.
    virtual bool atCeiling(const QString& linkSourceID, double now) = 0;
};

// Whether Dropbox answers one request for several byte ranges with a
// multi-part body, as the process learnt it (process-wide, one byte): unknown
// until a probe is recorded; yes, each part exactly as asked; no, several
// ranges do not come back as asked (the probe or the multi-range reader found
// so); coalesce, one range merging them; first, the first range only; failed,
// the probe got no answer.
enum class MultiRange : std::uint8_t { unknown = 0, yes = 1, no = 2, coalesce = 3, first = 4, failed = 5 };
// The journal name of a state; any other value is "unknown".
QString toText(MultiRange state);
MultiRange dropboxMultiRange();
void setDropboxMultiRange(MultiRange state);
// Several ranges per request may be asked: the state is yes.
bool dropboxMultiRangeWorks();

// While bound on a thread, Dropbox events raised there count as playback
// traffic rather than scan traffic (the stream's opening binds it).
bool countsAsPlayback();
class PlaybackTrafficBinding {
public:
    explicit PlaybackTrafficBinding(bool playback);
    ~PlaybackTrafficBinding();
    PlaybackTrafficBinding(const PlaybackTrafficBinding&) = delete;
    PlaybackTrafficBinding& operator=(const PlaybackTrafficBinding&) = delete;

private:
    bool previous_;
};

// Which of the playback byte reader's connection sets a read on this thread
// goes through: the lane modulo 8. Readers on behalf of playback bind it (a
// stream its lane, the speed test its worker's index); unbound it is 0.
inline TaskLocal<int> playLane;
inline int currentPlayLane() {
    const std::shared_ptr<const int> lane = playLane.get();
    return lane ? *lane : 0;
}

// The short reason of a failed listing update for the journal ("why").
QString failureWhy(const std::exception& error);

// The implementations used until the Dropbox side is built: never connected,
// no saved listings, no kept sound; a read fails saying Dropbox isn't
// connected.
std::shared_ptr<Dropbox> unavailableDropbox();
std::shared_ptr<DropboxListing> unavailableDropboxListing();
std::shared_ptr<DropboxAudio> unavailableDropboxAudio();
std::shared_ptr<KeptSounds> unavailableKeptSounds();
// Until the Dropbox readers are built: fetching, streaming and cutting fail
// saying Dropbox isn't connected; counting traffic does nothing and no link
// is ever at its ceiling.
std::shared_ptr<RangeFetchers> unavailableRangeFetchers();
PlayBytesMaker unavailablePlayBytes();
std::shared_ptr<DropboxStreams> unavailableDropboxStreams();
std::shared_ptr<DropboxMoments> unavailableDropboxMoments();
std::shared_ptr<LinkTraffic> unavailableLinkTraffic();

}  // namespace sonark
