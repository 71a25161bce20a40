#pragma once

// The records the library index hands to the rest of the program: sources,
// videos, tracks, finds and their further moments. Plain values; none holds a
// reference to the database. Dates are Unix seconds as stored in the index.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <optional>

namespace sonark {

struct SourceRow {
    // What a source is; stored in sources.kind as text.
    enum class Kind { videoFolder, photos, dropbox, dropboxLink, trackFolder };

    // The links row of a shared-link source.
    struct Link {
        QString hash;
        bool isFolder = false;
        std::optional<double> expires;
        qint64 requests = 0;
        qint64 bytes = 0;
        QString day;
        qint64 dayRequests = 0;
        qint64 dayBytes = 0;
        QString raisedDay;
        qint64 skipOverBytes = 0;

        bool operator==(const Link&) const = default;
    };

    QString id;
    Kind kind = Kind::videoFolder;
    QString name;
    QString path;
    std::optional<QByteArray> bookmark;
    double addedAt = 0;
    bool enabled = true;
    std::optional<double> lastWalkAt;
    QString problem;
    bool mastersOnly = false;
    std::optional<Link> link;

    bool operator==(const SourceRow&) const = default;
};

QString toText(SourceRow::Kind kind);
// Exact, case-sensitive; any other text gives none.
std::optional<SourceRow::Kind> sourceKindFromText(const QString& text);
// Every kind, in declaration order.
QList<SourceRow::Kind> allSourceKinds();
// Read through Dropbox.
bool isDropbox(SourceRow::Kind kind);
// A video of such a source is not a plain file under the source's path.
bool isRemote(SourceRow::Kind kind);

// A video's read state, stored in videos.status.
enum class VideoStatus { pending = 0, indexed = 1, skipped = 2, missing = 3 };
std::optional<VideoStatus> videoStatusFromInt(qint64 value);

struct VideoRow {
    QString id;
    QString sourceID;
    QString relPath;
    QString name;
    qint64 size = 0;
    double mtime = 0;
    double created = 0;
    double duration = 0;
    VideoStatus status = VideoStatus::pending;
    QString reason;
    qint64 attempts = 0;
    qint64 windows = 0;
    double musicness = -1;
    std::optional<double> scannedAt;
    qint64 matchedThrough = 0;

    bool operator==(const VideoRow&) const = default;
};

struct TrackRow {
    qint64 seq = 0;
    QString id;
    QString title;
    QString artist;
    QString release;
    QString familyKey;
    QString sourcePath;
    QString fileName;
    std::optional<QString> localFile;
    double duration = 0;
    bool excluded = false;
    bool setSuggested = false;
    qint64 epoch = 0;
    double addedAt = 0;
    QString folderID;
    // -1 as read when a copies blob is stored; the track list fills in the count.
    qint64 variantCount = 0;
    qint64 size = 0;
    QString contentKey;
    bool isTyped = false;

    bool operator==(const TrackRow&) const = default;
};

// The user's answer on a find, stored in matches.state.
enum class ClipState { open = 0, confirmed = 1, rejected = 2 };
std::optional<ClipState> clipStateFromInt(qint64 value);

// A further place where a find's track is heard in the same video.
struct Moment {
    double clipStart = 0;
    double trackOffset = 0;
    qint64 windows = 0;
    double playedRate = 0;
    double playedPitch = 0;
    bool looped = false;
    qint64 heldWindows = 0;

    bool operator==(const Moment&) const = default;
};

// One place where a clip lives.
struct ClipCopy {
    QString videoID;
    QString sourceID;
    SourceRow::Kind sourceKind = SourceRow::Kind::videoFolder;
    QString sourcePath;
    QString relPath;
    QString fileName;
    qint64 size = 0;

    // The place's file path: none for Photos, Dropbox and shared links.
    // Does not look at the disk. None as well for a relative path that is
    // empty, absolute or climbs out with "..".
    std::optional<QString> fileURL() const;

    bool operator==(const ClipCopy&) const = default;
};

// Appends a relative path to a folder with one separator between them.
QString appendPath(const QString& folder, const QString& relative);
// The three pieces appendPath joins, views into its arguments: the head, the
// slash put between (empty or "/") and the tail.
struct PathPieces {
    QStringView head;
    QStringView slash;
    QStringView tail;
};
PathPieces pathPieces(const QString& folder, const QString& relative);

// One find: a video heard to contain a track.
struct Clip {
    QString videoID;
    QString trackID;
    qint64 windows = 0;
    qint64 familyWindows = 0;
    double clipStart = 0;
    double trackOffset = 0;
    double playedRate = 0;
    double playedPitch = 0;
    ClipState state = ClipState::open;
    double createdAt = 0;
    QString sourceID;
    SourceRow::Kind sourceKind = SourceRow::Kind::videoFolder;
    QString sourcePath;
    QString relPath;
    QString fileName;
    double filmed = 0;
    double duration = 0;
    qint64 size = 0;
    QString title;
    QString artist;
    QString release;
    QString songKey;
    QString recording;
    double updatedAt = 0;
    bool typed = false;
    bool byPerson = false;
    QString correctedFrom;
    QString movedTo;
    QList<ClipCopy> copies;
    QList<Moment> alsoHeard;
    bool looped = false;
    qint64 heldWindows = 0;
    bool halvesAgree = false;

    // videoID "#" trackID; also the key of the find's moments.
    QString id() const { return videoID + u'#' + trackID; }
    qint64 bestWindows() const { return std::max(windows, familyWindows); }
    // The copies, or the find's own video when it has none.
    QList<ClipCopy> places() const;
    std::optional<QString> fileURL() const;

    bool operator==(const Clip&) const = default;
};

// Hash functions agreeing with each record's ==: every field counts.
size_t qHash(const SourceRow::Link& link, size_t seed = 0) noexcept;
size_t qHash(const SourceRow& row, size_t seed = 0) noexcept;
size_t qHash(const VideoRow& row, size_t seed = 0) noexcept;
size_t qHash(const TrackRow& row, size_t seed = 0) noexcept;
size_t qHash(const Moment& moment, size_t seed = 0) noexcept;
size_t qHash(const ClipCopy& copy, size_t seed = 0) noexcept;
size_t qHash(const Clip& clip, size_t seed = 0) noexcept;

}  // namespace sonark

namespace sonark {

// What removing a source or tracks would take away (the index counts it).
struct RemovalCounts {
    qint64 videos = 0;
    qint64 fingerprinted = 0;
    qint64 keptElsewhere = 0;
    qint64 finds = 0;
    qint64 answers = 0;
    qint64 tracks = 0;
    // A count could not be read: the question must not show it as 0.
    bool readFailed = false;

    bool operator==(const RemovalCounts&) const = default;
};

size_t qHash(const RemovalCounts& counts, size_t seed = 0) noexcept;

}  // namespace sonark

// For the standard library's unordered containers too.
#define SONARK_ROW_STD_HASH(Type)                                                        \
    template <>                                                                          \
    struct std::hash<Type> {                                                             \
        size_t operator()(const Type& value) const noexcept { return sonark::qHash(value); } \
    };
SONARK_ROW_STD_HASH(sonark::SourceRow::Link)
SONARK_ROW_STD_HASH(sonark::SourceRow)
SONARK_ROW_STD_HASH(sonark::VideoRow)
SONARK_ROW_STD_HASH(sonark::TrackRow)
SONARK_ROW_STD_HASH(sonark::Moment)
SONARK_ROW_STD_HASH(sonark::ClipCopy)
SONARK_ROW_STD_HASH(sonark::Clip)
SONARK_ROW_STD_HASH(sonark::RemovalCounts)
#undef SONARK_ROW_STD_HASH

namespace sonark {

}  // namespace sonark
