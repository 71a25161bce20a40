// sonark-tool sound-plan FILE [--json]: plans the sound of a local movie
// exactly as the remote reader plans a Dropbox video (through a byte source,
// head first), and prints what that costs and what it would fetch: reads and
// bytes of planning, chunks, sound bytes, the ranges after merging and the
// requests they make. Opens no library.
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "tool/ToolCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <numeric>

namespace sonark::tool {
namespace {

// As the planner asks: ranges closer than this are fetched as one, and one
// request carries at most this many ranges.
constexpr std::int64_t kMergeGap = 32'768;
constexpr std::int64_t kRangesPerRequest = 32;
// The largest sound the planner accepts (512 MiB).
constexpr std::int64_t kSoundCap = 536'870'912;

int soundPlan(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral("usage: sonark-tool sound-plan FILE [--json]\n");
    QString path;
    bool json = false;
    for (const QString& a : args) {
        if (a == u"--json") {
            json = true;
        } else if (path.isEmpty() && !a.startsWith(u"--")) {
            path = a;
        } else {
            err << usage;
            return 1;
        }
    }
    if (path.isEmpty()) {
        err << usage;
        return 1;
    }
    const std::shared_ptr<dropbox::FileBytes> bytes = dropbox::FileBytes::open(path);
    if (!bytes) {
        err << "sonark-tool sound-plan: " << path << ": no such file\n";
        return 1;
    }
    RemoteAudio::Prepared plan;
    try {
        plan = RemoteAudio::prepare(*bytes, kSoundCap, {});
    } catch (const RemoteAudio::Failure& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    }
    const std::vector<RemoteAudio::Range> ranges = RemoteAudio::merged(plan.ranges(), kMergeGap);
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto batches = RemoteAudio::batches(order, ranges, kRangesPerRequest);
    if (json) {
        const QJsonObject object{
            {QStringLiteral("reads"), qint64(plan.requests)},
            {QStringLiteral("bytes"), qint64(plan.fetched)},
            {QStringLiteral("chunks"), qint64(plan.chunks.size())},
            {QStringLiteral("soundBytes"), qint64(plan.audioBytes)},
            {QStringLiteral("ranges"), qint64(ranges.size())},
            {QStringLiteral("batches"), qint64(batches.size())},
        };
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
    } else {
        out << "reads: " << plan.requests << "\n"
            << "bytes: " << plan.fetched << "\n"
            << "chunks: " << plan.chunks.size() << "\n"
            << "sound bytes: " << plan.audioBytes << "\n"
            << "ranges: " << ranges.size() << " (merged with a gap of " << kMergeGap << " bytes)\n"
            << "batches: " << batches.size() << " (at most " << kRangesPerRequest << " ranges each)\n";
    }
    return 0;
}

const ToolCommand::Register registered({
    QStringLiteral("sound-plan"),
    QStringLiteral("sound-plan FILE [--json]"),
    QStringLiteral("plan a local movie's sound as a Dropbox video's: reads, bytes, chunks, ranges"),
    soundPlan,
});

}  // namespace
}  // namespace sonark::tool
