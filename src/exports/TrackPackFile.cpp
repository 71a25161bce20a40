#include "exports/TrackPackFile.h"

#include "exports/SendToPhone.h"
#include "foundation/BuildIdentity.h"

#include <QDir>
#include <QSaveFile>

namespace sonark::TrackPackFile {

QString fromLine() {
    const auto known = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return QStringLiteral("Sonark for Mac ") + known(BuildIdentity::version()) + QStringLiteral(" (") +
           known(BuildIdentity::buildNumber()) + u')';
}

QString save(const QList<Track>& tracks, const QString& folder, double createdAt) {
    Pack pack;
    pack.createdAt = createdAt;
    pack.from = fromLine();
    pack.engine = engineVersion;
    pack.tracks = tracks;
    // The writer's checks end the save before anything on disk changes.
    const Head first = head(pack);

    SendToPhone::resetFolder(folder);
    const QString path = QDir(folder).filePath(fileName(tracks.size()));
    QSaveFile file(path);
    // The blobs go to the file as they are, one after another: the pack is
    // never built whole in memory beside the tracks it is made of.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(first.bytes) == first.bytes.size() &&
                         forEachBlob(pack, [&file](const QByteArray& blob) {
                             return file.write(blob) == blob.size();
                         }) &&
                         file.commit();
    if (!written)
        throw Failure((QStringLiteral("The track pack could not be written (") + file.errorString() + u')' + u'.')
                          .toStdString(),
                      "packWrite");
    return path;
}

}  // namespace sonark::TrackPackFile
