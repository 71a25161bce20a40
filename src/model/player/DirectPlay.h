#pragma once

// Playing a Dropbox clip directly: the whole file read through the playback
// byte reader over a temporary link, fed to the player as a byte input. The
// player's FFmpeg never sees the link (its network protocols stay off), and
// the input reads at most 15 s of the clip ahead of where the player reads.
#include "core/Rows.h"
#include "footage/ClipPlace.h"
#include "playback/MediaPlayer.h"
#include "playback/SourceByteInput.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class AppModel;

namespace DirectPlay {

// The clip's average bytes a second (size / duration); 0 when either is
// unknown, so the input falls back to its fixed read-ahead.
double byteRate(qint64 size, double duration);

// The player's source over `bytes`: no path, the input reading ahead at the
// byte rate of `duration` seconds, named by `fileName` (never the link).
MediaSource source(std::shared_ptr<ByteSource> bytes, double duration, const QString& fileName,
                   SourceByteInput::Options options = {});

// Blocking (off the main thread): the clip's Dropbox copy by temporary link,
// read through `services.playBytes`. Throws what ClipPlace::dropboxLink
// throws, and FileError fileReadNoSuchFile when no size of the file is known
// (the reader cannot bound its reads without one).
MediaSource open(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots);

// The model's opener: its Dropbox client and saved listings, the playback
// byte reader of the program.
std::function<MediaSource(const Clip&)> opener(const AppModel& model);

}  // namespace DirectPlay
}  // namespace sonark
