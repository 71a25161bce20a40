// `usage [--json]`: what the usage-numbers files of the data folder hold,
// read without recording anything (the tool's own gate stays closed).
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/UsageRecords.h"
#include "foundation/MacPaths.h"
#include "tool/ToolCommand.h"

#include <QJsonDocument>

namespace sonark::tool {
namespace {

QString dateOrNone(const std::optional<double>& date) {
    return date ? diagnosticsFiles::dateText(*date) : QStringLiteral("none");
}

// Prints one of two forms: queued events as JSON lines, or a summary drawn from the queue and
// state files. When a file gives nothing, the summary shows "none" or 0 and the exit code is still
// 0; 1 means wrong arguments.
int usageCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    // The whole list is compared, so "--json --json" or a further word falls through to the usage
    // text.
    const bool json = args == QStringList{QStringLiteral("--json")};
    if (!json && !args.isEmpty()) {
        err << "usage: sonark-tool usage [--json]\n";
        return 1;
    }
    // Not MacPaths::folder: looking must not make the folder.
    const QString dir = MacPaths::base() + QStringLiteral("/Diagnostics/");
    std::optional<QList<usage::Event>> queue;
    if (auto bytes = diagnosticsFiles::read(dir + QLatin1String(usage::queueFileName)))
        queue = usage::queueFromJson(*bytes);
    if (json) {
        // One compact object per line. Without a queue nothing is printed, and the state file is
        // not looked at in this form.
        for (const usage::Event& e : queue.value_or(QList<usage::Event>{}))
            out << QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) << "\n";
        return 0;
    }
    std::optional<usage::State> state;
    if (auto bytes = diagnosticsFiles::read(dir + QLatin1String(usage::stateFileName)))
        state = usage::State::fromJson(*bytes);
    if (!state || state->installID.isEmpty()) {
        out << "installCode: none\n";
    } else {
        // Shows the first six characters of the ID, so the output does not carry a longer one
        // whole.
        out << "installCode: " << state->installID.left(6) << "\n";
        out << "seq: " << state->seq << "\n";
        out << "lastOpen: " << dateOrNone(state->lastOpen) << "\n";
        out << "countingSince: " << dateOrNone(state->countingSince) << "\n";
        out << "counted: " << state->counted.size() << "\n";
    }
    // 0 stands both for an empty queue and for one that could not be read.
    out << "queued: " << (queue ? queue->size() : 0) << "\n";
    return 0;
}

const ToolCommand::Register registered{
    {QStringLiteral("usage"), QStringLiteral("usage [--json]"),
     QStringLiteral("print the usage numbers waiting to be sent (--json: each queued event as uploaded)"),
     usageCommand}};

}  // namespace
}  // namespace sonark::tool
