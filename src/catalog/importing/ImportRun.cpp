/*
 * Runs an import plan over several lanes and gathers what became of its files into one result. run
 * first clears leftover copies and loads the catalog's known paths and content keys into an
 * ImportState; the lanes then draw files from a shared counter and pass them to importFile. begin,
 * record and report keep progress and results in that state under its lock. Once the lanes are
 * done, the plan's own left-out files are put in front of the run's, and the totals go to the
 * journal.
 */
#include "catalog/importing/ImportRun.h"

#include "catalog/importing/ImportFile.h"
#include "catalog/store/TrackStore.h"
#include "core/Naming.h"
#include "foundation/MacPaths.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Flag.h"
#include "foundation/concurrency/Lanes.h"
#include "index/Index.h"
#include "index/IndexTracks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace sonark::CatalogImporter {
namespace {

QString lastComponent(const QString& path) {
    // Empty sections are skipped, so a trailing slash does no harm: "/music/Tracks/" gives
    // "Tracks", and "/" gives an empty name.
    return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

// The catalog's source paths, and each content key with the files that hold it.
// The import runs of this process under way, by the folder their copies go to:
// only a run that has the folder to itself sweeps it.
class FolderRuns {
public:
    explicit FolderRuns(const QString& folder) : folder_(folder) {
        std::lock_guard guard(lock());
        // The increment yields the count from before this run: 0 makes it the first, while a
        // second run on the same folder sees 1 and does not sweep. The answer is settled here and
        // does not change when other runs end.
        first_ = runs()[folder_]++ == 0;
    }
    ~FolderRuns() {
        std::lock_guard guard(lock());
        // The entry goes with its last run, so the table holds only folders with a run under way.
        if (--runs()[folder_] == 0) runs().remove(folder_);
    }
    FolderRuns(const FolderRuns&) = delete;
    FolderRuns& operator=(const FolderRuns&) = delete;
    bool alone() const { return first_; }

private:
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    // Shared by the whole process; touch it only while holding lock().
    static QHash<QString, int>& runs() {
        static QHash<QString, int> table;
        return table;
    }
    QString folder_;
    bool first_ = false;
};

// Copies that a killed import made but never recorded: finished ones and ".part"
// files of the store's own naming that no track references. An unreadable
// catalog sweeps nothing.
void sweepUnreferenced(Index& index, const QString& folder) {
    QSet<QString> referenced;
    try {
        referenced = index.tracks().localFiles();
    } catch (const std::exception&) {
        // Going on with an empty set would make every copy in the folder look unreferenced.
        return;
    }
    TrackStore::sweep(folder, referenced);
}

// Fills the state without taking its lock, so it must finish before the lanes start. importFile
// also reads knownPaths without the lock, so that set must not change while lanes are running.
void readCatalog(Index& index, ImportState& state) {
    try {
        for (const IndexTracks::TrackFileFacts& file : index.tracks().trackFiles()) {
            state.knownPaths.insert(file.sourcePath);
            // Tracks without a key are left out, as they would otherwise all gather under the
            // empty key as if they shared content.
            if (!file.contentKey.isEmpty()) state.contents[file.contentKey].append(file.sourcePath);
        }
    } catch (const std::exception&) {
        // The two tables are dropped together, so a read that breaks off halfway does not leave a
        // partial picture of the catalog.
        state.knownPaths.clear();
        state.contents.clear();
    }
}

void begin(ImportState& state, const QString& name) {
    std::lock_guard guard(state.lock);
    // The list holds the names in work across all lanes; progress shows the one begun last.
    state.current.append(name);
    state.p.current = name;
}

void record(ImportState& state, const Candidate& file, const QString& name, const FileOutcome& outcome) {
    std::lock_guard guard(state.lock);
    // Files in different folders may share a name, so just one entry is removed and the other
    // lane's stays. Progress then falls back to the latest begun file still in work.
    state.current.removeOne(name);
    state.p.current = state.current.isEmpty() ? QString() : state.current.last();
    state.p.done += 1;
    // Each outcome counts as handled, failures too, so the files missing from this set are those
    // the run never reached.
    state.r.handled.insert(file.relPath);
    switch (outcome.kind) {
    case FileOutcome::Kind::added:
        state.p.added += 1;
        state.r.added += 1;
        // A set is counted among the added tracks as well, so this number is a part of the added
        // total and not an extra to it.
        if (outcome.set) state.r.excludedAsSets += 1;
        break;
    case FileOutcome::Kind::skipped:
        state.p.skipped += 1;
        state.r.skipped.append({name, outcome.text});
        // A file that is already a track comes without a reason: it is listed as skipped but makes
        // no left-out record.
        if (outcome.why) state.r.leftOut.append(LeftOut{file.relPath, *outcome.why, {}, file.size, file.mtime});
        break;
    case FileOutcome::Kind::failed:
        // Progress has no separate count for failures, so done stays equal to added plus skipped;
        // the result keeps the two apart.
        state.p.skipped += 1;
        state.r.failed.append({name, outcome.text});
        state.r.leftOut.append(LeftOut{file.relPath, Why::unreadable, outcome.text, file.size, file.mtime});
        break;
    }
}

void report(ImportState& state, const ProgressCallback& progress) {
    if (!progress) return;
    Progress copy;
    {
        std::lock_guard guard(state.lock);
        // The callback gets a copy and runs after the lock is released, so a slow one does not
        // hold up the other lanes' bookkeeping. Lanes report independently, so calls may overlap.
        copy = state.p;
    }
    progress(copy);
}

void journalRun(const Result& result, int lanes) {
    QVariantMap fields{{QStringLiteral("added"), result.added},
                       {QStringLiteral("sets"), result.excludedAsSets},
                       {QStringLiteral("skipped"), static_cast<qint64>(result.skipped.size())},
                       {QStringLiteral("failed"), static_cast<qint64>(result.failed.size())},
                       {QStringLiteral("seconds"), result.seconds},
                       {QStringLiteral("lanes"), lanes}};
    // Nine reasons fold into six counts. The plan's left-out files are included, because run joins
    // them to the result before calling this.
    qint64 folder = 0, stem = 0, masters = 0, copy = 0, shortOnes = 0, other = 0;
    for (const LeftOut& entry : result.leftOut) {
        switch (entry.why) {
        case Why::folder: ++folder; break;
        case Why::stem: ++stem; break;
        case Why::notMasters: ++masters; break;
        case Why::copy:
        case Why::sameAudio: ++copy; break;
        case Why::short_:
        case Why::tooShort: ++shortOnes; break;
        case Why::notHere:
        case Why::unreadable: ++other; break;
        }
    }
    // Counts of zero are omitted from the entry, so a missing field means none.
    const auto put = [&fields](const char* key, qint64 n) {
        if (n > 0) fields.insert(QString::fromLatin1(key), n);
    };
    put("leftFolder", folder);
    put("leftStem", stem);
    put("leftMasters", masters);
    put("leftCopy", copy);
    put("leftShort", shortOnes);
    put("leftOther", other);
    if (result.stopped) {
        fields.insert(QStringLiteral("stopped"), true);
        fields.insert(QStringLiteral("unreached"), result.unreached);
    }
    journal(QStringLiteral("catalog.import"), fields);
}

}  // namespace

Result run(const Plan& plan, const SourceRow& source, Index& index, int lanes, const Flag* stop,
           const ProgressCallback& progress, const QString& tracksFolder) {
    QElapsedTimer clock;
    clock.start();
    // Taken once, so all tracks added by this run carry the same epoch.
    const qint64 epoch = index.tracks().nextEpoch();
    const QString folder = tracksFolder.isEmpty() ? MacPaths::folder(QStringLiteral("Tracks")) : tracksFolder;
    // Must live until run returns, because its destructor is what ends this run's claim on the
    // folder.
    const FolderRuns folderRun(folder);
    // Has to happen before the lanes start: importFile stores a copy first and adds its row later,
    // so in between a new copy looks just like a leftover.
    if (folderRun.alone()) sweepUnreferenced(index, folder);

    ImportState state;
    readCatalog(index, state);
    state.p.total = plan.files.size();
    LaneCounter counter;

    const QString rootPath = QDir::cleanPath(QFileInfo(source.path).absoluteFilePath());
    const QString rootName = lastComponent(rootPath);
    // The closing slash keeps neighbours out: "/music/A/" does not match "/music/AB/x.wav". A root
    // of "/" already ends in one and gets no second.
    const QString rootPrefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';

    // Numbered folders are judged on the whole folder: this plan's files and
    // the tracks already catalogued from it.
    QStringList relPaths;
    for (const Candidate& file : plan.files) relPaths.append(file.relPath);
    for (const QString& known : std::as_const(state.knownPaths))
        if (known.startsWith(rootPrefix)) relPaths.append(known.mid(rootPrefix.size()));
    const QSet<QString> numbered = Naming::numberedFolders(relPaths);

    const auto lane = [&] {
        for (;;) {
            // The counter is shared by the lanes, so each index goes to a single lane, and a
            // number past the end tells a lane to finish.
            const qint64 i = counter.next();
            if (i >= plan.files.size()) return;
            // Stop is looked at only between files, so one already begun is finished and recorded.
            // The index just drawn is given up and its file counts as unreached.
            if (stop && stop->isSet()) return;
            const Candidate& file = plan.files[i];
            const QString name = QFileInfo(file.url).fileName();
            begin(state, name);
            report(state, progress);
            // Looked up by the file's own folder, so one plan can mix numbered and unnumbered
            // folders.
            const bool inNumbered = numbered.contains(Naming::folderKey(file.relPath));
            const FileOutcome outcome =
                importFile(file, source, rootName, index, epoch, state, inNumbered, tracksFolder);
            record(state, file, name, outcome);
            report(state, progress);
        }
    };
    // A plan of one file or none needs no more than a single lane.
    runLanes(plan.files.size() <= 1 ? 1 : lanes, lane);

    Result result;
    {
        std::lock_guard guard(state.lock);
        result = state.r;
    }
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.epoch = epoch;
    QList<NamedReason> skipped;
    for (const LeftOut& entry : plan.skipped) skipped.append({lastComponent(entry.relPath), entry.reason()});
    // The plan's entries come first here and in leftOut, followed by the run's in the order the
    // lanes finished them.
    result.skipped = skipped + result.skipped;
    result.leftOut = plan.skipped + result.leftOut;
    // Also true when the flag was set during the last file; unreached is then 0. Stopping with 7
    // of 10 files handled gives 3.
    result.stopped = stop && stop->isSet();
    result.unreached = std::max<qint64>(0, plan.files.size() - result.handled.size());
    journalRun(result, lanes);
    return result;
}

}  // namespace sonark::CatalogImporter
