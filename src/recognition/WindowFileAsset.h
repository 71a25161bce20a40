#pragma once

#include "media/MediaFile.h"
#include "recognition/WindowAsset.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sonark::WindowReader {

// A local media file as the asset of a read (a video, a clip exported from a
// photo library, or the sound-only movie a remote read writes), read through
// the media layer: the first audio track in container order, decoded to
// 16 kHz mono float.
class FileAsset final : public Asset {
public:
    explicit FileAsset(std::string path);

    bool loadAudioTrack(std::stop_token stop) override;
    double loadSeconds(std::stop_token stop) override;
    std::unique_ptr<AssetReader> makeReader(std::optional<double> maxSeconds, std::stop_token stop) override;

    const std::string& path() const { return path_; }

private:
    // Opens the file once; both loads share what it found.
    const MediaFile& file(std::stop_token stop);

    const std::string path_;
    // Guards file_, and is held while the file is opened so that it is opened
    // once. A leaf lock: opening takes no other lock of ours.
    std::mutex lock_;
    std::optional<MediaFile> file_;
};

}  // namespace sonark::WindowReader
