/*
 * Works out what the Not Read screen shows for its groups and videos, and which paths a reveal
 * opens. The functions keep no state and look sources up through the caller's SourceOf; only
 * Expansion remembers something, the groups left open. Both reveals, folders() and files(), get
 * their paths from file(), so a video it refuses is left out of the result and of the count in the
 * notice.
 */
#include "screens/notread/logic/NotReadTexts.h"

#include "core/Text.h"
#include "foundation/Wording.h"
#include "index/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace sonark::notread {

namespace notreadtexts {

QString videos(qint64 n) { return Wording::counted(n, QStringLiteral("video")); }

// A missing source counts as not plain, so file() gives no path for it.
bool plainFolderSource(const std::optional<SourceRow>& source) {
    return source && (source->kind == SourceRow::Kind::videoFolder || source->kind == SourceRow::Kind::trackFolder);
}

}  // namespace notreadtexts

QString title(qsizetype videos) { return notreadtexts::videos(videos) + QStringLiteral(" not read"); }

std::optional<QString> summary(const QList<VideoRow>& videos) {
    if (videos.isEmpty()) return std::nullopt;
    return SkipGroup::summary(videos);
}

QString groupHeader(const SkipGroup& group) {
    return group.title() + QStringLiteral(" \u00B7 ") + QLocale().toString(qint64(group.videos.size()));
}

QString disclosure(const SkipGroup& group, const SourceOf& sourceOf) {
    const QStringList places = group.folderLines([&sourceOf](const QString& id) {
        const std::optional<SourceRow> source = sourceOf(id);
        // A source that is gone yields an empty name here, as it does in place().
        return source ? source->name : QString();
    });
    return notreadtexts::videos(group.videos.size()) + QStringLiteral(" in ") +
           Wording::counted(places.size(), QStringLiteral("folder"));
}

QString note(const SkipGroup& group, const SkipGroup::Comeback& comeback) {
    if (group.kind == SkipGroup::Kind::retrying) return SkipGroup::retryExplanation(comeback);
    return SkipGroup::explanation(group.kind);
}

bool showsReason(SkipGroup::Kind kind) {
    using Kind = SkipGroup::Kind;
    return kind == Kind::retrying || kind == Kind::failed || kind == Kind::dropboxDownload ||
           kind == Kind::nothingToRead || kind == Kind::other;
}

const Shade& headerShade(SkipGroup::Kind kind) {
    return (kind == SkipGroup::Kind::retrying || kind == SkipGroup::Kind::failed) ? Palette::bad : Palette::ink;
}

std::optional<QString> button(SkipGroup::Kind kind, const Ports& ports) {
    // A missing service hides its button before the kind's title is asked for; the other kinds
    // don't depend on ports.
    if (kind == SkipGroup::Kind::dropboxNotConnected && !ports.dropbox) return std::nullopt;
    if (kind == SkipGroup::Kind::notChosen && !ports.links) return std::nullopt;
    return SkipGroup::actionTitle(kind);
}

QString place(const VideoRow& video, const std::optional<SourceRow>& source) {
    const QString name = source ? source->name : QString();
    const qsizetype slash = video.relPath.lastIndexOf(u'/');
    // Covers both no slash (-1) and a slash only at the start (0), where no folder part is left.
    // "Summer/Day 1/a.mp4" in the source "Clips" gives "Clips / Summer/Day 1".
    if (slash <= 0) return name;
    return name + QStringLiteral(" / ") + video.relPath.left(slash);
}

std::optional<QString> file(const VideoRow& video, const std::optional<SourceRow>& source) {
    // The path is checked before the join because QDir::filePath keeps ".." parts and returns an
    // absolute path unchanged.
    if (!notreadtexts::plainFolderSource(source) || !staysInside(video.relPath)) return std::nullopt;
    return QDir(source->path).filePath(video.relPath);
}

bool Expansion::isOpen(const SkipGroup& group) const {
    // An empty set still counts as a choice: after the last open group is closed, the size rule
    // doesn't come back.
    if (expanded_) return expanded_->contains(group.id());
    return group.videos.size() <= openUpTo;
}

void Expansion::set(const QList<SkipGroup>& groups, SkipGroup::Kind kind, bool open) {
    // The first change freezes what the size rule shows now, so the other groups stay as they are.
    // With groups of 5 and 30 videos, opening the second leaves both open. The set mixes
    // group.id() with int(kind), so the two must be equal for a kind.
    if (!expanded_) {
        QSet<int> start;
        for (const SkipGroup& group : groups)
            if (group.videos.size() <= openUpTo) start.insert(group.id());
        expanded_ = start;
    }
    if (open)
        expanded_->insert(int(kind));
    else
        expanded_->remove(int(kind));
}

RevealTargets folders(const QList<VideoRow>& videos, const SourceOf& sourceOf) {
    QStringList found;
    for (const VideoRow& video : videos)
        if (const std::optional<QString> path = file(video, sourceOf(video.sourceID)))
            found << QFileInfo(*path).path();
    // Sorted first, since std::unique drops only neighbouring repeats; the limit then counts
    // distinct folders.
    std::sort(found.begin(), found.end(), text::plainLess);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    RevealTargets targets;
    targets.paths = found.mid(0, folderLimit);
    return targets;
}

RevealTargets files(const QList<VideoRow>& videos, const SourceOf& sourceOf, bool sayWhenCut) {
    RevealTargets targets;
    qint64 all = 0;
    for (const VideoRow& video : videos) {
        const std::optional<QString> path = file(video, sourceOf(video.sourceID));
        if (!path) continue;
        // Counting goes on past the limit so the notice can give the total: 60 files give 50 paths
        // and "Showed 50 of 60 videos".
        ++all;
        if (targets.paths.size() < fileLimit) targets.paths << *path;
    }
    if (sayWhenCut && all > targets.paths.size())
        targets.notice = QStringLiteral("Showed ") + QLocale().toString(qint64(targets.paths.size())) +
                         QStringLiteral(" of ") + notreadtexts::videos(all) + QStringLiteral(" in the file manager.");
    return targets;
}

}  // namespace sonark::notread
