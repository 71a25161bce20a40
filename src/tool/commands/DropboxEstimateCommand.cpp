// `sonark-tool dropbox estimate PATH [--limit N] [--json]`: counts the videos
// and bytes of a Dropbox folder tree as the folder browser does and prints its
// sentence, or the numbers for scripts.

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "dropbox/DropboxFolderCalls.h"
#include "dropbox/DropboxWords.h"
#include "dropbox/WholeSpan.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "platform/TestHooks.h"
#include "platform/http/CurlTransport.h"
#include "tool/Host.h"
#include "tool/commands/DropboxReach.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace sonark::tool {

namespace {

namespace words = dropbox::DropboxWords;

// Reads the path and options, checks that a Dropbox token is there, then counts the folder tree in
// a run that a signal can stop. The result goes to the output either as one JSON object or as a
// sentence that also takes in the daily allowance from the settings. Messages about failures and
// stops go to the error stream, so a script reading the output sees only a finished count.
void printEstimateHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox estimate PATH [--limit N] [--json]\n"
          "  Counts the videos of the Dropbox folder PATH and every folder below it (\"/\" is the whole\n"
          "  Dropbox) and prints the folder browser's sentence about them, with the daily whole-download\n"
          "  allowance from the settings. The count stops after the page in which N entries were seen\n"
          "  (default 40000); the numbers are then lower bounds (\"At least\").\n"
          "  --json  one object: videos, bytes, atLeast\n"
          "  Exit 1 when Dropbox is not connected, 4 with the text of a Dropbox failure, 130 on Ctrl-C.\n";
}

// Runs the count on a thread of its own while this thread waits for SIGINT or
// SIGTERM, which stop it after the page in hand. Gives the estimate, or the
// signal that stopped it; throws the count's failure.
struct Counted {
    // Set only when the count ran to its end; empty after a signal.
    std::optional<words::Estimate> estimate;
    // The number of the signal that stopped the count, 0 when none did.
    int signal = 0;
};

// The lambda writes the estimate into the local result while runStoppably's return value tells how
// the run ended. A failure thrown by the count is not caught here but left to estimateFolder.
Counted countStoppably(const QString& path, dropbox::DropboxFolders& folders, qint64 limit) {
    Counted counted;
    counted.signal = runStoppably(
        [&](std::stop_token stop) { counted.estimate = words::estimate(path, folders, limit, stop); });
    // A count that was stopped may still have left numbers behind. They are dropped, so that a
    // partial count can't be taken for a whole one.
    if (counted.signal != 0) counted.estimate.reset();
    return counted;
}

int estimateFolder(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> path;
    qint64 limit = words::browserLimit;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printEstimateHelp(out);
            return Host::done;
        }
        // A second --json fails this test and ends as an unknown argument.
        if (arg == u"--json" && !json) {
            json = true;
        } else if (arg == u"--limit" && i + 1 < args.size()) {
            bool ok = false;
            // Steps over the value so that the loop doesn't read it as the path. Text that is no
            // number, or one too large for 64 bits, clears ok; 0 and negative numbers parse but
            // fail the check for at least 1. A --limit with nothing after it never gets here and
            // is reported as an unknown argument.
            limit = args[++i].toLongLong(&ok);
            if (!ok || limit < 1) {
                err << "sonark-tool dropbox estimate: --limit takes a whole number of at least 1\n";
                return Host::badUse;
            }
        } else if (!path && !arg.isEmpty() && !arg.startsWith(u'-')) {
            // Only the first plain argument is the path. A second one, an empty one or one
            // starting with a dash is refused below, so `estimate /A /B` stops at "/B" before
            // anything is counted.
            path = arg;
        } else {
            err << "sonark-tool dropbox estimate: unknown argument " << arg << "\n";
            printEstimateHelp(err);
            return Host::badUse;
        }
    }
    if (!path) {
        printEstimateHelp(err);
        return Host::badUse;
    }

    DropboxReach reach = dropboxReach();
    // Tested before the token is dereferenced below; without one, no count is started.
    if (!reach.token) {
        err << "sonark-tool dropbox estimate: "
            << DropboxFailure::userTextOf(DropboxFailure::Kind::notConnected) << "\n";
        return Host::badUse;
    }
    // Works with the transport and token held in reach, which stays in scope until the count is
    // over.
    dropbox::DropboxFolderCalls folders(*reach.transport, reach.apiHost, *reach.token);
    Counted counted;
    try {
        counted = countStoppably(*path, folders, limit);
    } catch (const DropboxFailure& failure) {
        err << "sonark-tool dropbox estimate: " << QString::fromStdString(failure.userText()) << "\n";
        // Dropbox may turn out not to be connected only once the count is under way; that gives
        // the same exit code as the missing token above, and other Dropbox failures give 4.
        return failure.kind() == DropboxFailure::Kind::notConnected ? int(Host::badUse) : int(Host::failed);
    } catch (const CancellationError&) {
        // The exception carries no signal number, so the code is that of Ctrl-C, 130.
        return 128 + SIGINT;
    } catch (const Failure& failure) {
        err << "sonark-tool dropbox estimate: " << QString::fromStdString(failure.userText()) << "\n";
        return Host::failed;
    }
    if (counted.signal != 0) {
        err << "sonark-tool dropbox estimate: stopped; nothing was counted\n";
        // Tells the two stops apart: 130 for SIGINT (2), 143 for SIGTERM (15).
        return 128 + counted.signal;
    }
    // With no signal and no exception the lambda has run to its end, so the estimate is set.
    const words::Estimate& e = *counted.estimate;
    if (json) {
        // QJsonObject keeps its keys sorted, so the line reads atLeast, bytes, videos whatever the
        // order here.
        const QJsonObject line{{"videos", e.videos}, {"bytes", e.bytes}, {"atLeast", e.atLeast}};
        out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
        return Host::done;
    }
    // Read only for the sentence; the JSON form has returned by now and leaves the allowance out.
    const std::optional<qint64> allowance = words::allowanceBytes(WholeSpan::gigabytesPerDay(SettingsStore::shared()));
    out << words::estimateLine(e.videos, e.bytes, e.atLeast, allowance) << "\n";
    return Host::done;
}

const DropboxVerb::Register estimateRegistered{
    {QStringLiteral("estimate"), QStringLiteral("estimate PATH [--limit N] [--json]"),
     QStringLiteral("counts the videos and bytes of a Dropbox folder tree, as the folder browser does"),
     estimateFolder}};

}  // namespace

}  // namespace sonark::tool
