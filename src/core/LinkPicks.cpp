/*
 * Decides which videos of a link are read. The bulk operations store a tick or an untick per file
 * key in byHand, and isPicked() looks there before it falls back on the size limit. Changing the
 * limit therefore moves only videos without an entry.
 */
#include "core/LinkPicks.h"

namespace sonark {

bool LinkPicks::isPicked(const QString& key, qint64 size) const {
    if (const auto it = byHand.find(key); it != byHand.end()) return it->second;
    // The limit is inclusive: at 2'000'000'000 a video of exactly that size is read, one a byte
    // larger is not.
    return skipOverBytes < 1 || size <= skipOverBytes;
}

void LinkPicks::selectAll(const std::vector<Video>& videos) {
    for (const Video& v : videos) byHand[v.key] = true;
}

void LinkPicks::selectNone(const std::vector<Video>& videos) {
    for (const Video& v : videos) byHand[v.key] = false;
}

void LinkPicks::readOnly(const QString& folder, const std::vector<Video>& videos) {
    // Videos outside the folder get an explicit false, so raising the limit later doesn't bring
    // them back.
    for (const Video& v : videos) byHand[v.key] = isUnderLinkFolder(v.relPath, folder);
}

void LinkPicks::skip(const QString& folder, const std::vector<Video>& videos) {
    for (const Video& v : videos)
        if (isUnderLinkFolder(v.relPath, folder)) byHand[v.key] = false;
}

void LinkPicks::readAll(const QString& folder, const std::vector<Video>& videos) {
    for (const Video& v : videos)
        if (isUnderLinkFolder(v.relPath, folder)) byHand[v.key] = true;
}

void LinkPicks::apply(LinkFolderVerb verb, const QString& folder, const std::vector<Video>& videos) {
    switch (verb) {
    case LinkFolderVerb::readOnly: readOnly(folder, videos); break;
    case LinkFolderVerb::skip: skip(folder, videos); break;
    case LinkFolderVerb::readAll: readAll(folder, videos); break;
    }
}

void LinkPicks::setLimit(qint64 bytes) { skipOverBytes = bytes < 1 ? 0 : bytes; }

QString linkVideoFolder(const QString& relPath) {
    QStringView path = relPath;
    if (path.startsWith(u'/')) path = path.sliced(1);
    if (path.endsWith(u'/')) path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/Live/Day 1/a.mov" gives "Live/Day 1"; "/a.mov" has no slash left and gives the empty
    // string.
    return slash < 0 ? QString() : path.first(slash).toString();
}

bool isUnderLinkFolder(const QString& relPath, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString own = linkVideoFolder(relPath);
    // The slash check keeps siblings apart: "Live" covers "Live/Day 1" but not "Live 2". Comparing
    // sizes first keeps the index in range. The folder has to come without a leading slash, as
    // linkVideoFolder() returns it.
    return own == folder || (own.size() > folder.size() && own.startsWith(folder) && own[folder.size()] == u'/');
}

QString linkLimitText(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("No limit");
    return QString::number(bytes / 1'000'000'000) + QStringLiteral(" GB");
}

}  // namespace sonark
