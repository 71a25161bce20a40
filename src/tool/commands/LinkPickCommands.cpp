// `sonark-tool links pick ID …` and `links read-not-chosen ID…`: the link
// video picker without a window. pick opens the picker over the library,
// applies the options in the order given, prints how much of the link is
// chosen and saves the choice (--dry-run: only prints). read-not-chosen puts
// the link's videos that were not chosen back to be read. The next scan
// reads what they queue.

#include "links/LinkWording.h"
#include "model/links/LinkPickerModel.h"
#include "model/links/LinksState.h"
#include "tool/Host.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/LinksModelCommands.h"

#include <variant>
#include <vector>

namespace sonark::tool {

namespace link_pick_commands {

void printPickHelp(QTextStream& to) {
    to << "usage: sonark-tool links pick ID [--limit GB|none] [--all|--none] [--tick KEY]... [--untick KEY]...\n"
          "                               [--read-only FOLDER|--skip FOLDER|--read-all FOLDER]... [--dry-run]\n"
          "  Changes which of the link's videos are read, applying the options in the order given:\n"
          "  --limit GB|none     videos over GB gigabytes are not read unless ticked (none: no limit)\n"
          "  --all, --none       tick or untick every video whose tick can change\n"
          "  --tick KEY          tick one video (KEY: the link's id of the file, as `links listing ID` shows)\n"
          "  --untick KEY        untick one video\n"
          "  --read-only FOLDER  read only the videos in the folder (a path inside the link)\n"
          "  --skip FOLDER       untick the videos in the folder\n"
          "  --read-all FOLDER   tick the videos in the folder\n"
          "  --dry-run           print what would be read; store nothing\n"
          "  Prints what is chosen, then stores it; the next scan reads what was ticked.\n"
          "  Exits 1 for an unknown id or key, 4 when the choice could not be stored.\n"
          "usage: sonark-tool links read-not-chosen ID...\n"
          "  Ticks every video of the links that was not chosen; the next scan reads them.\n";
}

// One option of `links pick`, kept until the library is open. Which fields count depends on kind:
// bytes for limit, where 0 means no limit; key for tick, untick and folder; verb for folder alone.
// The other fields keep their defaults and are not read.
struct Step {
    enum class Kind { limit, all, none, tick, untick, folder };
    Kind kind = Kind::all;
    qint64 bytes = 0;
    QString key;  // of tick and untick; the folder of a folder verb
    LinkFolderVerb verb = LinkFolderVerb::readAll;
};

// The steps stay in the order of the command line because the result depends on it: "--none --tick
// K" leaves K ticked, while "--tick K --none" leaves it unticked, provided its tick can change at
// all.
struct PickAsk {
    QString id;
    std::vector<Step> steps;
    bool dryRun = false;
};

// A folder as the picker takes it: relative to the link's top, without "/"
// at either end.
QString folderOf(QString value) {
    while (value.startsWith(u'/')) value.remove(0, 1);
    while (value.endsWith(u'/')) value.chop(1);
    // "/Clips/2024/" becomes "Clips/2024". A lone "/" becomes empty, which pickAsk refuses, so the
    // link's top can't be named as a folder.
    return value;
}

// Turns the arguments into steps without touching the library, so a malformed command line ends
// before a host exists. Keys and folders are taken as typed; whether the link has a video with a
// key shows only in apply().
std::variant<PickAsk, int> pickAsk(const QStringList& args, QTextStream& out, QTextStream& err) {
    PickAsk ask;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option that needs a value but stands last matches none of its branches and ends as an
        // unexpected argument.
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--help" || arg == u"-h") {
            printPickHelp(out);
            return int(Host::done);
        }
        Step step;
        if (arg == u"--dry-run") {
            ask.dryRun = true;
            // The dry run is a property of the whole call, not a step, so the push_back at the end
            // of the loop is skipped. It may stand anywhere among the options.
            continue;
        } else if (arg == u"--all" || arg == u"--none") {
            step.kind = arg == u"--all" ? Step::Kind::all : Step::Kind::none;
        } else if (arg == u"--limit" && hasValue) {
            const QString value = args[++i];
            bool ok = false;
            // "none" doesn't parse either, which is why it is compared first below and ok is
            // looked at only after that. A gigabyte is 1,000,000,000 bytes here: "--limit 5" gives
            // 5,000,000,000. The upper bound of 1,000,000 gives 10^15 bytes, far inside a qint64,
            // so the product can't overflow. "0" and "2.5" are refused.
            const qint64 gb = value.toLongLong(&ok);
            step.kind = Step::Kind::limit;
            if (value == u"none") step.bytes = 0;
            else if (ok && gb >= 1 && gb <= 1'000'000) step.bytes = gb * 1'000'000'000;
            else {
                err << "sonark-tool links pick: --limit takes whole gigabytes or none, not " << value << "\n";
                return int(Host::badUse);
            }
        } else if ((arg == u"--tick" || arg == u"--untick") && hasValue) {
            step.kind = arg == u"--tick" ? Step::Kind::tick : Step::Kind::untick;
            step.key = args[++i];
        } else if ((arg == u"--read-only" || arg == u"--skip" || arg == u"--read-all") && hasValue) {
            step.kind = Step::Kind::folder;
            step.verb = arg == u"--read-only" ? LinkFolderVerb::readOnly
                        : arg == u"--skip"    ? LinkFolderVerb::skip
                                              : LinkFolderVerb::readAll;
            // The folder is trimmed before the emptiness test, so "/" is refused along with an
            // empty value.
            step.key = folderOf(args[++i]);
            if (step.key.isEmpty()) {
                err << "sonark-tool links pick: " << arg << " takes a folder inside the link\n";
                return int(Host::badUse);
            }
        } else if (ask.id.isEmpty() && !arg.startsWith(u"-")) {
            // The first word without a leading "-" is the id, wherever it stands among the
            // options; a second one falls to the branch below.
            ask.id = arg;
            continue;
        } else {
            err << "sonark-tool links pick: unexpected argument " << arg << "\n";
            printPickHelp(err);
            return int(Host::badUse);
        }
        ask.steps.push_back(std::move(step));
    }
    if (ask.id.isEmpty()) {
        printPickHelp(err);
        return int(Host::badUse);
    }
    return ask;
}

std::optional<SourceRow> linkSource(const AppModel& model, const QString& id) {
    for (const SourceRow& source : linkSources(model))
        if (source.id == id) return source;
    return std::nullopt;
}

// The first video with the key, or null when there is none. The pointer leads into the picker's
// own list, so it is meant for use within the step and not for keeping.
const VideoRow* videoOf(const LinkPickerModel& picker, const QString& key) {
    for (const VideoRow& video : picker.videos())
        if (LinkPickerModel::keyOf(video) == key) return &video;
    return nullptr;
}

// One step on the picker; the exit code of a wrong use.
std::optional<int> apply(LinkPickerModel& picker, const Step& step, QTextStream& err) {
    switch (step.kind) {
    case Step::Kind::limit: {
        // The picks are copied, given the new limit and put back whole, so what earlier steps
        // chose is carried over and the picker takes the change through setPicks.
        LinkPicks picks = picker.picks();
        picks.setLimit(step.bytes);
        picker.setPicks(std::move(picks));
        return std::nullopt;
    }
    case Step::Kind::all: picker.selectAll(); return std::nullopt;
    case Step::Kind::none: picker.selectNone(); return std::nullopt;
    case Step::Kind::folder: picker.applyFolderVerb(step.verb, step.key); return std::nullopt;
    case Step::Kind::tick:
    // Both leave the switch because they share what follows: finding the video, then comparing its
    // tick with the one wanted.
    case Step::Kind::untick: break;
    }
    const VideoRow* video = videoOf(picker, step.key);
    if (!video) {
        err << "sonark-tool links pick: the link has no video with the key " << step.key << "\n";
        return int(Host::badUse);
    }
    const bool want = step.kind == Step::Kind::tick;
    // This comes before the lock test on purpose: asking for the state a video already has is no
    // error, even when its tick can't change.
    if (picker.isPicked(*video) == want) return std::nullopt;
    if (LinkPickerModel::isLocked(*video)) {
        err << "sonark-tool links pick: the tick of " << step.key
            << (video->status == VideoStatus::indexed ? " can't change: it was read already\n"
                                                      : " can't change: it was skipped for another reason\n");
        return int(Host::badUse);
    }
    // toggle() only flips, so it gives the wanted state just because the test above has ruled out
    // that the video has it already.
    picker.toggle(*video);
    return std::nullopt;
}

int pick(Host& host, const SourceRow& source, const PickAsk& ask, QTextStream& out, QTextStream& err) {
    AppModel& model = host.model();
    // The picker is there only once this task has ended, so linkPicker() is asked after the wait.
    if (const std::optional<int> stopped = host.waitFor(model.openLinkPicker(source))) return *stopped;
    const std::shared_ptr<LinkPickerModel> picker = model.linksState().linkPicker();
    if (!picker) {
        err << "sonark-tool links pick: the link's videos couldn't be read\n";
        return Host::failed;
    }
    // The steps change the picker alone; nothing is stored before saveLinkPicker. A wrong step
    // therefore drops the earlier ones too: with "--all --tick X" and an unknown X, the link's
    // choice stays as it was.
    for (const Step& step : ask.steps) {
        if (const std::optional<int> wrong = apply(*picker, step, err)) {
            model.closeLinkPicker();
            return *wrong;
        }
    }
    // Counted after the last step, so a dry run prints the same line as a run that stores.
    const LinkPickerModel::Tally tally = picker->tally();
    out << links::linkChosenText(tally.count, picker->videos().size(), tally.bytes) << "\n";
    // "Nothing changed." is printed only for a real run; a dry run ends after the tally whether or
    // not something would change.
    if (ask.dryRun || !picker->hasChanges()) {
        if (!ask.dryRun) out << "Nothing changed.\n";
        model.closeLinkPicker();
        return Host::done;
    }
    const TaskHandle saving = model.saveLinkPicker(picker);
    // The picker is closed only after the wait for the save, and before stopped is looked at, so
    // it is closed on both ways out.
    const std::optional<int> stopped = host.waitFor(saving);
    model.closeLinkPicker();
    if (stopped) return *stopped;
    // A save that ended may still have left a notice; the exit code comes from there and not from
    // the task.
    return host.noticeCode();
}

int readNotChosen(Host& host, const QList<SourceRow>& sources, QTextStream& out) {
    AppModel& model = host.model();
    // The videos of all the links are gathered first and ticked by one call, so there is one task
    // to wait for and one result to report.
    QStringList ids;
    for (const SourceRow& source : sources)
        for (const VideoRow& video : model.notChosenVideos(source.id)) ids << video.id;
    // Having nothing to tick is a success, not a wrong use.
    if (ids.isEmpty()) {
        out << "No video of these links was left out.\n";
        return Host::done;
    }
    if (const std::optional<int> stopped = host.waitFor(model.pickLinkVideos(ids))) return *stopped;
    // Looked at before the "ticked" line, so that line is printed only when the host has no notice
    // to report.
    if (host.noticeCode() != Host::done) return host.noticeCode();
    out << "ticked: " << Wording::counted(ids.size(), QStringLiteral("video")) << ", read by the next scan\n";
    return Host::done;
}

}  // namespace link_pick_commands

int linkPickCommand(const QString& verb, const QStringList& args, QTextStream& out, QTextStream& err) {
    using namespace link_pick_commands;
    PickAsk ask;
    QStringList ids;
    if (verb == u"pick") {
        const std::variant<PickAsk, int> parsed = pickAsk(args, out, err);
        if (const int* code = std::get_if<int>(&parsed)) return *code;
        ask = std::get<PickAsk>(parsed);
        // Both verbs fill ids, so the lookup of the sources below serves them alike; ask is used
        // only by pick.
        ids << ask.id;
    } else {
        for (const QString& arg : args) {
            if (arg == u"--help" || arg == u"-h") {
                printPickHelp(out);
                return Host::done;
            }
            if (arg.startsWith(u"-")) {
                err << "sonark-tool links read-not-chosen: unexpected argument " << arg << "\n";
                printPickHelp(err);
                return Host::badUse;
            }
            ids << arg;
        }
        if (ids.isEmpty()) {
            printPickHelp(err);
            return Host::badUse;
        }
    }

    // Made only once the arguments have passed, so a wrong use or --help never opens the library.
    Host host(out, err, dropboxModelServices());
    links_model_commands::useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    QList<SourceRow> sources;
    // Every id is looked up before anything is ticked: one unknown id among several ends the
    // command with no link changed.
    for (const QString& id : ids) {
        const std::optional<SourceRow> source = linkSource(host.model(), id);
        if (!source) {
            err << "sonark-tool links " << verb << ": no shared link has the id " << id << "\n";
            return Host::badUse;
        }
        sources << *source;
    }
    // pickAsk never returns an empty id and ids then holds just that one, so front() is the link
    // asked for.
    if (verb == u"pick") return pick(host, sources.front(), ask, out, err);
    return readNotChosen(host, sources, out);
}

void printLinkPickHelp(QTextStream& to) { link_pick_commands::printPickHelp(to); }

}  // namespace sonark::tool
