#pragma once

#include "core/FetchContext.h"
#include "core/Rows.h"
#include "footage/DropboxPorts.h"
#include "footage/FolderWalker.h"
#include "footage/PhotosSource.h"
#include "index/IndexWalk.h"
#include "index/ScanJob.h"
#include "recognition/WindowAsset.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class IndexSources;
class FootageSource;

// What one listing of a source gives.
struct FootageListing {
    std::vector<IndexWalk::Found> found;           // the rows to hand to the index
    std::map<FolderWalker::Skip, qint64> leftOut;  // folders left out, per reason
    // Set only by a Dropbox folder source read through this computer's
    // Dropbox folder.
    std::optional<QString> throughThisMac;
    // A folder source: the rows as the walk made them, before the saved
    // Dropbox listing made online-only rows readable in `found`.
    std::optional<std::vector<IndexWalk::Found>> walked;
    // A folder source: the folder walked, after its location was resolved.
    std::optional<QString> root;
    // Top-most folders below the root that could not be read, relative to it,
    // unique and sorted.
    QStringList unreadable;
    // Why the first folder could not be read; none when all could.
    std::optional<FolderWalker::Unreadable::Why> unreadableWhy;
};

// Sound of a Dropbox video that was kept on this computer.
struct KeptSoundFacts {
    QString file;       // the kept sound-only file
    QString rev;        // the Dropbox revision it was read at
    bool fromCache = false;  // kept by an earlier read; nothing was fetched

    bool operator==(const KeptSoundFacts&) const = default;
};

// What opening a video gives: its asset, ready for reading, and for sound kept
// from Dropbox the facts of the kept file.
struct OpenedVideo {
    std::shared_ptr<WindowReader::Asset> asset;
    std::optional<KeptSoundFacts> keptSound;
};

// Makes the source of one row for kinds built elsewhere (Dropbox folders,
// shared links): the row, the other sources and dropboxWait.
using SourceMaker =
    std::function<std::unique_ptr<FootageSource>(const SourceRow& row, const std::vector<SourceRow>& others,
                                                 bool dropboxWait)>;

// The services the sources use; every field has a working default (the
// Dropbox side unavailable, the kinds built elsewhere failing to list).
struct FootageServices {
    std::shared_ptr<Dropbox> dropbox = unavailableDropbox();
    std::shared_ptr<DropboxListing> listing = unavailableDropboxListing();
    std::shared_ptr<DropboxAudio> audio = unavailableDropboxAudio();
    std::shared_ptr<KeptSounds> kept = unavailableKeptSounds();
    // The photo library, with its memo of cloud identifiers; by default this
    // system's, which has none (its source fails to list: noAccess).
    std::shared_ptr<PhotosSource> photos =
        std::make_shared<PhotosSource>(std::make_shared<UnavailablePhotosLibrary>());
    SourceMaker dropboxFolder;  // empty: Dropbox folders cannot be read yet
    SourceMaker link;           // empty: shared links cannot be read yet
    // This computer's Dropbox folders when the caller knows them; none: looked
    // up (DropboxRoots::local) when needed.
    std::optional<QStringList> dropboxRoots;
    // The folders under which drives are mounted; none: the system's.
    std::optional<QStringList> drives;
};

// A place videos come from. Both operations block (they touch the disk or the
// network) and are never called on the main thread; a source is made fresh
// for each listing or scan and holds no state of its own.
class FootageSource {
public:
    virtual ~FootageSource() = default;

    // The videos that are there now. A stop request ends the walk early; the
    // listing then holds what was found until then. Throws FileError,
    // FolderWalker::SkippedRoot, FolderWalker::Unreadable or SourceUnavailable.
    virtual FootageListing list(std::stop_token stop) = 0;

    // Opens one waiting video for reading. `allowNetwork` lets a source fetch
    // (Photos from iCloud); the folder source ignores it. Throws FileError,
    // Placeholder, SourceUnavailable or the failure of a Dropbox read.
    // `fetch`: the scan lane's context of a remote read, handed on to it.
    virtual OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                             const FetchContext* fetch = nullptr) = 0;

    // The source of a row, by its kind.
    static std::unique_ptr<FootageSource> make(const SourceRow& row, const std::vector<SourceRow>& others,
                                               bool dropboxWait, const FootageServices& services);

    // What the scan calls to open a job's video: reads the job's source row
    // afresh (gone: FileError fileNoSuchFile) and opens through the source
    // made from it (no other sources, dropboxWait on).
    static OpenedVideo openJob(const ScanJob& job, bool allowNetwork, const IndexSources& index,
                               const FootageServices& services, std::stop_token stop,
                               const FetchContext* fetch = nullptr);
};

// The source of a kind that cannot be read yet: list and open fail with
// SourceUnavailable.
class UnavailableFootage final : public FootageSource {
public:
    explicit UnavailableFootage(SourceRow::Kind kind) : kind_(kind) {}
    FootageListing list(std::stop_token stop) override;
    OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                     const FetchContext* fetch = nullptr) override;

private:
    SourceRow::Kind kind_;
};

}  // namespace sonark
