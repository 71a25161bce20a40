#include "exports/WholeFileProblem.h"

#include "footage/DropboxRoots.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "index/LocalFiles.h"

namespace sonark {

namespace {

// Linux has no dataless files: the only sign that a file's bytes are online
// is the Dropbox placeholder attribute.
bool isPlaceholder(const QString& path) { return hasPlaceholderAttribute(path); }

// A Dropbox id "<prefix><sourceID>:<path>" with something after the colon.
bool isDropboxID(const QString& videoID, const QString& sourceID) {
    const QString prefix = QStringLiteral("d:") + sourceID + u':';
    return videoID.startsWith(prefix) && videoID.size() > prefix.size();
}

// A shared-link id "l:<link>:<path>": something before its first colon and something after.
bool isLinkID(const QString& videoID) {
    if (!videoID.startsWith(QStringLiteral("l:"))) return false;
    const QString rest = videoID.mid(2);
    const qsizetype colon = rest.indexOf(u':');
    return colon > 0 && colon + 1 < rest.size();
}

QString rootKey(const QString& root) { return QStringLiteral("root:") + root; }

// Whether this place's copy can be played from here; none when its drive did not answer.
std::optional<bool> playableHere(const ClipCopy& place, const ClipExporter::DriveLook& look) {
    Clip one;
    one.copies = {place};
    return look(rootKey(place.sourcePath), [one] { return playableFile(one).has_value(); });
}

// Whether this place shows that only Dropbox holds the video.
bool onlyDropboxHolds(const ClipCopy& place, const QStringList& roots, const ClipExporter::DriveLook& look) {
    switch (place.sourceKind) {
    case SourceRow::Kind::videoFolder: {
        if (!staysInside(place.relPath)) return false;
        const QString path = appendPath(place.sourcePath, place.relPath);
        if (look(rootKey(place.sourcePath), [path] { return isPlaceholder(path); }) != true) return false;
        const auto inside = DropboxRoots::dropboxPath(path, roots);
        return inside && !inside->isEmpty();
    }
    case SourceRow::Kind::dropbox:
        return isDropboxID(place.videoID, place.sourceID);
    case SourceRow::Kind::dropboxLink:
        return isLinkID(place.videoID);
    case SourceRow::Kind::photos:
    case SourceRow::Kind::trackFolder:
        return false;
    }
    return false;
}

}  // namespace

QString ClipExporter::toText(WholeFileProblem problem) {
    switch (problem) {
    case WholeFileProblem::onlyInDropbox:
        return QStringLiteral("Only in Dropbox. Sonark never downloads whole videos: export the moment (only its own "
                              "bytes come down), or download the video from Dropbox.");
    case WholeFileProblem::onlineOnly:
        return QStringLiteral("Online only. Download it in the file manager to export the whole file, or export the "
                              "moment.");
    case WholeFileProblem::notHere:
        return QStringLiteral("The file isn't on this computer right now. Plug its drive in to export the whole file.");
    }
    return {};
}

ClipExporter::DriveLook ClipExporter::limitedDriveLook() {
    return [](const QString&, std::function<bool()> look) -> std::optional<bool> {
        try {
            return withTimeout(driveLookLimit, [look = std::move(look)] { return look(); });
        } catch (const TimeoutError&) {
            return std::nullopt;
        }
    };
}

std::optional<ClipExporter::WholeFileProblem> ClipExporter::wholeFileProblem(const Clip& find,
                                                                               const std::optional<QStringList>& roots,
                                                                               const DriveLook& look) {
    if (find.sourceKind == SourceRow::Kind::photos) return std::nullopt;
    for (const ClipCopy& place : find.places())
        if (!isRemote(place.sourceKind) && playableHere(place, look) == true) return std::nullopt;
    const QStringList dropboxRoots = roots ? *roots : DropboxRoots::local();
    for (const ClipCopy& place : find.places())
        if (onlyDropboxHolds(place, dropboxRoots, look)) return WholeFileProblem::onlyInDropbox;
    // A relative path read back from the library that leaves its folder names no place on disk.
    const auto file = find.fileURL();
    if (!file || !staysInside(find.relPath)) return WholeFileProblem::notHere;
    // An empty or unreadable file is not here either: the find has no playable copy.
    const QString path = *file;
    const auto online = look(rootKey(find.sourcePath), [path] { return isPlaceholder(path); });
    return online == true ? WholeFileProblem::onlineOnly : WholeFileProblem::notHere;
}

}  // namespace sonark
