/*
 * Prints the library's release plan, carries out one decision on it, or refreshes tags, probes and
 * track relations; releases picks the path by the first argument. Printing works on the index
 * alone and builds the plan afresh. A decision goes through readDecideAsk and fits, which refuse a
 * badly formed command before the library is opened, and then through a Host and its model. There
 * each verb becomes a stored operation, which runs only once the ids it names were found.
 * Suggestion ids printed by the first path are what the second one takes.
 */
#include "core/ReleaseFacts.h"
#include "core/TerminalText.h"
#include "foundation/MacPaths.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "releases/ReleasePlan.h"
#include "releases/ReleaseSuggester.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <map>

namespace sonark::tool {
namespace {

// Compact JSON holds no line break, so with the newline its callers add each object takes exactly
// one line and can be parsed by itself.
QString line(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Names and tags come from the files: shown escaped, one item a line.
QString shown(const QString& text) { return text::escapedControls(text); }

QString confidenceText(ReleaseSuggestion::Confidence c) {
    return c == ReleaseSuggestion::Confidence::sure ? QStringLiteral("sure") : QStringLiteral("likely");
}

// The release plan of the library, as the program builds it at a reload:
// the facts of every track but the typed ones, over the stored release state.
// Reads only, after the start-up every command that opens the library runs.
int releasesOf(Index& opened, bool json, QTextStream& out);

int decide(const QStringList& args, QTextStream& out, QTextStream& err);

int refresh(const QStringList& args, QTextStream& out, QTextStream& err);

// The order of the tests matters: refresh is no verb of decide, which would answer it with the
// usage text, so it is picked out first. Another first word without a dash goes to decide with the
// word still in place, while refresh gets only what follows it. `--json x` ends in the usage line.
int releases(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && args.first() == u"refresh") return refresh(args.mid(1), out, err);
    if (!args.isEmpty() && !args.first().startsWith(u'-')) return decide(args, out, err);
    const bool json = args == QStringList{QStringLiteral("--json")};
    if (!args.isEmpty() && !json) {
        err << "usage: sonark-tool releases [--json]\n";
        return 1;
    }
    return withLibrary(out, err, [&](Index& opened) { return releasesOf(opened, json, out); });
}

// Prints in a fixed order: suggestions, splits, unfiled tracks, ISRC clashes, stored releases. In
// JSON the type field tells them apart, since they share one stream.
int releasesOf(Index& opened, bool json, QTextStream& out) {
    Index* index = &opened;
    const ReleaseState state = index->releases().releaseState();
    QList<TrackRow> tracks;
    for (TrackRow& t : index->tracks().all())
        if (!t.isTyped) tracks.append(std::move(t));
    QHash<QString, ReleaseSuggester::FolderRoot> roots;
    for (const SourceRow& s : index->sources().all(SourceRow::Kind::trackFolder)) roots.insert(s.id, {s.path, s.name});
    const ReleasePlan plan = ReleaseSuggester::plan(ReleaseSuggester::facts(tracks, state.tags, roots), state);

    // Unfiled tracks and clashes carry only a track id, so their titles are looked up here. An id
    // that is not among the tracks kept above gives an empty title, not an error.
    QHash<QString, QString> titles;
    for (const TrackRow& t : tracks) titles.insert(t.id, t.title);

    for (const ReleaseSuggestion& s : plan.suggestions) {
        // join is null unless the suggestion adds tracks to a release; the kind, the releaseID
        // field and the wording below hang on it.
        const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind);
        if (json) {
            QJsonObject o{{"type", "suggestion"},
                          {"id", s.id},
                          {"kind", join ? "join" : "release"},
                          {"shape", toText(s.shape)},
                          {"name", s.name},
                          {"artist", s.artist},
                          {"catNo", optionalText(s.catNo)},
                          {"confidence", confidenceText(s.confidence)},
                          {"reasons", QJsonArray::fromStringList(s.reasons)},
                          {"tracks", QJsonArray::fromStringList(s.trackIDs)},
                          {"folder", s.folderName},
                          {"notes", QJsonArray::fromStringList(s.notes)}};
            if (join) o.insert("releaseID", join->releaseID);
            o.insert("date", s.date ? QJsonValue(QDateTime::fromSecsSinceEpoch(qint64(*s.date)).date().toString(Qt::ISODate))
                                    : QJsonValue(QJsonValue::Null));
            out << line(o) << "\n";
            continue;
        }
        out << "suggestion: " << shown(s.name);
        if (!s.artist.isEmpty()) out << " by " << shown(s.artist);
        // A sure suggestion of three tracks gives `(SHAPE, sure, 3 tracks, in FOLDER)`; a join
        // says "add to a release" in place of the shape. The id at the end of the line is the one
        // accept, split, merge-into and dismiss take.
        out << " (" << (join ? QStringLiteral("add to a release") : toText(s.shape)) << ", "
            << confidenceText(s.confidence) << ", " << s.trackIDs.size() << (s.trackIDs.size() == 1 ? " track" : " tracks")
            << ", in " << shown(s.folderName) << "): " << shown(s.reasons.join(QStringLiteral("; "))) << " [" << s.id
            << "]\n";
        for (const QString& note : s.notes) out << "  note: " << shown(note) << "\n";
    }
    for (const FolderSplit& split : plan.splits) {
        if (json) {
            out << line({{"type", "split"},
                         {"folder", split.folderKey},
                         {"name", split.name},
                         {"tracks", split.tracks},
                         {"artists", split.artists},
                         {"why", QJsonArray::fromStringList(split.why)},
                         {"suggestions", QJsonArray::fromStringList(split.suggestionIDs)},
                         {"unfiled", QJsonArray::fromStringList(split.unfiled)},
                         {"kinds", split.kinds}})
                << "\n";
            continue;
        }
        out << "split: " << shown(split.name) << " (" << split.tracks << " tracks, " << split.artists
            << (split.artists == 1 ? " artist" : " artists") << "): " << shown(split.why.join(QStringLiteral(", ")));
        if (!split.kinds.isEmpty()) out << "; found " << shown(split.kinds);
        out << " [" << shown(split.folderKey) << "]\n";
    }
    for (const QString& id : plan.unfiled) {
        // A track for which the plan gives no reason is still listed, with an empty why. The count
        // comes first because at throws for a missing key.
        const QString why = plan.unfiledWhy.count(id) ? plan.unfiledWhy.at(id) : QString();
        if (json)
            out << line({{"type", "unfiled"}, {"track", id}, {"title", titles.value(id)}, {"why", why}}) << "\n";
        else
            out << "unfiled: " << shown(titles.value(id)) << ": " << shown(why) << " [" << id << "]\n";
    }
    for (const auto& [id, warning] : plan.isrcClashes) {
        if (json)
            out << line({{"type", "clash"}, {"track", id}, {"title", titles.value(id)}, {"warning", warning}}) << "\n";
        else
            out << "clash: " << shown(titles.value(id)) << ": " << shown(warning) << "\n";
    }
    // The stored releases, with the number of content keys filed on each.
    std::map<QString, qint64> filed;
    // A decision with an empty release id files its key on no release and is not counted. Three
    // keys decided for release R and one with an empty id give filed[R] = 3 and no other entry.
    for (const auto& [key, decision] : state.decisions)
        if (!decision.releaseID.isEmpty()) ++filed[decision.releaseID];
    for (const auto& [id, row] : state.rows) {
        const qint64 n = filed.count(id) ? filed.at(id) : 0;
        if (json)
            out << line({{"type", "release"}, {"id", id}, {"name", row.name}, {"artist", row.artist}, {"how", toText(row.how)},
                         {"tracks", n}})
                << "\n";
        else
            out << "release: " << shown(row.name) << " (" << Wording::counted(n, QStringLiteral("track")) << ") [" << id << "]\n";
    }
    if (!json)
        out << Wording::counted(plan.suggestions.size(), QStringLiteral("suggestion")) << " (" << plan.sureCount()
            << " sure), " << Wording::counted(plan.splits.size(), QStringLiteral("split")) << ", "
            << plan.unfiled.size() << " unfiled, "
            << Wording::counted(qint64(plan.isrcClashes.size()), QStringLiteral("ISRC clash"), QStringLiteral("ISRC clashes"))
            << "\n";
    return 0;
}

const char* const decideUsage =
    "usage: sonark-tool releases [--json]\n"
    "       sonark-tool releases refresh\n"
    "       sonark-tool releases accept SUGG [--name N] [--cat C] [--date YYYY-MM-DD|none] [--undo]\n"
    "       sonark-tool releases accept-all [SUGG... | --folder KEY] [--undo]\n"
    "       sonark-tool releases split SUGG --take TRACK... [--own] [--undo]\n"
    "       sonark-tool releases merge-into SUGG REL [--undo]\n"
    "       sonark-tool releases dismiss SUGG [--undo]\n"
    "       sonark-tool releases leave FOLDERKEY [--undo]\n"
    "       sonark-tool releases make TRACK... [--name N] [--undo]\n"
    "       sonark-tool releases move TRACK... --to REL [--undo]\n"
    "       sonark-tool releases none TRACK... [--undo]\n"
    "       sonark-tool releases remove TRACK... --from REL [--undo]\n"
    "       sonark-tool releases edit REL --name N [--cat C] [--date YYYY-MM-DD|none] [--undo]\n"
    "       sonark-tool releases split-off REL TRACK... [--name N] [--undo]\n"
    "       sonark-tool releases merge GOES STAYS [--undo]\n"
    "       sonark-tool releases dissolve REL [--undo]\n";

// A verb's arguments: the ids in order, the ids after --take, the valued
// options and the flags.
struct DecideAsk {
    QString verb;
    QStringList ids;
    QStringList take;
    // Keyed by the option without its dashes, so `--cat C` is stored under cat. Whether the verb
    // takes the option is left to fits.
    std::map<QString, QString> values;
    bool own = false;
    bool undo = false;
    bool taking = false;

    std::optional<QString> value(const char* name) const {
        const auto found = values.find(QString::fromLatin1(name));
        return found != values.end() ? std::optional(found->second) : std::nullopt;
    }
};

// Sorts the words by form only and returns nothing for an unknown verb, an unknown option or a
// valued option at the end of the line. args must not be empty, which releases sees to. `split S1
// --take T1 T2 --own` gives ids [S1], take [T1, T2] and own.
std::optional<DecideAsk> readDecideAsk(const QStringList& args) {
    static const QStringList verbs{QStringLiteral("accept"),   QStringLiteral("accept-all"), QStringLiteral("split"),
                                   QStringLiteral("merge-into"), QStringLiteral("dismiss"),  QStringLiteral("leave"),
                                   QStringLiteral("make"),     QStringLiteral("move"),       QStringLiteral("none"),
                                   QStringLiteral("remove"),   QStringLiteral("edit"),       QStringLiteral("split-off"),
                                   QStringLiteral("merge"),    QStringLiteral("dissolve")};
    static const QStringList valued{QStringLiteral("--name"), QStringLiteral("--cat"),  QStringLiteral("--date"),
                                    QStringLiteral("--folder"), QStringLiteral("--to"), QStringLiteral("--from")};
    DecideAsk ask;
    ask.verb = args.first();
    if (!verbs.contains(ask.verb)) return std::nullopt;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (valued.contains(arg)) {
            if (i + 1 >= args.size()) return std::nullopt;
            // The next word is taken whatever it looks like, so `--name --undo` sets the name to
            // --undo and asks for no undo. An option given twice keeps its last value.
            ask.values[arg.mid(2)] = args[++i];
        } else if (arg == u"--take") {
            // Nothing switches this off again, so the ids the verb itself needs have to stand
            // before --take.
            ask.taking = true;
        } else if (arg == u"--own") {
            ask.own = true;
        } else if (arg == u"--undo") {
            ask.undo = true;
        } else if (arg.startsWith(u'-')) {
            return std::nullopt;
        } else {
            (ask.taking ? ask.take : ask.ids) << arg;
        }
    }
    return ask;
}

// Which options each verb takes, and how many ids (-1: one or more).
bool fits(const DecideAsk& ask) {
    // One row for each verb in readDecideAsk's list; a verb added there but not here would be
    // refused at the end of fits. From 0 up, ids is the exact count; -1 asks for one or more, and
    // -2 leaves the count to a rule of its own below.
    struct Shape {
        const char* verb;
        int ids;
        QStringList options;
    };
    static const std::vector<Shape> shapes{
        {"accept", 1, {"name", "cat", "date"}}, {"accept-all", -2, {"folder"}}, {"split", 1, {}},
        {"merge-into", 2, {}},                  {"dismiss", 1, {}},            {"leave", 1, {}},
        {"make", -1, {"name"}},                 {"move", -1, {"to"}},          {"none", -1, {}},
        {"remove", -1, {"from"}},               {"edit", 1, {"name", "cat", "date"}},
        {"split-off", -1, {"name"}},            {"merge", 2, {}},              {"dissolve", 1, {}},
    };
    for (const Shape& shape : shapes) {
        if (ask.verb != QLatin1String(shape.verb)) continue;
        for (const auto& [name, value] : ask.values)
            if (!shape.options.contains(name)) return false;
        if (ask.own && ask.verb != u"split") return false;
        // split must have tracks after --take and no other verb may have them: the test passes
        // only when both sides are true or both are false.
        if (!ask.take.isEmpty() != (ask.verb == u"split")) return false;
        if (shape.ids >= 0 && ask.ids.size() != shape.ids) return false;
        if (shape.ids == -1 && ask.ids.isEmpty()) return false;
        // The ids are the release and then its tracks, so one or more is not enough here:
        // `split-off R` alone names no track.
        if (ask.verb == u"split-off" && ask.ids.size() < 2) return false;
        // Exactly one of the two must be given, ids or a folder. With neither, both sides are true
        // and the command is refused; with both, both sides are false and it is refused as well.
        if (ask.verb == u"accept-all" && ask.ids.isEmpty() == !ask.value("folder")) return false;
        if (ask.verb == u"move" && !ask.value("to")) return false;
        if (ask.verb == u"remove" && !ask.value("from")) return false;
        if (ask.verb == u"edit" && !ask.value("name")) return false;
        return true;
    }
    return false;
}

// An ISO day at 12:00 local time, as the suggester dates tags; "none" is no
// date. Absent when the text is neither.
std::optional<std::optional<double>> readDay(const QString& text) {
    // The two layers of optional must be kept apart: an empty inner value is the valid answer for
    // none, an absent outer one means the text was no day. So `none` gives a present but empty
    // date, and `2024-02-30` gives nothing at all.
    if (text == u"none") return std::optional<double>();
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    return std::optional<double>(double(QDateTime(day, QTime(12, 0)).toSecsSinceEpoch()));
}

int decide(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<DecideAsk> read = readDecideAsk(args);
    if (!read || !fits(*read)) {
        err << decideUsage;
        return Host::badUse;
    }
    const DecideAsk& ask = *read;
    const QString where = QStringLiteral("sonark-tool releases ") + ask.verb + QStringLiteral(": ");
    // Has three states: absent when --date was not given, present but empty for none, and present
    // with a day. edit depends on the difference, since only an absent date keeps the stored one.
    GivenDate date;
    if (const std::optional<QString> text = ask.value("date")) {
        date = readDay(*text);
        if (!date) {
            err << where << "a date is YYYY-MM-DD or none, not " << *text << "\n";
            return Host::badUse;
        }
    }

    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    const ReleasePlan& plan = model.releasePlan();

    bool unknown = false;
    // Reports and marks but does not end the command, so one run can name several wrong ids. The
    // lookups go on with an empty value or the id as typed, and the test of unknown ahead of
    // host.change keeps these from reaching the model.
    auto refuse = [&](const char* what, const QString& id) {
        err << where << "no " << what << " has the id " << id << " (sonark-tool releases lists them)\n";
        unknown = true;
    };
    auto suggestion = [&](const QString& id) {
        std::optional<ReleaseSuggestion> s = ReleasePlan::suggestion(plan.suggestions, id);
        if (!s) refuse("suggestion", id);
        return s.value_or(ReleaseSuggestion{});
    };
    // Returns the id unchanged, known or not, so that it can be called inside a capture; only
    // unknown tells whether the lookup failed. tracks works the same way.
    auto release = [&](const QString& id) {
        if (!model.releaseGroup(id)) refuse("release", id);
        return id;
    };
    auto tracks = [&](const QStringList& ids) {
        for (const QString& id : ids)
            if (!model.trackIndex.contains(id)) refuse("track", id);
        return ids;
    };

    // Filled by one branch below and run later by host.change. Suggestions, splits and ids are
    // copied into it, so it does not lean on the plan they came from; ask is held by reference and
    // lives until decide returns.
    std::function<std::optional<TaskHandle>()> operation;
    const QString& v = ask.verb;
    const QStringList& ids = ask.ids;
    if (v == u"accept") {
        const ReleaseSuggestion s = suggestion(ids[0]);
        operation = [&model, s, &ask, date] { return model.acceptSuggestion(s, ask.value("name"), ask.value("cat"), date); };
    } else if (v == u"accept-all") {
        QList<ReleaseSuggestion> list;
        // The two sources treat a missing suggestion differently: a typed id that the plan lacks
        // stops the command, while one named by the split is passed over.
        if (const std::optional<QString> folder = ask.value("folder")) {
            const auto split = std::find_if(plan.splits.cbegin(), plan.splits.cend(),
                                            [&](const FolderSplit& f) { return f.folderKey == *folder; });
            if (split == plan.splits.cend()) {
                refuse("folder split", *folder);
            } else {
                // Ids the plan no longer has are skipped, as the split card does.
                for (const QString& id : split->suggestionIDs)
                    if (const auto s = ReleasePlan::suggestion(plan.suggestions, id)) list.append(*s);
            }
        } else {
            for (const QString& id : ids) list.append(suggestion(id));
        }
        operation = [&model, list] { return model.acceptSuggestions(list); };
    } else if (v == u"split") {
        const ReleaseSuggestion s = suggestion(ids[0]);
        const QStringList take = tracks(ask.take);
        operation = [&model, s, take, own = ask.own] {
            return model.splitSuggestion(s, QSet<QString>(take.begin(), take.end()), own);
        };
    } else if (v == u"merge-into") {
        const ReleaseSuggestion s = suggestion(ids[0]);
        const QString into = release(ids[1]);
        operation = [&model, s, into] { return model.mergeSuggestion(s, into); };
    } else if (v == u"dismiss") {
        const ReleaseSuggestion s = suggestion(ids[0]);
        operation = [&model, s] { return model.dismissSuggestion(s); };
    } else if (v == u"leave") {
        // Only a folder that the plan lists as a split can be left. The empty FolderSplit made
        // otherwise is not acted on, because unknown is set by then.
        const auto split = std::find_if(plan.splits.cbegin(), plan.splits.cend(),
                                        [&](const FolderSplit& f) { return f.folderKey == ids[0]; });
        if (split == plan.splits.cend()) refuse("folder split", ids[0]);
        const FolderSplit chosen = split != plan.splits.cend() ? *split : FolderSplit{};
        operation = [&model, chosen] { return model.leaveFolderUnfiled(chosen); };
    } else if (v == u"make") {
        // tracks(ids) in the capture runs when the lambda is made, not when it is called. That
        // lets a wrong track id set unknown before the check below; moved into the body, the
        // lookup would come too late to stop the change.
        operation = [&model, t = tracks(ids), &ask] { return model.makeRelease(t, ask.value("name")); };
    } else if (v == u"move") {
        // fits has refused a move without --to, so the option has a value here; the same holds for
        // --from in remove and --name in edit.
        operation = [&model, t = tracks(ids), to = release(*ask.value("to"))] { return model.moveTracks(t, to); };
    } else if (v == u"none") {
        operation = [&model, t = tracks(ids)] { return model.putOnNoRelease(t); };
    } else if (v == u"remove") {
        operation = [&model, t = tracks(ids), from = release(*ask.value("from"))] {
            return model.removeFromRelease(t, from);
        };
    } else if (v == u"edit") {
        const QString id = release(ids[0]);
        // The stored row supplies what the command leaves out. A release the model knows but has
        // no row for starts from an empty one.
        const auto stored = model.releaseState.rows.find(id);
        const ReleaseRow row = stored != model.releaseState.rows.end() ? stored->second : ReleaseRow{};
        // An option left out keeps what the release has.
        const QString catNo = ask.value("cat").value_or(row.catNo);
        // `--date none` makes date present but empty, so an empty day is passed on; without --date
        // the row's own day is.
        const std::optional<double> day = date ? *date : row.date;
        operation = [&model, id, name = *ask.value("name"), catNo, day] {
            return model.saveReleaseEdits(id, name, catNo, day);
        };
    } else if (v == u"split-off") {
        // The command names the release first and its tracks after it, while the model's call
        // takes the tracks first.
        const QString from = release(ids[0]);
        operation = [&model, from, t = tracks(ids.mid(1)), &ask] { return model.splitOffRelease(t, from, ask.value("name")); };
    } else if (v == u"merge") {
        if (!model.releaseState.rows.count(ids[0])) refuse("release", ids[0]);
        const QString stays = release(ids[1]);
        operation = [&model, goes = ids[0], stays] { return model.mergeRelease(goes, stays); };
    } else {
        // dissolve is the one verb left, as readDecideAsk lets no word outside its list through. A
        // new verb needs a branch of its own above, or it would dissolve a release.
        operation = [&model, id = release(ids[0])] { return model.dissolveRelease(id); };
    }
    if (unknown) return Host::badUse;

    // Kept as a copy, since the comparison below needs the notice as it was before the change. The
    // command counts as having changed something when there is a notice afterwards and it differs
    // from this one.
    const std::optional<Notice> before = model.notice();
    const int code = host.change(operation);
    if (code != Host::done) return code;
    const std::optional<Notice>& after = model.notice();
    if (!after || after == before) {
        err << where << "nothing to change\n";
        return Host::done;
    }
    if (!ask.undo) return code;
    const auto* undo = after->action ? std::get_if<NoticeAction::UndoReleases>(&after->action->what) : nullptr;
    if (!undo) return code;
    // Copied out of the notice first, because undo points into the model's notice and the next
    // change may replace that.
    const ReleaseUndo record = undo->undo;
    return host.change([&model, record] { return model.undoReleases(record); });
}

// Runs the refresh to its end and keeps its counts.
QCoro::Task<void> refreshInto(TaskGuard guard, AppModel* model, AppModel::RefreshCounts* counts) {
    QCoro::Task<AppModel::RefreshCounts> refreshing = model->refreshTagsAndProbes();
    *counts = co_await guard(std::move(refreshing));
}

// Reads the tags the catalog lacks, makes the missing probes and relates the
// tracks, to the end, through the model as start-up does in the window.
int refresh(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool releases refresh\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    AppModel::RefreshCounts counts;
    const TaskHandle task = spawnMain(&model, [&model, &counts](TaskGuard guard) {
        return refreshInto(std::move(guard), &model, &counts);
    });
    // An early stop returns here without printing; the counts below are read only after the task
    // has ended and refreshInto has filled them.
    if (const std::optional<int> stopped = host.waitFor(task)) return *stopped;
    out << "tags read=" << counts.read << " left=" << counts.left << "\n";
    out << "probes made=" << counts.made << "\n";
    out << "relations looked=" << counts.looked << " same=" << counts.same << " versions=" << counts.versions << "\n";
    return Host::done;
}

// The usage here is the short form. A new verb also has to be entered in decideUsage, in
// readDecideAsk's list, in the shapes of fits and as a branch of decide.
const ToolCommand::Register registered{
    {QStringLiteral("releases"), QStringLiteral("releases [--json] | releases VERB ... [--undo] | releases refresh"),
     QStringLiteral("print the release plan (suggestions, folder splits, unfiled tracks, ISRC clashes, releases), or decide "
                    "with accept, accept-all, split, merge-into, dismiss, leave, make, move, none, remove, edit, split-off, "
                    "merge or dissolve; refresh reads missing tags, makes missing probes and relates the tracks"),
     releases}};

}  // namespace
}  // namespace sonark::tool
