// `sonark-tool links walk ID`: one link walked now, as every scan walks the
// due links, its outcome noted into the library and printed; the videos it
// found wait for the next scan. `sonark-tool links open ID`: the link's
// address, which the window would open in the browser; printed only, never
// journaled.

#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "model/links/LinkJobs.h"
#include "model/links/LinksState.h"
#include "tool/Host.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/LinksModelCommands.h"

#include <future>
#include <variant>

namespace sonark::tool {

namespace link_jobs_commands {

void printJobsHelp(QTextStream& to) {
    to << "usage: sonark-tool links walk ID\n"
          "  Walks the link's folders now, as a scan does, stores what it finds and prints\n"
          "    walked: N videos, N folders listed, complete|not complete\n"
          "  then the problem left (\"problem: none\"). The videos found are read by the next scan.\n"
          "  Exits 4 when the link cannot be walked (a closed link prints its problem).\n"
          "usage: sonark-tool links open ID\n"
          "  Prints the address of the link, which the window opens in the browser.\n"
          "  Exits 4 when no address is kept for it.\n";
}

// Returns a copy of the row, or nullopt when no link source has the id. Since it is a copy, a
// caller's row keeps the values it had when it was looked up, while a second lookup after a walk
// sees the new ones; walk() relies on that.
std::optional<SourceRow> findLink(const AppModel& model, const QString& id) {
    for (const SourceRow& source : linkSources(model))
        if (source.id == id) return source;
    return std::nullopt;
}

// The ID of `links VERB ID`, or the exit code of a wrong use (or of --help).
std::variant<QString, int> idOf(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err) {
    QString id;
    // The arguments are read from left to right and the first decisive one wins: "ID --help"
    // prints the help and ends with Host::done, while "ID other --help" already ends at "other".
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printJobsHelp(out);
            // The casts to int make it plain which alternative of the variant is meant: a number
            // is an exit code, a QString is the id.
            return int(Host::done);
        }
        // One id is all these verbs take, so a second word is refused just like an unknown option.
        if (!id.isEmpty() || arg.startsWith(u"-")) {
            err << "sonark-tool links " << verb << ": unexpected argument " << arg << "\n";
            printJobsHelp(err);
            return int(Host::badUse);
        }
        id = arg;
    }
    // Reached with no argument, and also when the only argument was an empty string, so the id
    // returned below is never empty.
    if (id.isEmpty()) {
        printJobsHelp(err);
        return int(Host::badUse);
    }
    return id;
}

// The model, the walks and the count come by value, so the coroutine's frame keeps them across its
// suspension. The bool that noteLinkOutcome yields is dropped: *done says only that the noting ran
// to its end, and it stays false when the coroutine ends before that.
QCoro::Task<void> noteInto(QPointer<AppModel> model, LinkWalks walks, qint64 stops, bool* done) {
    QCoro::Task<bool> noting = noteLinkOutcome(model, std::move(walks), nullptr, stops);
    co_await std::move(noting);
    *done = true;
}

// A listing without a walk counts as 0 folders and "not complete". The number of folders is that
// of the visited set, and each noun follows its own count: 1 video and 3 visited folders of a
// finished walk give "walked: 1 video, 3 folders listed, complete".
QString walkedLine(const links::LinkListing::State& listing) {
    const qsizetype folders = listing.walk ? listing.walk->visited.size() : 0;
    const bool complete = listing.walk && listing.walk->complete;
    return QStringLiteral("walked: ") + QString::number(listing.videos.size()) +
           (listing.videos.size() == 1 ? QStringLiteral(" video, ") : QStringLiteral(" videos, ")) +
           QString::number(folders) + (folders == 1 ? QStringLiteral(" folder listed, ") : QStringLiteral(" folders listed, ")) +
           (complete ? QStringLiteral("complete") : QStringLiteral("not complete"));
}

int walk(Host& host, const SourceRow& source, QTextStream& out, QTextStream& err) {
    AppModel& model = host.model();
    // What the walk finds waits for the next scan: none starts here.
    model.runnerHeld = true;
    // Without parts there is nothing to walk with, so the command ends here, before any task is
    // started.
    const std::optional<LinkWalkParts> parts = modelLinkWalkParts(model, {});
    if (!parts) {
        err << "Dropbox isn't connected. Connect it first: sonark-tool dropbox connect.\n";
        return Host::failed;
    }
    // Read before the walk starts, so that noteLinkOutcome is given the count as it was at the
    // start and not one read after the walk.
    const qint64 stops = model.stops();
    const QFuture<LinkWalks> walking = startLinkWalks({source}, *parts);
    // The host keeps running until the future is finished, so result() below never blocks. A value
    // in stopped is the exit code of a run that ended early; then nothing is noted.
    if (const std::optional<int> stopped = host.runUntil([&] { return walking.isFinished(); })) return *stopped;
    const LinkWalks walks = walking.result();
    bool noted = false;
    const TaskHandle noting = spawnMain(&model, [m = QPointer<AppModel>(&model), walks, stops, &noted](TaskGuard) {
        return noteInto(m, walks, stops, &noted);
    });
    if (const std::optional<int> stopped = host.waitFor(noting)) return *stopped;
    if (!noted) return Host::failed;
    // Looked up again because source is the copy from before the walk, and the noting may have
    // changed the problem in the model. If the row is gone by now, the old copy serves.
    const QString problem = findLink(model, source.id).value_or(source).problem;
    const auto outcome = walks.find(source.id);
    if (outcome == walks.end()) return Host::failed;
    // A walk that did not list everything still counts as walked and ends with Host::done; the
    // line itself says "not complete". A closed link prints its problem to out but ends with
    // Host::failed. A failed walk leaves the switch, and its note goes to err.
    switch (outcome->second.kind) {
    case LinkWalk::Kind::walked:
        out << walkedLine(outcome->second.listing) << "\n";
        out << "problem: " << (problem.isEmpty() ? QStringLiteral("none") : problem) << "\n";
        return Host::done;
    case LinkWalk::Kind::closed:
        out << "problem: " << problem << "\n";
        return Host::failed;
    case LinkWalk::Kind::failed: break;
    }
    err << (outcome->second.note.isEmpty() ? QStringLiteral("The walk was stopped.") : outcome->second.note) << "\n";
    return Host::failed;
}

int open(const SourceRow& source, QTextStream& out, QTextStream& err) {
    // A row can come without link data; it is refused before the keyring is asked.
    if (!source.link) {
        err << "sonark-tool links open: " << source.id << " has no link\n";
        return Host::failed;
    }
    // The keyring is read off the main thread.
    const links::LinkSecrets::Read read = std::async(std::launch::async, [id = source.id] {
                                              return links::LinkRuntime::shared()->secrets().linkItem(links::LinkItem::url, id);
                                          }).get();
    // Strict parsing alone isn't enough: "example.com/x" is a valid relative URL, so the test
    // below also asks for a scheme. Text that fails either test gets the same answer as an item
    // that is no longer kept; only an unavailable keyring has its own message.
    const QUrl address(read.text, QUrl::StrictMode);
    if (read.kind != links::LinkSecrets::Read::Kind::text || !address.isValid() || address.scheme().isEmpty()) {
        err << (read.kind == links::LinkSecrets::Read::Kind::unavailable
                    ? QStringLiteral("The keyring is locked or not running, so links can't be read now.")
                    : QStringLiteral("The link itself isn't kept any more. Paste the link again to keep scanning."))
            << "\n";
        return Host::failed;
    }
    out << address.toString() << "\n";
    return Host::done;
}

}  // namespace link_jobs_commands

int linkJobsCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err) {
    using namespace link_jobs_commands;
    const std::variant<QString, int> parsed = idOf(verb, args, out, err);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const QString& id = std::get<QString>(parsed);

    // Only walk needs Dropbox, so open runs with plain default services.
    Host host(out, err, verb == u"walk" ? dropboxModelServices() : AppServices{});
    // The link parts go in before open() and settle(), so both already run with them in place.
    links_model_commands::useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    const std::optional<SourceRow> source = findLink(host.model(), id);
    // An unknown id counts as wrong use, not as a failure, so scripts can tell the two apart by
    // the exit code.
    if (!source) {
        err << "sonark-tool links " << verb << ": no shared link has the id " << id << "\n";
        return Host::badUse;
    }
    // links() forwards only "walk" and "open" to this command, so whatever is not "walk" here is
    // "open".
    if (verb == u"walk") return walk(host, *source, out, err);
    return open(*source, out, err);
}

void printLinkJobsHelp(QTextStream& to) { link_jobs_commands::printJobsHelp(to); }

}  // namespace sonark::tool
