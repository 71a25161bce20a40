#pragma once

// The Not Read screen's pure half: its header, the group headers and notes,
// the disclosure line of each group, each video's place and file, which
// groups are open, and which files and folders a reveal hands to the file
// manager. The grouping and the texts of each kind are SkipGroup's.
#include "core/Rows.h"
#include "results/SkipGroup.h"
#include "screens/kit/logic/Palette.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sonark::notread {

// The source of a source id, none when there is no such source.
using SourceOf = std::function<std::optional<SourceRow>(const QString&)>;

inline const QString eyebrow = QStringLiteral("Not read");
inline const QString emptyTitle = QStringLiteral("Every video was read");
inline const QString emptyLine = QStringLiteral("Files that can't be read show here with the reason and what to do.");
inline const QString tryAgain = QStringLiteral("Try Again");
inline const QString showInFileManager = QStringLiteral("Show in the File Manager");

// "0 videos not read", "1 video not read".
QString title(qsizetype videos);
// SkipGroup's summary, none with no videos.
std::optional<QString> summary(const QList<VideoRow>& videos);
// "Couldn't be read · 1".
QString groupHeader(const SkipGroup& group);
// "3 videos in 2 folders".
QString disclosure(const SkipGroup& group, const SourceOf& sourceOf);
// The note under a group; the retrying group's says when they come back.
QString note(const SkipGroup& group, const SkipGroup::Comeback& comeback);
// Whether a kind's rows show the video's reason.
bool showsReason(SkipGroup::Kind kind);
// The colour of a kind's header.
const Shade& headerShade(SkipGroup::Kind kind);

// What this computer offers: a button whose service is missing is hidden.
struct Ports {
    bool dropbox = false;
    bool links = false;
};
// The group's button title, none when the kind has none or it is hidden.
std::optional<QString> button(SkipGroup::Kind kind, const Ports& ports);

// "Clips / Summer": the source's name, and the folder part of the path when
// there is one; an empty name for a source that is gone.
QString place(const VideoRow& video, const std::optional<SourceRow>& source);
// The video's file on this computer: only for a plain folder source, and only
// when the stored path stays inside that folder.
std::optional<QString> file(const VideoRow& video, const std::optional<SourceRow>& source);

// Which groups are open. None set: every group of 20 videos or fewer; once
// the user opens or closes one, exactly the kinds they left open.
class Expansion {
public:
    static constexpr qsizetype openUpTo = 20;
    bool isOpen(const SkipGroup& group) const;
    void set(const QList<SkipGroup>& groups, SkipGroup::Kind kind, bool open);
    const std::optional<QSet<int>>& expanded() const { return expanded_; }

private:
    std::optional<QSet<int>> expanded_;
};

// What a reveal hands the file manager, and the notice when it was cut short.
struct RevealTargets {
    QStringList paths;
    std::optional<QString> notice;
    bool operator==(const RevealTargets&) const = default;
};
inline constexpr qsizetype folderLimit = 12;
inline constexpr qsizetype fileLimit = 50;
// The containing folders of the videos' files, without repeats, in plain text
// order, the first 12.
RevealTargets folders(const QList<VideoRow>& videos, const SourceOf& sourceOf);
// The videos' files in the order given, the first 50; `sayWhenCut` adds
// "Showed 50 of 10,000 videos in the file manager." when some were left out.
RevealTargets files(const QList<VideoRow>& videos, const SourceOf& sourceOf, bool sayWhenCut);

}  // namespace sonark::notread
