#pragma once

#include "recognition/WindowFileAsset.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark::dropbox {

// The sound-only movie of a remote read as the asset recognition reads: a
// file asset over the movie that owns the movie's use. Shared by whoever
// reads it (the read and work abandoned after a time limit alike); when the
// last owner lets go, the movie is discarded (DropboxAudio::discard). A
// reader made from it may outlive it: the open file stays readable.
class DropboxAudioFile final : public WindowReader::Asset {
public:
    // Takes over the one use the read gave the movie at `path`.
    explicit DropboxAudioFile(QString path);
    ~DropboxAudioFile() override;
    DropboxAudioFile(const DropboxAudioFile&) = delete;
    DropboxAudioFile& operator=(const DropboxAudioFile&) = delete;

    const QString& path() const { return path_; }

    bool loadAudioTrack(std::stop_token stop) override { return file_.loadAudioTrack(std::move(stop)); }
    double loadSeconds(std::stop_token stop) override { return file_.loadSeconds(std::move(stop)); }
    std::unique_ptr<WindowReader::AssetReader> makeReader(std::optional<double> maxSeconds,
                                                          std::stop_token stop) override {
        return file_.makeReader(maxSeconds, std::move(stop));
    }

private:
    const QString path_;
    WindowReader::FileAsset file_;
};

}  // namespace sonark::dropbox
