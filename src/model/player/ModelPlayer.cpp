// The model's clip player: made over the services' players (none in the
// headless tool), its journal, its usage counter and its settings.
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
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
    return s;
}

std::optional<QString> AppModel::keptSoundFile(const Clip&) const { return std::nullopt; }

}  // namespace sonark
