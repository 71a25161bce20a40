#include "catalog/importing/ImportFile.h"

#include "catalog/store/TrackStore.h"
#include "catalog/tags/TagReader.h"
#include "core/Failure.h"
#include "core/FileNames.h"
#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "core/Probes.h"
#include "core/TrackTags.h"
#include "core/Variants.h"
#include "foundation/Files.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/OffPool.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "media/Audio.h"
#include "media/MediaFile.h"
#include "recognition/FingerprintReference.h"
#include "recognition/ProbeMaker.h"
#include "recognition/VariantMaker.h"
#include "signature/Signature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <utility>

namespace sonark::CatalogImporter {
namespace {

// The part of a file's head and tail that its content key digests: enough to
// tell apart any two different recordings, small enough to read at once.
constexpr qint64 keyChunk = 262144;
// How much of a file two whole-file comparisons read at a time.
constexpr qint64 compareChunk = 1 << 20;

QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return QString::fromStdString(failure->userText());
    return QString::fromUtf8(error.what());
}

QString standardPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Holds the file's content key in the run's state while the import goes on;
// releases it, so another copy of the same audio may still come in, unless the
// track was added.
class KeyHold {
public:
    KeyHold(ImportState& state, QString key, QString path)
        : state_(state), key_(std::move(key)), path_(std::move(path)) {}
    ~KeyHold() {
        if (kept_) return;
        std::lock_guard guard(state_.lock);
        auto it = state_.contents.find(key_);
        if (it == state_.contents.end()) return;
        it->removeOne(path_);
        if (it->isEmpty()) state_.contents.erase(it);
    }
    void keep() { kept_ = true; }

private:
    ImportState& state_;
    QString key_;
    QString path_;
    bool kept_ = false;
};

// Takes the key for this file unless a file already holding it has the same
// bytes. A key covers only a file's head and tail, so every holder is compared
// whole, outside the lock; holders that came meanwhile are compared in turn.
// A holder that cannot be read is taken at its key's word.
bool claimKey(ImportState& state, const QString& key, const QString& path) {
    QSet<QString> compared;
    for (;;) {
        QStringList toCompare;
        {
            std::lock_guard guard(state.lock);
            QStringList& holders = state.contents[key];
            for (const QString& holder : std::as_const(holders))
                if (!compared.contains(holder)) toCompare.append(holder);
            if (toCompare.isEmpty()) {
                holders.append(path);
                return true;
            }
        }
        for (const QString& holder : std::as_const(toCompare)) {
            if (holder == path || sameBytes(holder, path).value_or(true)) return false;
            compared.insert(holder);
        }
    }
}

struct Names {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;

    bool complete() const { return title && artist && album; }
};

void fill(std::optional<QString>& slot, const QString& value) {
    if (!slot && !value.isEmpty()) slot = value;
}

}  // namespace

QString contentKey(const QString& path, qint64 size) {
    QFile file;
    if (!files::open(file, path, QIODevice::ReadOnly)) return QStringLiteral("size:") + QString::number(size);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(file.read(keyChunk));
    if (size > 2 * keyChunk && file.seek(size - keyChunk)) digest.addData(file.read(keyChunk));
    return QString::number(size) + u':' + QString::fromLatin1(digest.result().left(12).toHex());
}

std::optional<bool> sameBytes(const QString& a, const QString& b) {
    QFile one, two;
    if (!files::open(one, a, QIODevice::ReadOnly) || !files::open(two, b, QIODevice::ReadOnly)) return std::nullopt;
    if (one.size() != two.size()) return false;
    for (;;) {
        const QByteArray x = one.read(compareChunk);
        const QByteArray y = two.read(compareChunk);
        if (x != y) return false;
        if (x.isEmpty()) return one.atEnd() && two.atEnd() ? std::optional<bool>(true) : std::nullopt;
    }
}

FileOutcome importFile(const Candidate& file, const SourceRow& source, const QString& rootName, Index& index,
                       qint64 epoch, ImportState& state, bool numbered, const QString& tracksFolder) {
    const QString path = standardPath(file.url);

    // 1. Already a track.
    if (state.knownPaths.contains(path))
        return FileOutcome::skipped(std::nullopt, QStringLiteral("Already in the catalog."));

    // 2. Same audio as a track or a file of this run.
    const QString key = contentKey(path, file.size);
    if (!claimKey(state, key, path))
        return FileOutcome::skipped(Why::sameAudio, QStringLiteral("The same audio is already in the catalog."));
    KeyHold hold(state, key, path);

    // 3. The bar for short files.
    const double bar = file.anyway ? std::min(anywaySeconds, shortSeconds()) : shortSeconds();
    const Why shortWhy = file.anyway ? Why::tooShort : Why::short_;
    const QString shortText = file.anyway
        ? QStringLiteral("Under %1 s: too short to listen for.").arg(static_cast<int>(anywaySeconds))
        : LeftOut{file.relPath, Why::short_, {}, file.size, file.mtime}.reason();

    // 4. Quick length check from the container, before any decoding.
    std::optional<MediaFile> media;
    try {
        media = MediaFile::open(fileSystemName(path).toStdString());
        const double seconds = media->duration();
        if (seconds > 0 && std::isfinite(seconds) && seconds < bar) return FileOutcome::skipped(shortWhy, shortText);
    } catch (const std::exception&) {
        // The reference below tells the length too.
    }

    // 5. Reference fingerprint. Its sound is decoded once: the probes below
    // are cut from the same buffer.
    std::vector<float> sound;
    Fingerprint::Reference reference;
    try {
        sound = Fingerprint::referenceSound(path);
        reference = Fingerprint::referenceFromBuffer(sound);
    } catch (const std::exception& error) {
        return FileOutcome::failed(describe(error));
    }
    if (reference.duration < bar) return FileOutcome::skipped(shortWhy, shortText);

    // 6. The catalog's own copy; removed again when the import fails, so a
    // retry never leaves a second one.
    const QString folder = tracksFolder.isEmpty() ? MacPaths::folder(QStringLiteral("Tracks")) : tracksFolder;
    const bool set = reference.duration > Variants::setSeconds;
    if (set) std::vector<float>().swap(sound);  // a set gets neither probes nor copies
    const std::optional<QString> localFile = TrackStore::store(path, folder);
    auto dropCopy = [&] {
        if (localFile) QFile::remove(folder + u'/' + *localFile);
    };

    // 7. Probes and copies, for a track short enough to be heard in videos.
    // The stretch and pitch copies are moved from the reference's own
    // signature; the speed copies and the probes are made from the sound.
    std::optional<QByteArray> variants;
    QList<Probes::Probe> probes;
    if (!set) {
        auto made = offPool([&sound, &reference] {
            QList<Variants::Stored> copies;
            try {
                const Signature track = Signature::fromData(
                    {reinterpret_cast<const std::uint8_t*>(reference.signature.constData()),
                     static_cast<std::size_t>(reference.signature.size())});
                copies = Variants::make(sound, track);
            } catch (const std::exception&) {
                copies = Variants::make(sound);  // made again from the sound
            }
            QList<Probes::Probe> made = Probes::make(sound);
            return std::make_pair(std::move(copies), std::move(made));
        });
        std::vector<float>().swap(sound);
        if (!made.first.isEmpty()) variants = Variants::encode(made.first);
        probes = std::move(made.second);
    }

    // 8, 9. Names from the tags, then from the container's common metadata.
    const TrackTags tags = TagReader::read(path);
    Names names;
    fill(names.title, tags.title);
    fill(names.artist, tags.artist);
    fill(names.album, tags.album);
    if (!names.complete() && media) {
        for (const MediaFile::MetadataItem& item : media->metadata()) {
            const QString value = QString::fromStdString(item.value);
            if (item.key == "title") fill(names.title, value);
            else if (item.key == "artist") fill(names.artist, value);
            else if (item.key == "album") fill(names.album, value);
        }
    }

    // 10. Names.
    const Naming::TrackNames named =
        Naming::track(file.relPath, rootName, names.title, names.artist, names.album, numbered);

    // 11. The row.
    IndexTracks::NewTrack track;
    track.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    track.title = named.title;
    track.artist = named.artist;
    track.release = named.release;
    track.familyKey = makeFamilyKey(named.title);
    track.sourcePath = path;
    track.fileName = QFileInfo(path).fileName();
    track.localFile = localFile;
    track.duration = reference.duration;
    track.excluded = set;
    track.signature = reference.signature;
    track.waveform = reference.waveform;
    track.variants = variants;
    track.epoch = epoch;
    track.folderID = source.id;
    track.size = file.size;
    track.contentKey = key;
    try {
        index.tracks().addTrack(track);
    } catch (const std::exception& error) {
        dropCopy();
        return FileOutcome::failed(describe(error));
    }
    hold.keep();

    // 12, 13. Tags and probes: the track stands without them.
    try {
        index.tracks().saveTrackTags(track.id, tags);
    } catch (const std::exception&) {
    }
    if (!probes.isEmpty()) {
        try {
            index.tracks().saveProbes(track.id, probes);
        } catch (const std::exception&) {
        }
    }
    return FileOutcome::added(set);
}

}  // namespace sonark::CatalogImporter
