#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

// The built-in demo. It grows with the program: for now it lays out a data
// folder and journals into it, which is all the headless program does yet.
int demo(const QStringList&, QTextStream& out, QTextStream&) {
    const AppPaths::Resolution& r = AppPaths::resolved();
    journal(QStringLiteral("demo.start"), {{QStringLiteral("origin"), AppPaths::toText(r.origin)}});
    out << "Sonark demo\n";
    out << "data folder: " << MacPaths::base() << " (" << AppPaths::toText(r.origin) << ")\n";
    out << "journal: " << MacPaths::journal() << "\n";
    out << "Scanning videos against a catalog is not built yet; see README.md.\n";
    return 0;
}

const ToolCommand::Register registered{
    {QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("run the built-in demo"), demo}};

}  // namespace
}  // namespace sonark::tool
