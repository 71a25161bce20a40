#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexCounts.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <string>

namespace sonark::tool {
namespace {

// Opens (or creates) the library of the data folder, as the program does at
// start-up (refusals, safety copy, migration), and shows its schema and size.
int index(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool index\n";
        return Host::badUse;
    }
    return withLibrary(out, err, [&](Index& opened) {
        out << "library: " << MacPaths::index() << "\n";
        out << "schema: " << opened.meta(QStringLiteral("schema")).value_or(QStringLiteral("none")) << "\n";
        out << "openedByBuild: " << opened.meta(QStringLiteral("openedByBuild")).value_or(QStringLiteral("none")) << "\n";
        out << "rows:\n";
        for (const auto& [table, rows] : opened.counts().tableSizes())
            out << "  " << table.leftJustified(22) << rows << "\n";
        return 0;
    });
}

const ToolCommand::Register registered{{QStringLiteral("index"), QStringLiteral("index"),
                                        QStringLiteral("open or create the library and print its schema and row counts"),
                                        index}};

}  // namespace
}  // namespace sonark::tool
