#pragma once

#include "recognition/WindowAsset.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

namespace WindowReader {
class FileAsset;
}

// The one owner of a cut moment's file: the asset that reads it, and the
// file's life. When the last holder lets go (the export, hand-out movie or
// picture grab that read the cut is done) the file is removed; a removal that
// fails is ignored, and a later cut's sweep takes the file instead. On Linux a
// file removed while a reader still has it open stays readable to that reader.
class DropboxMomentFile final : public WindowReader::Asset {
public:
    explicit DropboxMomentFile(QString file);
    ~DropboxMomentFile() override;
    DropboxMomentFile(const DropboxMomentFile&) = delete;
    DropboxMomentFile& operator=(const DropboxMomentFile&) = delete;

    const QString& file() const { return file_; }

    bool loadAudioTrack(std::stop_token stop) override;
    double loadSeconds(std::stop_token stop) override;
    std::unique_ptr<WindowReader::AssetReader> makeReader(std::optional<double> maxSeconds,
                                                          std::stop_token stop) override;

private:
    const QString file_;
    const std::unique_ptr<WindowReader::FileAsset> reader_;
};

}  // namespace sonark
