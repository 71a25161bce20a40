#pragma once

// The label's whole job in small: a catalog of made-up tracks in several
// formats with tags, and a footage folder of generated movies that carry some
// of them as real footage would (under speech, under noise, played fast,
// slowed, shifted in key), with the videos that must find nothing (other
// music, silence) and the files that cannot be read (a cut movie, an empty
// file). Everything is made from seeds: the same sound on every run.

#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace sonark::test::endToEnd {

// A track of the catalog: its file in the tracks folder, its tags, its song.
struct CatalogTrack {
    std::string file;
    std::string title;
    std::string artist;
    std::uint64_t seed = 0;
    MediaFixtures::Kind kind = MediaFixtures::Kind::wav;
};

// Every catalog track is this long: just over the catalog's bar for a track.
inline constexpr double kTrackSeconds = 46;

inline const std::vector<CatalogTrack>& catalog() {
    using K = MediaFixtures::Kind;
    static const std::vector<CatalogTrack> tracks{
        {"Low Tide.flac", "Low Tide", "Ridi Virav", 701, K::flac},
        {"Harbour Lights.mp3", "Harbour Lights", "Ana Mesel", 702, K::mp3},
        {"Paper Moons.m4a", "Paper Moons", "The Quiet Fields", 703, K::m4a},
        {"Glass Rooms.ogg", "Glass Rooms", "Ridi Virav", 704, K::ogg},
        {"North Road.flac", "North Road", "Ana Mesel", 705, K::flac},
        {"Salt and Iron.mp3", "Salt and Iron", "Kestrel Lane", 706, K::mp3},
        {"Winter Orchard.m4a", "Winter Orchard", "The Quiet Fields", 707, K::m4a},
        {"Second Light.flac", "Second Light", "Kestrel Lane", 708, K::flac},
    };
    return tracks;
}

// How a video plays a catalog track.
enum class Change { none, speed, tempo, pitch };

// A video that carries a track: where the music starts in the video, where in
// the track it starts, and how it is played.
struct Carried {
    std::string video;
    std::size_t track = 0;  // index into catalog()
    double start = 0;       // seconds into the video
    double offset = 0;      // seconds into the track
    double seconds = 0;     // how long the music plays, in the video's time
    Change change = Change::none;
    double factor = 1;      // speed or tempo factor, or the pitch ratio
    std::string under;      // "speech", "noise" or empty
    double level = 0;       // dB of the music over the speech or noise
};

inline const std::vector<Carried>& carried() {
    static const std::vector<Carried> videos{
        {"Interview.mp4", 0, 5, 12, 28, Change::none, 1, "speech", 0},
        // White noise over the whole band: at equal loudness the music is
        // lost in it; 10 dB below the music it is a busy street.
        {"Street/Market.mp4", 1, 4, 8, 28, Change::none, 1, "noise", 10},
        {"Fast Cut.mp4", 2, 3, 6, 28, Change::speed, 1.04, {}},
        {"Slow Cut.mp4", 3, 6, 10, 28, Change::tempo, 0.94, {}},
        {"Up a Key.mp4", 4, 4, 8, 28, Change::pitch, 1.0595, {}},
    };
    return videos;
}

// The videos that carry no catalog track, and the files that cannot be read.
inline const char* const kOtherMusic = "Other Band.mp4";
inline const char* const kSilent = "Silent.mp4";
inline const char* const kDamaged = "Damaged.mp4";
inline const char* const kEmpty = "Empty.mp4";
inline constexpr double kVideoSeconds = 36;

inline std::vector<float> trackSound(const CatalogTrack& track) { return render(makeSong(track.seed, kTrackSeconds)); }

// Writes the catalog's files into the existing folder `root`, with their tags.
inline void writeCatalog(const std::string& root) {
    for (const CatalogTrack& track : catalog())
        // At a masters' rate: not every encoder takes the analysis rate.
        MediaFixtures::writeAudio(root + "/" + track.file, Sound{varispeed(trackSound(track), kRate / 44100.0), 44100, 1},
                                  track.kind,
                                  {{"title", track.title}, {"artist", track.artist}, {"album", track.artist + " Sessions"}});
}

// `part` added into `base` from `at` seconds, at `db` relative to the base's
// level (the base is speech or noise; with no base, as it is).
inline void addAt(std::vector<float>& base, const std::vector<float>& part, double at, double db, bool levelled) {
    const auto first = std::size_t(at * kRate);
    double gain = 1;
    if (levelled) {
        const double baseLevel = rms(excerpt(base, at, double(part.size()) / kRate));
        const double partLevel = rms(part);
        if (partLevel > 0) gain = baseLevel / partLevel * std::pow(10.0, db / 20.0);
    }
    for (std::size_t i = 0; i < part.size() && first + i < base.size(); ++i) base[first + i] += float(gain * part[i]);
}

// The track's music as the video plays it: `seconds` of video time from
// `offset` seconds into the track.
inline std::vector<float> playedMusic(const Carried& video) {
    const Score score = makeSong(catalog()[video.track].seed, kTrackSeconds);
    switch (video.change) {
    case Change::none: return renderRange(score, 1, 1, video.offset, video.seconds);
    case Change::pitch: return renderRange(score, 1, video.factor, video.offset, video.seconds);
    // Tempo only: the altered time line runs 1 / factor as long.
    case Change::tempo: return renderRange(score, video.factor, 1, video.offset / video.factor, video.seconds);
    case Change::speed: {
        // Tempo and key together, as a sped-up tape.
        const std::vector<float> source = renderRange(score, 1, 1, video.offset, video.seconds * video.factor + 1);
        std::vector<float> played = varispeed(source, video.factor);
        played.resize(std::min(played.size(), std::size_t(video.seconds * kRate)));
        return played;
    }
    }
    return {};
}

// Writes the footage folder into the existing folder `root`.
inline void writeFootage(const std::string& root) {
    const auto movie = [&root](const std::string& name, const std::vector<float>& sound) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        MediaFixtures::writeMovie(root + "/" + name, kVideoSeconds, {Sound{sound, int(kRate), 1}});
    };
    std::uint64_t seed = 900;
    for (const Carried& video : carried()) {
        std::vector<float> sound;
        if (video.under == "speech")
            sound = speechLike(++seed, kVideoSeconds);
        else if (video.under == "noise")
            sound = whiteNoise(++seed, kVideoSeconds, 0.1);
        else
            sound.assign(std::size_t(kVideoSeconds * kRate), 0.0f);
        addAt(sound, playedMusic(video), video.start, video.level, !video.under.empty());
        movie(video.video, sound);
    }
    movie(kOtherMusic, render(makeSong(999, kVideoSeconds)));
    movie(kSilent, std::vector<float>(std::size_t(kVideoSeconds * kRate), 0.0f));
    // A movie cut in half: a camera writes the header last, so nothing of it opens.
    movie(kDamaged, render(makeSong(998, kVideoSeconds)));
    MediaFixtures::truncate(root + "/" + kDamaged, 0.5);
    MediaFixtures::writeText(root + "/" + kEmpty, "");
}

}  // namespace sonark::test::endToEnd
