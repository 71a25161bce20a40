#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace sonark {

// What a local sound or video file holds, as the readers and importers ask
// for it: its audio tracks in container order, its length and its common
// metadata. Opening probes the file and closes it again; reading is
// AudioReader's business. Blocking: call from a worker thread, never from the
// main thread.
class MediaFile {
public:
    struct AudioTrack {
        int streamIndex = -1;   // the track's stream number in the container
        int sampleRate = 0;     // 0 when the container does not say
        int channels = 0;       // 0 when the container does not say
        std::string codec;      // FFmpeg's short codec name
        double seconds = 0;     // the track's own declared length; 0 when unknown
    };

    // One metadata item under a common key: "title", "artist", "album",
    // "albumArtist", "composer", "genre", "date", "comment", "copyright",
    // "publisher" or "language". Container items come first, then those of
    // the first audio track (Ogg and Opus keep their tags there).
    struct MetadataItem {
        std::string key;
        std::string value;
    };

    // Throws MediaError: cannotOpen (missing, unreadable, not media), refused
    // (a container outside the allow-list: playlists, scripts, references) or
    // a passing code (stopped, device gone).
    static MediaFile open(const std::string& path, std::stop_token stop = {});

    const std::string& path() const { return path_; }
    const std::string& formatName() const { return formatName_; }
    // The file's length in seconds (its longest track); 0 when unknown.
    double duration() const { return duration_; }
    const std::vector<AudioTrack>& audioTracks() const { return audioTracks_; }
    bool hasAudio() const { return !audioTracks_.empty(); }
    bool hasVideo() const { return hasVideo_; }
    const std::vector<MetadataItem>& metadata() const { return metadata_; }
    // The value of the first item under `key`, or empty.
    std::string metadataValue(const std::string& key) const;

private:
    std::string path_;
    std::string formatName_;
    double duration_ = 0;
    std::vector<AudioTrack> audioTracks_;
    bool hasVideo_ = false;
    std::vector<MetadataItem> metadata_;
};

}  // namespace sonark
