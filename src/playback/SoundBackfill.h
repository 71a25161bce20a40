#pragma once

// The values of the sound backfill: the videos whose kept sound it fetches,
// why it waits, and how far it got. The engine that works through them comes
// with playback from Dropbox; the settings window already shows its progress.
#include <QString>

#include <optional>

namespace sonark::SoundBackfill {

// One Dropbox video whose sound is not kept for its current revision.
struct Candidate {
    QString videoID;
    QString target;  // a Dropbox file id or lower-cased path; with rev it names the kept file
    QString name;
    qint64 size = 0;
    std::optional<QString> version;  // size "|" modification time in whole seconds
    QString rev;
    bool operator==(const Candidate&) const = default;
};

// Why the backfill waits. scan and playback pass (the backfill waits them
// out); the others last (the run ends).
enum class Hold { scan, playback, cap, offline, failing, budget };

// "scan", "playback", …
QString rawValue(Hold hold);
std::optional<Hold> holdFromRaw(const QString& raw);
// Whether the backfill waits the hold out rather than ending.
bool passes(Hold hold);

struct Progress {
    qint64 total = 0;    // candidates the run was given
    qint64 done = 0;     // sounds kept
    qint64 skipped = 0;  // given up without keeping, refused ones included
    qint64 refused = 0;
    qint64 left = 0;     // still to try
    std::optional<Hold> held;
    bool running = false;
    bool operator==(const Progress&) const = default;
};

}  // namespace sonark::SoundBackfill
