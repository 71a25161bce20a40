#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>

namespace sonark::tool {

// One command of sonark-tool. Each command lives in its own file under
// commands/ and registers itself with a static ToolCommand::Register.
struct ToolCommand {
    QString name;
    QString usage;    // e.g. "paths" or "tags FILE"
    QString summary;  // one line for the help text
    // Gets the command's own arguments (after its name); returns the exit code.
    std::function<int(const QStringList& args, QTextStream& out, QTextStream& err)> run;
    // The command answers --help itself (a longer text); else the tool
    // prints its usage and summary.
    bool ownHelp = false;

    struct Register {
        explicit Register(ToolCommand command);
    };

    static const QList<ToolCommand>& all();
};

}  // namespace sonark::tool
