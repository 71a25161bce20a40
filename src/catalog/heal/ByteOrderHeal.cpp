#include "catalog/heal/ByteOrderHeal.h"

#include "core/AnalysisRate.h"
#include "core/Probes.h"
#include "core/SignatureBlob.h"
#include "core/Variants.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/OffPool.h"
#include "foundation/concurrency/Probe.h"
#include "media/Audio.h"
#include "recognition/LocalFileChecks.h"
#include "recognition/ProbeMaker.h"
#include "recognition/VariantMaker.h"
#include "signature/SignatureGenerator.h"

#include <QFileInfo>

#include <algorithm>

namespace sonark::ByteOrderHeal {

namespace {

// Below this the size would not tell an empty signature from a short real one.
constexpr qint64 smallestEmptySize = 100;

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

bool reachable(const EmptyTrack& track) {
    const std::optional<QString> key =
        track.root.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("root:") + track.root);
    const QString path = track.sourcePath;
    const auto answer =
        run(reachLimit, key, [path] { return QFileInfo(path).isFile() && !isOnlineOnly(path); });
    return answer.value_or(false);
}

}  // namespace

qint64 emptySize() {
    static const qint64 size = measureEmptySize();
    return size;
}

std::vector<EmptyTrack> emptyTracks(qint64 size, Index& index) {
    return index.db().query(
        "SELECT t.id, t.source_path, t.local_file, COALESCE(s.path, '') FROM tracks t LEFT JOIN sources s ON "
        "s.id = t.folder_id\nWHERE length(t.signature) <= ? AND t.kind = 'file' ORDER BY t.seq",
        {size}, [](const SQLiteDB::Row& row) {
            return EmptyTrack{row.text(0), row.text(1), row.optionalText(2), row.text(3)};
        });
}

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
        if (qint64(ref.signature.size()) <= size)
            continue;

        std::optional<QByteArray> variants;
        QList<Probes::Probe> probes;
        if (ref.duration <= setSeconds) {
            std::optional<std::vector<float>> sound;
            try {
                sound = reader.decode ? reader.decode(file)
                                      : Audio::decode(file.toStdString(), Fingerprint::Reference::maxSeconds);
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
        if (stored && !probes.isEmpty()) {
            try {
                index.db().run("UPDATE tracks SET probe_sigs=?, probes_related=0 WHERE id=?",
                               {Probes::encode(probes), track.id});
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
    return index.transaction([&] {
        const qint64 changed = index.db().run(
            "UPDATE tracks SET signature=?, variants=?, waveform=?, epoch=? WHERE id=? AND length(signature)<=?",
            {signature, variants, waveform, epoch, id, size});
        if (changed == 0)
            return false;
        index.db().run("DELETE FROM matches WHERE track_id=? AND state=0", {id});
        bool ok = false;
        const qint64 recorded = index.meta(QStringLiteral("epoch")).value_or(QStringLiteral("0")).toLongLong(&ok);
        index.db().run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)",
                       {QStringLiteral("epoch"), QString::number(std::max(epoch, ok ? recorded : 0))});
        return true;
    });
}

QStringList affectedVideos(qint64 size, Index& index) {
    const auto rows = index.db().query(
        "SELECT id, sigs FROM videos WHERE status IN (1, 3) AND windows > 0 AND musicness <= 0 AND sigs IS NOT NULL\n"
        "  AND length(sigs) <= 8 + windows * (4 + ?) ORDER BY id",
        {size}, [](const SQLiteDB::Row& row) { return std::make_pair(row.text(0), row.blob(1).value_or(QByteArray())); });
    QStringList ids;
    for (const auto& [id, blob] : rows) {
        const QList<QByteArray> sigs = decodeSignatures(blob);
        if (!sigs.isEmpty() && std::all_of(sigs.begin(), sigs.end(),
                                           [size](const QByteArray& sig) { return qint64(sig.size()) <= size; }))
            ids.append(id);
    }
    return ids;
}

qint64 resetVideos(qint64 size, Index& index) {
    const QStringList ids = affectedVideos(size, index);
    index.transaction([&] {
        for (const QString& id : ids) {
            index.db().run(
                "UPDATE videos SET status=CASE WHEN status=1 THEN 0 ELSE status END, reason=CASE WHEN status=1 THEN "
                "'' ELSE reason END,\n  attempts=0, retries=0, windows=0, sigs=NULL, musicness=-1, scanned_at=NULL, "
                "matched_through=0 WHERE id=?",
                {id});
            index.db().run("DELETE FROM matches WHERE video_id=? AND state=0", {id});
        }
    });
    return qint64(ids.size());
}

}  // namespace sonark::ByteOrderHeal
