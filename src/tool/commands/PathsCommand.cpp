/*
 * Prints four lines that tell where the program keeps its data and how that folder was chosen,
 * without opening the library.
 */
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

int paths(const QStringList&, QTextStream& out, QTextStream&) {
    const AppPaths::Resolution& r = AppPaths::resolved();
    out << "dataFolder: " << MacPaths::base() << "\n";
    out << "origin: " << AppPaths::toText(r.origin) << "\n";
    // refused is optional, so none is printed when nothing was refused and the line is there in
    // either case.
    out << "refused: " << (r.refused ? *r.refused : QStringLiteral("none")) << "\n";
    out << "realStore: " << (r.isRealStore ? "yes" : "no") << "\n";
    return 0;
}

const ToolCommand::Register registered{{QStringLiteral("paths"), QStringLiteral("paths"),
                                        QStringLiteral("print the data folder, its origin and what was refused"),
                                        paths}};

}  // namespace
}  // namespace sonark::tool
