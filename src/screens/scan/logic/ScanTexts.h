#pragma once

// The scan screen's short status lines, worked out from one progress snapshot
// and a few facts of the model. Pure: the same values give the same texts.
// Counts marked grouped use `locale`'s digit grouping; rates, windows and
// percentages are plain digits. A rate, pace or time that is not finite (or
// absurdly large) leaves its part of a line out.
#include "scan/ScanProgress.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <utility>

namespace sonark::scantexts {

using Phase = ScanProgress::Phase;

// The three lane families of a scan: files here, Dropbox, iCloud downloads.
enum class LaneKind { local, remote, cloud };

// Scanning, pausing, paused and stopping.
bool isRunning(Phase phase);

// The screen's eyebrow: "Adding tracks" while tracks are imported, "Matching"
// while a re-match runs, else a word for the phase.
QString headline(Phase phase, bool importing, bool rematching);

// What the count line reads besides the snapshot.
struct CountFacts {
    std::optional<std::pair<qint64, qint64>> rematch;  // (done, total) while a re-match runs
    QString readingLine;                                // Home's idle headline
};
// "1,234 of 5,000 videos" while a scan runs (or is done with videos), the
// listing message while listing, else the reading line.
QString countLine(const ScanProgress& progress, const CountFacts& facts, const QLocale& locale);
// Time left · finds so far · skipped.
QString paceLine(const ScanProgress& progress, const QLocale& locale);
// Why remote fetches wait, and how many videos wait with them.
QString heldLine(const ScanProgress::Held& held, const QLocale& locale);
// The Dropbox lane's note: its request rate, window, files and refusals.
QString dropboxLine(const ScanProgress& progress, const QLocale& locale);
// Videos read whole from Dropbox: "Whole video: 1 of 3 · 12 MB to go · …".
QString wholeLine(const ScanProgress::WholeLane& whole, const QLocale& locale);
QString stallLine(qint64 count, const QLocale& locale);
// "8 reading lanes · listening for 1,234 tracks".
QString lanesLine(qint64 lanes, qint64 tracks, const QLocale& locale);
// "2 videos whose sound is in hundreds of pieces far apart are read at the end of the scan."
QString deferredNote(qint64 count, const QLocale& locale);
// "Scan 3 since launch", and " · " with the start's short time when known;
// none before the first scan.
std::optional<QString> scanNumberLine(qint64 scanNumber, std::optional<double> startedAt);
// "Last scan: " and the line.
QString lastScanText(const QString& line);
// "Paused. Quitting is safe…" or, while still pausing, "Finishing the files…".
QString pauseText(Phase snapshotPhase);

// Lane cards.
QString laneTitle(LaneKind kind);
QString laneSymbol(LaneKind kind);
// No work left: total less done below 1 (also for an empty lane).
bool laneHasNothingLeft(const ScanProgress::Lane& lane);
// "done", "paused", "paused for playback", "measuring", a time, or empty.
QString statusWord(LaneKind kind, const ScanProgress::Lane& lane, const ScanProgress& scan, bool running);
// The pace at the right of the numbers row.
QString paceText(LaneKind kind, const ScanProgress::Lane& lane, const ScanProgress& scan);
QString idleLine(LaneKind kind, const ScanProgress::Lane& lane);
QString cloudDetail(const ScanProgress& scan);
QString lowSpaceLine(qint64 freeBytes, bool running);
// "and 3 more in hand".
QString moreInHand(qint64 more, const QLocale& locale);

// Item tiles.
QString stageText(const ScanProgress::Item& item);
// "43%" for a remote or iCloud item with a fraction; none otherwise.
std::optional<QString> percentText(const ScanProgress::Item& item);
// "about 1.2 GB" for an iCloud download of known size; none otherwise.
std::optional<QString> cloudSizeText(std::optional<qint64> bytes);
// A block bar's value for assistive tools: "42 percent" (cut toward zero).
QString percentValue(double fraction);

// Find cards.
struct FindCardTexts {
    QString title;                  // the track's title, else "A track of yours"
    std::optional<QString> artist;  // when the track is known and has one
    QString heard;                  // "heard at 1:05 in Night 3.mov · and 2 more"

    bool operator==(const FindCardTexts&) const = default;
};
// `title` and `artist` of the main track when the catalog has it.
FindCardTexts findCardTexts(const ScanProgress::Find& find, const std::optional<std::pair<QString, QString>>& track);

}  // namespace sonark::scantexts
