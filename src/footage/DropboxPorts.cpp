/*
 * Supplies the Dropbox ports used when no account is connected, plus small state and helpers
 * shared by the real ones. Lookups in the unavailable ports answer empty, while requests for
 * links, bytes, sounds, streams or cuts throw a not-connected failure. Making such a port
 * succeeds; the failure comes when it is used, so holders need no null checks. The multi-range
 * answer is one value for the process, whereas the playback mark belongs to each thread.
 */
#include "footage/DropboxPorts.h"

#include "core/Failure.h"
#include "core/ReasonTexts.h"

#include <atomic>

namespace sonark {

namespace {

class NoDropbox final : public Dropbox {
public:
    bool isConnected() override { return false; }
};

class NoDropboxListing final : public DropboxListing {
public:
    std::optional<SourceRow> coveringFolder(const QString&, const std::vector<SourceRow>&) override {
        return std::nullopt;
    }
    std::optional<DropboxListingState> update(const SourceRow&, Dropbox&, std::stop_token) override {
        return std::nullopt;
    }
    std::optional<DropboxListingState> load(const SourceRow&) override { return std::nullopt; }
    std::optional<QString> video(const QString&) override { return std::nullopt; }
};

class NoDropboxAudio final : public DropboxAudio {
public:
    DropboxSoundRead read(const QString&, qint64, const std::optional<QString>&, Dropbox&, const FetchContext*,
                          std::stop_token) override {
        // Throws the general Failure with a text and a code, not Dropbox::Failure as the stream
        // and moment ports do, so a handler for Dropbox::Failure alone does not catch it.
        throw Failure(ReasonText::dropboxNotConnected.toString().toStdString(), "dropbox.notConnected");
    }
    void done(const DropboxSoundRead&) override {}
};

class NoKeptSounds final : public KeptSounds {
public:
    std::optional<QString> keptSoundFile(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> keepSoundFile(const DropboxSoundRead&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

class NoDropboxStreams final : public DropboxStreams {
public:
    std::shared_ptr<WindowReader::Asset> open(double, std::shared_ptr<PlaySources>, const QString&) override {
        throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
    }
};

class NoDropboxMoments final : public DropboxMoments {
public:
    MomentCut cut(ByteSource&, const QString&, int, const std::optional<QString>&, double, double,
                  std::stop_token) override {
        throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
    }
    MomentCut cutAt(ByteSource&, const QString&, int, const std::optional<QString>&, double, double&,
                    std::stop_token) override {
        throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
    }
};

class NoLinkTraffic final : public LinkTraffic {
public:
    void count(const QString&, qint64, qint64) override {}
    // count keeps no totals, so there is nothing to hold against a ceiling and no link is held
    // back.
    bool atCeiling(const QString&, double) override { return false; }
};

std::atomic<std::uint8_t> multiRangeState{std::uint8_t(MultiRange::unknown)};
// Each thread starts at false: work handed to another thread does not inherit the mark and needs
// its own PlaybackTrafficBinding there.
thread_local bool playbackTraffic = false;

}  // namespace

// Reads in order, so body i belongs to range i, and no ranges give an empty result. If one read
// throws, the bodies gathered before it are lost with the exception.
std::vector<QByteArray> readRangesOneByOne(ByteSource& source, const std::vector<ByteRange>& ranges,
                                           std::stop_token stop) {
    std::vector<QByteArray> bodies;
    bodies.reserve(ranges.size());
    for (const ByteRange& range : ranges) bodies.push_back(source.read(range, stop));
    return bodies;
}

// NoDropbox inherits this and temporaryLink, which is how it refuses links. Within a Dropbox
// member, Failure means the nested Dropbox::Failure, not the general one that failureWhy tests
// for.
Dropbox::Link Dropbox::link(const QString&, LinkCache) { throw Failure(Failure::Kind::notConnected); }
Dropbox::Link Dropbox::temporaryLink(const QString&, bool, std::stop_token) {
    throw Failure(Failure::Kind::notConnected);
}

HttpRequest Dropbox::rangeRequest(const QUrl& url, double timeout) { return plainRangeRequest(url, timeout); }

// Carries no byte ranges; RangeFetcher::fetch takes those as a separate argument. The timeout
// becomes the request's silence limit.
HttpRequest Dropbox::plainRangeRequest(const QUrl& url, double timeout) {
    HttpRequest request;
    // Full encoding keeps the URL plain ASCII: a space in the path goes out as %20.
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.silenceLimit = timeout;
    return request;
}

QString toText(MultiRange state) {
    switch (state) {
        // Leaves the switch for the return below, which also covers a value outside the enum.
        case MultiRange::unknown: break;
        case MultiRange::yes: return QStringLiteral("yes");
        case MultiRange::no: return QStringLiteral("no");
        case MultiRange::coalesce: return QStringLiteral("coalesce");
        case MultiRange::first: return QStringLiteral("first");
        case MultiRange::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("unknown");
}

MultiRange dropboxMultiRange() { return MultiRange(multiRangeState.load()); }
void setDropboxMultiRange(MultiRange state) { multiRangeState.store(std::uint8_t(state)); }
// Only a stored yes counts: unknown, coalesce and first give false, as no and failed do.
bool dropboxMultiRangeWorks() { return dropboxMultiRange() == MultiRange::yes; }

bool countsAsPlayback() { return playbackTraffic; }
// Saves the thread's mark so that bindings can nest: with true outside and false inside, the end
// of the inner one brings back true. Destroy a binding on the thread that made it, in reverse
// order of creation, or the wrong value is restored.
PlaybackTrafficBinding::PlaybackTrafficBinding(bool playback) : previous_(playbackTraffic) {
    playbackTraffic = playback;
}
PlaybackTrafficBinding::~PlaybackTrafficBinding() { playbackTraffic = previous_; }

QString failureWhy(const std::exception& error) {
    // An exception of another type, or a Failure with an empty code, falls through to the general
    // word.
    if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && !failure->code().empty())
        return QString::fromStdString(failure->code());
    return QStringLiteral("error");
}

std::shared_ptr<Dropbox> unavailableDropbox() { return std::make_shared<NoDropbox>(); }
std::shared_ptr<DropboxListing> unavailableDropboxListing() { return std::make_shared<NoDropboxListing>(); }
std::shared_ptr<DropboxAudio> unavailableDropboxAudio() { return std::make_shared<NoDropboxAudio>(); }
std::shared_ptr<KeptSounds> unavailableKeptSounds() { return std::make_shared<NoKeptSounds>(); }
std::shared_ptr<RangeFetchers> unavailableRangeFetchers() {
    class NoRangeFetcher final : public RangeFetcher {
    public:
        RangeReply fetch(const HttpRequest&, const std::vector<RemoteAudio::Range>&, std::stop_token) override {
            throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
        }
    };
    class NoRangeFetchers final : public RangeFetchers {
    public:
        // Handing out a fetcher succeeds even without a connection; the error waits for fetch.
        std::shared_ptr<RangeFetcher> pooled() override { return std::make_shared<NoRangeFetcher>(); }
    };
    return std::make_shared<NoRangeFetchers>();
}
PlayBytesMaker unavailablePlayBytes() {
    // The return type must be spelled out: a body that only throws would deduce void, which does
    // not fit PlayBytesMaker.
    return [](const QUrl&, qint64) -> std::shared_ptr<ByteSource> {
        throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
    };
}
std::shared_ptr<DropboxStreams> unavailableDropboxStreams() { return std::make_shared<NoDropboxStreams>(); }
std::shared_ptr<DropboxMoments> unavailableDropboxMoments() { return std::make_shared<NoDropboxMoments>(); }
std::shared_ptr<LinkTraffic> unavailableLinkTraffic() { return std::make_shared<NoLinkTraffic>(); }

}  // namespace sonark
