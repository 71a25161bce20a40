#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::TrackStore {

// The catalog's own copy of a track file, in the data folder's "Tracks"
// folder under a fresh UUID name. WAV, AIFF, FLAC and CAF files become AAC
// in ".m4a" (at the source's rate, at most 48,000 Hz; one or two channels;
// 128 or 256 kbit/s); any other file, and any whose transcode fails, is copied
// byte for byte under its own extension. Returns the copy's file name, or none
// when no copy could be made. Never throws; blocking. Leaves nothing of its
// own behind when it fails.
std::optional<QString> store(const QString& path);

// The same, into the given folder (tests, and callers that own a folder).
std::optional<QString> store(const QString& path, const QString& tracksFolder);

// The AAC copy alone: the new file's name inside `tracksFolder`, or none. A
// source without a readable sound track gives none without a journal line;
// one that fails once started journals "track.transcodeFailed" and removes
// its part file.
std::optional<QString> transcode(const QString& path, const QString& tracksFolder);

// Whether the file name is one this store gives: an upper-case UUID, a dot and
// an extension, with ".part" after it for a transcode under way.
bool isStoreName(const QString& fileName);

// Whether a name in the folder is one of ours: a store name, or a copy under
// way ("qt_temp.XXXXXX", or a store name with ".XXXXXX" after it).
bool isTracksOwnName(const QByteArray& name);

// Removes from `tracksFolder` the plain files of the store's own naming that
// are not in `referenced` (copies of a killed import: finished and ".part"),
// and the temporaries of copies under way older than a minute, and nothing
// else; only when the folder is ours (see OwnFolder.h), never following a
// link. Answers the names removed. Only while no import writes into the
// folder. `now`: seconds since 1970 (none: the wall clock).
QStringList sweep(const QString& tracksFolder, const QSet<QString>& referenced, std::optional<double> now = {});

// Removes the named copies (store names only) from the folder when it is ours.
void removeCopies(const QString& tracksFolder, const QStringList& names);

// Whether a file of this name is transcoded rather than copied.
bool isTranscoded(const QString& path);

// The AAC settings for a source's rate and channel count.
struct AacSettings {
    int sampleRate = 44100;
    int channels = 2;
    qint64 bitRate = 256000;

    bool operator==(const AacSettings&) const = default;
};
AacSettings aacSettings(int sourceRate, int sourceChannels);

}  // namespace sonark::TrackStore
