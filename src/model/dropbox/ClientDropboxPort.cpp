/*
 * Answers the model's Dropbox questions by handing them to the client, the listing functions and
 * the footage code, and turns their results into the port's own types. Sign-in state and web pages
 * depend on the client, which may be null; covering folders, waiting states and problems come from
 * the listing code and ask nothing of the client here. The two lookups in the live registry,
 * shared by the whole process, hold its lock while they read. Covers leave in a shorter form than
 * the footage code uses, so heldByText has to build the long form again before it can ask for the
 * text.
 */
#include "model/dropbox/ClientDropboxPort.h"

#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxConnect.h"
#include "dropbox/footage/DropboxFootage.h"
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/ListingLive.h"
#include "dropbox/listing/ListingRun.h"
#include "footage/DropboxRoots.h"

namespace sonark {

ClientDropboxPort::ClientDropboxPort(std::shared_ptr<dropbox::DropboxClient> client) : client_(std::move(client)) {}

bool ClientDropboxPort::available() const { return client_ && dropbox::canSignIn(*client_); }

bool ClientDropboxPort::isConnected() const { return client_ && client_->isConnected(); }

// The page's address is built from the hosts the client was set up with, so without a client there
// is none to give.
std::optional<QUrl> ClientDropboxPort::webPage(const QString& dropboxPath) const {
    if (!client_) return std::nullopt;
    return dropbox::DropboxClient::webPage(dropboxPath, std::nullopt, client_->parts().hosts);
}

QStringList ClientDropboxPort::localFolders() const { return DropboxRoots::local(); }

namespace {

namespace clientListing = dropbox::DropboxListing;

std::vector<SourceRow> clientPortRows(const QList<SourceRow>& sources) { return {sources.begin(), sources.end()}; }

}  // namespace

bool ClientDropboxPort::hasUnfinishedListing() const { return clientListing::hasPartial(); }

std::optional<DropboxPort::Covering> ClientDropboxPort::covering(const QString& dropboxPath,
                                                                 const QList<SourceRow>& sources,
                                                                 const QStringList& localFolders) const {
    const std::vector<SourceRow> rows = clientPortRows(sources);
    // This gives back a folder even when no source covers the path, so the answer counts only if
    // it is among the folders to be listed. That test compares normalized forms, while the caller
    // receives the folder as it was found.
    const clientListing::Covering found = clientListing::coveringFolder(dropboxPath, rows, localFolders);
    // The path itself wins when nothing added holds it: no listing covers it.
    if (!clientListing::folders(rows, localFolders).contains(clientListing::normalizedFolder(found.folder))) return std::nullopt;
    return Covering{found.key, found.folder};
}

std::optional<QString> ClientDropboxPort::coveringFolder(const QString& dropboxPath, const QList<SourceRow>& sources,
                                                         const QStringList& localFolders) const {
    const auto found = covering(dropboxPath, sources, localFolders);
    if (!found) return std::nullopt;
    return found->key;
}

// True only for a key whose entry is in the waiting state; a key without an entry and one being
// listed now both give false.
bool ClientDropboxPort::listingWaits(const QString& key) const {
    clientListing::Live& live = clientListing::Live::shared();
    // Held until the return, because the iterator points into the shared hash.
    const std::lock_guard lock(live.lock);
    const auto it = live.activity.constFind(key);
    return it != live.activity.cend() && std::holds_alternative<clientListing::WaitingFor>(*it);
}

std::optional<QString> ClientDropboxPort::problem(const QString& key) const { return clientListing::problem(key); }

QString ClientDropboxPort::listingProblem(const std::exception& error) const {
    // A folder not listed yet has no problem to show: its listing comes.
    if (dynamic_cast<const clientListing::NotYet*>(&error)) return QString();
    return clientListing::listingProblem(error);
}

void ClientDropboxPort::prune(const QSet<QString>& keep) const { clientListing::prune(keep); }

std::optional<DropboxPort::Activity> ClientDropboxPort::activity(const QString& key) const {
    clientListing::Live& live = clientListing::Live::shared();
    const std::lock_guard lock(live.lock);
    const auto it = live.activity.constFind(key);
    if (it == live.activity.cend()) return std::nullopt;
    // An entry fills only the fields of its own state: waiting and why, or videos. The others keep
    // their defaults, so "no activity" is told by the empty optional above and not by the fields.
    Activity out;
    if (const auto* waiting = std::get_if<clientListing::WaitingFor>(&*it)) {
        out.waiting = true;
        out.why = waiting->why;
    } else if (const auto* listingNow = std::get_if<clientListing::Listing>(&*it)) {
        out.videos = listingNow->videos;
    }
    return out;
}

QList<DropboxPort::Cover> ClientDropboxPort::covers(const SourceRow& dropboxSource, const QList<SourceRow>& sources,
                                                    const QStringList& localFolders) const {
    const dropbox::DropboxFootage footage(dropboxSource, {}, {}, FootageServices{}, false);
    QList<Cover> out;
    for (const auto& cover : footage.covers(clientPortRows(sources), localFolders))
        out.append(Cover{cover.source, cover.part.folder, cover.part.root});
    return out;
}

std::optional<QString> ClientDropboxPort::heldByText(const QList<Cover>& covers) const {
    std::vector<dropbox::DropboxFootage::Cover> full;
    for (const Cover& cover : covers) {
        // Whether the footage folder lies around its Dropbox folder is asked
        // of the disk again: the model's cover does not keep it.
        const QList<DropboxRoots::Part> parts = DropboxRoots::parts(cover.source.path, {cover.root});
        DropboxRoots::Part part{cover.folder, cover.root, false};
        // Only the cover's own root was passed in, so the first part is the one wanted. If the
        // disk no longer shows a part there, around stays false.
        if (!parts.isEmpty()) part.around = parts.front().around;
        full.push_back({cover.source, part});
    }
    return dropbox::DropboxFootage::readThroughText(std::nullopt, full);
}

std::map<QString, bool> ClientDropboxPort::listAllFolders(const QList<SourceRow>& sources,
                                                          const QStringList& localFolders, std::stop_token stop) {
    const std::vector<SourceRow> rows(sources.begin(), sources.end());
    return dropbox::DropboxListing::listAll(rows, localFolders, client_, stop);
}

}  // namespace sonark
