#pragma once

// Which videos of a shared link are read: one size limit for the whole link
// and ticks set by hand on single videos, a tick by hand always winning over
// the limit. The picker, the add-a-link preview and the index share it.

#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <vector>

namespace sonark {

// What a folder's menu asks for; each maps to the LinkPicks operation of the
// same name.
enum class LinkFolderVerb { readOnly, skip, readAll };

struct LinkPicks {
    // The three facts of a listed link video the operations use.
    struct Video {
        QString key;      // the link's own id of the file
        QString relPath;  // inside the link, usually with a leading "/"
        qint64 size = 0;
    };

    qint64 skipOverBytes = 0;        // below 1: no limit
    std::map<QString, bool> byHand;  // file key to ticked, decided by hand

    // The by-hand tick when there is one, else within the limit.
    bool isPicked(const QString& key, qint64 size) const;
    void selectAll(const std::vector<Video>& videos);
    void selectNone(const std::vector<Video>& videos);
    // Ticks the videos under the folder and unticks every other one given
    // (all of them for the empty folder).
    void readOnly(const QString& folder, const std::vector<Video>& videos);
    // Unticks (skip) or ticks (readAll) the videos under the folder; the rest,
    // and everything for the empty folder, stays as it was.
    void skip(const QString& folder, const std::vector<Video>& videos);
    void readAll(const QString& folder, const std::vector<Video>& videos);
    void apply(LinkFolderVerb verb, const QString& folder, const std::vector<Video>& videos);
    // Below 1 stores 0 (no limit).
    void setLimit(qint64 bytes);

    bool operator==(const LinkPicks&) const = default;
};

// The folder of a video inside its link: the path without one leading "/"
// and without its last component (a trailing "/" ignored); empty for the
// link's top level.
QString linkVideoFolder(const QString& relPath);
// Whether the video lies in the folder or below it; never under the empty one.
bool isUnderLinkFolder(const QString& relPath, const QString& folder);

// The limits offered, in bytes (decimal gigabytes), 0 for none.
inline constexpr std::array<qint64, 6> linkLimitChoices{0, 1'000'000'000, 2'000'000'000, 4'000'000'000,
                                                         8'000'000'000, 16'000'000'000};
// "No limit" below 1, else whole gigabytes rounded down ("2 GB").
QString linkLimitText(qint64 bytes);

}  // namespace sonark
