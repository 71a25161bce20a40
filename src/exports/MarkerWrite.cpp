// Writing a marker export: a new folder of its own, each file in it written
// aside and moved into place, then one journal line.

#include "exports/MarkerExport.h"

#include "core/Failure.h"
#include "core/FileNames.h"
#include "exports/ClipNames.h"
#include "exports/ExportNames.h"
#include "foundation/Journal.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonark::MarkerExport {

namespace {

// Marks the folder as an export so footage walks never scan it. Best effort:
// the export is whole without it.
void markAsExport(const QString& folder) {
    static const QByteArray text("Sonark exports. Folders with this file are never scanned as footage.\n");
    const QByteArray path = fileSystemName(appendPath(folder, QStringLiteral(".sonark-export")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
    (void)written;
    ::close(fd);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Failure(reason.toStdString(), "markers.export");
    }
}

}  // namespace

Written write(const QString& event, const QList<Source>& sources, const QString& destination, double date) {
    const QString folderName = ClipExporter::safeName(event, QStringLiteral("Sonark"), 100) + QStringLiteral(" - Markers");
    // Made in the one system call that also picks the free name, so two
    // exports at once never share a folder.
    const std::optional<QString> folder = ClipExporter::claimName(destination, folderName, ClipExporter::Claim::folder);
    if (!folder) throw Failure(std::strerror(errno), "markers.export");
    markAsExport(*folder);

    Written written;
    written.folder = *folder;
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        const QString path = appendPath(*folder, name);
        writeFile(path, bytes);
        written.files.append(path);
    };
    const Names files = names(event, sources);
    const auto groups = byRate(sources);
    put(files.fcpxml, fcpxml(event, sources).toUtf8());
    for (qsizetype i = 0; i < groups.size(); ++i)
        put(files.premiere[i].second, xmeml(event, groups[i].first, groups[i].second).toUtf8());
    for (qsizetype i = 0; i < groups.size(); ++i)
        put(files.edl[i].second, edl(event, groups[i].first, groups[i].second).toUtf8());
    put(files.csv, QByteArray("\xEF\xBB\xBF") + csv(sources).toUtf8());
    put(files.readme, readme(event, sources, date).toUtf8());

    qint64 here = 0;
    for (const Source& source : sources) here += source.onThisComputer() ? 1 : 0;
    written.finds = findCount(sources);
    written.videos = sources.size();
    written.left = written.videos - here;
    journal(QStringLiteral("markers.export"), {{QStringLiteral("finds"), written.finds},
                                               {QStringLiteral("markers"), markerCount(sources)},
                                               {QStringLiteral("files"), here},
                                               {QStringLiteral("left"), written.left},
                                               {QStringLiteral("rates"), qint64(groups.size())},
                                               {QStringLiteral("formats"), 4}});
    return written;
}

}  // namespace sonark::MarkerExport
