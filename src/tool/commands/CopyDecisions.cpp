// The answers to a group of near copies from the command line:
//     sonark-tool copies keep GROUP VIDEO [--undo]
//     sonark-tool copies not GROUP [--undo]
//     sonark-tool copies later GROUP [--undo]
//     sonark-tool copies put-back GROUP [--undo]
// Each runs the model's decision as the copies sheet does and prints its text
// as a notice; --undo then takes it back as the sheet's undo bar would.

#include "index/Index.h"
#include "index/IndexCopies.h"
#include "tool/Host.h"
#include "tool/commands/CopiesCommand.h"

#include <algorithm>
#include <functional>

namespace sonark::tool {
namespace {

QCoro::Task<void> runDecision(TaskGuard guard, std::function<QCoro::Task<void>()> start) {
    QCoro::Task<void> decision = start();
    co_await guard(std::move(decision));
}

TaskHandle spawnDecision(AppModel& model, std::function<QCoro::Task<void>()> start) {
    return spawnMain(&model, [start = std::move(start)](TaskGuard guard) { return runDecision(std::move(guard), start); });
}

struct Verb {
    const char* name;
    int arguments;  // after the verb, without --undo
    const char* usage;
    const char* summary;
};

constexpr Verb decisionVerbs[] = {
    {"keep", 2, "copies keep GROUP VIDEO [--undo]", "keep VIDEO and fold the group's other copies into it"},
    {"not", 1, "copies not GROUP [--undo]", "the group's videos are not copies; never suggest them again"},
    {"later", 1, "copies later GROUP [--undo]", "leave the group for later"},
    {"put-back", 1, "copies put-back GROUP [--undo]", "make the copies of a kept group their own clips again"},
};

int decide(const Verb& verb, const QStringList& given, QTextStream& out, QTextStream& err) {
    QStringList args = given;
    const bool undo = args.removeAll(QStringLiteral("--undo")) > 0;
    const bool flagged = std::any_of(args.begin(), args.end(), [](const QString& a) { return a.startsWith(u'-'); });
    if (args.size() != verb.arguments || flagged) {
        err << "usage: sonark-tool " << verb.usage << "\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();

    const QString groupID = args.first();
    std::optional<IndexCopies::CopyGroup> group;
    try {
        for (IndexCopies::CopyGroup& g : model.index()->copies().copyGroups())
            if (g.id == groupID) group = std::move(g);
    } catch (const std::exception& e) {
        err << "sonark-tool copies " << verb.name << ": couldn't read the groups of copies: " << e.what() << "\n";
        return Host::failed;
    }
    if (!group) {
        err << "sonark-tool copies " << verb.name << ": no group of copies has the id " << groupID
            << " (sonark-tool copies lists them)\n";
        return Host::badUse;
    }

    // The copies as the sheet shows them, so the decision counts what it folds.
    if (const std::optional<int> stopped = host.waitFor(spawnDecision(model, [&] { return model.loadCopies(); })))
        return *stopped;

    const std::optional<CopiesUndo> before = model.copies.undo();
    const QString name = QString::fromLatin1(verb.name);
    // A decision needs no job: the runner stays held, as for the sheet.
    const TaskHandle deciding = spawnDecision(model, [&]() -> QCoro::Task<void> {
        if (name == QLatin1String("keep")) return model.keepCopy(groupID, args.at(1));
        if (name == QLatin1String("not")) return model.notCopies(groupID);
        if (name == QLatin1String("later")) return model.copiesLater(groupID);
        return model.putCopiesBack(*group);
    });
    if (const std::optional<int> stopped = host.waitFor(deciding)) return *stopped;
    const int code = host.noticeCode();
    // Keep, not copies and later leave their message with the undo record;
    // put back shows its own notice.
    const std::optional<CopiesUndo>& after = model.copies.undo();
    const bool decided = after && after != before;
    if (decided) {
        err << "notice: " << after->text << "\n";
        err.flush();
    }
    if (code != Host::done || !undo) return code;
    if (!decided) return code;
    if (const std::optional<int> stopped = host.waitFor(spawnDecision(model, [&] { return model.undoCopyDecision(); })))
        return *stopped;
    return host.noticeCode();
}

}  // namespace

std::optional<int> runCopyDecision(const QString& name, const QStringList& args, QTextStream& out, QTextStream& err) {
    for (const Verb& verb : decisionVerbs)
        if (name == QLatin1String(verb.name)) return decide(verb, args, out, err);
    return std::nullopt;
}

void printCopyDecisionsHelp(QTextStream& out) {
    for (const Verb& verb : decisionVerbs) out << "usage: sonark-tool " << verb.usage << "\n  " << verb.summary << "\n";
}

}  // namespace sonark::tool
