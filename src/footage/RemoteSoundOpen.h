#pragma once

// Opening a remote video (a Dropbox folder's or a shared link's) as a
// sound-only movie, the same for both sources: the kept sound of this version
// when there is one (journaled "dropbox.soundUsed", nothing read); else a
// read of the sound by byte ranges, then kept; a movie that could not be kept
// serves this scan and goes when its last reader lets go. The read's
// failures pass unchanged.
#include "footage/DropboxPorts.h"
#include "footage/FootageSource.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <stop_token>

namespace sonark {

struct RemoteSoundPorts {
    std::shared_ptr<Dropbox> dropbox;
    std::shared_ptr<DropboxAudio> audio;
    std::shared_ptr<KeptSounds> kept;
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
};

// `readID`: the id the sound reader reads by; `keptKey`: the id the kept
// sound is filed under.
OpenedVideo openRemoteSound(const ScanJob& job, const QString& readID, const QString& keptKey,
                            const RemoteSoundPorts& ports, std::stop_token stop, const FetchContext* fetch);

}  // namespace sonark
