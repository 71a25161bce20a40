/*
 * Loads the searchable songs for retracking and starts the retrack operations as tasks of the
 * model. A load fingerprints the model's current lists, then reuses the held songs, joins a build
 * under way, or starts a new build on the task pool. Pool work runs on captured values, and its
 * continuation runs in the store's thread, where the result is written back. The store is a child
 * object of the model, so the songs live as long as the model does.
 */
#include "model/review/RetrackCalls.h"

#include "index/Index.h"
#include "index/IndexCorrections.h"
#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "core/Text.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <vector>

namespace sonark::RetrackCalls {

namespace {

// The parameters are taken by value so that they live in the coroutine frame and stay valid across
// the co_await, whatever happens to the closure that made the call.
struct RetrackSteps {
    static QCoro::Task<void> choose(TaskGuard guard, QPointer<AppModel> model, QList<Clip> clips, QString trackID,
                                    RetrackSource source) {
        // The model can be gone by the time the task body runs; the QPointer is then null and
        // nothing is started.
        if (!model) co_return;
        QCoro::Task<bool> moving = model->retrackClips(std::move(clips), std::move(trackID), source, false);
        co_await guard(std::move(moving));
    }
    static QCoro::Task<void> typed(TaskGuard guard, QPointer<AppModel> model, QList<Clip> clips, QString artist,
                                   QString title, QString release) {
        if (!model) co_return;
        QCoro::Task<bool> saving =
            model->retrackToTyped(std::move(clips), std::move(artist), std::move(title), std::move(release));
        co_await guard(std::move(saving));
    }
};

}  // namespace

namespace retrack_calls {

// What the songs are built from: the publish, the finds stored since, and
// the lists themselves (tests and the bench set them without a publish).
struct SongsKey {
    qint64 build = -1;
    qint64 dataGen = 0;
    // Compared as an address and never read through, so the key does not keep the list alive.
    const void* tracks = nullptr;
    const void* releases = nullptr;
    bool operator==(const SongsKey&) const = default;
};

SongsKey songsKeyOf(const AppModel& model) {
    // constData() does not detach, so asking for the key leaves the lists' addresses as they are.
    return SongsKey{model.publishedBuild, model.dataGen, model.tracks().constData(), model.releases().constData()};
}

// The songs kept for the latest publish asked, and the build under way.
class SongStore final : public QObject {
public:
    explicit SongStore(QObject* parent) : QObject(parent) {}
    // Empty until a first result has been kept, so the first opening cannot match it.
    std::optional<SongsKey> heldKey;
    Candidates held;
    // One build at a time is remembered; a build for a newer key takes the place of the older one,
    // whose callers still hold their own future.
    std::optional<std::pair<SongsKey, QFuture<Candidates>>> building;
    qint64 builds = 0;
};

// Finds the store by object name among the model's direct children, or makes it on first use.
// SongStore has no Q_OBJECT, so the search is for a plain QObject and dynamic_cast confirms the
// type.
SongStore& songStore(AppModel& model) {
    static const QString name = QStringLiteral("sonarkRetrackSongs");
    if (auto* found = model.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        if (auto* store = dynamic_cast<SongStore*>(found)) return *store;
    auto* made = new SongStore(&model);
    made->setObjectName(name);
    return *made;
}

// The recent choices; a read failure lists none (the recent rows only go).
QStringList readRecent(const std::shared_ptr<Index>& index) {
    if (!index) return {};
    try {
        return index->corrections().recentRetracks();
    } catch (const std::exception&) {
        return {};
    }
}

// Positions are sorted, then each song moved once: a song is a large value.
QList<TrackSearch::Entry> sortedByName(QList<TrackSearch::Entry> entries) {
    std::vector<qsizetype> order(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) order[size_t(i)] = i;
    // Orders by artist, then title, then id. The comparator reads the entries by reference, so
    // they must stay unmoved until the sort is done.
    std::stable_sort(order.begin(), order.end(), [&entries](qsizetype x, qsizetype y) {
        const TrackSearch::Entry& a = entries.at(x);
        const TrackSearch::Entry& b = entries.at(y);
        if (a.artistKey != b.artistKey) return text::plainLess(a.artistKey, b.artistKey);
        if (a.titleKey != b.titleKey) return text::plainLess(a.titleKey, b.titleKey);
        return text::plainLess(a.id, b.id);
    });
    QList<TrackSearch::Entry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype i : order) sorted.append(std::move(entries[i]));
    return sorted;
}

}  // namespace retrack_calls

using namespace retrack_calls;

Candidates buildCandidates(const Grouping::Catalog& catalog, const TrackCandidates::EntryFacts& facts,
                           const QStringList& recentIDs) {
    // In the empty search's order: each opening then finds it sorted already.
    QList<TrackSearch::Entry> entries = sortedByName(TrackCandidates::searchEntries(catalog, recentIDs, facts));
    return Candidates{std::make_shared<const QList<TrackSearch::Entry>>(std::move(entries)), recentIDs};
}

QFuture<Candidates> loadCandidates(AppModel& model) {
    SongStore& store = songStore(model);
    // Taken before the work is queued, so the result is filed under the lists it was built from
    // even if the model publishes meanwhile.
    const SongsKey key = songsKeyOf(model);
    const std::shared_ptr<Index> index = model.index();
    QPointer<SongStore> keeper(&store);
    // Kept for later openings when it is still the latest publish.
    const auto keep = [keeper, key](Candidates got) {
        if (keeper) {
            keeper->heldKey = key;
            keeper->held = got;
        }
        return got;
    };
    if (store.heldKey && *store.heldKey == key) {
        return offMain([held = store.held, index] {
                   const QStringList recent = readRecent(index);
                   if (recent == held.recentIDs) return held;
                   // A shallow copy: the first write in applyRecency detaches it on the pool, and
                   // the list that open sheets share stays unchanged. Name order still holds,
                   // since recency is no part of the sort.
                   QList<TrackSearch::Entry> entries = *held.entries;
                   TrackCandidates::applyRecency(entries, recent);
                   return Candidates{std::make_shared<const QList<TrackSearch::Entry>>(std::move(entries)), recent};
               })
            .then(&store, keep);
    }
    if (store.building && store.building->first == key) return store.building->second;
    QFuture<Candidates> building =
        offMain([catalog = model.catalog, facts = TrackCandidates::entryFactsOf(model), index] {
            return buildCandidates(catalog, facts, readRecent(index));
        }).then(&store, [keeper, key, keep](Candidates got) {
            if (keeper) ++keeper->builds;
            // Cleared only if it is still this build. If B was asked while A was being built, A's
            // end finds B's key here and leaves it for B's openings to join.
            if (keeper && keeper->building && keeper->building->first == key) keeper->building.reset();
            return keep(std::move(got));
        });
    store.building.emplace(key, building);
    return building;
}

// Counts finished full builds; a reload that only sets recency again is not counted.
qint64 candidateBuilds(AppModel& model) { return songStore(model).builds; }

TaskHandle chooseTrack(AppModel& model, QList<Clip> clips, QString trackID, RetrackSource source) {
    return spawnMain(&model, [model = QPointer<AppModel>(&model), clips = std::move(clips),
                              trackID = std::move(trackID), source](TaskGuard guard) {
        // The lambda is not mutable, so clips and trackID are const here and get copied into the
        // coroutine.
        return RetrackSteps::choose(std::move(guard), model, clips, trackID, source);
    });
}

TaskHandle saveTyped(AppModel& model, QList<Clip> clips, QString artist, QString title, QString release) {
    return spawnMain(&model, [model = QPointer<AppModel>(&model), clips = std::move(clips), artist = std::move(artist),
                              title = std::move(title), release = std::move(release)](TaskGuard guard) {
        return RetrackSteps::typed(std::move(guard), model, clips, artist, title, release);
    });
}

void closeRetrack(AppModel& model) { WindowAsks::sheetClosed(model, WindowAsks::RootSheet::retrack); }

}  // namespace sonark::RetrackCalls
