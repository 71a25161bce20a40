#pragma once

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <variant>

namespace sonark {

// The videos a scan did not read, in groups by what keeps them unread, with
// the texts the Not Read screen shows for each group. Pure functions of their
// arguments, callable from any thread.
struct SkipGroup {
    // Raw values are stored nowhere but are the groups' identities; the screen
    // order is `displayOrder`, not the raw order.
    enum class Kind : int {
        retrying = -1,
        failed = 0,
        onlineOnly = 1,
        dropboxNotConnected = 2,
        waiting = 3,
        iCloudPhotos = 4,
        format = 5,
        dropboxDownload = 6,
        nothingToRead = 7,
        other = 8,
        notChosen = 20,
    };
    static constexpr std::array<Kind, 11> displayOrder{
        Kind::retrying, Kind::failed,          Kind::onlineOnly,  Kind::dropboxNotConnected,
        Kind::waiting,  Kind::iCloudPhotos,    Kind::format,      Kind::dropboxDownload,
        Kind::notChosen, Kind::nothingToRead, Kind::other};
    // None for an integer that is no kind's raw value.
    static std::optional<Kind> kindFromRaw(int raw);

    // When the failed videos that wait for another try come back.
    struct Comeback {
        struct At {  // the next automatic retry is due then (seconds since 1970)
            double date = 0;
            bool operator==(const At&) const = default;
        };
        struct None {  // nothing scheduled: they are read with the next scan
            bool operator==(const None&) const = default;
        };
        struct AutoScanOff {  // scanning new files by itself is off in Settings
            bool operator==(const AutoScanOff&) const = default;
        };
        struct Stopped {  // the last scan was stopped: nothing retries by itself
            bool operator==(const Stopped&) const = default;
        };
        std::variant<None, At, AutoScanOff, Stopped> when;
        bool operator==(const Comeback&) const = default;
    };

    Kind kind = Kind::other;
    QList<VideoRow> videos;

    int id() const { return int(kind); }
    bool operator==(const SkipGroup&) const = default;

    // A pending video is retrying whatever its reason; any other takes the kind
    // of its reason.
    static Kind kindOf(const VideoRow& video);
    // One group per kind that has videos, in display order; within a group the
    // videos in plain text order of their paths, equal paths in input order.
    static QList<SkipGroup> groups(const QList<VideoRow>& videos);

    QString title() const { return title(kind, videos); }
    // The kind's title; the online-only title names Dropbox only when every
    // video (none counts as every) has the Dropbox online-only reason.
    static QString title(Kind kind, const QList<VideoRow>& videos);
    // A name from the system symbol set; the screen maps it to its icon.
    static QString icon(Kind kind);
    static std::optional<QString> actionTitle(Kind kind);
    static QString explanation(Kind kind);
    // The retrying group's explanation for a comeback; the retry time is the
    // time of day alone, in the locale's short style.
    static QString retryExplanation(const Comeback& comeback);

    // The distinct places of the group's videos, "Source" or "Source / folder",
    // in plain text order. `sourceName` gives a source id's display name.
    QStringList folderLines(const std::function<QString(const QString&)>& sourceName) const;

    // The paragraph above the groups: how many failed, how many are tried
    // again, and whether others wait for the user.
    static QString summary(const QList<VideoRow>& videos);
};

// The group kind of a stored reason text (never retrying). Compares whole texts
// word for word, except the few reasons that are known by how they begin or end.
SkipGroup::Kind classifySkipReason(const QString& reason);

size_t qHash(const SkipGroup& group, size_t seed = 0) noexcept;

}  // namespace sonark
