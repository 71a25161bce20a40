#pragma once

// A shared-link source as a footage source. Listing hands over every video the
// link holds, as index rows sorted by relative path (which of them are read is
// decided when the index stores the listing); opening a video reads only its
// sound, through the link, unless the sound of that version is already kept.
//
// The link and its password are secrets: they are read from the keyring for
// each use and go nowhere else (never into a row, a journal line or an error
// text). The path stored for a link source is only a marker: nothing stats,
// watches or reveals it.
//
// Threads: list and open block their caller (never the Qt main thread). Two
// lists of one source that may walk never walk at once (the runtime's walk
// gate); opens of different videos run side by side.

#include "core/Rows.h"
#include "footage/FootageSource.h"
#include "foundation/concurrency/Clock.h"
#include "index/IndexWalk.h"
#include "links/LinkListing.h"
#include "links/LinkRef.h"

#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {
class DropboxClient;
}

namespace sonark::links {

class LinkLister;
class LinkRuntime;

class LinkFootage final : public FootageSource {
public:
    // The time budget (awake seconds) of a walk the factory's sources make.
    static constexpr double defaultBudget = 600;

    // What a link source works with; the journal defaults to the program's,
    // the clock to the system's.
    struct Parts {
        std::shared_ptr<LinkRuntime> runtime;  // required: secrets, listings, walk gate
        std::shared_ptr<Dropbox> dropbox;      // the sign-in, and the client a read goes through
        std::shared_ptr<LinkLister> lister;    // the walk's calls
        std::shared_ptr<DropboxAudio> audio;   // reads a video's sound
        std::shared_ptr<KeptSounds> kept;      // sound kept from earlier reads
        std::function<void(const QString& event, const QVariantMap& fields)> journal;
        std::shared_ptr<Clock> clock;
    };

    // `dropboxWait`: list may walk the link now and wait for it; otherwise it
    // answers from the saved listing only.
    LinkFootage(SourceRow row, Parts parts, bool dropboxWait, double budget = defaultBudget);

    // The footage factory's maker (FootageServices::link): a source per row
    // with the caller's dropboxWait and the default budget.
    static SourceMaker maker(Parts parts);

    // Every video of the link. Throws DropboxFailure linkLost (no link in the
    // keyring), KeyringUnavailable (the keyring did not answer; no verdict on
    // the link), DropboxListing::NotYet (connected, not waiting, nothing
    // usable saved), DropboxFailure notConnected (not connected, nothing
    // usable saved), the six failures that speak of the link itself as the
    // walk threw them, or another failure of the walk when nothing usable is
    // saved. A stop ends a walk early; what was saved is then used.
    FootageListing list(std::stop_token stop) override;
    // A sound-only movie of the video: kept sound, or a read through the link
    // that is then kept. Throws FileError fileReadNoSuchFile for a job of
    // another source, else the read's failure unchanged.
    OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                     const FetchContext* fetch = nullptr) override;

    // The row's link and password; none when the row has no link part or the
    // keyring has no link for it. Throws KeyringUnavailable.
    std::optional<LinkRef> linkRef() const;

    // The saved listing of the source when it belongs to this link (its hash)
    // and was listed to the end once, or had at least one folder listed.
    static std::optional<LinkListing::State> usableListing(LinkListing& listings, const QString& sourceID,
                                                           const QString& linkText);
    // The index rows of every video of the listing, ordered by relative path
    // (plain UTF-16 order) before its leading "/" is dropped. `notConnected`:
    // every row says Dropbox isn't connected, unless its format is one we
    // cannot read through a link. `now`: the creation time of a video without
    // a date.
    static std::vector<IndexWalk::Found> found(const LinkListing::State& state, const QString& sourceID,
                                               bool notConnected, double now);
    // The path stored for a link source of this name.
    static QString placeholderPath(const QString& name);

    const SourceRow& row() const { return row_; }

private:
    void note(const QString& event, const QVariantMap& fields) const;

    SourceRow row_;
    Parts parts_;
    bool dropboxWait_ = false;
    double budget_ = defaultBudget;
};

// The sentence shown for a failure to reach or read a link.
QString linkFailureText(const std::exception& error);
// The same for a caught failure of any type.
QString linkFailureText(const std::exception_ptr& error);

// The footage services with shared links served over `runtime` (its secrets,
// listings and walk gate), walked through `client` and read through the
// services' Dropbox client, sound reader and kept sound.
FootageServices withLinks(FootageServices base, std::shared_ptr<LinkRuntime> runtime,
                          std::shared_ptr<dropbox::DropboxClient> client);

}  // namespace sonark::links
