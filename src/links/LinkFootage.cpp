/*
 * Turns a shared Dropbox link into index rows and opened sounds. A listing comes from a new walk
 * or from the saved one, depending on the connection and on whether the caller may wait; either
 * way one conversion makes the rows, and the video ids it forms are split again when a video is
 * opened. The rest words link failures for the screen and plugs the link source into the footage
 * services.
 */
#include "links/LinkFootage.h"

#include "core/DropboxFailure.h"
#include "core/FileNames.h"
#include "core/NetworkFailure.h"
#include "core/ReasonTexts.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/listing/DropboxListing.h"
#include "footage/FileError.h"
#include "footage/FolderWalker.h"
#include "footage/RemoteSoundOpen.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/LinkFootage.h"
#include "links/LinkLister.h"
#include "links/LinkProblems.h"
#include "links/LinkRuntime.h"
#include "links/SharedLink.h"
#include "recognition/WindowFileAsset.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace sonark::links {

namespace link_footage {

// Failures that speak of the link itself: a saved listing must not hide them.
bool speaksOfLink(const std::exception_ptr& error) {
    // Throwing the stored exception again is the way to learn its type. Anything but a
    // DropboxFailure, a cancellation included, answers false.
    try {
        std::rethrow_exception(error);
    } catch (const DropboxFailure& failure) {
        return isLinkVerdict(failure);
    } catch (...) {
    }
    return false;
}

QString whyOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureWhy(e);
    } catch (...) {
    }
    return QStringLiteral("error");
}

// The lower-cased extension of a file name; empty without one.
QString extensionOf(const QString& name) {
    // The last dot decides: "a.b.MOV" gives "mov", and "clip." gives an empty text just as "clip"
    // does.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace link_footage

LinkFootage::LinkFootage(SourceRow row, Parts parts, bool dropboxWait, double budget)
    : row_(std::move(row)), parts_(std::move(parts)), dropboxWait_(dropboxWait), budget_(budget) {
    if (!parts_.dropbox) parts_.dropbox = unavailableDropbox();
    if (!parts_.audio) parts_.audio = unavailableDropboxAudio();
    if (!parts_.kept) parts_.kept = unavailableKeptSounds();
    if (!parts_.clock) parts_.clock = Clock::system();
}

SourceMaker LinkFootage::maker(Parts parts) {
    return [parts = std::move(parts)](const SourceRow& row, const std::vector<SourceRow>&,
                                      bool dropboxWait) -> std::unique_ptr<FootageSource> {
        // Each source gets its own copy of the parts, but the services behind the shared pointers
        // are the same for all of them.
        return std::make_unique<LinkFootage>(row, parts, dropboxWait, defaultBudget);
    };
}

void LinkFootage::note(const QString& event, const QVariantMap& fields) const {
    if (parts_.journal)
        parts_.journal(event, fields);
    else
        journal(event, fields);
}

std::optional<LinkRef> LinkFootage::linkRef() const {
    // A missing runtime also answers none, which is why list can use the runtime unchecked once it
    // holds a reference.
    if (!row_.link || !parts_.runtime) return std::nullopt;
    return parts_.runtime->secrets().linkRef(row_.id);
}

FootageListing LinkFootage::list(std::stop_token stop) {
    const std::optional<LinkRef> ref = linkRef();
    if (!ref) throw DropboxFailure(DropboxFailure::Kind::linkLost);
    LinkListing& listings = parts_.runtime->listings();

    std::optional<LinkListing::State> state;
    bool notConnected = false;
    if (parts_.dropbox->isConnected() && !dropboxWait_) {
        // This branch does not take the walk gate, so it never waits for a walk under way.
        state = usableListing(listings, row_.id, ref->url);
        if (!state) throw dropbox::DropboxListing::NotYet();
    } else if (parts_.dropbox->isConnected()) {
        // The failure is carried out of the block instead of thrown there, so the gate is already
        // released when the fallback runs.
        std::exception_ptr failure;
        {
            KeyedGate::Holder held = parts_.runtime->walkGate().acquire(row_.id, stop);
            try {
                // Without a hold on the gate nothing may walk. This counts as a cancellation and
                // takes the same path as a failed walk, so a usable saved listing can still
                // answer.
                if (!held) throw CancellationError();
                if (!parts_.lister) throw DropboxFailure(DropboxFailure::Kind::notConnected);
                state = listings.walk(row_.id, ref->url, ref->password, budget_, *parts_.lister, stop).first;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // Runs after success and failure alike; a count left behind would go on reporting a walk
        // that has ended.
        listings.noteWalking(std::nullopt, row_.id);
        if (failure) {
            if (link_footage::speaksOfLink(failure)) std::rethrow_exception(failure);
            // Only the reason is journaled, not the link. The failure itself reaches the caller
            // only when no usable listing was saved.
            note(QStringLiteral("link.listFailed"), {{QStringLiteral("why"), link_footage::whyOf(failure)}});
            state = usableListing(listings, row_.id, ref->url);
            if (!state) std::rethrow_exception(failure);
        }
    } else {
        state = usableListing(listings, row_.id, ref->url);
        if (!state) throw DropboxFailure(DropboxFailure::Kind::notConnected);
        // The saved videos are still handed over, but found gives each one a skip reason.
        notConnected = true;
    }

    FootageListing listing;
    listing.found = found(*state, row_.id, notConnected, parts_.clock->wall());
    return listing;
}

OpenedVideo LinkFootage::open(const ScanJob& job, bool, std::stop_token stop, const FetchContext* fetch) {
    const auto split = sonark::LinkFootage::splitVideoID(job.videoID);
    // An id that does not split is refused in the same way as one of another source.
    if (!split || split->first != row_.id) throw FileError(FileError::Code::fileReadNoSuchFile);
    // The journal callback holds a bare this, so whatever keeps it must not outlive this source.
    return openRemoteSound(job, job.videoID, split->second,
                           {parts_.dropbox, parts_.audio, parts_.kept,
                            [this](const QString& event, const QVariantMap& fields) { note(event, fields); }},
                           std::move(stop), fetch);
}

std::optional<LinkListing::State> LinkFootage::usableListing(LinkListing& listings, const QString& sourceID,
                                                             const QString& linkText) {
    std::optional<LinkListing::State> state = listings.load(sourceID);
    if (!state) return std::nullopt;
    // Listings are filed by source id, so this check is what refuses an old listing after the
    // source was given a different link.
    if (state->hash != SharedLink::hash(linkText)) return std::nullopt;
    if (state->listedAt) return state;
    // A first walk that was cut short is usable once one folder was visited. Before that, its
    // empty video list would look like a link without videos.
    if (state->walk && !state->walk->visited.isEmpty()) return state;
    return std::nullopt;
}

std::vector<IndexWalk::Found> LinkFootage::found(const LinkListing::State& state, const QString& sourceID,
                                                 bool notConnected, double now) {
    std::vector<const LinkListing::Video*> sorted;
    sorted.reserve(size_t(state.videos.size()));
    // Pointers into the state spare copying the videos; they hold because the state is constant
    // and outlives this call.
    for (const LinkListing::Video& video : state.videos) sorted.push_back(&video);
    // Plain UTF-16 order of the path as listed, so that "/A" comes before
    // "/a"; the id settles equal paths the same way every time.
    std::sort(sorted.begin(), sorted.end(), [](const LinkListing::Video* a, const LinkListing::Video* b) {
        if (a->relPath != b->relPath) return a->relPath < b->relPath;
        return a->id < b->id;
    });

    std::vector<IndexWalk::Found> rows;
    rows.reserve(sorted.size());
    for (const LinkListing::Video* video : sorted) {
        IndexWalk::Found row;
        row.id = sonark::LinkFootage::videoID(sourceID, video->id);
        // "/Trip/a.mp4" becomes "Trip/a.mp4". A path that is empty or just "/" leaves nothing, and
        // the name takes its place.
        row.relPath = video->relPath.startsWith(u'/') ? video->relPath.mid(1) : video->relPath;
        if (row.relPath.isEmpty()) row.relPath = video->name;
        row.name = video->name;
        row.size = video->size;
        // Without a date the modification time is a steady 0, while the creation time is the
        // moment of this listing.
        row.mtime = video->modified.value_or(0);
        row.created = video->modified.value_or(now);
        row.duration = 0;
        // Our decoder opens these formats from a disk, but the range reader
        // reads only MP4 and QuickTime movies through a link.
        const QString extension = link_footage::extensionOf(video->name);
        // The format is tested first because signing in would not help such a video: its reason
        // stays the same, connected or not.
        if (!extension.isEmpty() && FolderWalker::otherVideoExtensions().contains(extension))
            row.skipReason = ReasonText::cantOpen(extension);
        else if (notConnected)
            row.skipReason = ReasonText::dropboxNotConnected.toString();
        row.rev = video->rev.value_or(QString());
        // The prefix marks where the hash comes from: "abc" becomes "dbx:abc". Without a hash the
        // key stays empty, not a bare prefix.
        row.contentKey = video->contentHash ? QStringLiteral("dbx:") + *video->contentHash : QString();
        row.hasLocation = -1;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString LinkFootage::placeholderPath(const QString& name) {
    QString part = name;
    // Keeps the name a single path part: "a/b:c" becomes "a-b-c".
    part.replace(u'/', u'-').replace(u':', u'-');
    // Names such as "." and ".." would point at a folder instead of naming an entry in it.
    const bool onlyDots = std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c == u'.'; });
    if (part.isEmpty() || onlyDots) part = QStringLiteral("link");
    return QStringLiteral("/Volumes/Dropbox link (needs a newer Sonark)/") + part;
}

QString linkFailureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const DropboxFailure*>(&error)) {
        using Kind = DropboxFailure::Kind;
        // The status picks the sentence: 429 is busy, 503 a server problem, and 404 falls through
        // to the last one.
        if (failure->kind() == Kind::http) {
            if (failure->status() == 429) return QStringLiteral("Dropbox is busy right now. Try again in a moment.");
            if (failure->status() >= 500)
                return QStringLiteral("Dropbox's servers had a problem. Try again in a minute.");
            return QStringLiteral("Dropbox didn't answer properly. Try again in a moment.");
        }
        if (failure->kind() == Kind::badResponse)
            return QStringLiteral("Dropbox didn't answer properly. Try again in a moment.");
        // The remaining kinds bring their own sentence, with a general one when it is empty.
        const QString own = QString::fromStdString(failure->userText());
        return own.isEmpty() ? QStringLiteral("Dropbox couldn't open this link.") : own;
    }
    if (dynamic_cast<const TimeoutError*>(&error))
        return QStringLiteral("Dropbox is taking too long to answer. Check the connection and try again.");
    if (dynamic_cast<const NetworkFailure*>(&error))
        return QStringLiteral("Couldn't reach Dropbox. Check the connection and try again.");
    return QStringLiteral("Dropbox couldn't open this link. Try again in a moment.");
}

QString linkFailureText(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and so ends at the general sentence below.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return linkFailureText(e);
    } catch (...) {
    }
    return QStringLiteral("Dropbox couldn't open this link. Try again in a moment.");
}

FootageServices withLinks(FootageServices base, std::shared_ptr<LinkRuntime> runtime,
                          std::shared_ptr<dropbox::DropboxClient> client) {
    FootageServices services = std::move(base);
    LinkFootage::Parts parts;
    parts.runtime = std::move(runtime);
    parts.dropbox = services.dropbox;
    // Without a client the lister stays empty, and a walk then fails as not connected.
    if (client) parts.lister = std::make_shared<ClientLinkLister>(std::move(client));
    parts.audio = services.audio;
    parts.kept = services.kept;
    services.link = LinkFootage::maker(std::move(parts));
    return services;
}

}  // namespace sonark::links
