// The model's clip player: made over the services' players (none in the
// headless tool), its journal, its usage counter and its settings.
#include "dropbox/play/PlayBytes.h"
#include "dropbox/stream/DropboxPlaybackStream.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "model/player/DirectPlay.h"
#include "model/player/KeptSoundLookup.h"
#include "model/player/PlayerController.h"

namespace sonark {

PlayerServices AppModel::playerServices() const {
    PlayerServices s;
    if (services_.mediaPlayers) {
        s.video = services_.mediaPlayers->makePlayer(MediaPlayer::Role::video);
        s.sound = services_.mediaPlayers->makePlayer(MediaPlayer::Role::sound);
    }
    s.scheduler = services_.scheduler;
    s.journal = services_.journal;
    const auto usage = services_.usage;
    s.count = [usage](const QString& counter) {
        if (usage) usage->tally(counter, 1);
    };
    const auto settings = services_.settings;
    s.allowICloudDownloads = [settings] {
        return settings && settings->boolValue(QStringLiteral("allowICloudDownloads"), false);
    };
    // A direct play reads the clip's Dropbox copy through our own byte input.
    s.directSource = DirectPlay::opener(*this);
    // A Dropbox clip streams from blocks fetched around the playhead.
    ClipServices clips;
    std::optional<QStringList> roots;
    if (const auto& footage = services_.footage) {
        clips.dropbox = footage->dropbox;
        clips.listing = footage->listing;
        roots = footage->dropboxRoots;
    }
    clips.playBytes = dropbox::PlayBytes::maker();
    s.streams = dropboxPlaybackStreams(std::move(clips), std::move(roots), services_.settings);
    return s;
}

std::optional<QString> AppModel::keptSoundFile(const Clip& clip) const {
    return KeptSoundLookup::of(const_cast<AppModel&>(*this)).file(clip);
}

}  // namespace sonark
