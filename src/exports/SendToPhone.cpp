/*
 * Picks the audio files of library rows that can go to the phone, copies them into a staging
 * folder and words the notice for the user. items() turns rows into files with names unique in the
 * send and counts what it leaves out by reason; stage() empties the folder through resetFolder()
 * and copies those files in. The left-out counts then go to noticeText(), whose reason keys must
 * match the ones items() writes. A track pack shares resetFolder() through TrackPackFile::save and
 * has its own notice. No state is kept between calls, so the folder and the counts travel as
 * arguments.
 */
#include "exports/SendToPhone.h"

#include "core/Failure.h"
#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/OwnFolder.h"
#include "foundation/Wording.h"
#include "index/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::SendToPhone {

namespace {

// The extension after the last dot of a name ("" without one).
QString extensionOf(const QString& name) {
    // Only the last dot counts and the case is kept: "Kick.old.WAV" gives "WAV". Callers lower it
    // themselves where case matters.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}
// The part before the last dot, or the whole name without one, so stem, dot and extension put
// together give a dotted name back unchanged.
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

// The left-out parts, in their order, as " Left out: a, b." ("" without any).
QString leftOutPart(const LeftOut& leftOut, const QList<std::pair<QString, QString>>& reasons) {
    // The list of reasons sets the order and the wording; a reason counted in `leftOut` but not
    // listed here is not shown. With missing 2 and typed 1 the audio notice ends " Left out: 2 not
    // on this computer, 1 typed, with no file."
    QStringList parts;
    for (const auto& [reason, words] : reasons)
        if (const qint64 n = leftOut.value(reason); n > 0) parts << QLocale().toString(n) + words;
    return parts.isEmpty() ? QString() : QStringLiteral(" Left out: ") + parts.join(QStringLiteral(", ")) + u'.';
}

}  // namespace

QString stagingFolderName() { return QStringLiteral("Send to iPhone"); }

// Expects the extension without its dot. An empty one is not in the set, so a name without an
// extension is refused.
bool phoneTakes(const QString& extension) {
    static const QSet<QString> taken{"aif", "aiff", "aifc", "wav", "mp3", "m4a", "flac", "caf"};
    return taken.contains(extension.toLower());
}

Items items(const QList<TrackRow>& rows, const QString& tracksFolder) {
    Items out;
    // A track id is marked as seen before any other check, so a track chosen twice is sent once,
    // or counted once when it is left out.
    QSet<QString> seen;
    QSet<QString> given;  // names of this send, in lower case
    for (const TrackRow& row : rows) {
        if (seen.contains(row.id)) continue;
        seen.insert(row.id);
        if (row.isTyped) {
            out.leftOut[QStringLiteral("typed")] += 1;
            continue;
        }
        // Both names come from the library: each must name one entry of its
        // folder, or nothing is read or written for the track.
        if (!isOnePathComponent(row.fileName) || (row.localFile && !isOnePathComponent(*row.localFile))) {
            out.leftOut[QStringLiteral("missing")] += 1;
            continue;
        }
        Item item;
        item.trackID = row.id;
        // The stored copy is tried first. Its extension is judged apart from the source's, as the
        // two files may be of different types.
        const QString copyExtension = row.localFile ? extensionOf(*row.localFile).toLower() : QString();
        const QString copyPath = row.localFile ? QDir(tracksFolder).filePath(*row.localFile) : QString();
        if (row.localFile && phoneTakes(copyExtension) && files::exists(copyPath)) {
            item.source = copyPath;
            item.isCopy = true;
            // The name keeps the user's stem but takes the copy's extension, so that it matches
            // the bytes sent: "Song.ogg" with a copy "x1.M4A" goes out as "Song.m4a".
            item.name = stemOf(row.fileName) + u'.' + copyExtension;
        } else if (!phoneTakes(extensionOf(QFileInfo(row.sourcePath).fileName()))) {
            // The type is checked before the file's presence, so a source of a type the phone does
            // not take counts as "format" even when it is also gone.
            out.leftOut[QStringLiteral("format")] += 1;
            continue;
        } else if (!files::exists(row.sourcePath)) {
            out.leftOut[QStringLiteral("missing")] += 1;
            continue;
        } else {
            item.source = row.sourcePath;
            item.name = row.fileName;
        }
        // Compared in lower case, because "Kick.wav" and "kick.WAV" would be one name where case
        // is ignored. The second of them becomes "kick 2.WAV".
        if (given.contains(item.name.toLower())) {
            const QString stem = stemOf(item.name);
            const QString extension = extensionOf(item.name);
            // Numbered names are checked against the given ones too: if "Kick 2.wav" was already
            // taken by another track, the next double becomes "Kick 3.wav". The loop ends because
            // `given` is finite.
            for (qint64 n = 2;; ++n) {
                const QString numbered = stem + u' ' + QString::number(n) + u'.' + extension;
                if (!given.contains(numbered.toLower())) {
                    item.name = numbered;
                    break;
                }
            }
        }
        // The final name is recorded, after any numbering, so later rows are checked against what
        // is really sent.
        given.insert(item.name.toLower());
        out.items.append(item);
    }
    return out;
}

static bool isStagedName(const QByteArray& name) {
    // What a send or a track pack leaves: copies the phone takes, the pack,
    // and their writes in progress.
    const QString text = fromFileSystemName(name);
    // A dot and exactly six letters or digits at the end mark a write in progress.
    // "Song.mp3.aB12xZ" is cut to "Song.mp3" and judged by "mp3"; the real extensions are shorter
    // or longer than six, so a finished file's name is not cut.
    static const QRegularExpression inProgress(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QString stem = text;
    stem.remove(inProgress);
    const QString extension = extensionOf(stem);
    return phoneTakes(extension) || extension == u"sonarktracks";
}

void resetFolder(const QString& folder) {
    // Emptied only when it is ours: a link in its place goes as a link (its
    // target stays), a folder of the user's by this name is left as it is.
    const OwnFolder own = OwnFolder::claim(folder, isStagedName);
    if (own.standing() == OwnFolder::Standing::notOurs)
        throw Failure(refusedFolderNotice(folder).toStdString(), "stagingFolder");
    if (!own.isOurs())
        throw Failure((QStringLiteral("The folder ") + stagingFolderName() + QStringLiteral(" could not be made.")).toStdString(),
                      "stagingFolder");
    // The result of each removal is not looked at, so an entry that cannot be removed stays and
    // does not stop the send.
    for (const OwnFolder::Entry& entry : own.entries()) own.remove(entry.name);
}

QStringList stage(const QList<Item>& items, const QString& folder) {
    // Emptying comes first, so copies of an earlier send do not mix with this one. When it throws,
    // nothing has been copied.
    resetFolder(folder);
    QStringList copies;
    for (const Item& item : items) {
        // The path is only put together here; the name is checked in the condition below before
        // any copy is tried, since Item is a plain struct that a caller may fill without items().
        const QString target = QDir(folder).filePath(item.name);
        if (!isOnePathComponent(item.name) || !files::copy(item.source, target))
            throw Failure((item.name + QStringLiteral(" could not be copied.")).toStdString(), "stageCopy");
        copies << target;
    }
    return copies;
}

// `bytes` is taken as given and shown only when there is something to send. The left-out part
// follows in either case, so an empty send still says why.
QString noticeText(const QList<Item>& items, const LeftOut& leftOut, qint64 bytes) {
    const qint64 n = items.size();
    QString text = n == 0 ? QStringLiteral("Nothing to send.")
                          : Wording::counted(n, QStringLiteral("track")) + QStringLiteral(" (") + byteCountText(bytes) +
                                (n == 1 ? QStringLiteral(") is ready in ") : QStringLiteral(") are ready in ")) +
                                stagingFolderName() +
                                (n == 1 ? QStringLiteral(": send it to your iPhone from there. Sonark on the phone "
                                                         "listens for it.")
                                        : QStringLiteral(": send them to your iPhone from there. Sonark on the phone "
                                                         "listens for them."));
    return text + leftOutPart(leftOut, {{QStringLiteral("missing"), QStringLiteral(" not on this computer")},
                                        {QStringLiteral("format"), QStringLiteral(" in a format the iPhone app doesn’t take")},
                                        {QStringLiteral("typed"), QStringLiteral(" typed, with no file")}});
}

// Takes other reasons than noticeText(): "noFingerprint" and "typed". A pack carries no audio, so
// a missing file or a type the phone does not take is not named here.
QString packNoticeText(const QList<TrackPackFile::Track>& tracks, const LeftOut& leftOut, qint64 bytes) {
    const qint64 n = tracks.size();
    QString text = n == 0 ? QStringLiteral("Nothing to send: none of these tracks has a fingerprint yet.")
                          : Wording::counted(n, QStringLiteral("track")) + QStringLiteral(" as fingerprints (") +
                                byteCountText(bytes) +
                                (n == 1 ? QStringLiteral(") is ready in ") : QStringLiteral(") are ready in ")) +
                                stagingFolderName() +
                                QStringLiteral(": send the file to your iPhone from there. Sonark on the phone adds ") +
                                (n == 1 ? QStringLiteral("it in seconds; its audio stays on this computer.")
                                        : QStringLiteral("them in seconds; their audio stays on this computer."));
    return text + leftOutPart(leftOut, {{QStringLiteral("noFingerprint"), QStringLiteral(" not fingerprinted yet")},
                                        {QStringLiteral("typed"), QStringLiteral(" typed, with no file")}});
}

qint64 fileSize(const QString& path) {
    struct stat status {};
    // stat follows links, so a link gives the size of its target. A result of 0 means either an
    // empty file or one that could not be looked at.
    if (::stat(fileSystemName(path).constData(), &status) != 0) return 0;
    return qint64(status.st_size);
}

}  // namespace sonark::SendToPhone
