/*
 * Collects the commands that static Register objects append during static initialisation; the
 * function-local list is constructed on first use, before any append.
 */
#include "tool/ToolCommand.h"

namespace sonark::tool {

static QList<ToolCommand>& registry() {
    static QList<ToolCommand> commands;
    return commands;
}

ToolCommand::Register::Register(ToolCommand command) { registry().append(std::move(command)); }

const QList<ToolCommand>& ToolCommand::all() { return registry(); }

}  // namespace sonark::tool
