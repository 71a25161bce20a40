#pragma once

// The clip player's stream of a find's Dropbox copy, opened over play sources
// of playback links; kept out of ClipPlace.h so that the users of clip places
// do not rebuild with the player's stream.

#include "footage/ClipPlace.h"
#include "footage/PlaybackStream.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

// Opens the player's stream over a clip's play sources; the video's Dropbox
// path names it.
using PlaybackOpen = std::function<std::shared_ptr<PlaybackStream>(std::shared_ptr<PlaySources> sources,
                                                                   const QString& path, double time,
                                                                   std::stop_token stop)>;

// The stream of the clip's Dropbox copy, ready to play from `time`, opened by
// `open` over play sources of playback links (`knownFailing`: the copy failed
// before, its link is asked of Dropbox anew); a second reader joins soon
// after, as ClipPlace::dropboxStream's does. Throws as ClipPlace::dropboxLink
// does, and the opening's failures.
std::shared_ptr<PlaybackStream> openClipPlayback(const Clip& clip, const ClipServices& services,
                                                 const std::optional<QStringList>& roots, bool knownFailing,
                                                 double time, std::stop_token stop, const PlaybackOpen& open);

}  // namespace sonark
