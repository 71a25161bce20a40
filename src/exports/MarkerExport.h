#pragma once

// The editor marker export: a chosen set of finds becomes a folder of files
// that video editors import, with a marker where a catalog track comes in
// and a 30-second range around it on each video: one FCPXML file, one xmeml
// sequence and one Resolve marker EDL per frame rate, a CSV of every marker
// and a README. Videos that are not on this computer as a readable file stay
// in the CSV with the reason and are counted, never dropped silently.
//
// Collecting and the file texts are pure functions over values; `write`
// touches the disk. Any thread.

#include "core/Rows.h"
#include "exports/FindNotes.h"
#include "exports/MarkerExportFacts.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace sonark::MarkerExport {

// MARK: times (MarkerTime.cpp)

// The FCPXML time of a frame count: "0s", else frames × num "/" den "s",
// never reduced ("1001/30000s").
QString fcpTime(qint64 frames, FrameRate rate);
// "01:00:00:00", or "00:01:00;02" when the rate counts drop frame with the
// flag; a negative frame number shows as frame 0; hours wrap at 24.
QString timecode(qint64 frame, FrameRate rate, bool dropFrame);
// The frame number that shows as 01:00:00:00 (or 01:00:00;00).
qint64 hourStart(FrameRate rate, bool dropFrame);

// MARK: records (MarkerExport.cpp)

struct Marker {
    QString name;          // artist " - " title of the song
    double seconds = 0;    // where the track comes in, from the file's start
    double rangeStart = 0;
    double rangeLength = 0;
    QString artist;
    QString track;
    QString version;       // the find's own title without a leading artist
    QString release;       // the release holding the track, or empty
    QString confidence;    // "Confirmed", "Strong", "Likely" or "Maybe"
    FindNotes notes;
    bool alsoHeard = false;  // a further moment of a find marked already
    bool unheard = false;    // matched by hand and never heard

    // The parts that apply joined with " · ": "Heard again", "Matched by
    // hand, not heard by Sonark", the version when it differs from the
    // track, the release, the confidence, the trimmed note, the tags.
    QString comment() const;

    bool operator==(const Marker&) const = default;
};

struct Source {
    QString name;       // the video's file name
    QString path;       // its file on this computer, or empty
    QString place;      // where it lives, in the words of the CSV report
    double duration = 0;
    FrameRate rate;
    qint64 tcStart = 0;
    bool dropFrame = false;
    qint64 width = 0;
    qint64 height = 0;
    bool hasVideo = true;
    bool hasAudio = true;
    QString missing;    // why it is not on this computer; empty when it is
    QList<Marker> markers;  // by seconds, then name

    // In the editor files: nothing missing and a path.
    bool onThisComputer() const { return missing.isEmpty() && !path.isEmpty(); }

    bool operator==(const Source&) const = default;
};

struct Names {
    QString fcpxml;
    QList<std::pair<FrameRate, QString>> premiere;
    QList<std::pair<FrameRate, QString>> edl;
    QString csv;
    QString readme;

    bool operator==(const Names&) const = default;
};

struct Written {
    QString folder;
    QStringList files;  // in writing order
    qint64 finds = 0;   // markers that are not further moments
    qint64 videos = 0;  // all sources
    qint64 left = 0;    // sources not on this computer

    bool operator==(const Written&) const = default;
};

struct Collected {
    QString event;
    QList<Source> sources;

    bool operator==(const Collected&) const = default;
};

// The three reasons a video is left out of the editor files.
QString missingPhotos();
QString missingDropbox();
QString missingHere();

size_t qHash(const Marker& marker, size_t seed = 0) noexcept;
size_t qHash(const Source& source, size_t seed = 0) noexcept;

// MARK: collecting (MarkerExport.cpp)

// The find's first place in a local folder (the path playableFile would
// look at), preferring one with facts; empty when none.
QString localPath(const Clip& find, const QHash<QString, Facts>& facts);

// One source per video with its markers, ordered by filming date, name and
// first appearance. Notes and releases are keyed by find key, facts by path.
Collected collect(const QString& event, const QList<SongGroup>& groups, const QHash<QString, FindNotes>& notes,
                  const QHash<QString, Facts>& facts, const QHash<QString, QString>& releases);

QList<Source> onThisComputer(const QList<Source>& sources);
// The sources on this computer grouped by rate, in the order of each rate's
// first appearance.
QList<std::pair<FrameRate, QList<Source>>> byRate(const QList<Source>& sources);
Names names(const QString& event, const QList<Source>& sources);
qint64 findCount(const QList<Source>& sources);
qint64 markerCount(const QList<Source>& sources);

// MARK: file texts (MarkerTexts.cpp)

// Escaped for XML content and attribute values; line feeds and tabs as
// character references, other control characters and what XML 1.0 forbids
// (U+FFFE, U+FFFF, lone surrogates) dropped.
QString xmlEscaped(const QString& text);
// The percent-encoded file URL of a path: "file:///…".
QString fileURL(const QString& path);
// "|" as "/", line breaks and other control characters as one space: safe
// on one EDL line.
QString edlText(const QString& text);

QString fcpxml(const QString& event, const QList<Source>& sources);
// One rate group's sequence; every source is on this computer.
QString xmeml(const QString& event, FrameRate rate, const QList<Source>& sources);
// One rate group's marker list, lines ended by CR LF.
QString edl(const QString& event, FrameRate rate, const QList<Source>& sources);
// Every marker of every source, without the byte-order mark.
QString csv(const QList<Source>& sources);
QString readme(const QString& event, const QList<Source>& sources, double date);

// MARK: writing (MarkerWrite.cpp)

// Makes "<event> - Markers" (the next free number when taken) inside
// `destination` and writes every file of the export into it, each one
// atomically, then journals "markers.export". Throws Failure with the
// system's reason when the folder or a file cannot be written; files written
// before stay, and nothing is journaled.
Written write(const QString& event, const QList<Source>& sources, const QString& destination, double date);

// MARK: words of the export sheet and the tool (MarkerExport.cpp)

// "12 finds marked in 4 videos": the finds, and the videos on this computer.
QString markedText(const Written& written);
// The note when some videos have no file on this computer (n ≥ 1).
QString markerNoteText(qint64 videos);

}  // namespace sonark::MarkerExport
