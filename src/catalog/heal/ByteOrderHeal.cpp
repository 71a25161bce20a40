/*
 * Finds tracks whose stored signature is no longer than one made from silence, and signs them
 * again from a file that can still be read. emptySize() gives the length that separates the two,
 * and the same inclusive comparison serves tracks, fresh signatures and videos. healTrack() takes
 * its files from candidateFiles() and writes through storeTrack(). Videos are not signed again
 * here: resetVideos() hands those found by affectedVideos() back to the queue.
 */
#include "catalog/heal/ByteOrderHeal.h"

#include "core/FileNames.h"
#include "core/AnalysisRate.h"
#include "core/Probes.h"
#include "core/SignatureBlob.h"
#include "core/Variants.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/OffPool.h"
#include "foundation/concurrency/Probe.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "media/Audio.h"
#include "recognition/LocalFileChecks.h"
#include "recognition/ProbeMaker.h"
#include "recognition/VariantMaker.h"
#include "signature/Signature.h"
#include "signature/SignatureGenerator.h"

#include <QFileInfo>

#include <algorithm>

namespace sonark::ByteOrderHeal {

namespace {

// Below this the size would not tell an empty signature from a short real one.
constexpr qint64 smallestEmptySize = 100;

// The larger of the measured length and the floor wins: 60 bytes measured gives 100, 140 stays
// 140. If signing throws, the floor alone is used.
qint64 measureEmptySize() {
    try {
        // 3 s of silence at the 16 kHz the engine signs.
        const std::vector<float> silence(3 * analysisRate, 0.0f);
        const qint64 bytes = qint64(SignatureGenerator::sign(silence).dataRepresentation().size());
        return std::max(bytes, smallestEmptySize);
    } catch (...) {
        return smallestEmptySize;
    }
}

// No answer from the check counts as not reachable. The check captures its own copy of the path,
// so it holds no reference to the track.
bool reachable(const EmptyTrack& track) {
    const std::optional<QString> key =
        track.root.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("root:") + track.root);
    const QString path = track.sourcePath;
    const auto answer =
        run(reachLimit, key, [path] { return QFileInfo(path).isFile() && !isOnlineOnly(path); });
    return answer.value_or(false);
}

}  // namespace

// Measured once, on the first call, which therefore pays for a signing; later calls return the
// kept value.
qint64 emptySize() {
    static const qint64 size = measureEmptySize();
    return size;
}

std::vector<EmptyTrack> emptyTracks(qint64 size, Index& index) {
    std::vector<EmptyTrack> tracks;
    for (const IndexTracks::ShortTrack& track : index.tracks().shortTracks(size, Signature::formatVersion))
        tracks.push_back(EmptyTrack{track.id, track.sourcePath, track.localFile, track.folderPath});
    return tracks;
}

bool olderFormatTracks(Index& index) {
    // No signature is at most -1 bytes long: only the older formats are listed.
    return !index.tracks().shortTracks(-1, Signature::formatVersion).empty();
}

// The order matters, because healTrack() stops at the first file that gives a usable signature:
// the source comes before the local copy. The list is empty when neither is there.
QStringList candidateFiles(const EmptyTrack& track, const QString& tracksFolder) {
    QStringList files;
    if (!track.sourcePath.isEmpty() && reachable(track))
        files.append(track.sourcePath);
    if (track.localFile && !track.localFile->isEmpty()) {
        // The copy's name comes from our own index; a name that would leave
        // the folder is no copy of ours.
        const QString name = *track.localFile;
        if (!name.contains(u'/') && name != QStringLiteral(".") && name != QStringLiteral("..")) {
            const QString folder = tracksFolder.isEmpty() ? MacPaths::folder(QStringLiteral("Tracks")) : tracksFolder;
            const QString path = folder + u'/' + name;
            if (QFileInfo(path).isFile())
                files.append(path);
        }
    }
    return files;
}

// Returns true only when the index took the new signature. A file that cannot be read, or gives
// one that is too short, passes the turn to the next; once a signature is long enough, the outcome
// of storing it is final.
bool healTrack(const EmptyTrack& track, Index& index, qint64 epoch, const QString& tracksFolder,
               const Reader& reader) {
    const qint64 size = emptySize();
    for (const QString& file : candidateFiles(track, tracksFolder)) {
        Fingerprint::Reference ref;
        try {
            ref = reader.reference ? reader.reference(file) : Fingerprint::reference(file);
        } catch (...) {
            continue;
        }
        // With a size of 100, a signature of 100 bytes is as empty as the stored one and is
        // skipped; 101 bytes goes on.
        if (qint64(ref.signature.size()) <= size)
            continue;

        std::optional<QByteArray> variants;
        QList<Probes::Probe> probes;
        // Copies and probes are extras for sounds up to this length. For longer ones, or when
        // decoding fails, `variants` stays unset and the signature is stored without them.
        if (ref.duration <= Variants::setSeconds) {
            std::optional<std::vector<float>> sound;
            try {
                sound = reader.decode ? reader.decode(file)
                                      : Audio::decode(fileSystemName(file).toStdString(), Fingerprint::Reference::maxSeconds);
            } catch (...) {
                // Stored without copies.
            }
            if (sound && !sound->empty()) {
                try {
                    auto made = offPool([&sound] {
                        QList<Variants::Stored> copies = Variants::make(*sound);
                        QList<Probes::Probe> made = Probes::make(*sound);
                        return std::make_pair(std::move(copies), std::move(made));
                    });
                    // An empty list leaves `variants` unset instead of storing an encoded empty
                    // set.
                    if (!made.first.isEmpty())
                        variants = Variants::encode(made.first);
                    probes = std::move(made.second);
                } catch (...) {
                    // Copy and probe making never stop a heal.
                }
            }
        }

        bool stored = false;
        try {
            stored = storeTrack(track.id, ref.signature, variants, ref.waveform, epoch, size, index);
        } catch (...) {
            return false;
        }
        // Probes are saved only once the signature they belong with is in the index. A failure
        // here does not change the result, since the signature is already stored.
        if (stored && !probes.isEmpty()) {
            try {
                index.tracks().saveProbes(track.id, probes);
            } catch (...) {
                // The probes are made again by the probe pass.
            }
        }
        return stored;
    }
    return false;
}

bool storeTrack(const QString& id, const QByteArray& signature, const std::optional<QByteArray>& variants,
                const std::optional<QByteArray>& waveform, qint64 epoch, qint64 size, Index& index) {
    return index.tracks().replaceShortSignature(id, signature, variants, waveform, epoch, size, Signature::formatVersion);
}

// A video is listed only when all its signatures are short: with a size of 100, lengths 60 and 100
// qualify, 60 and 240 do not. The check for an empty list is needed because all_of() is true for
// no elements, which would list a video whose blob decodes to nothing.
QStringList affectedVideos(qint64 size, Index& index) {
    const auto rows = index.queue().shortSignatureVideos(size);
    QStringList ids;
    for (const auto& [id, blob] : rows) {
        const QList<QByteArray> sigs = decodeSignatures(blob);
        if (!sigs.isEmpty() && std::all_of(sigs.begin(), sigs.end(),
                                           [size](const QByteArray& sig) { return qint64(sig.size()) <= size; }))
            ids.append(id);
    }
    return ids;
}

// The count is of the videos handed to the queue for resetting, not of rows it reports as changed.
qint64 resetVideos(qint64 size, Index& index) {
    const QStringList ids = affectedVideos(size, index);
    index.queue().resetReads(ids);
    return qint64(ids.size());
}

}  // namespace sonark::ByteOrderHeal
