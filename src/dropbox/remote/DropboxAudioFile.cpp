/*
 * Ties a movie's life to one object: the constructor sets up the file asset, the destructor
 * discards the movie.
 */
#include "dropbox/remote/DropboxAudioFile.h"

#include "core/FileNames.h"
#include "dropbox/remote/DropboxAudio.h"

namespace sonark::dropbox {

// `file_` is built from `path_`, since the argument has been moved away; `path_` must stay
// declared first.
DropboxAudioFile::DropboxAudioFile(QString path)
    : path_(std::move(path)), file_(fileSystemName(path_).toStdString()) {}

DropboxAudioFile::~DropboxAudioFile() { DropboxAudio::discard(path_); }

}  // namespace sonark::dropbox
