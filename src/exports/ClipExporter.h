#pragma once

// The clip export as its callers reach it: the finds of a scope written as
// video files (the moment or the whole file) into an export folder, sorted by
// a folder layout. The writer itself comes with the media work; until then
// the unavailable exporter writes nothing and fails every find with its
// reason, so callers run and report as they will.

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

namespace sonark {

namespace ClipExporter {

enum class Mode { moment, whole };
enum class Layout { releaseTrack, nightTrack, flat };

// "The moment (30 s)", "The whole file".
QString toText(Mode mode);
// "Release › Track", "Night › Track", "All in one folder".
QString toText(Layout layout);
// Exactly one of those texts; any other text gives none.
std::optional<Mode> modeFromText(const QString& text);
std::optional<Layout> layoutFromText(const QString& text);

struct Failed {
    QString name;    // the find's video file name, or the name of a file the run could not write
    QString reason;

    bool operator==(const Failed&) const = default;
};

struct Result {
    QStringList exported;          // every file written, in the order of the finds
    QList<Failed> failed;          // every find (or file) that was not written
    std::optional<QString> folder; // the export folder; every run sets it

    bool operator==(const Result&) const = default;
};

// One export run. The lookups are asked once per find, on the export's thread.
struct Request {
    QString folder;                 // the export folder
    QList<Clip> finds;              // in export order
    Mode mode = Mode::moment;
    Layout layout = Layout::releaseTrack;
    bool allowNetwork = false;      // Photos videos may be fetched from iCloud
    std::function<QString(const Clip&)> title;    // the track title to show
    std::function<QString(const Clip&)> release;  // the release line, empty when none
    std::function<QString(const Clip&)> night;    // the find's night text
    // Told before each find and once at the end (done, total), on the export's thread.
    std::function<void(qint64 done, qint64 total)> progress;
    // A stop ends the run before the next find (a moment being cut ends as that find's failure).
    std::stop_token stop;
};

// The writer of clip files. Blocking: run off the main thread. Never fails
// as a whole: each find ends as a file or as a failure entry.
class Port {
public:
    virtual ~Port() = default;
    virtual bool available() const = 0;
    virtual Result exportClips(const Request& request) = 0;
};

// Until the writer exists: nothing is written, every find fails with
// unavailableReason.
class Unavailable final : public Port {
public:
    bool available() const override { return false; }
    Result exportClips(const Request& request) override;
};

inline const QString unavailableReason = QStringLiteral("Exporting clips isn't available yet.");

}  // namespace ClipExporter

}  // namespace sonark
