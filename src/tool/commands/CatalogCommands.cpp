// The catalog's commands: adding track folders (add-tracks, also named
// import) and the track list with its edits (tracks). Each change runs on the
// app model as the window runs it, through its jobs.
#include "core/Naming.h"
#include "core/TerminalText.h"
#include "foundation/AppPaths.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "tool/Asking.h"
#include "tool/FolderArgument.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QFileInfo>
#include <QSet>

namespace sonark::tool {
namespace {

// Returns a set of its own, so ids taken before an add stay as they were while the model's track
// list changes; printAdded relies on this to tell new tracks from old.
QSet<QString> trackIDs(const AppModel& model) {
    QSet<QString> ids;
    for (const TrackRow& track : model.tracks()) ids.insert(track.id);
    return ids;
}

// The tracks each folder gained since `before`, then the folder's left-out
// files with the reason of each. A stored title keeps its "Artist - " part
// (the naming rule puts the artist tag before the title tag); shown beside
// its artist, as here and in the track list, it goes without it.
void printAdded(QTextStream& out, const AppModel& model, const QList<SourceRow>& folders, const QSet<QString>& before) {
    // Walks the whole track list once per folder, which keeps the output grouped by folder in the
    // order of `folders`.
    for (const SourceRow& folder : folders) {
        out << "folder: " << folder.id << "  " << text::escapedControls(folder.path) << "\n";
        for (const TrackRow& track : model.tracks()) {
            if (track.folderID != folder.id || before.contains(track.id)) continue;
            out << "added: " << text::escapedControls(track.fileName) << ": "
                << text::escapedControls(Naming::bareTitle(track.title, track.artist)) << ", "
                << text::escapedControls(track.artist) << ", " << text::escapedControls(track.release)
                << (track.excluded ? " (a set, switched off)" : "") << "\n";
        }
        // A folder with no entry here has no left-out lines to print, so the loop goes on to the
        // next folder.
        const auto leftOut = model.leftOutTracks().find(folder.id);
        if (leftOut == model.leftOutTracks().end()) continue;
        for (const CatalogImporter::LeftOut& file : leftOut->second)
            out << "left out: " << text::escapedControls(file.relPath) << ": " << file.reason() << "\n";
    }
}

// A command's end: its own code, unless a stop signal ended it.
bool stoppedBySignal(int code) { return code > Host::failed; }

// The shared body of add-tracks and import; `name` is the word that was typed, so the messages
// name that command. Flags may stand before, between or after the folders.
int addTracks(const QString& name, const QStringList& args, QTextStream& out, QTextStream& err) {
    bool allFiles = false;
    bool readAll = false;
    QStringList folders;
    for (const QString& arg : args) {
        if (arg == u"--all-files") {
            allFiles = true;
        } else if (arg == u"--read-all") {
            readAll = true;
        } else if (arg.startsWith(u'-')) {
            // An unknown flag drops the folders gathered so far, which sends the command into the
            // usage branch below: `add-tracks A --x B` adds nothing, not even A.
            folders.clear();
            break;
        } else {
            folders << arg;
        }
    }
    if (folders.isEmpty()) {
        err << "usage: sonark-tool " << name << " FOLDER... [--all-files] [--read-all]\n";
        return Host::badUse;
    }
    // Runs before the host opens the library, so a refused folder ends the command with the
    // catalog unchanged.
    const std::optional<QStringList> paths = checkFolderArguments(folders, name, readAll, FolderNeeds::audioFile, err);
    if (!paths) return Host::badUse;

    Host host(out, err);
    // Either step can end the command with its own exit code; the model is used only once both
    // have passed.
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    QSet<QString> before;
    // Starts as an empty list, so printAdded has something valid to read even if the work below
    // never replaces it.
    std::shared_ptr<QList<SourceRow>> added = std::make_shared<QList<SourceRow>>();
    const int code = host.change([&] {
        // Taken once start-up's own imports have run: only this command's tracks are new.
        before = trackIDs(model);
        AppModel::AddStarted started = model.addTrackFolders(*paths, !allFiles);
        // Keeps the shared pointer, not a copy of the list: the add's task may fill the list after
        // this lambda has returned, and it is read only when host.change is over.
        added = started.sources;
        return started.queued;
    });
    // A failed import still prints what was added and left out before the failure; only a stop by
    // signal skips the listing.
    if (!stoppedBySignal(code)) printAdded(out, model, *added, before);
    return code;
}

// The ids given, each naming a track of the catalog; none (with the unknown
// ones said) otherwise.
std::optional<QStringList> knownTracks(const AppModel& model, const QStringList& ids, QTextStream& err) {
    const QSet<QString> known = trackIDs(model);
    QStringList unknown;
    for (const QString& id : ids)
        if (!known.contains(id)) unknown << id;
    // One unknown id refuses the whole command, so a change never covers just part of the ids
    // asked for. Ids given twice are passed on as they came.
    if (unknown.isEmpty()) return ids;
    err << "sonark-tool tracks: no track has the id " << unknown.join(QStringLiteral(", "))
        << " (sonark-tool tracks lists them)\n";
    return std::nullopt;
}

// Writes six tab-separated columns: id, on or off, artist, bare title, release, file. The last
// falls back to the file name when the track has no source path.
void printTrack(QTextStream& out, const TrackRow& track) {
    // Tags and names are the files' own: shown escaped, one track a line.
    const auto shown = text::escapedControls;
    out << track.id << "\t" << (track.excluded ? "off" : "on") << "\t" << shown(track.artist) << "\t"
        << shown(Naming::bareTitle(track.title, track.artist)) << "\t" << shown(track.release) << "\t"
        << shown(track.sourcePath.isEmpty() ? track.fileName : track.sourcePath) << "\n";
}

const char* const tracksUsage =
    "usage: sonark-tool tracks\n"
    "       sonark-tool tracks add FILE...\n"
    "       sonark-tool tracks on|off ID...\n"
    "       sonark-tool tracks rename ID... [--artist A] [--release R]\n"
    "       sonark-tool tracks remove ID... [--yes]\n"
    "       sonark-tool tracks same ID [OTHER]\n";

// What a tracks command was asked to do, read from its arguments.
struct TracksAsk {
    QString verb;  // empty: the list
    // Files for `add`, track ids for the other verbs. For `same` the order counts: the first is
    // ID, the second OTHER.
    QStringList items;
    // Unset means that the rename leaves this field alone; the same holds for `release`.
    std::optional<QString> artist;
    std::optional<QString> release;
    bool yes = false;
};

// Nullopt means bad usage, while an ask with an empty verb means the list, so a caller has to test
// the optional before the verb.
std::optional<TracksAsk> readTracksAsk(const QStringList& args) {
    TracksAsk ask;
    if (args.isEmpty()) return ask;
    ask.verb = args.first();
    static const QStringList verbs{QStringLiteral("add"), QStringLiteral("on"), QStringLiteral("off"),
                                   QStringLiteral("rename"), QStringLiteral("remove"), QStringLiteral("same")};
    // The verb has to come first: `tracks --yes remove ID` is refused, `tracks remove --yes ID` is
    // read.
    if (!verbs.contains(ask.verb)) return std::nullopt;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool valued = arg == u"--artist" || arg == u"--release";
        // The value is taken whatever it looks like, even with a leading dash. As the last
        // argument the flag has no value, fails this test and is refused below as an unknown flag.
        if (valued && ask.verb == u"rename" && i + 1 < args.size()) {
            // An empty value leaves the field as it is, as the rename sheet does.
            std::optional<QString>& field = arg == u"--artist" ? ask.artist : ask.release;
            // The last use of a flag wins: `--artist A --artist ""` ends with the artist unset
            // again.
            field.reset();
            if (!args[i + 1].isEmpty()) field.emplace(args[i + 1]);
            ++i;
        } else if (arg == u"--yes" && ask.verb == u"remove") {
            ask.yes = true;
        } else if (arg.startsWith(u'-')) {
            // Also refuses a flag that belongs to another verb, such as --yes with rename. A file
            // whose name starts with a dash has to be given with a path, as in `./-take.wav`.
            return std::nullopt;
        } else {
            ask.items << arg;
        }
    }
    // From here on there is at least one item, which the `ids->at(0)` of `same` depends on.
    if (ask.items.isEmpty()) return std::nullopt;
    // Without this, a rename whose values were all empty would go through as a change of nothing.
    if (ask.verb == u"rename" && !ask.artist && !ask.release) return std::nullopt;
    // The same recording as OTHER, or without it its own recording again.
    if (ask.verb == u"same" && (ask.items.size() > 2 || ask.items.value(0) == ask.items.value(1))) return std::nullopt;
    return ask;
}

int tracks(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<TracksAsk> ask = readTracksAsk(args);
    if (!ask) {
        err << tracksUsage;
        return Host::badUse;
    }
    QStringList files;
    // Files are checked before the host opens, and all of them before the command gives up, so one
    // run reports each refused file and adds none.
    if (ask->verb == u"add") {
        bool refused = false;
        for (const QString& file : ask->items) {
            if (const std::optional<QString> refusal = trackFileRefusal(file)) {
                err << "sonark-tool tracks add: " << file << ": " << *refusal << "\n";
                refused = true;
            } else {
                const QString path = AppPaths::canonicalPath(QFileInfo(file).absoluteFilePath());
                // Two spellings that lead to the same canonical path are added once.
                if (!files.contains(path)) files << path;
            }
        }
        if (refused) return Host::badUse;
    }

    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    // The list only reads: it goes through no host.change, unlike the verbs below.
    if (ask->verb.isEmpty()) {
        for (const TrackRow& track : model.tracks()) printTrack(out, track);
        return host.noticeCode();
    }
    if (ask->verb == u"add") {
        QSet<QString> before;
        std::shared_ptr<QList<SourceRow>> folders = std::make_shared<QList<SourceRow>>();
        const int code = host.change([&] {
            // Taken inside the change for the same reason as in addTracks: tracks that start-up's
            // imports bring in must not be printed as added here.
            before = trackIDs(model);
            AppModel::AddStarted started = model.addTrackFiles(files);
            folders = started.sources;
            return started.queued;
        });
        if (!stoppedBySignal(code)) printAdded(out, model, *folders, before);
        return code;
    }
    // The ids can be checked only against a loaded catalog, so this comes after the host has
    // opened, yet still before any change.
    const std::optional<QStringList> ids = knownTracks(model, ask->items, err);
    if (!ids) return Host::badUse;
    if (ask->verb == u"remove") {
        // Counted before the removal, because the question has to say what would go with the
        // tracks.
        const RemovalCounts counts = model.index()->sources().trackRemovalCounts(*ids);
        const Wording::Ask question = Wording::removeTracks(counts.finds, counts.answers, counts.tracks, counts.readFailed);
        // Without a confirmation the command ends with badUse and removes nothing; --yes is handed
        // on as the answer given beforehand.
        if (!confirmed(question, ask->yes, QStringLiteral("tracks remove"), out, err)) return Host::badUse;
        return host.change([&] { return model.removeTracks(*ids); });
    }
    if (ask->verb == u"rename") return host.change([&] { return model.renameTracks(*ids, ask->artist, ask->release); });
    // `same 5 9` calls setAlias(5, 9); `same 5` passes nullopt as the second argument.
    if (ask->verb == u"same")
        return host.change([&] { return model.setAlias(ids->at(0), ids->size() > 1 ? std::optional(ids->at(1)) : std::nullopt); });
    // Only `on` and `off` should get this far. A verb added to readTracksAsk without a branch
    // above would land here and switch its tracks off.
    return host.change([&] { return model.switchTracks(*ids, ask->verb == u"on"); });
}

// Constructing this static object is what makes the command known; nothing else refers to it. The
// fields are filled by position: name, usage, summary, run, with ownHelp left false.
const ToolCommand::Register addTracksCommand{
    {QStringLiteral("add-tracks"), QStringLiteral("add-tracks FOLDER... [--all-files] [--read-all]"),
     QStringLiteral("add track folders to the catalog and import them, printing what was added and left out"),
     [](const QStringList& args, QTextStream& out, QTextStream& err) {
         return addTracks(QStringLiteral("add-tracks"), args, out, err);
     }}};

// Takes the same flags as add-tracks, though its usage line here shows only the folders.
const ToolCommand::Register importCommand{
    {QStringLiteral("import"), QStringLiteral("import FOLDER..."), QStringLiteral("another name of add-tracks"),
     [](const QStringList& args, QTextStream& out, QTextStream& err) {
         return addTracks(QStringLiteral("import"), args, out, err);
     }}};

const ToolCommand::Register tracksCommand{
    {QStringLiteral("tracks"), QStringLiteral("tracks [add|on|off|rename|remove|same ...]"),
     QStringLiteral("list the catalog's tracks (id, on/off, artist, title, release, file), or add, switch, rename or remove "
                    "them, or show one as the same recording as another"),
     tracks}};

}  // namespace
}  // namespace sonark::tool
