// `sonark-tool dropbox VERB …`: the Dropbox side of the program, one verb per
// task (DropboxVerbs.h); `dropbox --help` lists the verbs.

#include "core/Failure.h"
#include "foundation/concurrency/CancellationError.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

#include <algorithm>

namespace sonark::tool {

namespace {

// Collects the verbs in one list and runs the one named by the first argument. A file-scope
// DropboxVerb::Register object adds its verb before main starts; the list is a local static, built
// at first use, so it exists whichever file's registrations run first. Verbs that call Dropbox can
// wrap the call in runDropboxCall, which turns a stop or a failure into an exit code.
QList<DropboxVerb>& verbs() {
    static QList<DropboxVerb> registered;
    return registered;
}

// Sorts a copy by name, since the list's own order follows the static initialisation of the files.
// The usage column is as wide as the longest usage plus two spaces.
void printDropboxHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox VERB [ARGS...]   (VERB --help for its own options)\n\nverbs:\n";
    QList<DropboxVerb> sorted = DropboxVerb::all();
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    qsizetype width = 0;
    for (const DropboxVerb& v : sorted) width = std::max(width, v.usage.size());
    for (const DropboxVerb& v : sorted) to << "  " << v.usage.leftJustified(width + 2) << v.summary << "\n";
}

int dropbox(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) {
        printDropboxHelp(err);
        return Host::badUse;
    }
    if (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help") {
        printDropboxHelp(out);
        return Host::done;
    }
    // The verb gets the arguments after its name: `estimate /A --json` passes on "/A" and
    // "--json". Were a name registered twice, the first would run.
    for (const DropboxVerb& v : DropboxVerb::all())
        if (v.name == args.first()) return v.run(args.mid(1), out, err);
    err << "sonark-tool dropbox: unknown verb '" << args.first() << "'\n\n";
    printDropboxHelp(err);
    return Host::badUse;
}

const ToolCommand::Register registered{{QStringLiteral("dropbox"), QStringLiteral("dropbox VERB [ARGS...]"),
                                        QStringLiteral("the Dropbox side: saved folder listings and their lookups "
                                                       "(dropbox --help lists the verbs)"),
                                        dropbox, true}};

}  // namespace

DropboxVerb::Register::Register(DropboxVerb verb) { verbs().append(std::move(verb)); }

const QList<DropboxVerb>& DropboxVerb::all() { return verbs(); }

// Gives nullopt when the call ran to its end, so the caller goes on to print its result; a value
// is the exit code to return at once.
std::optional<int> runDropboxCall(const QString& verb, QTextStream& err,
                                  const std::function<void(std::stop_token)>& call) {
    try {
        const int signal = runStoppably(call);
        // The shell's convention for a signal: SIGINT is 2, so Ctrl-C gives 130.
        if (signal != 0) return 128 + signal;
    } catch (const CancellationError&) {
        return 130;
    } catch (const Failure& failure) {
        err << "sonark-tool dropbox " << verb << ": " << QString::fromStdString(failure.userText()) << "\n";
        return Host::failed;
    }
    return std::nullopt;
}

}  // namespace sonark::tool
