// `sonark-tool links check ID [--password-stdin]`, `links raise ID [--yes]`
// and `links read-whole ID`: what the link card's buttons do, without a
// window. A check asks Dropbox about the link again (with the new password
// from standard input, or the kept one) and prints its answer and the
// problem left; a raise reads more of the link today once the question is
// answered with --yes; read-whole approves the whole reads the link's videos
// need. What they queue is read by the next scan.

#include "links/LinkWording.h"
#include "model/links/LinkChecks.h"
#include "model/links/LinksState.h"
#include "tool/Host.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/LinksModelCommands.h"

#include <QFile>

#include <cstdio>

namespace sonark::tool {

namespace link_checks_commands {

void printChecksHelp(QTextStream& to) {
    to << "usage: sonark-tool links check ID [--password-stdin]\n"
          "  Asks Dropbox about the link again and prints the answer, then the problem left\n"
          "  (\"problem: none\" when there is none). A link that opens is read by the next scan.\n"
          "  --password-stdin  a new password: the first line of standard input (empty: the kept one)\n"
          "  Exits 4 when the link does not open, 1 when no link source has that id.\n"
          "usage: sonark-tool links raise ID [--yes]\n"
          "  Reads more of the link today, up to the raised ceiling. Prints the question first;\n"
          "  without --yes nothing changes.\n"
          "usage: sonark-tool links read-whole ID\n"
          "  Approves one whole download of each of the link's videos whose sound can't be read\n"
          "  alone, and prints how many were approved. The next scan reads them.\n";
}

// What the command line asks for. The two flags stay false unless the verb they belong to was
// given, because askOf refuses them elsewhere.
struct Ask {
    QString verb;
    QString id;
    bool passwordFromInput = false;
    bool yes = false;
};

// The ask, or the exit code of a wrong use (or of --help).
std::variant<Ask, int> askOf(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err) {
    Ask ask;
    ask.verb = verb;
    // Help wins as soon as it is reached, even without an id, but a wrong argument before it ends
    // the parse first. A flag of another verb falls through to the last branch: "raise ID
    // --password-stdin" is refused, as is a second id.
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printChecksHelp(out);
            return int(Host::done);
        }
        if (arg == u"--password-stdin" && verb == u"check") {
            ask.passwordFromInput = true;
        } else if (arg == u"--yes" && verb == u"raise") {
            ask.yes = true;
        } else if (ask.id.isEmpty() && !arg.startsWith(u"-")) {
            ask.id = arg;
        } else {
            err << "sonark-tool links " << verb << ": unexpected argument " << arg << "\n";
            printChecksHelp(err);
            return int(Host::badUse);
        }
    }
    // An id is needed for each verb, so flags alone print the help as an error.
    if (ask.id.isEmpty()) {
        printChecksHelp(err);
        return int(Host::badUse);
    }
    return ask;
}

// The first line of standard input, without its line end.
std::optional<QString> firstInputLine() {
    // Nothing is returned only when the input cannot be opened. An empty line or an input already
    // at its end gives an empty string, which the help text defines as using the kept password.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return std::nullopt;
    // The read stops at 64 KiB, so endless input without a line break cannot fill memory.
    QByteArray line = in.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// Searches the model's present link sources and returns a copy of the row. The copy does not
// follow later changes, which is why check looks the row up a second time.
std::optional<SourceRow> linkSource(const AppModel& model, const QString& id) {
    for (const SourceRow& source : linkSources(model))
        if (source.id == id) return source;
    return std::nullopt;
}

// The arguments are taken by value because a coroutine can outlive the call that started it. The
// answer is written through a pointer, so its target must still exist when the check finishes.
QCoro::Task<void> checkInto(QPointer<AppModel> model, SourceRow source, std::optional<QString> password,
                            std::optional<QString>* answer) {
    QCoro::Task<QString> checking = recheckLink(model, std::move(source), std::move(password));
    const QString text = co_await std::move(checking);
    *answer = text;
}

// Runs the check on the main thread's task system, waits for it through the host, then derives the
// exit code from both the answer and the problem left on the link.
int check(Host& host, const SourceRow& source, const std::optional<QString>& password, QTextStream& out) {
    AppModel& model = host.model();
    std::optional<QString> answer;
    // The lambda is not a coroutine itself: it hands its captures to checkInto, whose own copies
    // live as long as the task does.
    const TaskHandle checking = spawnMain(&model, [m = QPointer<AppModel>(&model), source, password, &answer](TaskGuard) {
        return checkInto(m, source, password, &answer);
    });
    if (const std::optional<int> stopped = host.waitFor(checking)) return *stopped;
    // No answer at all means the task ended before it wrote one, which differs from an empty
    // answer.
    if (!answer) return Host::failed;
    if (!answer->isEmpty()) out << *answer << "\n";
    // The row is read again because the check may have changed its problem; the earlier copy
    // serves only if the link is gone from the model.
    const QString problem = linkSource(model, source.id).value_or(source).problem;
    out << "problem: " << (problem.isEmpty() ? QStringLiteral("none") : problem) << "\n";
    // An answer that the link opens counts as done, even if a problem is still printed. An empty
    // answer counts as done only when no problem is left; any other answer is a failure.
    if (*answer == link_check_texts::opens()) return Host::done;
    return answer->isEmpty() && problem.isEmpty() ? Host::done : Host::failed;
}

// The question is printed with or without consent, so a first run without --yes shows what a
// second run would agree to.
int raiseToday(Host& host, const SourceRow& source, bool yes, QTextStream& out, QTextStream& err) {
    const Wording::Ask ask = links::raiseCeilingAsk(source.name);
    out << ask.title << "\n" << ask.message << "\n";
    if (!yes) {
        err << "sonark-tool links raise: nothing changed; add --yes to " << ask.button.toLower()
            << " without being asked\n";
        // Unanswered, the question ends with the code of a wrong use, so a script cannot mistake
        // it for a raise that went through.
        return Host::badUse;
    }
    if (const std::optional<int> stopped = host.waitFor(raiseLinkCeiling(host.model(), source))) return *stopped;
    out << links::linkPausedText(links::LinkCeiling::raised(), true) << "\n";
    return Host::done;
}

// The videos are counted before the approval, since approving them may change the list being
// counted. With a count of zero the request is still made, and only the closing message differs.
int readWhole(Host& host, const SourceRow& source, QTextStream& out) {
    const qint64 approved = wholeReadVideos(host.model(), source).size();
    if (const std::optional<int> stopped = host.waitFor(readWholeLinkVideos(host.model(), source))) return *stopped;
    if (approved == 0) out << "No video of this link needs a whole read.\n";
    else out << "approved: " << Wording::counted(approved, QStringLiteral("video")) << " read whole once by the next scan\n";
    return Host::done;
}

}  // namespace link_checks_commands

// Parses, reads the password, and only then builds the host, so a wrong use or an unreadable input
// ends without opening the library. The id can be checked only after the host has settled, when
// the model has its sources.
int linkChecksCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err) {
    using namespace link_checks_commands;
    const std::variant<Ask, int> parsed = askOf(verb, args, out, err);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const Ask& ask = std::get<Ask>(parsed);
    std::optional<QString> password;
    if (ask.passwordFromInput) {
        password = firstInputLine();
        if (!password) {
            err << "sonark-tool links check: standard input cannot be read\n";
            return Host::failed;
        }
    }

    Host host(out, err, dropboxModelServices());
    // The links are set up before the host opens, so they are in place when start-up runs.
    links_model_commands::useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    const std::optional<SourceRow> source = linkSource(host.model(), ask.id);
    if (!source) {
        err << "sonark-tool links " << verb << ": no shared link has the id " << ask.id << "\n";
        return Host::badUse;
    }
    // Any verb other than check and raise ends in the whole-read approval, so the caller must pass
    // only the three verbs named in the help.
    if (verb == u"check") return check(host, *source, password, out);
    if (verb == u"raise") return raiseToday(host, *source, ask.yes, out, err);
    return readWhole(host, *source, out);
}

// Lets other commands print this help without reaching into the inner namespace.
void printLinkChecksHelp(QTextStream& to) { link_checks_commands::printChecksHelp(to); }

}  // namespace sonark::tool
