// What a reload and an answer cost the app model's main thread on the
// grouping benchmarks' library (100,000 finds of 10,000 tracks). The snapshot
// and its groups are built off the main thread; the main thread only compares
// and assigns them, and groups again only after an answer. Both must stay
// under the 100 ms at which the model journals a slow regroup.
#include "GroupingLibrary.h"
#include "ModelBench.h"
#include "ReloadSnapshot.h"
#include "model/finds/AnsweredFinds.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;
using namespace sonark::bench::grouping;

AppServices services() { return bench::benchModelServices(); }

const AppModel::Snapshot& snapshot() {
    static const AppModel::Snapshot made = bench::reloadSnapshot(1);
    return made;
}

// The whole off-main build of the groups, for scale: release side, keys,
// summary and every release's list.
void BM_GroupsOffMain(benchmark::State& state) {
    const AppModel::Snapshot& s = snapshot();
    QList<SourceRow> trackFolders;
    for (const SourceRow& source : s.sources)
        if (source.kind == SourceRow::Kind::trackFolder) trackFolders.append(source);
    for (auto _ : state) {
        Groups groups = AppModel::buildReleases(s.tracks, trackFolders, s.releaseState, library().facts);
        groups.build(s.clips, 2);
        AppModel::warmLists(groups, s.clips, {});
        benchmark::DoNotOptimize(groups);
    }
    state.counters["releases"] = double(s.groups.releases.size());
}
BENCHMARK(BM_GroupsOffMain)->Unit(benchmark::kMillisecond)->Iterations(3);

// A model that published the snapshot.
std::unique_ptr<AppModel> publishedModel() {
    auto model = std::make_unique<AppModel>(services());
    model->clipsEpoch = 1;
    model->applyReload(snapshot(), 0);
    return model;
}

// The main thread's share of a reload: the first one into an empty model,
// where every list changes.
void BM_ReloadMainThreadFirst(benchmark::State& state) {
    const AppModel::Snapshot& s = snapshot();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<AppModel>(services());
        model->clipsEpoch = 1;
        AppModel::Snapshot copy = s;
        state.ResumeTiming();
        model->applyReload(std::move(copy), 0);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["finds"] = kFinds;
}
BENCHMARK(BM_ReloadMainThreadFirst)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same reload again: the lists compare equal, the finds and groups are
// stored.
void BM_ReloadMainThreadAgain(benchmark::State& state) {
    const std::unique_ptr<AppModel> model = publishedModel();
    for (auto _ : state) {
        state.PauseTiming();
        AppModel::Snapshot copy = snapshot();
        state.ResumeTiming();
        model->applyReload(std::move(copy), 0);
    }
}
BENCHMARK(BM_ReloadMainThreadAgain)->Unit(benchmark::kMillisecond)->Iterations(10);

// An answer as the model stores it: the reach and the copy with the answer
// laid over are made off the main thread (beside the index write); the main
// thread swaps the copy in.
AnsweredFinds answeredOffMain(const AppModel& model, qsizetype position) {
    const FindList& finds = model.clips();
    const Clip& clip = finds[position % finds.size()];
    const ClipState state = clip.state == ClipState::confirmed ? ClipState::open : ClipState::confirmed;
    const QStringList sameSong = model.catalog.sameSongTrackIDs(clip);
    QList<qsizetype> reached = answerReach(finds, clip, QSet<QString>(sameSong.cbegin(), sameSong.cend()));
    return layAnswer(finds, std::move(reached), state, 1e9 + double(position));
}

void storeAnswer(AppModel& model, qsizetype position) { storeAnswered(model, answeredOffMain(model, position)); }

// The main thread's share of storing an answer: the finds list, shared with
// the groups' songs, is not copied there any more.
void BM_AnswerStore(benchmark::State& state) {
    const std::unique_ptr<AppModel> model = publishedModel();
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AnsweredFinds made = answeredOffMain(*model, next++);
        state.ResumeTiming();
        storeAnswered(*model, std::move(made));
    }
    state.counters["finds"] = kFinds;
}
BENCHMARK(BM_AnswerStore)->Unit(benchmark::kMillisecond);

// Its off-main share, for scale: the reach over every find and the copy of
// the list with the answer laid over.
void BM_AnswerLaidOffMain(benchmark::State& state) {
    const std::unique_ptr<AppModel> model = publishedModel();
    qsizetype next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(answeredOffMain(*model, next++));
}
BENCHMARK(BM_AnswerLaidOffMain)->Unit(benchmark::kMillisecond);

// The old way, for comparison: every find copied to change one, as a list
// in one piece shared with the groups' songs was.
void BM_AnswerStoreCopying(benchmark::State& state) {
    const std::unique_ptr<AppModel> model = publishedModel();
    qsizetype next = 0;
    for (auto _ : state) {
        QList<Clip> answered = model->clips().toList();
        Clip& clip = answered[next++ % answered.size()];
        clip.state = clip.state == ClipState::confirmed ? ClipState::open : ClipState::confirmed;
        benchmark::DoNotOptimize(answered);
    }
}
BENCHMARK(BM_AnswerStoreCopying)->Unit(benchmark::kMillisecond);

// After an answer (its store not timed): the groups rebuilt on the main
// thread with the keys kept, then, with `refresh`, what the model does next
// on the to-review screen (`refreshShown`: all finds under the filter and
// the finds to review, both grouped beside the summary, published with the
// songs listed and the selection kept). The screen was opened before the
// timing, as a reviewer opens it before answering: its lists were asked
// for once then. `whole`: the groups in use are not built on (their kept
// lists dropped, untimed), so every song is grouped again, as before they
// were.
void answerThenRegroup(benchmark::State& state, bool refresh, bool whole = false) {
    const std::unique_ptr<AppModel> model = publishedModel();
    // The to-review screen: its list is grouped beside the summary, on
    // another thread, so the main thread's wait is the time to report.
    if (refresh) {
        writeField(model->screen).set(Screen::Kind::toReview);
        model->refreshShown();
    }
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storeAnswer(*model, next++);
        if (whole) model->groups.kept.clear();
        state.ResumeTiming();
        model->regroup();
        if (refresh) model->refreshShown(model->selectedSongPosition());
    }
    state.counters["finds"] = kFinds;
}

void BM_AnswerRegroupAndRefresh(benchmark::State& state) { answerThenRegroup(state, true); }
BENCHMARK(BM_AnswerRegroupAndRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnswerRegroupAndRefreshWhole(benchmark::State& state) { answerThenRegroup(state, true, true); }
BENCHMARK(BM_AnswerRegroupAndRefreshWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of a regroup after an answer: building the groups with the keys
// kept (the summary and each release's counts) on the groups in use, and
// publishing them. `whole`: every song grouped again, as before the groups
// in use were built on.
void answerGroupsBuild(benchmark::State& state, bool whole) {
    const std::unique_ptr<AppModel> model = publishedModel();
    storeAnswer(*model, 0);
    for (auto _ : state) {
        Groups fresh(model->catalog, model->releases(), model->releaseOfTrack);
        fresh.keys = model->groups.keys;
        fresh.keysEpoch = model->groups.keysEpoch;
        fresh.build(model->clips(), model->clipsEpoch, {}, whole ? nullptr : &model->groups);
        benchmark::DoNotOptimize(fresh);
    }
}

void BM_AnswerGroupsBuild(benchmark::State& state) { answerGroupsBuild(state, false); }
BENCHMARK(BM_AnswerGroupsBuild)->Unit(benchmark::kMillisecond);

void BM_AnswerGroupsBuildWhole(benchmark::State& state) { answerGroupsBuild(state, true); }
BENCHMARK(BM_AnswerGroupsBuildWhole)->Unit(benchmark::kMillisecond);

void BM_AnswerRegroup(benchmark::State& state) { answerThenRegroup(state, false); }
BENCHMARK(BM_AnswerRegroup)->Unit(benchmark::kMillisecond);

// The list of the finds to review, grouped anew after a regroup.
void BM_ToReviewList(benchmark::State& state) {
    const std::unique_ptr<AppModel> model = publishedModel();
    for (auto _ : state) {
        Groups& groups = model->groups;
        groups.lists.resize(1);
        benchmark::DoNotOptimize(groups.list(GroupScope{GroupScope::ToReview{}}, ClipFilter{}, model->clips()));
    }
}
BENCHMARK(BM_ToReviewList)->Unit(benchmark::kMillisecond);

}  // namespace
