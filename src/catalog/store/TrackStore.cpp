#include "catalog/store/TrackStore.h"

#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "media/AudioReader.h"
#include "media/M4aWriter.h"
#include "media/MediaFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace sonark::TrackStore {
namespace {

// The highest rate an AAC copy keeps: the top of the common studio rates;
// anything above is more than the recognition side can hear (it reads 16 kHz).
constexpr int maxRate = 48000;
// The rate used when the source names none: the CD rate.
constexpr int fallbackRate = 44100;
// Bit rates that keep an AAC copy transparent for listening: 128 kbit/s per channel.
constexpr qint64 monoBitRate = 128000;
constexpr qint64 stereoBitRate = 256000;

QString newName(const QString& extension) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
}

// The file name's extension exactly as written; empty without one.
QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void transcodeFailed(const QString& partPath, const QString& why) {
    QFile::remove(partPath);
    journal(QStringLiteral("track.transcodeFailed"), QVariantMap{{QStringLiteral("why"), why}});
}

std::optional<QString> plainCopy(const QString& path, const QString& tracksFolder) {
    const QString name = newName(extensionOf(path));
    const QString target = tracksFolder + u'/' + name;
    // The copy is written under a temporary name and renamed, so a failure leaves nothing.
    if (!files::copy(path, target)) {
        journal(QStringLiteral("track.copyFailed"));
        return std::nullopt;
    }
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        copy.setPermissions(copy.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    return name;
}

}  // namespace

bool isStoreName(const QString& fileName) {
    QString name = fileName;
    if (name.endsWith(QStringLiteral(".part"))) name.chop(5);
    constexpr qsizetype idLength = 36;  // as QUuid writes it without braces
    if (name.size() <= idLength || name[idLength] != u'.') return false;
    // The extension as newName gives it: the source's last one, maybe empty.
    if (name.indexOf(u'.', idLength + 1) >= 0 || name.indexOf(u'/') >= 0) return false;
    for (qsizetype i = 0; i < idLength; ++i) {
        const QChar c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

namespace {

// A copy's write in progress: Qt's copy ("qt_temp.XXXXXX") or a save beside
// its store name ("<store name>.XXXXXX").
bool isCopyTemporary(const QString& name) {
    static const QRegularExpression temporary(QStringLiteral("^qt_temp\\.[A-Za-z0-9]{6}$"));
    if (temporary.match(name).hasMatch()) return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return dot > 0 && suffix.match(QStringView(name).mid(dot)).hasMatch() && isStoreName(name.left(dot));
}

// How long a temporary may be under way before it counts as a leftover.
constexpr double temporaryAge = 60;

}  // namespace

bool isTracksOwnName(const QByteArray& name) {
    const QString text = QString::fromLatin1(name);
    return isStoreName(text) || isCopyTemporary(text);
}

QStringList sweep(const QString& tracksFolder, const QSet<QString>& referenced, std::optional<double> now) {
    QStringList removed;
    const OwnFolder folder = OwnFolder::claim(tracksFolder, isTracksOwnName);
    const double at = now ? *now : double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    // Plain files only, links not followed: a link of that name is removed as a link.
    for (const OwnFolder::Entry& entry : folder.entries()) {
        if (!S_ISREG(entry.status.st_mode) && !S_ISLNK(entry.status.st_mode)) continue;
        const QString name = fromFileSystemName(entry.name);
        const bool leftover = isStoreName(name) ? !referenced.contains(name)
                                                : isCopyTemporary(name) && at - double(entry.status.st_mtim.tv_sec) > temporaryAge;
        if (leftover && folder.remove(entry.name)) removed.append(name);
    }
    if (!removed.isEmpty())
        journal(QStringLiteral("track.sweptCopies"), QVariantMap{{QStringLiteral("count"), removed.size()}});
    return removed;
}

void removeCopies(const QString& tracksFolder, const QStringList& names) {
    QStringList own;
    for (const QString& name : names)
        if (isStoreName(name)) own.append(name);
    if (own.isEmpty()) return;
    const OwnFolder folder = OwnFolder::claim(tracksFolder, isTracksOwnName);
    for (const QString& name : own) folder.remove(fileSystemName(name));
}

bool isTranscoded(const QString& path) {
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("aif"),
                                          QStringLiteral("aiff"), QStringLiteral("flac"), QStringLiteral("caf")};
    return extensions.contains(extensionOf(path).toLower());
}

AacSettings aacSettings(int sourceRate, int sourceChannels) {
    AacSettings settings;
    settings.channels = sourceChannels < 2 ? 1 : 2;
    settings.sampleRate = sourceRate > 0 ? std::min(sourceRate, maxRate) : fallbackRate;
    settings.bitRate = settings.channels == 1 ? monoBitRate : stereoBitRate;
    return settings;
}

std::optional<QString> transcode(const QString& path, const QString& tracksFolder) {
    const QString name = newName(QStringLiteral("m4a"));
    const QString finalPath = tracksFolder + u'/' + name;
    const QString partPath = finalPath + QStringLiteral(".part");

    AacSettings settings;
    try {
        const MediaFile file = MediaFile::open(fileSystemName(path).toStdString());
        if (!file.hasAudio()) return std::nullopt;
        const MediaFile::AudioTrack& track = file.audioTracks().front();
        settings = aacSettings(track.sampleRate, track.channels);
    } catch (const std::exception&) {
        return std::nullopt;  // not sound we can read: the caller copies the file
    }

    try {
        OutputSettings pcm;
        pcm.sampleRate = settings.sampleRate;
        pcm.channels = settings.channels;
        AudioReader reader(fileSystemName(path).toStdString(), 0, pcm);
        QFile::remove(partPath);
        // The writer writes to the part file and renames it when finished; one
        // dropped on the way (a throw below) removes its part file.
        M4aWriter writer(fileSystemName(finalPath).toStdString(), settings.sampleRate, settings.channels, settings.bitRate);
        for (std::span<const float> block = reader.next(); !block.empty(); block = reader.next())
            writer.write(block);
        if (reader.status() != AudioReader::Status::completed) {
            const MediaError* error = reader.error();
            transcodeFailed(partPath, error ? QString::fromStdString(error->why()) : QStringLiteral("Media.0"));
            return std::nullopt;
        }
        // A file the demuxer took for sound that holds not one frame has no
        // sound track worth keeping: the caller copies it as it is.
        if (reader.framesRead() == 0) return std::nullopt;
        writer.finish();
    } catch (const MediaError& error) {
        transcodeFailed(partPath, QString::fromStdString(error.why()));
        return std::nullopt;
    } catch (const std::exception&) {
        transcodeFailed(partPath, QStringLiteral("Media.0"));
        return std::nullopt;
    }
    if (!QFileInfo::exists(finalPath)) {
        transcodeFailed(partPath, QStringLiteral("Media.0"));
        return std::nullopt;
    }
    return name;
}

std::optional<QString> store(const QString& path, const QString& tracksFolder) {
    // The catalog's copies are the label's music: only their owner may list
    // or read them, whatever an older run made of the folder (a folder of the
    // user's by this name keeps its modes, a link in its place goes).
    OwnFolder::claim(tracksFolder, isTracksOwnName);
    if (isTranscoded(path)) {
        if (std::optional<QString> name = transcode(path, tracksFolder)) return name;
    }
    return plainCopy(path, tracksFolder);
}

std::optional<QString> store(const QString& path) {
    return store(path, MacPaths::folder(QStringLiteral("Tracks")));
}

}  // namespace sonark::TrackStore
