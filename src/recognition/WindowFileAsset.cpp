/*
 * Opens a local media file for a windowed read and hands on its decoded sound block by block. The
 * two loads share one cached MediaFile, opened by whichever comes first, while makeReader builds a
 * separate AudioReader from the path and so needs neither the cache nor its lock.
 */
#include "recognition/WindowFileAsset.h"

#include "media/Audio.h"
#include "media/AudioReader.h"

namespace sonark::WindowReader {

namespace {

class FileReader final : public AssetReader {
public:
    FileReader(const std::string& path, std::optional<double> maxSeconds, std::stop_token stop)
        : reader_(path, 0, Audio::outputSettings(), AudioRange{0, maxSeconds}, std::move(stop)) {}

    // The media layer's reader starts as it is made: a file that does not
    // open has already thrown.
    bool start() override { return true; }
    std::span<const float> next() override { return reader_.next(); }
    void cancel() override { reader_.cancel(); }
    Status status() const override {
        // A value outside these three falls through to unknown, which decodeWindows never keeps as
        // a partial read: only failed can qualify there.
        switch (reader_.status()) {
        case AudioReader::Status::reading: return Status::reading;
        case AudioReader::Status::completed: return Status::completed;
        case AudioReader::Status::failed: return Status::failed;
        }
        return Status::unknown;
    }
    const MediaError* error() const override { return reader_.error(); }

private:
    AudioReader reader_;
};

}  // namespace

FileAsset::FileAsset(std::string path) : path_(std::move(path)) {}

const MediaFile& FileAsset::file(std::stop_token stop) {
    std::lock_guard guard(lock_);
    // Only the call that opens the file uses its stop token. If opening throws, file_ stays empty
    // and the next load tries again.
    if (!file_) file_ = MediaFile::open(path_, std::move(stop));
    return *file_;
}

bool FileAsset::loadAudioTrack(std::stop_token stop) { return file(std::move(stop)).hasAudio(); }

double FileAsset::loadSeconds(std::stop_token stop) { return file(std::move(stop)).duration(); }

std::unique_ptr<AssetReader> FileAsset::makeReader(std::optional<double> maxSeconds, std::stop_token stop) {
    return std::make_unique<FileReader>(path_, maxSeconds, std::move(stop));
}

}  // namespace sonark::WindowReader
