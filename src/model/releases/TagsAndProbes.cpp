// The background refresh of what the release suggester knows of each track:
// the tags of the tracks that have none, the probes of the tracks that have
// none, and the relations their probes show. Each file is read under a time
// limit keyed by its folder, so one dead drive costs one limit; nothing is
// ever shown, only journaled.

#include "catalog/tags/TagReader.h"
#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "index/LocalFiles.h"
#include "media/Audio.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "recognition/LocalFileChecks.h"
#include "recognition/ProbeComparison.h"
#include "recognition/ProbeMaker.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace sonark {

namespace {

using TagReading = std::function<std::optional<TrackTags>(const QString& path)>;
using SoundDecoding = std::function<std::optional<std::vector<float>>(const QString& path, double seconds)>;

TagReading tagReaderOf(const AppServices& services) {
    if (services.readTrackTags) return services.readTrackTags;
    return [](const QString& path) -> std::optional<TrackTags> { return TagReader::read(path); };
}

SoundDecoding soundDecoderOf(const AppServices& services) {
    if (services.decodeTrackSound) return services.decodeTrackSound;
    return [](const QString& path, double seconds) { return Audio::decode(fileSystemName(path).toStdString(), seconds); };
}

// The folder a file lies in: the key its reads share.
QString folderOfTrackFile(const QString& path) {
    // For /Music/Blue/01.flac the key is /Music/Blue. A path without a slash, or with its only
    // slash in front, gives an empty folder, so all such files share one key.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// A file that can be read now: it exists and is no online-only placeholder.
bool readableTrackFile(const QString& path) { return files::exists(path) && !isOnlineOnly(path); }

// What one track's tag read gave.
struct TagOutcome {
    // Both fields at their defaults mean that no write was tried: the read timed out, was refused,
    // or found nothing to store.
    bool stored = false;
    std::optional<int> refused;  // the store's failure code
};

// Reads one file's tags under the folder's limit and stores them afterwards. The store stays
// outside the timed part, so a read that ends after its limit can no longer write to the library.
TagOutcome readAndStoreTags(const std::shared_ptr<Index>& library, const TagReading& reader, const QString& id,
                            const QString& path) {
    TagOutcome outcome;
    // The outer optional is empty when run gave no answer, the inner one when the file could not
    // be read or gave no tags. The file is checked inside the timed part because on a dead drive
    // even asking whether it exists can hang. The lambda owns copies, since it may outlast the
    // call to run.
    const std::optional<std::optional<TrackTags>> tags =
        run(AppModel::tagReadLimit, QStringLiteral("tags:") + folderOfTrackFile(path),
            [reader, path]() -> std::optional<TrackTags> {
                if (!readableTrackFile(path)) return std::nullopt;
                return reader(path);
            });
    if (!tags || !*tags) return outcome;
    try {
        library->tracks().saveTrackTags(id, **tags);
        outcome.stored = true;
    } catch (const std::exception& e) {
        outcome.refused = writeFailureCode(e);
    }
    return outcome;
}

// A list that cannot be read counts as empty, and readMissingTags then ends without a journal
// line.
std::vector<IndexTracks::TrackFile> tracksLackingTags(const std::shared_ptr<Index>& library) {
    try {
        return library->tracks().tracksWithoutTags();
    } catch (const std::exception&) {
        return {};
    }
}

// What the probe making's pass gave.
struct ProbesOutcome {
    qint64 made = 0;
    qint64 unsafeNames = 0;      // stored local file names that are no plain name
    std::optional<int> refused;  // the first refused store's code
    bool stored = false;         // some store went through
};

// The file to decode for a track: its copy in "Tracks" when that exists, else
// its source file when that can be read now; none to skip it. Blocking.
std::optional<QString> probeSourceOf(const QString& copy, const QString& source) {
    if (!copy.isEmpty() && files::exists(copy)) return copy;
    if (!source.isEmpty() && readableTrackFile(source)) return source;
    return std::nullopt;
}

// Makes and stores the probes track by track in a single background job. The stop flag is looked
// at between tracks, so a decode already begun still runs to its end or its limit. One failing
// track does not end the pass.
ProbesOutcome makeProbesOffMain(const std::shared_ptr<Index>& library, const std::shared_ptr<Flag>& stop,
                                const SoundDecoding& decoder, const QString& tracksFolder) {
    ProbesOutcome outcome;
    std::vector<IndexTracks::TrackWithoutProbes> tracks;
    try {
        tracks = library->tracks().tracksWithoutProbes();
    } catch (const std::exception&) {
        return outcome;
    }
    for (const IndexTracks::TrackWithoutProbes& track : tracks) {
        if (stop->isSet()) break;
        QString copy;
        if (track.localFile && !track.localFile->isEmpty()) {
            // A stored name reaches the "Tracks" folder only as one plain entry of it.
            if (isOnePathComponent(*track.localFile) && !tracksFolder.isEmpty())
                copy = QDir(tracksFolder).filePath(*track.localFile);
            else
                ++outcome.unsafeNames;
        }
        const QString source = track.sourcePath;
        // The key is the source's folder also when the copy is decoded. Its prefix differs from
        // the one for tags, so tag reads and decodes in one folder do not share a key.
        const std::optional<std::optional<std::vector<float>>> sound =
            run(AppModel::probeFileLimit, QStringLiteral("probes:") + folderOfTrackFile(source),
                [decoder, copy, source]() -> std::optional<std::vector<float>> {
                    const std::optional<QString> file = probeSourceOf(copy, source);
                    if (!file) return std::nullopt;
                    return decoder(*file, AppModel::probeDecodeSeconds);
                });
        // Skips three cases: no answer from run, no file or no sound decoded, and sound without a
        // single sample. The order matters, as each test looks inside the one before.
        if (!sound || !*sound || (*sound)->empty()) continue;
        const QList<Probes::Probe> probes = Probes::make(**sound);
        if (probes.isEmpty()) continue;
        try {
            library->tracks().saveProbes(track.id, probes);
            ++outcome.made;
            outcome.stored = true;
        } catch (const std::exception& e) {
            // Only the first code is kept and the loop goes on, so made and refused can both be
            // set at the end.
            if (!outcome.refused) outcome.refused = writeFailureCode(e);
        }
    }
    return outcome;
}

// What the comparison gave, and whether its store was refused.
struct RelateOutcome {
    AppModel::RefreshCounts counts;
    std::optional<int> refused;
};

// Compares the tracks not yet related with all that probeTracks lists, themselves included: 3 new
// ones among 10 are compared as 3 against 10.
RelateOutcome relateOffMain(const std::shared_ptr<Index>& library) {
    RelateOutcome outcome;
    IndexTracks::ProbeTracks probeTracks;
    try {
        probeTracks = library->tracks().probeTracks();
    } catch (const std::exception&) {
        return outcome;
    }
    if (probeTracks.unrelated.isEmpty()) return outcome;
    std::vector<Probes::Track> fresh;
    QStringList freshIDs;
    for (const Probes::Track& track : probeTracks.tracks) {
        if (!probeTracks.unrelated.contains(track.id)) continue;
        fresh.push_back(track);
        freshIDs.append(track.id);
    }
    const std::vector<Probes::Pair> pairs = Probes::relate(fresh, probeTracks.tracks);
    try {
        // The ids go along with the pairs because a track that matched nothing is in no pair, and
        // the store could not tell that it has been compared.
        library->tracks().saveProbeRelations(pairs, freshIDs);
    } catch (const std::exception& e) {
        // Nothing stored: the tracks stay unrelated and are compared next time.
        outcome.refused = writeFailureCode(e);
        return outcome;
    }
    // Counted only after the store went through, so a refused one reports nothing looked at. Each
    // pair that is not same counts as versions: 3 fresh tracks with one pair of each kind give
    // looked 3, same 1, versions 1.
    outcome.counts.looked = qint64(fresh.size());
    for (const Probes::Pair& pair : pairs) (pair.relation == Probes::Relation::same ? outcome.counts.same : outcome.counts.versions) += 1;
    return outcome;
}

}  // namespace

// Reads the listed tracks one by one in the background, coming back to the model after each to
// note the write. The model may be deleted during a wait, so self is tested before the model is
// used again.
QCoro::Task<AppModel::RefreshCounts> AppModel::readMissingTags() {
    RefreshCounts counts;
    const std::shared_ptr<Index> library = index();
    if (!library) co_return counts;
    const QPointer<AppModel> self(this);
    const std::shared_ptr<Flag> stop = refreshStop.flag();
    QFuture<std::vector<IndexTracks::TrackFile>> listing = offMain([library] { return tracksLackingTags(library); });
    const std::vector<IndexTracks::TrackFile> tracks = co_await listing;
    if (!self || tracks.empty()) co_return counts;

    const TagReading reader = tagReaderOf(services_);
    // One file after another: a folder whose reads hang costs one limit, its
    // other files are refused at once while that read still hangs.
    for (const IndexTracks::TrackFile& track : tracks) {
        if (stop->isSet()) break;
        if (track.sourcePath.isEmpty()) continue;
        QFuture<TagOutcome> reading = offMain([library, reader, id = track.id, path = track.sourcePath] {
            return readAndStoreTags(library, reader, id, path);
        });
        const TagOutcome outcome = co_await reading;
        if (!self) co_return counts;
        if (outcome.refused || outcome.stored) noteBackgroundWrite(QString::fromLatin1("trackTags"), outcome.refused);
        if (outcome.stored) ++counts.read;
    }
    // Takes in whatever was not stored: no path, timed out, unreadable, refused, or not reached
    // before the stop. Of 10 listed with 6 stored, left is 4.
    counts.left = qint64(tracks.size()) - counts.read;
    services_.journal(QString::fromLatin1("release.tags"),
                      {{QString::fromLatin1("read"), counts.read}, {QString::fromLatin1("left"), counts.left}});
    if (counts.read > 0) {
        QCoro::Task<void> reloading = reload();
        co_await std::move(reloading);
    }
    co_return counts;
}

QCoro::Task<AppModel::RefreshCounts> AppModel::makeMissingProbes() {
    RefreshCounts counts;
    const std::shared_ptr<Index> library = index();
    if (!library) co_return counts;
    const QPointer<AppModel> self(this);
    // The flag, the decoder and the folder are fetched before the job starts, so the job itself
    // holds no pointer to the model.
    QFuture<ProbesOutcome> making =
        offMain([library, stop = refreshStop.flag(), decoder = soundDecoderOf(services_), folder = tracksCopyFolder()] {
            return makeProbesOffMain(library, stop, decoder, folder);
        });
    const ProbesOutcome made = co_await making;
    if (!self) co_return counts;
    if (made.refused || made.stored) noteBackgroundWrite(QString::fromLatin1("probes"), made.refused);
    if (made.unsafeNames > 0)
        services_.journal(QString::fromLatin1("index.unsafeFileName"), {{QString::fromLatin1("files"), made.unsafeNames}});
    counts.made = made.made;
    if (counts.made > 0) services_.journal(QString::fromLatin1("release.probes"), {{QString::fromLatin1("made"), counts.made}});

    // Runs even when no probe was made now, for tracks from an earlier pass may still be
    // unrelated, as after a refused store.
    QCoro::Task<RefreshCounts> relating = relateByProbes();
    const RefreshCounts related = co_await std::move(relating);
    if (!self) co_return counts;
    counts.looked = related.looked;
    counts.same = related.same;
    counts.versions = related.versions;
    // Comes after the relating so that one reload covers both. Tracks that were looked at without
    // a match do not cause one.
    if (related.same + related.versions > 0 || counts.made > 0) {
        QCoro::Task<void> reloading = reload();
        co_await std::move(reloading);
    }
    co_return counts;
}

QCoro::Task<AppModel::RefreshCounts> AppModel::relateByProbes() {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return RefreshCounts{};
    const QPointer<AppModel> self(this);
    QFuture<RelateOutcome> relating = offMain([library] { return relateOffMain(library); });
    const RelateOutcome outcome = co_await relating;
    if (!self) co_return RefreshCounts{};
    // A refused store leaves looked at 0, so no journal line follows below. With nothing to
    // compare neither branch runs, since no write was tried.
    if (outcome.refused)
        noteBackgroundWrite(QString::fromLatin1("relations"), outcome.refused);
    else if (outcome.counts.looked > 0)
        noteBackgroundWrite(QString::fromLatin1("relations"), std::nullopt);
    if (outcome.counts.looked > 0)
        services_.journal(QString::fromLatin1("release.probes"), {{QString::fromLatin1("looked"), outcome.counts.looked},
                                                                 {QString::fromLatin1("same"), outcome.counts.same},
                                                                 {QString::fromLatin1("versions"), outcome.counts.versions}});
    co_return outcome.counts;
}

// True when at least one pair was stored. Unlike makeMissingProbes it does not reload; that is
// left to the caller.
QCoro::Task<bool> AppModel::relateTracksByProbes() {
    QCoro::Task<RefreshCounts> relating = relateByProbes();
    const RefreshCounts counts = co_await std::move(relating);
    co_return counts.same + counts.versions > 0;
}

// Each of the two steps reloads on its own, so a run that stores both new tags and new probes
// reloads twice.
QCoro::Task<AppModel::RefreshCounts> AppModel::refreshTagsAndProbes() {
    const QPointer<AppModel> self(this);
    QCoro::Task<RefreshCounts> tagging = readMissingTags();
    RefreshCounts counts = co_await std::move(tagging);
    if (!self) co_return counts;
    QCoro::Task<RefreshCounts> probing = makeMissingProbes();
    const RefreshCounts probed = co_await std::move(probing);
    // Copied one by one, as counts already holds read and left from the tags, which a plain
    // assignment would overwrite.
    counts.made = probed.made;
    counts.looked = probed.looked;
    counts.same = probed.same;
    counts.versions = probed.versions;
    co_return counts;
}

}  // namespace sonark
