/*
 * Imports the new audio files of one folder into the catalog and prints what became of them. The
 * folder argument is checked first, then the library is opened and handed to the import proper.
 * That step finds or creates the folder's source row, plans against it, runs the plan on several
 * cores and reads the tracks back from the index for the list of added files. Failures end in a
 * message and exit code 1, and the journal is flushed on either way out.
 */
#include "catalog/import/LeftOut.h"
#include "catalog/importing/ImportRun.h"
#include "core/Failure.h"
#include "footage/TracksFolderPlan.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "foundation/concurrency/PerformanceCores.h"
#include "tool/FolderArgument.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace sonark::tool {
namespace {

// The tracks folder's source row: the one already registered for this path,
// else a new one.
SourceRow tracksSource(Index& index, const QString& path) {
    // Reusing the row keeps a second import of the same folder under one source id. The stored
    // path is cleaned before it is compared, so a kept "/Music/Sets/" matches "/Music/Sets". The
    // path passed in is not cleaned here, so it must come without a trailing slash, which would
    // also leave the new row's name empty.
    for (const SourceRow& row : index.sources().all(SourceRow::Kind::trackFolder))
        if (QDir::cleanPath(row.path) == path) return row;
    SourceRow row;
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    row.kind = SourceRow::Kind::trackFolder;
    row.name = QFileInfo(path).fileName();
    row.path = path;
    row.addedAt = index.now();
    index.sources().saveSource(row);
    return row;
}

int importInto(Index& opened, const QString& root, QTextStream& out, QTextStream& err);

int import(const QStringList& args, QTextStream& out, QTextStream& err) {
    // A leading dash is refused so that a mistyped option is not taken for a folder.
    if (args.size() != 1 || args.first().startsWith(u'-')) {
        err << "usage: sonark-tool import FOLDER\n";
        return Host::badUse;
    }
    const std::optional<QStringList> roots =
        checkFolderArguments(args, QStringLiteral("import"), false, FolderNeeds::audioFile, err);
    if (!roots) return Host::badUse;
    const QString root = roots->first();
    return withLibrary(out, err, [&](Index& opened) { return importInto(opened, root, out, err); });
}

int importInto(Index& opened, const QString& root, QTextStream& out, QTextStream& err) {
    Index* index = &opened;
    try {
        // The source is saved before the plan is made, so the folder stays registered even if
        // planning or the run then fails.
        const SourceRow source = tracksSource(*index, root);
        const CatalogImporter::Plan plan = CatalogImporter::plan(root, source.mastersOnly, {});

        // A progress line only where someone watches it; a log gets the summary alone.
        const bool terminal = isatty(fileno(stderr)) == 1;
        // Progress may be reported from more than one worker, and the lock keeps two reports from
        // mixing on one line.
        std::mutex printing;
        CatalogImporter::ProgressCallback progress;
        // Without a terminal the callback stays empty and is passed on that way.
        if (terminal) {
            progress = [&](const CatalogImporter::Progress& p) {
                std::lock_guard guard(printing);
                // The carriage return goes back to the start of the line and the escape sequence
                // clears it, so a shorter report leaves no tail of a longer one.
                err << "\r\033[K" << p.done << "/" << p.total << "  added " << p.added << ", skipped " << p.skipped;
                if (!p.current.isEmpty()) err << "  " << p.current;
                err.flush();
            };
        }
        const CatalogImporter::Result result =
            CatalogImporter::run(plan, source, *index, performanceCoreCount(), nullptr, progress);
        if (terminal) {
            // Wipes the last progress report before the results are printed.
            err << "\r\033[K";
            err.flush();
        }

        // The index holds the tracks of every folder and run, so both the run's epoch and the
        // source id must match for a track to be listed as added.
        for (const TrackRow& track : index->tracks().all())
            if (track.epoch == result.epoch && track.folderID == source.id)
                out << "added: " << track.fileName << ": " << track.title << ", " << track.artist << ", "
                    << track.release << (track.excluded ? " (a set, switched off)" : "") << "\n";
        for (const CatalogImporter::NamedReason& skipped : result.skipped)
            out << "left out: " << skipped.name << ": " << skipped.reason << "\n";
        for (const CatalogImporter::NamedReason& failed : result.failed)
            out << "failed: " << failed.name << ": " << failed.reason << "\n";
        out << result.added << " added (" << result.excludedAsSets << " sets), " << result.skipped.size()
            << " left out, " << result.failed.size() << " failed in " << QString::number(result.seconds, 'f', 1)
            << " s\n";
        if (const std::optional<QString> line = CatalogImporter::leftOutLine(result.leftOut))
            out << *line << "\n";
        journalFlush();
        return 0;
    } catch (const Failure& failure) {
        // This type is caught ahead of the general one because it carries a text meant for the
        // user.
        err << "sonark-tool import: " << QString::fromStdString(failure.userText()) << "\n";
    } catch (const std::exception& error) {
        err << "sonark-tool import: " << error.what() << "\n";
    }
    journalFlush();
    return 1;
}

const ToolCommand::Register registered{
    {QStringLiteral("import"), QStringLiteral("import FOLDER"),
     QStringLiteral("plan a tracks folder and import its new files into the catalog, printing what was added and left out"),
     import}};

}  // namespace
}  // namespace sonark::tool
