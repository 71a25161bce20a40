#include "core/Rows.h"

namespace sonark {

QString toText(SourceRow::Kind kind) {
    using K = SourceRow::Kind;
    switch (kind) {
    case K::videoFolder: return QStringLiteral("videos");
    case K::photos: return QStringLiteral("photos");
    case K::dropbox: return QStringLiteral("dropbox");
    case K::dropboxLink: return QStringLiteral("link");
    case K::trackFolder: return QStringLiteral("tracks");
    }
    return QStringLiteral("videos");
}

QList<SourceRow::Kind> allSourceKinds() {
    using K = SourceRow::Kind;
    return {K::videoFolder, K::photos, K::dropbox, K::dropboxLink, K::trackFolder};
}

std::optional<SourceRow::Kind> sourceKindFromText(const QString& text) {
    for (SourceRow::Kind k : allSourceKinds())
        if (toText(k) == text) return k;
    return std::nullopt;
}

bool isDropbox(SourceRow::Kind kind) {
    return kind == SourceRow::Kind::dropbox || kind == SourceRow::Kind::dropboxLink;
}

bool isRemote(SourceRow::Kind kind) { return kind == SourceRow::Kind::photos || isDropbox(kind); }

std::optional<VideoStatus> videoStatusFromInt(qint64 value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<VideoStatus>(value);
}

std::optional<ClipState> clipStateFromInt(qint64 value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<ClipState>(value);
}

QString appendPath(const QString& folder, const QString& relative) {
    if (folder.isEmpty()) return relative;
    if (relative.isEmpty()) return folder;
    const bool slashEnd = folder.endsWith(u'/');
    const bool slashStart = relative.startsWith(u'/');
    if (slashEnd && slashStart) return folder + relative.mid(1);
    if (slashEnd || slashStart) return folder + relative;
    return folder + u'/' + relative;
}

std::optional<QString> ClipCopy::fileURL() const {
    if (isRemote(sourceKind)) return std::nullopt;
    return appendPath(sourcePath, relPath);
}

QList<ClipCopy> Clip::places() const {
    if (!copies.isEmpty()) return copies;
    return {ClipCopy{videoID, sourceID, sourceKind, sourcePath, relPath, fileName, size}};
}

std::optional<QString> Clip::fileURL() const {
    return ClipCopy{videoID, sourceID, sourceKind, sourcePath, relPath, fileName, size}.fileURL();
}

}  // namespace sonark
