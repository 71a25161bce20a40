/*
 * Passes each asset call on to a file reader over the cut's path, and removes that path on
 * destruction.
 */
#include "footage/DropboxMomentFile.h"

#include "core/FileNames.h"
#include "recognition/WindowFileAsset.h"

#include <unistd.h>

namespace sonark {

DropboxMomentFile::DropboxMomentFile(QString file)
    : file_(std::move(file)),
      reader_(std::make_unique<WindowReader::FileAsset>(fileSystemName(file_).toStdString())) {}

// The body runs before members are destroyed, so file_ is still valid here and the name goes while
// reader_ still exists.
DropboxMomentFile::~DropboxMomentFile() { ::unlink(fileSystemName(file_).constData()); }

bool DropboxMomentFile::loadAudioTrack(std::stop_token stop) { return reader_->loadAudioTrack(std::move(stop)); }

double DropboxMomentFile::loadSeconds(std::stop_token stop) { return reader_->loadSeconds(std::move(stop)); }

std::unique_ptr<WindowReader::AssetReader> DropboxMomentFile::makeReader(std::optional<double> maxSeconds,
                                                                         std::stop_token stop) {
    return reader_->makeReader(maxSeconds, std::move(stop));
}

}  // namespace sonark
