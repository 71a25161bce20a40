#pragma once

// The services of subsystems that are not built yet, as the model reaches
// them: each port has the calls the model makes and an "unavailable"
// implementation that says so and gives neutral answers (nothing connected,
// nothing listed, nothing to review), so the model runs without them.

#include "core/Rows.h"
#include "index/IndexReleases.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace sonark {

class Index;

// What the user allowed for the photo library.
enum class PhotosStatus { notDetermined, denied, limited, authorized };

// The Dropbox client.
class DropboxPort {
public:
    virtual ~DropboxPort() = default;
    virtual bool available() const = 0;
    // A sign-in is stored.
    virtual bool isConnected() const = 0;
    // The page of a Dropbox folder on the web site ("" for the root); none
    // when there is no web site to show.
    virtual std::optional<QUrl> webPage(const QString& dropboxPath) const = 0;
    // A listing of a Dropbox folder did not finish.
    virtual bool hasUnfinishedListing() const = 0;
    // This computer's Dropbox folders.
    virtual QStringList localFolders() const = 0;

    // Background listing of Dropbox folders, as a refresh after it reads it.
    // The key of the outermost added Dropbox folder that holds the Dropbox
    // path ("" the root), among the sources and this computer's Dropbox
    // folders; none when no added folder holds it.
    virtual std::optional<QString> coveringFolder(const QString& /*dropboxPath*/, const QList<SourceRow>& /*sources*/,
                                                  const QStringList& /*localFolders*/) const {
        return std::nullopt;
    }
    // Whether the folder's listing waits now (for a retry or the network).
    virtual bool listingWaits(const QString& /*key*/) const { return false; }
    // The problem the folder's saved listing keeps; none when it keeps none.
    virtual std::optional<QString> problem(const QString& /*key*/) const { return std::nullopt; }
    // The user text of a failed listing.
    virtual QString listingProblem(const std::exception& error) const { return QString::fromUtf8(error.what()); }

    // The connection card's view of the listings (each may read files: off
    // the main thread).
    // The outermost added Dropbox folder holding the Dropbox path: its key
    // and its path as the source gives it ("" the whole Dropbox).
    struct Covering {
        QString key;
        QString folder;
        bool operator==(const Covering&) const = default;
    };
    virtual std::optional<Covering> covering(const QString& /*dropboxPath*/, const QList<SourceRow>& /*sources*/,
                                             const QStringList& /*localFolders*/) const {
        return std::nullopt;
    }
    // Deletes the saved listings of folders whose key is not kept.
    virtual void prune(const QSet<QString>& /*keep*/) const {}
    // What a folder's listing does now; none when idle.
    struct Activity {
        bool waiting = false;  // paused until a retry: `why` says why
        QString why;
        qint64 videos = 0;  // listing: the videos found so far
        bool operator==(const Activity&) const = default;
    };
    virtual std::optional<Activity> activity(const QString& /*key*/) const { return std::nullopt; }
    // An enabled footage folder whose place in this computer's Dropbox
    // overlaps a Dropbox folder source.
    struct Cover {
        SourceRow source;
        QString folder;  // its Dropbox folder (comparison form, "" the whole Dropbox)
        QString root;    // the local Dropbox folder it lies in or holds
    };
    virtual QList<Cover> covers(const SourceRow& /*dropboxSource*/, const QList<SourceRow>& /*sources*/,
                                const QStringList& /*localFolders*/) const {
        return {};
    }
    // The text saying that these footage folders already read the Dropbox
    // folder through this computer's Dropbox folder; none for no text.
    virtual std::optional<QString> heldByText(const QList<Cover>& /*covers*/) const { return std::nullopt; }
    // Lists every Dropbox folder the sources reach, blocking (off the main
    // thread) until each listing ended or `stop` ended it; per folder key,
    // whether its listing succeeded. Unavailable: nothing listed.
    virtual std::map<QString, bool> listAllFolders(const QList<SourceRow>& /*sources*/,
                                                   const QStringList& /*localFolders*/, std::stop_token /*stop*/) {
        return {};
    }
};

// A Dropbox folder's listing has not finished yet: what it held stays as it was.
class DropboxListingNotYet : public std::runtime_error {
public:
    DropboxListingNotYet() : std::runtime_error("the Dropbox folder's listing has not finished yet") {}
};

class UnavailableDropbox final : public DropboxPort {
public:
    bool available() const override { return false; }
    bool isConnected() const override { return false; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};

// The playback speed test over a Dropbox temporary link: several reads of
// the file at once, each measured. Filled by playback's reading from Dropbox;
// until then unavailable, and the connection test is not offered.
class DropboxSpeedTestPort {
public:
    struct Result {
        int connections = 0;
        double mbPerSecond = 0;
        qint64 bytes = 0;
        double seconds = 0;
        bool operator==(const Result&) const = default;
    };
    virtual ~DropboxSpeedTestPort() = default;
    virtual bool available() const = 0;
    // Reads the file of `length` bytes at `link`; blocking: off the main thread.
    virtual std::vector<Result> run(const QUrl& link, qint64 length) = 0;
};

class UnavailableDropboxSpeedTest final : public DropboxSpeedTestPort {
public:
    bool available() const override { return false; }
    std::vector<Result> run(const QUrl&, qint64) override { return {}; }
};

// Shared links read through Dropbox.
class SharedLinksPort {
public:
    virtual ~SharedLinksPort() = default;
    virtual bool available() const = 0;
    // The link's web address, kept in the secrets store.
    virtual std::optional<QUrl> linkAddress(const QString& sourceID) const = 0;
    // The shared-link sources whose listing is missing or old.
    virtual QList<SourceRow> linksDueForListing(const QList<SourceRow>& sources, double now) const = 0;
    // Forgets the link outside the index (listing, secrets, traffic counts).
    virtual void forgetLink(const QString& sourceID) = 0;
    // The open library, or none once it closed: link traffic is stored there.
    // Quick; any thread.
    virtual void useIndex(const std::shared_ptr<Index>& /*index*/) {}
    // Stores the link traffic counted since the last store (the end of a scan
    // run, exit). Blocks on the library: off the main thread, but at exit.
    virtual void flushTraffic() {}
};

class UnavailableSharedLinks final : public SharedLinksPort {
public:
    bool available() const override { return false; }
    std::optional<QUrl> linkAddress(const QString&) const override { return std::nullopt; }
    QList<SourceRow> linksDueForListing(const QList<SourceRow>&, double) const override { return {}; }
    void forgetLink(const QString&) override {}
};

// The clip player and the kept sound.
class PlaybackPort {
public:
    virtual ~PlaybackPort() = default;
    virtual bool available() const = 0;
    virtual void pause() = 0;
    // Trims the kept-sound folder to the cap (none: no cap).
    virtual void trimKeptSound(std::optional<qint64> capBytes) = 0;
    // Drops the thumbnails of these finds.
    virtual void forgetThumbnails(const QStringList& keys) = 0;

    // Kept sound and thumbnails, as the model and the tool reach them (blocking: off the main thread)
    struct KeptSoundState {
        qint64 files = 0;
        qint64 bytes = 0;
        qint64 rows = 0;   // rows of the index's sounds table
        qint64 capGB = 2;  // negative: no limit
    };
    struct Removed {
        qint64 files = 0;
        qint64 bytes = 0;
        bool operator==(const Removed&) const = default;
    };
    struct Picture {
        std::optional<QString> file;  // the picture's file in "Thumbnails"
        QString problem;              // the play sentence when there is none
    };
    virtual KeptSoundState keptSound(Index* /*index*/) const { return {}; }
    // The user's limit in bytes now; none: no limit.
    virtual std::optional<qint64> keptSoundCap() const { return std::nullopt; }
    // Removes kept files past `capBytes` (none: only old orphans) and their rows.
    virtual Removed trimKeptSoundFiles(Index* /*index*/, std::optional<qint64> /*capBytes*/) { return {}; }
    // A removed source's kept files, unless in use; the running total is counted again.
    virtual Removed removeKeptSounds(const QStringList& /*files*/) { return {}; }
    // The find's picture, made when missing.
    virtual Picture thumbnail(const Clip& clip) {
        (void)clip;
        return {};
    }
};

class UnavailablePlayback final : public PlaybackPort {
public:
    bool available() const override { return false; }
    void pause() override {}
    void trimKeptSound(std::optional<qint64>) override {}
    void forgetThumbnails(const QStringList&) override {}
};

// Release review: the release suggestions and their sheet.
class ReleaseReviewPort {
public:
    virtual ~ReleaseReviewPort() = default;
    virtual bool available() const = 0;
    // Folder releases the folder rule undid that the user was not told of yet.
    virtual bool hasRuleUndoneToSay() const = 0;
};

class UnavailableReleaseReview final : public ReleaseReviewPort {
public:
    bool available() const override { return false; }
    bool hasRuleUndoneToSay() const override { return false; }
};

// Near copies of videos.
class NearCopiesPort {
public:
    virtual ~NearCopiesPort() = default;
    virtual bool available() const = 0;
    // Starts, once, keeping the suggestions up to date.
    virtual void watchCopies() = 0;
    // Copies still to review and open groups; none when there is none.
    virtual std::optional<std::pair<qint64, qint64>> pendingCounts() const = 0;
};

class UnavailableNearCopies final : public NearCopiesPort {
public:
    bool available() const override { return false; }
    void watchCopies() override {}
    std::optional<std::pair<qint64, qint64>> pendingCounts() const override { return std::nullopt; }
};

// Usage numbers.
class UsagePort {
public:
    virtual ~UsagePort() = default;
    virtual bool available() const = 0;
    virtual void tally(const QString& name, qint64 number) = 0;
    virtual void scanEnded(double now) = 0;
};

class UnavailableUsage final : public UsagePort {
public:
    bool available() const override { return false; }
    void tally(const QString&, qint64) override {}
    void scanEnded(double) override {}
};

// MARK: corrections, typed tracks and release decisions

// What puts a corrected or moved find back: the video, and the track it goes
// back to.
struct CorrectionUndo {
    QString videoID;
    QString to;

    bool operator==(const CorrectionUndo&) const = default;
};

// Release review's decisions: taking one back. (The answers on the folder
// releases the folder rule undid are the model's own.)
class ReleaseActionsPort {
public:
    virtual ~ReleaseActionsPort() = default;
    virtual bool available() const = 0;
    virtual void undoReleaseDecision(const IndexReleases::ReleaseUndo& undo) = 0;
};

class UnavailableReleaseActions final : public ReleaseActionsPort {
public:
    bool available() const override { return false; }
    void undoReleaseDecision(const IndexReleases::ReleaseUndo&) override {}
};

}  // namespace sonark
