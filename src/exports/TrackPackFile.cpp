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
    const QByteArray bytes = write(pack);

    SendToPhone::resetFolder(folder);
    const QString path = QDir(folder).filePath(fileName(tracks.size()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure((QStringLiteral("The track pack could not be written (") + file.errorString() + u')' + u'.')
                          .toStdString(),
                      "packWrite");
    return path;
}

}  // namespace sonark::TrackPackFile
