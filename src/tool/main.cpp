// sonark-tool: the headless program. Global options come before the command:
//   sonark-tool [-dataDir FOLDER | -dataDir=FOLDER] COMMAND [ARGS...]
#include "core/FileNames.h"
#include "dropbox/DropboxTraffic.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/ThreadPool.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using sonark::tool::ToolCommand;

// How long the exit waits for work a command left running.
constexpr double quietLimitSeconds = 10;

// The help text: asked for, it goes to standard output; after a mistake, to
// standard error. The summaries start in one column, two spaces past the
// longest usage that fits in `widest`; a longer usage has its summary on the
// next line, in that column.
static void usage(QTextStream& to) {
    constexpr qsizetype widest = 32;
    to << "usage: sonark-tool [-dataDir FOLDER] COMMAND [ARGS...]\n\ncommands:\n";
    QList<ToolCommand> commands = ToolCommand::all();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    qsizetype width = 0;
    for (const ToolCommand& c : commands)
        if (c.usage.size() <= widest) width = std::max(width, c.usage.size());
    const QString column(width + 4, u' ');
    for (const ToolCommand& c : commands) {
        if (c.usage.size() <= width)
            to << "  " << c.usage.leftJustified(width + 2) << c.summary << "\n";
        else
            to << "  " << c.usage << "\n" << column << c.summary << "\n";
    }
}

int main(int argc, char** argv) {
    sonark::AppPaths::declareProcess(sonark::AppPaths::Mode::tool);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Skip the global options; AppPaths reads "-dataDir" itself. Arguments are
    // taken as the bytes they are: a path that is not UTF-8 keeps its bytes
    // (escaped as file names are), where Qt's decoding would lose them.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << sonark::fromFileSystemName(argv[i]);
    while (!args.isEmpty()) {
        if (args.first() == u"-dataDir") {
            args = args.mid(2);
        } else if (args.first().startsWith(u"-dataDir=")) {
            args.removeFirst();
        } else {
            break;
        }
    }
    if (args.isEmpty()) {
        usage(err);
        return 1;
    }
    if (args.first() == u"help" || args.first() == u"-h" || args.first() == u"--help") {
        usage(out);
        return 0;
    }
    const QString name = args.takeFirst();
    // Scans show the Dropbox traffic of this process: the request window and
    // the link pool (which the playback hold reads from here on).
    sonark::RemoteTraffic::setProgram(sonark::dropbox::DropboxTraffic::program());
    for (const ToolCommand& c : ToolCommand::all()) {
        if (c.name != name) continue;
        // "COMMAND --help" (or -h): the command's own usage, nothing run.
        if (!c.ownHelp && (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))) {
            out << "usage: sonark-tool [-dataDir FOLDER] " << c.usage << "\n\n" << c.summary << "\n";
            return 0;
        }
        int code = 1;
        try {
            code = c.run(args, out, err);
        } catch (const std::exception& e) {
            out.flush();
            err << "sonark-tool " << name << ": " << e.what() << "\n";
            code = 1;
        }
        out.flush();
        err.flush();
        // Work the command left running (the model's last reload, a waveform
        // load) ends before static data is destroyed under it; a job hung on a
        // dead share must not hold the exit, so past the limit the process
        // ends without destructors (the library's writes were all waited for
        // by the command itself).
        const bool quiet = sonark::ThreadPool::waitAllQuiet(quietLimitSeconds);
        // Working folders left alone because they hold the user's files, each
        // named once: the model's notice may have named it already.
        for (const QString& folder : sonark::refusedFolders())
            if (!sonark::tool::Host::printedNotice(sonark::refusedFolderNotice(folder)))
                err << "sonark-tool: " << sonark::refusedFolderNotice(folder) << "\n";
        err.flush();
        sonark::journalFlush();
        if (!quiet) {
            std::fflush(nullptr);
            std::_Exit(code);
        }
        return code;
    }
    err << "sonark-tool: unknown command '" << name << "'\n\n";
    usage(err);
    return 1;
}
