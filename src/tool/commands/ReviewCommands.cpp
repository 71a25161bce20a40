// The review of single finds from the command line, each through the model
// as the window runs it; a find is named by its key VIDEO-ID#TRACK-ID (as
// `finds --keys` prints it):
//     sonark-tool retrack KEY… --to TRACK-ID [--undo]
//     sonark-tool retrack KEY… --typed --title T [--artist A] [--release R] [--undo]
//     sonark-tool put-back KEY…
//     sonark-tool tag KEY --who|--where|--city|--event|--tag VALUE [--remove] [--undo]
//     sonark-tool note KEY TEXT [--undo]          (an empty TEXT removes the note)
// The outcome is printed as the notice bar would say it; --undo then presses
// the notice's Undo (for tags and notes, the notes bar's undo). An unknown key
// or track ends with 1 before anything is written.

#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <functional>

namespace sonark::tool {
namespace {

// `start` is taken by value so that the callable and its captures live in this coroutine's frame
// until the operation ends; an operation that keeps references to captured values would otherwise
// outlive them.
QCoro::Task<void> runOperation(TaskGuard guard, std::function<QCoro::Task<void>()> start) {
    QCoro::Task<void> operation = start();
    co_await guard(std::move(operation));
}

// Runs the model's operation as a main-thread task and waits for it.
std::optional<int> perform(Host& host, std::function<QCoro::Task<void>()> start) {
    AppModel& model = host.model();
    // The outer lambda is no coroutine itself: it hands a copy of `start` on to runOperation and
    // returns. A value from perform is an exit code the caller must return at once. Nothing means
    // the wait was not cut short, not that the operation succeeded, so callers ask
    // host.noticeCode() afterwards.
    return host.waitFor(spawnMain(&model, [start = std::move(start)](TaskGuard guard) {
        return runOperation(std::move(guard), start);
    }));
}

// Turns the model's Task<bool> into the Task<void> that perform takes. The bool is dropped because
// the commands read the outcome from the notice. The arguments come by value since a coroutine may
// still run after its caller's variables are gone.
QCoro::Task<void> retrackTo(AppModel* model, QList<Clip> clips, QString trackID) {
    QCoro::Task<bool> moving = model->retrackClips(std::move(clips), std::move(trackID), RetrackSource::search, false);
    co_await std::move(moving);
}

QCoro::Task<void> retrackTyped(AppModel* model, QList<Clip> clips, QString artist, QString title, QString release) {
    QCoro::Task<bool> moving =
        model->retrackToTyped(std::move(clips), std::move(artist), std::move(title), std::move(release));
    co_await std::move(moving);
}

// The model's find of the key: a find, or one of its copies, of that video and track.
std::optional<Clip> findOfKey(const AppModel& model, const QString& key) {
    const qsizetype hash = key.indexOf(u'#');
    // Both sides of the first # must hold text. "abc#12" has it at 3 and splits into "abc" and
    // "12"; "#12" gives 0, "abc#" gives 3, the last index, and a key without # gives -1, so these
    // three name no find.
    if (hash <= 0 || hash == key.size() - 1) return std::nullopt;
    const QString video = key.left(hash);
    const QString track = key.mid(hash + 1);
    for (const Clip& clip : model.clips()) {
        if (clip.trackID != track) continue;
        if (clip.videoID == video) return clip;
        // A match on a copy returns the find that holds it, so the commands work on that whole
        // find and not on the copy alone.
        for (const ClipCopy& copy : clip.copies)
            if (copy.videoID == video) return clip;
    }
    return std::nullopt;
}

// Opens the library and settles start-up; 0, else the exit code.
int openHost(Host& host) {
    // Opening must come before settling, and callers look up keys only after a 0 from here, when
    // the model has its finds.
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    return 0;
}

// The finds of the keys; none (and the reason on standard error) when a key names none.
std::optional<QList<Clip>> findsOfKeys(const AppModel& model, const QStringList& keys, const char* command,
                                       QTextStream& err) {
    QList<Clip> finds;
    for (const QString& key : keys) {
        const std::optional<Clip> clip = findOfKey(model, key);
        // One unknown key gives up the whole list, so a command never runs on just part of what
        // was asked. The finds keep the order of the keys, and a key given twice yields its find
        // twice.
        if (!clip) {
            err << "sonark-tool " << command << ": no find has the key " << key << " (sonark-tool finds --keys lists them)\n";
            return std::nullopt;
        }
        finds.append(*clip);
    }
    return finds;
}

// Presses the Undo of the notice the last operation left, when it has one.
std::optional<int> pressUndo(Host& host) {
    AppModel& model = host.model();
    const std::optional<Notice>& shown = model.notice();
    // No notice, a notice without an action, or an action of another kind all return nothing, the
    // same as an undo that ran to its end; retrack then takes its exit code from the notice that
    // stands.
    if (!shown || !shown->action) return std::nullopt;
    const auto* correction = std::get_if<NoticeAction::UndoCorrection>(&shown->action->what);
    if (!correction) return std::nullopt;
    // The list is copied because `correction` points into the model's notice: if the notice is
    // replaced while the undo runs, the pointer would dangle.
    const QList<CorrectionUndo> undo = correction->undo;
    return perform(host, [&model, undo] { return model.undoCorrection(undo, true); });
}

int retrack(const QStringList& given, QTextStream& out, QTextStream& err) {
    QStringList keys;
    std::optional<QString> to, title;
    QString artist, release;
    bool typed = false;
    bool undo = false;
    bool bad = false;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& arg = given[i];
        const bool hasValue = i + 1 < given.size();
        // An option that lacks its value, or a second --to or --title, fails its own test and
        // falls through to the dash test, which marks the call as bad. A repeated --artist or
        // --release keeps the last value. The value is taken as it stands, so `--title -x` gives
        // the title "-x".
        if (arg == u"--to" && hasValue && !to) to = given[++i];
        else if (arg == u"--title" && hasValue && !title) title = given[++i];
        else if (arg == u"--artist" && hasValue) artist = given[++i];
        else if (arg == u"--release" && hasValue) release = given[++i];
        else if (arg == u"--typed") typed = true;
        else if (arg == u"--undo") undo = true;
        else if (arg.startsWith(u'-')) bad = true;
        else keys.append(arg);
    }
    // Exactly one of --to and --typed must be given, and --title goes with --typed alone. For `K
    // --to 5 --title X`, typed is false and to is set, which passes the first comparison, but
    // typed differs from title.has_value(), so the usage is printed.
    if (bad || keys.isEmpty() || (typed == to.has_value()) || (typed != title.has_value())) {
        err << "usage: sonark-tool retrack KEY... --to TRACK-ID [--undo]\n"
               "       sonark-tool retrack KEY... --typed --title T [--artist A] [--release R] [--undo]\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = openHost(host)) return code;
    AppModel& model = host.model();
    const std::optional<QList<Clip>> finds = findsOfKeys(model, keys, "retrack", err);
    if (!finds) return Host::badUse;
    // Only --to names an existing track, so only it is looked up; a typed track has no id yet. The
    // lookup needs the opened library and has to come before perform, which starts the change.
    if (to && !model.trackIndex.contains(*to)) {
        err << "sonark-tool retrack: no catalog track has the id " << *to << "\n";
        return Host::badUse;
    }
    const QList<Clip> clips = *finds;
    // `*title` is read only when `to` is empty, and the usage check has by then made sure that
    // --typed came with a title.
    const std::optional<int> stopped =
        to ? perform(host, [&model, clips, id = *to] { return retrackTo(&model, clips, id); })
           : perform(host, [&model, clips, artist, t = *title, release] {
                 return retrackTyped(&model, clips, artist, t, release);
             });
    if (stopped) return *stopped;
    const int code = host.noticeCode();
    // Undo is pressed only after a retrack that ended well; otherwise the code of the failure is
    // returned and stays visible to the caller. After an undo the notice is read again, so the
    // exit code is that of the undo.
    if (code != Host::done || !undo) return code;
    if (const std::optional<int> undoStopped = pressUndo(host)) return *undoStopped;
    return host.noticeCode();
}

int putBack(const QStringList& keys, QTextStream& out, QTextStream& err) {
    const bool flagged = std::any_of(keys.begin(), keys.end(), [](const QString& a) { return a.startsWith(u'-'); });
    if (keys.isEmpty() || flagged) {
        err << "usage: sonark-tool put-back KEY...\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = openHost(host)) return code;
    AppModel& model = host.model();
    const std::optional<QList<Clip>> finds = findsOfKeys(model, keys, "put-back", err);
    if (!finds) return Host::badUse;
    // The undo steps of all finds are gathered first and applied in one call, so a find without a
    // correction ends the command before any other has been put back.
    QList<CorrectionUndo> undo;
    for (const Clip& clip : *finds) {
        const std::optional<CorrectionUndo> back = AppModel::correctionUndo(clip);
        if (!back) {
            err << "sonark-tool put-back: the find " << clip.id() << " was never given another track\n";
            return Host::badUse;
        }
        undo.append(*back);
    }
    if (const std::optional<int> stopped = perform(host, [&model, undo] { return model.undoCorrection(undo, true); }))
        return *stopped;
    return host.noticeCode();
}

// The notes bar's line of the last edit, when the operation made one.
void sayEdit(const AppModel& model, qint64 editsBefore, QTextStream& err) {
    // The edit count tells whether this operation made an edit. If it has not moved, an undo still
    // held from an earlier edit is not announced as the result of this one.
    if (model.notes.edits() == editsBefore || !model.notes.undo()) return;
    err << "notice: " << model.notes.undo()->text << "\n";
    err.flush();
}

std::optional<int> undoEdit(Host& host, qint64 editsBefore) {
    AppModel& model = host.model();
    // The same comparison keeps an undo from reverting an older edit when the operation changed
    // nothing, such as a change that had no effect.
    if (model.notes.edits() == editsBefore) return std::nullopt;
    return perform(host, [&model] { return model.undoNotesEdit(); });
}

int tag(const QStringList& given, QTextStream& out, QTextStream& err) {
    static const std::pair<const char*, IndexTags::TagKind> kinds[] = {
        {"--who", IndexTags::TagKind::who},     {"--where", IndexTags::TagKind::place},
        {"--city", IndexTags::TagKind::city},   {"--event", IndexTags::TagKind::event},
        {"--tag", IndexTags::TagKind::tag},
    };
    QStringList keys;
    std::optional<std::pair<IndexTags::TagKind, QString>> value;
    bool remove = false, undo = false, bad = false;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& arg = given[i];
        bool kindArg = false;
        for (const auto& [flag, kind] : kinds)
            if (arg == QLatin1String(flag)) {
                kindArg = true;
                // One kind with one value is allowed: a second kind option, or one at the end of
                // the line, makes the call bad. The value is consumed here, so in `K --city Rome
                // --undo` "Rome" is not taken for a second key and the loop goes on at --undo.
                if (value || i + 1 >= given.size()) bad = true;
                else value = std::pair{kind, given[++i]};
            }
        if (kindArg) continue;
        if (arg == u"--remove") remove = true;
        else if (arg == u"--undo") undo = true;
        else if (arg.startsWith(u'-')) bad = true;
        else keys.append(arg);
    }
    // Requiring exactly one key is also what lets the code below take finds->first() without
    // asking whether the list is empty.
    if (bad || keys.size() != 1 || !value) {
        err << "usage: sonark-tool tag KEY --who|--where|--city|--event|--tag VALUE [--remove] [--undo]\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = openHost(host)) return code;
    AppModel& model = host.model();
    const std::optional<QList<Clip>> finds = findsOfKeys(model, keys, "tag", err);
    if (!finds) return Host::badUse;
    const Clip clip = finds->first();
    // Counted after start-up has settled and right before the operation, so that edits made while
    // opening are not taken for this command's own.
    const qint64 before = model.notes.edits();
    const IndexTags::TagKind kind = value->first;
    const QString text = value->second;
    const std::optional<int> stopped =
        remove ? perform(host, [&model, kind, text, clip] { return model.removeTag(kind, text, clip); })
               : perform(host, [&model, kind, text, clip] { return model.addTag(kind, text, clip); });
    if (stopped) return *stopped;
    // The edit's line goes out before any undo runs, since the undo may change what the notes hold
    // as their last edit.
    sayEdit(model, before, err);
    if (host.noticeCode() != Host::done || !undo) return host.noticeCode();
    if (const std::optional<int> undoStopped = undoEdit(host, before)) return *undoStopped;
    return host.noticeCode();
}

int note(const QStringList& given, QTextStream& out, QTextStream& err) {
    QStringList args = given;
    // --undo is accepted at any position and taken out before the arguments are counted, so a note
    // whose whole text is "--undo" cannot be written this way.
    const bool undo = args.removeAll(QStringLiteral("--undo")) > 0;
    // An empty TEXT still counts as an argument, so removing a note passes the size check. Only
    // the key is tested for a dash; a text such as "- encore" is allowed.
    if (args.size() != 2 || args.first().startsWith(u'-')) {
        err << "usage: sonark-tool note KEY TEXT [--undo]   (an empty TEXT removes the note)\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = openHost(host)) return code;
    AppModel& model = host.model();
    const std::optional<QList<Clip>> finds = findsOfKeys(model, {args.first()}, "note", err);
    if (!finds) return Host::badUse;
    const Clip clip = finds->first();
    const QString text = args.at(1);
    const qint64 before = model.notes.edits();
    if (const std::optional<int> stopped = perform(host, [&model, text, clip] { return model.saveNote(text, clip); }))
        return *stopped;
    sayEdit(model, before, err);
    if (host.noticeCode() != Host::done || !undo) return host.noticeCode();
    if (const std::optional<int> undoStopped = undoEdit(host, before)) return *undoStopped;
    return host.noticeCode();
}

// This object and the ones below are built during static initialization, and nothing else here
// refers to the handlers. The object file must therefore be linked in whole: a linker may drop it
// from a static library when no symbol of it is needed.
const ToolCommand::Register retrackCommand{
    {QStringLiteral("retrack"),
     QStringLiteral("retrack KEY... --to TRACK-ID | --typed --title T [--artist A] [--release R] [--undo]"),
     QStringLiteral("give finds another catalog track, or a typed track without audio"), retrack}};
const ToolCommand::Register putBackCommand{{QStringLiteral("put-back"), QStringLiteral("put-back KEY..."),
                                            QStringLiteral("put finds given another track back as they were"),
                                            putBack}};
const ToolCommand::Register tagCommand{
    {QStringLiteral("tag"), QStringLiteral("tag KEY --who|--where|--city|--event|--tag VALUE [--remove] [--undo]"),
     QStringLiteral("tag the footage of a find"), tag}};
const ToolCommand::Register noteCommand{{QStringLiteral("note"), QStringLiteral("note KEY TEXT [--undo]"),
                                         QStringLiteral("write the note of a find (an empty text removes it)"), note}};

}  // namespace
}  // namespace sonark::tool
