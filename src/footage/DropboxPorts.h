#pragma once

#include "core/DropboxFailure.h"
#include "core/Rows.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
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

    virtual ~Dropbox() = default;
    virtual bool isConnected() = 0;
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
// temporary file.
struct DropboxSoundRead {
    QString file;
};

class DropboxAudio {
public:
    virtual ~DropboxAudio() = default;
    // Reads the sound of the video; throws its failure. `versionTag` is
    // size + "|" + whole seconds of the modification time, when known.
    virtual DropboxSoundRead read(const QString& name, qint64 size, const std::optional<QString>& versionTag,
                                  Dropbox& dropbox, std::stop_token stop) = 0;
    // The temporary file of a read is no longer in use by the read.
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
};

// The short reason of a failed listing update for the journal ("why").
QString failureWhy(const std::exception& error);

// The implementations used until the Dropbox side is built: never connected,
// no saved listings, no kept sound; a read fails saying Dropbox isn't
// connected.
std::shared_ptr<Dropbox> unavailableDropbox();
std::shared_ptr<DropboxListing> unavailableDropboxListing();
std::shared_ptr<DropboxAudio> unavailableDropboxAudio();
std::shared_ptr<KeptSounds> unavailableKeptSounds();

}  // namespace sonark
