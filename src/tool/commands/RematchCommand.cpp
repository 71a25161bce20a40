#include "catalog/rematch/Rematch.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "foundation/concurrency/PerformanceCores.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <algorithm>

namespace sonark::tool {
namespace {

// Matches the saved window fingerprints of the data folder's read videos
// against the tracks they have not been matched with yet (or, with
// --everything, against the whole catalog), without reading any video again.
int rematchIn(Index& opened, bool everything, QTextStream& out);

int rematch(const QStringList& args, QTextStream& out, QTextStream& err) {
    const bool everything = args == QStringList{QStringLiteral("--everything")};
    if (!args.isEmpty() && !everything) {
        err << "usage: sonark-tool rematch [--everything]\n";
        return Host::badUse;
    }
    return withLibrary(out, err, [&](Index& opened) { return rematchIn(opened, everything, out); });
}

int rematchIn(Index& opened, bool everything, QTextStream& out) {
    // As many workers as the scan's default lanes.
    const qint64 workers = std::min<qint64>(qint64(performanceCoreCount()) + 2, 10);
    const Rematch::Result result = Rematch::run(opened, everything, workers, nullptr, [&](qint64 done, qint64 total) {
        out << "matched " << done << " of " << total << "\n";
        out.flush();
    });
    out << "videos: " << result.videos << "\n";
    out << "withHits: " << result.withHits << "\n";
    out << "unanswered: " << result.unanswered << "\n";
    out << "catalogs: " << result.catalogs << "\n";
    out << "fingerprints: " << result.fingerprints << "\n";
    out << "seconds: " << QString::number(result.seconds, 'f', 1) << "\n";
    return result.unanswered > 0 ? 1 : 0;
}

const ToolCommand::Register registered{
    {QStringLiteral("rematch"), QStringLiteral("rematch [--everything]"),
     QStringLiteral("match the read videos' saved fingerprints against newer tracks (or the whole catalog)"),
     rematch}};

}  // namespace
}  // namespace sonark::tool
