#include "index/Index.h"
#include "index/IndexSources.h"
#include "tool/Asking.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

// Takes one source out of the library after the question the window puts:
// the index forgets it and the catalog's own copies of its tracks go; the
// user's videos and masters stay.
int removeSource(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList ids = args;
    const bool yes = ids.removeAll(QStringLiteral("--yes")) > 0;
    if (ids.size() != 1 || ids.first().startsWith(u'-')) {
        err << "usage: sonark-tool remove-source ID [--yes]\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    const std::optional<SourceRow> source = model.sourceRow(ids.first());
    if (!source) {
        err << "sonark-tool remove-source: no source has the id " << ids.first() << " (sonark-tool status lists them)\n";
        return Host::badUse;
    }
    const RemovalCounts counts = model.index()->sources().removalCounts(*source);
    if (!confirmed(Wording::removeSource(*source, counts), yes, QStringLiteral("remove-source"), out, err))
        return Host::badUse;
    // The removal's task ends once the model has reloaded.
    return host.change([&]() -> std::optional<TaskHandle> { return model.removeSource(*source); });
}

const ToolCommand::Register registered{
    {QStringLiteral("remove-source"), QStringLiteral("remove-source ID [--yes]"),
     QStringLiteral("take a source out of the library (its videos and masters stay); asks first unless --yes"),
     removeSource}};

}  // namespace
}  // namespace sonark::tool
