// What the Home cards cost the main thread: the model's facts
// (AppModel::homeInputs with the scan details) and every builder of the cards
// and the first-run path, on a large library: 100,000 finds, 100,000 videos
// not read and 300 sources. The scanning card asks four times a second while
// a scan runs, so the steady case must stay far under a frame; the walk over
// the videos not read is made once per published list.
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/home/HomeInputs.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

AppServices services() { return bench::benchModelServices(); }

constexpr int kFinds = 100'000;
constexpr int kNotRead = 100'000;
constexpr int kSources = 300;

QList<VideoRow> notReadVideos(int salt) {
    QList<VideoRow> videos;
    videos.reserve(kNotRead);
    for (int i = 0; i < kNotRead; ++i) {
        VideoRow video;
        video.id = QStringLiteral("v-%1-%2").arg(salt).arg(i);
        video.sourceID = QStringLiteral("s-%1").arg(i % kSources);
        video.reason = i % 3 == 0 ? QStringLiteral("Dropbox isn't connected. Connect it in Footage to scan it.")
                                  : QStringLiteral("Online only. Download it in the file manager to scan it.");
        videos.append(video);
    }
    return videos;
}

// A model holding the large library's published facts.
std::unique_ptr<AppModel> largeModel() {
    auto model = std::make_unique<AppModel>(services());
    QList<SourceRow> sources;
    std::map<QString, SourceCount> counts;
    std::map<QString, std::map<SkipGroup::Kind, qint64>> bySource;
    for (int i = 0; i < kSources; ++i) {
        SourceRow source;
        source.id = QStringLiteral("s-%1").arg(i);
        source.kind = i % 10 == 0 ? SourceRow::Kind::trackFolder : i % 7 == 0 ? SourceRow::Kind::dropboxLink
                                                                               : SourceRow::Kind::videoFolder;
        source.name = QStringLiteral("Shoot %1").arg(i);
        source.path = QStringLiteral("/media/footage/Shoot %1").arg(i);
        source.lastWalkAt = 1'700'000'000 + i;
        if (i % 13 == 0) source.problem = QStringLiteral("Can't open this folder. Is the drive plugged in?");
        sources.append(source);
        counts[source.id] = SourceCount{1000, 600, 50, 350};
        bySource[source.id] = {{SkipGroup::Kind::onlineOnly, 200}, {SkipGroup::Kind::dropboxNotConnected, 100}};
    }
    writeField(model->sources).set(sources);
    writeField(model->sourceCounts).set(counts);

    QList<Clip> clips;
    clips.reserve(kFinds);
    for (int i = 0; i < kFinds; ++i) {
        Clip clip;
        clip.videoID = QStringLiteral("video-%1").arg(i);
        clip.trackID = QStringLiteral("track-%1").arg(i % 10'000);
        clip.title = QStringLiteral("Track %1").arg(i % 10'000);
        clip.artist = QStringLiteral("Artist %1").arg(i % 500);
        clip.fileName = QStringLiteral("IMG_%1.MOV").arg(i);
        clip.clipStart = i % 600;
        clips.append(clip);
    }
    writeField(model->clips).set(clips);
    writeField(model->latestFinds).set(clips.mid(0, 12));

    IndexTotals totals;
    totals.videos = totals.files = 300'000;
    totals.footage = 250'000;
    totals.indexed = 150'000;
    totals.skipped = kNotRead;
    totals.withMatch = kFinds;
    writeField(model->counts).set(totals);
    writeField(model->skippedVideos).set(notReadVideos(0));
    AppModel::NotRead notRead;
    notRead.kinds = {{SkipGroup::Kind::onlineOnly, 66'666}, {SkipGroup::Kind::dropboxNotConnected, 33'334}};
    notRead.bySource = bySource;
    writeField(model->notRead).set(notRead);
    writeField(model->newCount).set(5'000);
    writeField(model->toReviewCount).set(20'000);
    writeField(model->lastScanLine).set(QStringLiteral("Read 300,000 videos in 9 h · 100,000 with a track"));
    return model;
}

void buildEverything(const HomeCards::Inputs& inputs) {
    benchmark::DoNotOptimize(HomeCards::build(inputs));
    benchmark::DoNotOptimize(HomeCards::firstRunPath(inputs));
}

// The scanning card's case: the same published lists, asked again.
void BM_HomeInputsAndCards(benchmark::State& state) {
    const auto model = largeModel();
    model->homeInputs(true);  // the first walk, as after the publish
    for (auto _ : state) buildEverything(model->homeInputs(true));
}
BENCHMARK(BM_HomeInputsAndCards)->Unit(benchmark::kMillisecond);

// The first evaluation after a reload published a new list of videos not read.
void BM_HomeInputsAfterANewList(benchmark::State& state) {
    const auto model = largeModel();
    const QList<VideoRow> lists[2] = {notReadVideos(1), notReadVideos(2)};
    int which = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeField(model->skippedVideos).set(lists[which]);
        which = 1 - which;
        state.ResumeTiming();
        buildEverything(model->homeInputs(true));
    }
}
BENCHMARK(BM_HomeInputsAfterANewList)->Unit(benchmark::kMillisecond);

}  // namespace
