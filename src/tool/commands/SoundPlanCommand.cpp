// sonark-tool sound-plan FILE [--json]: plans the sound of a local movie
// exactly as the remote reader plans a Dropbox video (through a byte source,
// head first), and prints what that costs and what it would fetch: reads and
// bytes of planning, chunks, sound bytes, the ranges after merging and the
// requests they make. Opens no library.
//
// --choice adds the range choice a read of it in the user's Dropbox would
// make with an idle pool (strategy, sliver, ranges, requests, the bytes of a
// whole read): several ranges per request unless --single-range, the daily
// whole-read allowance of the settings' default unless --gb N, and the video
// approved for a whole read with --approved. Nothing is stored.
#include "dropbox/DropboxPool.h"
#include "dropbox/RangeChoice.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "footage/FileError.h"
#include "foundation/concurrency/Clock.h"
#include "platform/NetworkPath.h"
#include "tool/ToolCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <numeric>
#include <optional>

namespace sonark::tool {
namespace {

// As the planner asks: ranges closer than this are fetched as one, and one
// request carries at most this many ranges.
constexpr std::int64_t kMergeGap = 32'768;
constexpr std::int64_t kRangesPerRequest = 32;
// The largest sound the planner accepts (512 MiB).
constexpr std::int64_t kSoundCap = 536'870'912;

// The choice options; none of them without --choice.
struct ChoiceAsk {
    bool on = false;
    bool multi = true;
    std::optional<qint64> gigabytes;
    bool approved = false;
};

// The choice of a read in the user's Dropbox with nothing measured yet: an
// idle pool, settings in memory, a path that is not metered.
dropbox::Choice idleChoice(const RemoteAudio::Prepared& plan, const QString& path, const ChoiceAsk& ask) {
    auto settings = std::make_shared<MemorySettingsStore>();
    if (ask.gigabytes) settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), *ask.gigabytes);
    const std::shared_ptr<Clock> clock = Clock::shared();
    dropbox::RequestWindow window({clock, settings, std::nullopt});
    dropbox::DropboxPool::Parts poolParts;
    poolParts.clock = clock;
    poolParts.window = &window;
    dropbox::DropboxPool pool(poolParts);
    WholeSpan::Reads whole({settings, clock, std::make_shared<FakeNetworkPath>(), &pool, [] {}});
    FetchContext context;
    context.videoID = path;
    if (ask.approved) whole.allowOnce({path});
    return dropbox::chooseRanges(plan, plan.length, ask.multi, false, &context, {&pool, &whole, settings.get()});
}

int soundPlan(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage =
        QStringLiteral("usage: sonark-tool sound-plan FILE [--json] [--choice [--single-range] [--gb N] [--approved]]\n");
    QString path;
    bool json = false;
    ChoiceAsk ask;
    bool choiceOption = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--json") {
            json = true;
        } else if (a == u"--choice") {
            ask.on = true;
        } else if (a == u"--single-range") {
            ask.multi = false;
            choiceOption = true;
        } else if (a == u"--approved") {
            ask.approved = true;
            choiceOption = true;
        } else if (a == u"--gb" && i + 1 < args.size()) {
            bool ok = false;
            ask.gigabytes = args[++i].toLongLong(&ok);
            choiceOption = true;
            if (!ok) {
                err << usage;
                return 1;
            }
        } else if (path.isEmpty() && !a.startsWith(u"--")) {
            path = a;
        } else {
            err << usage;
            return 1;
        }
    }
    if (path.isEmpty() || (choiceOption && !ask.on)) {
        err << usage;
        return 1;
    }
    const std::shared_ptr<dropbox::FileBytes> bytes = dropbox::FileBytes::open(path);
    if (!bytes) {
        err << "sonark-tool sound-plan: " << path << ": no such file\n";
        return 1;
    }
    RemoteAudio::Prepared plan;
    std::optional<dropbox::Choice> choice;
    try {
        plan = RemoteAudio::prepare(*bytes, kSoundCap, {});
        if (ask.on) choice = idleChoice(plan, path, ask);
    } catch (const RemoteAudio::Failure& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    } catch (const Placeholder& placeholder) {
        err << "problem: " << placeholder.reason() << "\n";
        return 4;
    }
    const std::vector<RemoteAudio::Range> ranges = RemoteAudio::merged(plan.ranges(), kMergeGap);
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto batches = RemoteAudio::batches(order, ranges, kRangesPerRequest);
    std::int64_t wholeBytes = 0;
    for (const RemoteAudio::Range& r : RemoteAudio::merged(plan.ranges(), std::numeric_limits<std::int64_t>::max()))
        wholeBytes += r.length();
    const qint64 choiceRequests = choice ? dropbox::requestCount(choice->ranges, ask.multi, MemorySettingsStore()) : 0;
    if (json) {
        QJsonObject object{
            {QStringLiteral("reads"), qint64(plan.requests)},
            {QStringLiteral("bytes"), qint64(plan.fetched)},
            {QStringLiteral("chunks"), qint64(plan.chunks.size())},
            {QStringLiteral("soundBytes"), qint64(plan.audioBytes)},
            {QStringLiteral("ranges"), qint64(ranges.size())},
            {QStringLiteral("batches"), qint64(batches.size())},
        };
        if (choice) {
            object.insert(QStringLiteral("strategy"), dropbox::toText(choice->strategy));
            object.insert(QStringLiteral("sliver"), choice->sliver);
            object.insert(QStringLiteral("choiceRanges"), qint64(choice->ranges.size()));
            object.insert(QStringLiteral("requests"), choiceRequests);
            object.insert(QStringLiteral("wholeBytes"), qint64(wholeBytes));
        }
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
    } else {
        out << "reads: " << plan.requests << "\n"
            << "bytes: " << plan.fetched << "\n"
            << "chunks: " << plan.chunks.size() << "\n"
            << "sound bytes: " << plan.audioBytes << "\n"
            << "ranges: " << ranges.size() << " (merged with a gap of " << kMergeGap << " bytes)\n"
            << "batches: " << batches.size() << " (at most " << kRangesPerRequest << " ranges each)\n";
        if (choice)
            out << "strategy " << dropbox::toText(choice->strategy) << "\n"
                << "sliver " << (choice->sliver ? "yes" : "no") << "\n"
                << "choice ranges: " << choice->ranges.size() << "\n"
                << "choice requests: " << choiceRequests << "\n"
                << "whole bytes: " << wholeBytes << "\n";
    }
    return 0;
}

const ToolCommand::Register registered({
    QStringLiteral("sound-plan"),
    QStringLiteral("sound-plan FILE [--json] [--choice [--single-range] [--gb N] [--approved]]"),
    QStringLiteral("plan a local movie's sound as a Dropbox video's: reads, bytes, chunks, ranges, the range choice"),
    soundPlan,
});

}  // namespace
}  // namespace sonark::tool
