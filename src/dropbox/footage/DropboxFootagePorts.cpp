/*
 * Adapts the saved Dropbox listings and the kept-sound cache to the interfaces the footage layer
 * uses. coveringFolder turns a Dropbox path into a row; given such a row, update runs the listing
 * through the client, while load only reads what is saved, and both convert the result the same
 * way. withDropbox builds these adapters around one client and hands them to the maker of Dropbox
 * folder sources.
 */
#include "dropbox/footage/DropboxFootagePorts.h"

#include "core/DropboxFailure.h"
#include "dropbox/footage/DropboxFootage.h"
#include "dropbox/listing/DropboxFolders.h"
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/ListingRun.h"
#include "footage/DropboxRoots.h"
#include "recognition/KeptSound.h"

#include <algorithm>

namespace sonark::dropbox {

namespace {

namespace portsListing = DropboxListing;

// The listing as the footage layer sees it: the videos by Dropbox path, in
// path order so that equal paths settle the same way every time.
DropboxListingState footagePortState(const portsListing::State& state) {
    DropboxListingState out;
    out.videos.reserve(size_t(state.videos.size()));
    for (const portsListing::Video& video : state.videos)
        out.videos.push_back(DropboxVideo{video.display.isEmpty() ? video.path : video.display, video.size,
                                          video.modified, video.serverModified, video.rev});
    // The order is that of the spelling chosen above and is case-sensitive: "/Trip/B.mp4" comes
    // before "/Trip/a.mp4".
    std::sort(out.videos.begin(), out.videos.end(),
              [](const DropboxVideo& a, const DropboxVideo& b) { return a.path < b.path; });
    return out;
}

// The folder a row of coveringFolder stands for, as its source writes it.
QString coveringRowFolder(const SourceRow& row) { return dropboxFolder(row); }

}  // namespace

SavedListings::SavedListings(std::shared_ptr<DropboxFolders> client, std::optional<QStringList> roots)
    : client_(std::move(client)), roots_(std::move(roots)) {}

std::optional<SourceRow> SavedListings::coveringFolder(const QString& dropboxFolder,
                                                       const std::vector<SourceRow>& sources) {
    // A given list is used even when it is empty; only an absent one causes a lookup.
    const QStringList roots = roots_ ? *roots_ : DropboxRoots::local();
    const portsListing::Covering covering = portsListing::coveringFolder(dropboxFolder, sources, roots);
    // The lookup gives the path itself when nothing covers it, so its answer must be checked
    // against the listed folders. With "/Trip" added, "/Trip/Day1" gives "/Trip", which is listed;
    // with nothing added it gives "/Trip/Day1", which is not, hence none.
    if (!portsListing::folders(sources, roots).contains(portsListing::normalizedFolder(covering.folder))) return std::nullopt;
    SourceRow row;
    row.id = covering.key;
    row.kind = SourceRow::Kind::dropbox;
    row.name = covering.folder.isEmpty() ? QStringLiteral("Dropbox") : covering.folder;
    // update and load derive the key from this path, not from the id, so it must convert back:
    // dropboxFolder reads "/" as "", the whole Dropbox.
    row.path = covering.folder.isEmpty() ? QStringLiteral("/") : covering.folder;
    return row;
}

// Lists through client_, not through the client passed in, and blocks until the run ends.
std::optional<DropboxListingState> SavedListings::update(const SourceRow& folder, Dropbox&, std::stop_token stop) {
    if (!client_) throw DropboxFailure(DropboxFailure::Kind::notConnected);
    const QString written = coveringRowFolder(folder);
    return footagePortState(portsListing::list(portsListing::folderKey(written), written, client_, std::move(stop)));
}

std::optional<DropboxListingState> SavedListings::load(const SourceRow& folder) {
    const auto state = portsListing::load(portsListing::folderKey(coveringRowFolder(folder)));
    if (!state) return std::nullopt;
    return footagePortState(*state);
}

std::optional<QString> SavedListings::video(const QString& dropboxPath) { return portsListing::video(dropboxPath); }

CachedKeptSounds::CachedKeptSounds(KeptSoundCache* cache) : cache_(cache) {}

// Without a cache of its own it asks for the shared one at each use; a given cache is not owned
// and must outlive this object.
KeptSoundCache& CachedKeptSounds::cache() const { return cache_ ? *cache_ : KeptSoundCache::shared(); }

std::optional<QString> CachedKeptSounds::keptSoundFile(const QString& name, const QString& rev) {
    if (name.isEmpty()) return std::nullopt;
    return cache().keptSoundURL(name, rev);
}

std::optional<QString> CachedKeptSounds::keepSoundFile(const DropboxSoundRead& read, const QString& name,
                                                       const QString& rev) {
    // Nothing is stored under an empty name, and keptSoundFile likewise looks none up.
    if (name.isEmpty()) return std::nullopt;
    return cache().keepSoundFile(name, rev, read.file);
}

std::shared_ptr<void> CachedKeptSounds::hold(const QString& file, const QString& rev, bool fromCache) {
    return cache().open(file, rev, fromCache);
}

FootageServices withDropbox(FootageServices base, std::shared_ptr<Dropbox> client) {
    FootageServices services = std::move(base);
    if (client) services.dropbox = client;
    // The cast gives null when there is no client or it cannot list folders; update then throws
    // notConnected, while saved listings can still be read.
    services.listing = std::make_shared<SavedListings>(std::dynamic_pointer_cast<DropboxFolders>(services.dropbox),
                                                       services.dropboxRoots);
    services.kept = std::make_shared<CachedKeptSounds>();
    // Copied only after the client, listings and kept sound are set, so that the sources made get
    // all three. The copy's own maker is cleared, so the services held by the new maker do not
    // carry the one from `base`.
    FootageServices forMaker = services;
    forMaker.dropboxFolder = nullptr;
    services.dropboxFolder = DropboxFootage::maker(std::move(forMaker));
    return services;
}

}  // namespace sonark::dropbox
