#pragma once

// The footage layer's Dropbox ports over the Dropbox side: the saved folder
// listings (for the online-only files of footage folders and for the clip
// openers), the kept sound of Dropbox videos, and the footage services that
// serve added Dropbox folders as sources.

#include "footage/DropboxPorts.h"
#include "footage/FootageSource.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace sonark {
class KeptSoundCache;
}

namespace sonark::dropbox {

class DropboxFolders;

// The saved listings and the listing run, as the footage sources ask for them.
class SavedListings final : public sonark::DropboxListing {
public:
    // `client` makes the listing calls of an update (none: an update fails,
    // not connected); `roots`: this computer's Dropbox folders, none to look
    // them up at each ask.
    explicit SavedListings(std::shared_ptr<DropboxFolders> client, std::optional<QStringList> roots = std::nullopt);

    // A row standing for the listed folder that covers the path: its id is
    // the folder key, its path the folder as its source writes it ("/" the
    // whole Dropbox). None when no added folder and no footage folder on this
    // computer reaches the path.
    std::optional<SourceRow> coveringFolder(const QString& dropboxFolder,
                                            const std::vector<SourceRow>& sources) override;
    std::optional<DropboxListingState> update(const SourceRow& folder, Dropbox& dropbox,
                                              std::stop_token stop) override;
    std::optional<DropboxListingState> load(const SourceRow& folder) override;
    std::optional<QString> video(const QString& dropboxPath) override;

private:
    std::shared_ptr<DropboxFolders> client_;
    std::optional<QStringList> roots_;
};

// The kept sound of Dropbox videos in a KeptSoundCache (the process's by
// default).
class CachedKeptSounds final : public KeptSounds {
public:
    explicit CachedKeptSounds(KeptSoundCache* cache = nullptr);

    std::optional<QString> keptSoundFile(const QString& name, const QString& rev) override;
    std::optional<QString> keepSoundFile(const DropboxSoundRead& read, const QString& name,
                                         const QString& rev) override;
    std::shared_ptr<void> hold(const QString& file, const QString& rev, bool fromCache) override;

private:
    KeptSoundCache& cache() const;
    KeptSoundCache* cache_;
};

// The footage services with the Dropbox side filled in over the client
// (which must also make the folder-listing calls to list): the client as
// `dropbox`, the saved listings, the kept sound, and the maker of Dropbox
// folder sources. The sound read stays as `base` has it (the program gives
// the remote read, `DropboxAudio::port()`).
FootageServices withDropbox(FootageServices base, std::shared_ptr<Dropbox> client);

}  // namespace sonark::dropbox
