#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <algorithm>

namespace sonark::tool {
namespace {

// Runs the repair job: reads again the tracks whose sound was decoded with the
// wrong byte order, sends the videos with only empty windows back to be read,
// re-matches, and marks the library repaired.
int heal(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool heal\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    // A library never repaired has its repair queued by start-up already.
    const QList<Job>& queued = host.model().jobs();
    const bool waiting = std::any_of(queued.cbegin(), queued.cend(), [](const Job& job) { return job.isHeal(); });
    return host.change([&]() -> std::optional<TaskHandle> {
        if (!waiting) host.model().enqueue(Job::heal());
        return std::nullopt;
    });
}

const ToolCommand::Register registered{
    {QStringLiteral("heal"), QStringLiteral("heal"),
     QStringLiteral("read again the tracks and videos decoded with the wrong byte order"), heal}};

}  // namespace
}  // namespace sonark::tool
