// `sonark-tool copies [--find]`: the near-copy groups waiting for a decision
// and the groups already folded, as the copies sheet shows them; --find first
// runs one detection pass to its end. The tool starts no watcher: detection
// runs only when asked.

#include "model/copies/CopiesState.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/CopiesCommand.h"

namespace sonark::tool {

namespace {

using CopyGroup = IndexCopies::CopyGroup;

// A plain function taking its arguments by value, so that guard, pointer and flag live in the
// coroutine's own frame across the co_await. The captures of a coroutine lambda would die with the
// lambda. The model is held by pointer and has to outlive the task.
QCoro::Task<void> refreshCopies(TaskGuard guard, AppModel* model, bool find) {
    if (find) {
        QCoro::Task<void> finding = model->findCopies();
        co_await guard(std::move(finding));
    } else {
        QCoro::Task<void> loading = model->loadCopies();
        co_await guard(std::move(loading));
    }
}

QString stateWord(IndexCopies::CopyGroupState state) { return IndexCopies::copyGroupStateText(state); }

// One member: keeper mark, video id, kind label, facts line, path.
void printMember(QTextStream& out, const CopyGroup& group, const QString& id, NearCopies::Kind kind,
                 const std::map<QString, NearCopies::Video>& videos) {
    // The blank is as wide as the word "keeper", so the ids line up.
    out << "  " << (id == group.keeperID ? "keeper" : "      ") << "  " << id << "  " << copyKindLabel(kind);
    const auto video = videos.find(id);
    // A group can name a video the loaded map lacks; the member still gets its line, without facts
    // or path.
    if (video == videos.end()) {
        out << "  (not in the library's read videos)\n";
        return;
    }
    out << "  " << NearCopies::factsLine(video->second) << "  "
        << video->second.clip.fileURL().value_or(video->second.name) << "\n";
}

void printCopies(QTextStream& out, const CopiesState& copies) {
    // Both lists have to be empty: with kept groups alone, the listing below still runs.
    if (copies.groups().empty() && copies.kept().empty()) {
        out << "No copies to look at.\n";
        return;
    }
    for (const CopyGroup& group : copies.groups()) {
        out << "group " << group.id << "  " << stateWord(group.state) << "  " << copiesTitle(&group);
        if (!group.why.isEmpty()) out << "  why: " << group.why;
        out << "\n";
        // The keeper first, then the others by id.
        if (const auto keeper = group.members.find(group.keeperID); keeper != group.members.end())
            printMember(out, group, keeper->first, keeper->second, copies.videos());
        for (const auto& [id, kind] : group.members)
            if (id != group.keeperID) printMember(out, group, id, kind, copies.videos());
    }
    // Kept groups get one line each, without their members.
    for (const CopyGroup& group : copies.kept()) {
        out << "kept " << group.id << "  " << copiesTitle(&group);
        // foldedLine needs the keeper's clip, so a keeper missing from the videos leaves the line
        // with id and title only.
        const auto keeper = copies.videos().find(group.keeperID);
        const std::optional<QString> line =
            keeper == copies.videos().end() ? std::nullopt : copies.foldedLine(keeper->second.clip);
        if (line) out << "  " << *line;
        out << "\n";
    }
}

// Goes to standard output when asked for, and to standard error after an unknown argument.
void printHelp(QTextStream& out) {
    out << "usage: sonark-tool copies [--find]\n"
           "  Lists the groups of near copies waiting for a decision (open, then left for later) with\n"
           "  their videos (the keeper marked), and the groups already folded.\n"
           "  --find  first looks for new copies among the read videos (one pass, to its end)\n";
    printCopyDecisionsHelp(out);
}

int copies(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Decision verbs are tried first: `copies keep 4 9` hands {4, 9} to the verb and returns its
    // code. For `--find` the result is nullopt, and the arguments are read as flags below.
    if (!args.isEmpty())
        if (const std::optional<int> decided = runCopyDecision(args.front(), args.mid(1), out, err)) return *decided;
    bool find = false;
    for (const QString& arg : args) {
        // Arguments are read left to right, so `--find --help` prints the help, while `x --help`
        // stops at x as an error.
        if (arg == u"--help" || arg == u"-h") {
            printHelp(out);
            return Host::done;
        }
        // A second --find fails this test and is reported as unknown.
        if (arg == u"--find" && !find) {
            find = true;
            continue;
        }
        err << "sonark-tool copies: unknown argument " << arg << "\n";
        printHelp(err);
        return Host::badUse;
    }

    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    int code = Host::done;
    // Each call spawns a new task, so the lambda is called in just one of the two branches below.
    const auto refresh = [&model, find] {
        return spawnMain(&model, [&model, find](TaskGuard guard) { return refreshCopies(std::move(guard), &model, find); });
    };
    // The plain listing waits only for its own load; with --find the pass goes through
    // host.change, whose code is kept for the end.
    if (find) {
        // Jobs start-up queued run first; the pass must not share the index with them.
        code = host.change([&] { return std::optional<TaskHandle>(refresh()); });
        // Codes from 128 up mean a stop by signal and end the command without a listing. After a
        // lower failure code the groups are still printed, and that code is returned.
        if (code >= 128) return code;
    } else if (const std::optional<int> stopped = host.waitFor(refresh())) {
        return *stopped;
    }
    printCopies(out, model.copies);
    return code;
}

// The closing `true` is ownHelp: it lets --help reach copies(), which prints the decision verbs
// too.
const ToolCommand::Register registered{
    {QStringLiteral("copies"), QStringLiteral("copies [--find]"),
     QStringLiteral("near copies waiting for a decision and those folded; --find looks for new ones first"), copies, true}};

}  // namespace

}  // namespace sonark::tool
