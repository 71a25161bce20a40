// The videos that were not read: `not-read` lists them by group, as the Not
// Read screen does, with each video's id so that `retry` can name it; `retry`
// puts them back in the queue and runs the scan that reads them again.

#include "index/IndexQueue.h"
#include "model/IndexUse.h"
#include "results/SkipGroup.h"
#include "tool/Host.h"
#include "tool/ScanOutput.h"
#include "tool/ToolCommand.h"
#include "tool/commands/ScanServices.h"

namespace sonark::tool {
namespace {

// Skipped videos and those that wait out a retry: the not-read videos.
QList<VideoRow> notReadVideos(const Index& index) {
    QList<VideoRow> videos;
    try {
        for (VideoRow& video : index.queue().videos(VideoStatus::skipped)) videos << std::move(video);
        for (VideoRow& video : index.queue().videosToRetry()) videos << std::move(video);
    } catch (const std::exception&) {
        // What could be read is listed.
    }
    return videos;
}

// The comeback is published once start-up's comeback task has looked.
bool comebackKnown(const AppModel& model) {
    return !model.backoffTask || std::holds_alternative<SkipGroup::Comeback::At>(model.comeback().when);
}

int notRead(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool not-read\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    const AppModel& model = host.model();
    if (const std::optional<int> stopped = host.runUntil([&] { return comebackKnown(model); })) return *stopped;
    const Index& index = *model.index();
    const QList<VideoRow> videos = notReadVideos(index);
    out << SkipGroup::summary(videos) << "\n";
    for (const SkipGroup& group : SkipGroup::groups(videos)) {
        out << "\n" << group.title() << "\n";
        out << (group.kind == SkipGroup::Kind::retrying ? SkipGroup::retryExplanation(model.comeback())
                                                        : SkipGroup::explanation(group.kind))
            << "\n";
        for (const VideoRow& video : group.videos)
            out << "  " << video.id << "  " << index.queue().videoPath(video.id).value_or(video.relPath) << "  "
                << video.reason << "\n";
    }
    return Host::done;
}

// Runs the queued work to its end once the retry scan was asked.
int retry(const QStringList& args, QTextStream& out, QTextStream& err) {
    for (const QString& arg : args)
        if (arg.startsWith(u'-')) {
            err << "usage: sonark-tool retry [VIDEO-ID...]\n";
            return Host::badUse;
        }
    Host host(out, err, scanServices());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    QStringList ids = args;
    if (ids.isEmpty())
        for (const VideoRow& video : notReadVideos(*model.index())) ids << video.id;
    // A person's scan ask marks the queue; the retry's comes after its reload.
    model.personsScan = false;
    const std::optional<TaskHandle> retrying = model.retryFailedVideos(ids);
    if (retrying)
        if (const std::optional<int> stopped = host.waitFor(*retrying)) return *stopped;
    if (model.notice() && model.notice()->isProblem) return host.noticeCode();
    out << "queued: " << ids.size() << "\n";
    out.flush();
    // The scan and whatever start-up queued before it run now, in order.
    ProgressLine progress(model, err);
    const std::optional<int> stopped = host.runJobs();
    return ended(host, stopped, out);
}

const ToolCommand::Register registeredNotRead{
    {QStringLiteral("not-read"), QStringLiteral("not-read"),
     QStringLiteral("list the videos that were not read, by group, with their ids"), notRead}};
const ToolCommand::Register registeredRetry{
    {QStringLiteral("retry"), QStringLiteral("retry [VIDEO-ID...]"),
     QStringLiteral("read the named not-read videos (all of them without ids) again"), retry}};

}  // namespace
}  // namespace sonark::tool
