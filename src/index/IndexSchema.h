#pragma once

#include <array>

// The script texts that create the library's tables, indexes and triggers.
// Each is run whole, in the order the migration gives; every creation is
// "IF NOT EXISTS", so running a script again changes nothing.
namespace sonark::IndexSchema {

// The schema this program writes and reads up to.
inline constexpr int version = 11;

extern const char* const base;
extern const char* const sounds;
extern const char* const videoIndexes;
extern const char* const moments;
extern const char* const releases;
extern const char* const trackVersions;
extern const char* const links;
extern const char* const linkPicks;
extern const char* const copies;

// The library's own tables, as the scripts create them.
inline constexpr std::array<const char*, 21> tables{
    "meta",
    "sources", "videos", "tracks", "matches", "sounds", "moments",
    "releases", "release_decisions", "dismissed_suggestions", "track_tags", "track_aliases", "track_versions",
    "links", "link_picks",
    "copy_groups", "copy_members", "copy_refusals", "copy_checks", "video_tags", "clip_notes"};

}  // namespace sonark::IndexSchema
