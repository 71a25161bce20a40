#pragma once

// The kept-sound panel's label, its Clear button and what a change of the
// cap asks for.
#include <QString>

#include <optional>

namespace sonark {

struct KeptSoundPanelText {
    struct Held {
        qint64 bytes = 0;
        qint64 files = 0;
        bool operator==(const Held&) const = default;
    };
    std::optional<Held> held;  // none until first measured
    bool clearing = false;

    // "Dropbox sound: 6 MB · keep up to"; "…" in place of the size until measured.
    QString label() const;
    // Not while clearing, before the first measurement, nor with no file kept.
    bool clearEnabled() const { return !clearing && held && held->files > 0; }

    // Whether the cap grew from `before` to `after` GB (below 0: no limit):
    // then the backfill is asked to fill the new room.
    static bool capGrew(qint64 before, qint64 after);
    // The cap in bytes for a stored cap in GB; none: no limit.
    static std::optional<qint64> capBytes(qint64 gigabytes);
};

}  // namespace sonark
