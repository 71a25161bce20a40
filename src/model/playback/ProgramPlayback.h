#pragma once

#include "model/Ports.h"

#include <memory>

namespace sonark {

class KeptSoundCache;
class ThumbnailCache;

// The playback services of the program: the kept-sound folder and the clip
// thumbnails, the process-wide ones unless given. No clip player yet.
class ProgramPlayback final : public PlaybackPort {
public:
    ProgramPlayback();
    ProgramPlayback(KeptSoundCache& kept, ThumbnailCache& thumbnails);

    bool available() const override { return true; }
    void pause() override {}
    void trimKeptSound(std::optional<qint64> capBytes) override;
    void forgetThumbnails(const QStringList& keys) override;

    KeptSoundState keptSound(Index* index) const override;
    std::optional<qint64> keptSoundCap() const override;
    Removed trimKeptSoundFiles(Index* index, std::optional<qint64> capBytes) override;
    Removed removeKeptSounds(const QStringList& files) override;
    Picture thumbnail(const Clip& clip) override;

    // Whether the kept-sound folder holds more than its limit now (counts
    // the folder at the first look).
    bool keptSoundOverCap() const;

private:
    KeptSoundCache& kept_;
    ThumbnailCache& thumbnails_;
};

}  // namespace sonark
