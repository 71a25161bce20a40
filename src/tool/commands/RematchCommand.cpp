#include "tool/Host.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

// Matches the read videos' saved window fingerprints again, as the re-match
// job of the window does: against the tracks they were not matched with yet,
// or with --everything against the whole catalog. No video is read again.
int rematch(const QStringList& args, QTextStream& out, QTextStream& err) {
    const bool everything = args == QStringList{QStringLiteral("--everything")};
    if (!args.isEmpty() && !everything) {
        err << "usage: sonark-tool rematch [--everything]\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    return host.change([&]() -> std::optional<TaskHandle> {
        host.model().enqueue(Job::rematch(everything));
        return std::nullopt;
    });
}

const ToolCommand::Register registered{
    {QStringLiteral("rematch"), QStringLiteral("rematch [--everything]"),
     QStringLiteral("match the read videos' saved fingerprints against newer tracks (or the whole catalog)"),
     rematch}};

}  // namespace
}  // namespace sonark::tool
