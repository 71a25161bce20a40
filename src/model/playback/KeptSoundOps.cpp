/*
 * Trims, clears and measures the kept sound by handing the model's open index to the playback
 * service. Only the background trim needs an index; the direct calls pass null when none is open
 * and return the service's answer.
 */
#include "foundation/concurrency/Threads.h"
#include "model/AppModel.h"

namespace sonark {

void AppModel::trimKeptSoundNow() {
    const std::shared_ptr<Index> open = index();
    if (!open) return;
    // Not awaited: the kept files go in the background, at most one folder listing each.
    TaskThreads::shared().enqueue([playback = services_.playback, open] {
        playback->trimKeptSoundFiles(open.get(), playback->keptSoundCap());
    });
}

PlaybackPort::Removed AppModel::trimKeptSoundTo(std::optional<qint64> capBytes) {
    const std::shared_ptr<Index> open = index();
    // Only an absent cap falls back to the service's own: a given 0 stays 0, the value
    // clearKeptSound passes.
    return services_.playback->trimKeptSoundFiles(open.get(), capBytes ? capBytes : services_.playback->keptSoundCap());
}

PlaybackPort::Removed AppModel::clearKeptSound() {
    const std::shared_ptr<Index> open = index();
    return services_.playback->trimKeptSoundFiles(open.get(), 0);
}

PlaybackPort::KeptSoundState AppModel::keptSoundState() {
    const std::shared_ptr<Index> open = index();
    return services_.playback->keptSound(open.get());
}

std::optional<Clip> AppModel::clipWithKey(const QString& key) const {
    for (const Clip& clip : clips())
        if (clip.id() == key) return clip;
    return std::nullopt;
}

}  // namespace sonark
