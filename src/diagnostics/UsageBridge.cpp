/*
 * Turns journal events into usage events through an allow-list: a table gives each journal event
 * its usage name and the fields it may carry, and what the table does not name is dropped. Four
 * events are handled outside the table: reads, failed reads and failed files only add to a Tally,
 * which is emptied into extra events when a scan.end passes, and slow regroups become ui.slow as
 * far as a Paced allows. The caller hands in both objects, so separate streams can keep separate
 * counts. Each of their methods takes its own lock.
 */
#include "diagnostics/UsageBridge.h"

#include "diagnostics/JournalScrub.h"

#include <cmath>

namespace sonark::usage {

namespace {

using Words = QHash<QString, QSet<QString>>;

// Pairs a journal event with its route so that the table keeps an order. The pointer is not owned:
// it must refer to a string literal, as in the rows below.
struct BridgeRow {
    const char* event;
    Route route;
};

// Names are read as Latin-1, so keep them to plain ASCII; a name listed twice counts once.
QSet<QString> bridgeSet(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* n : names) set.insert(QString::fromLatin1(n));
    return set;
}

// The table in its order; each row: journal event, usage event, numbers,
// words, codes.
const QList<BridgeRow>& bridgeRows() {
    static const QList<BridgeRow> rows = [] {
        // Lists left out are empty and let no field through. A row with codes but no words passes
        // {} to hold the place of the words, as dropbox.listFailed does.
        const auto R = [](const char* event, const char* name, std::initializer_list<const char*> numbers,
                          Words words = {}, std::initializer_list<const char*> codes = {}) {
            return BridgeRow{event, Route{QString::fromLatin1(name), bridgeSet(numbers), std::move(words), bridgeSet(codes)}};
        };
        // Pairs a words field with the values it may take. Rows whose set is computed write the
        // pair out by hand instead.
        const auto W = [](const char* field, std::initializer_list<const char*> list) {
            return std::pair<QString, QSet<QString>>(QString::fromLatin1(field), bridgeSet(list));
        };
        // The two sets below start as copies of this one, so a reason added here reaches both
        // link.refused and link.closed. They end up with five and six reasons.
        const QSet<QString> linkWhys{"linkGone", "linkDenied", "linkUnsupported", "linkNoDownloads"};
        QSet<QString> refusedWhys = linkWhys;
        refusedWhys.insert(QStringLiteral("notVideo"));
        QSet<QString> closedWhys = linkWhys;
        closedWhys.insert(QStringLiteral("needsPermission"));
        closedWhys.insert(QStringLiteral("linkLost"));
        // The list a field stands in decides how routed checks it: numbers by type, words against
        // their set, codes by being a token. A field named in no list of its row is dropped, so a
        // new journal field needs an entry here before it can appear. Usage names may differ from
        // the journal's: catalog.import becomes track.import.
        return QList<BridgeRow>{
            R("scan.start", "scan.start", {"videos", "lanes", "tracks", "fetches", "fetchLanes", "shards"},
              Words{{QStringLiteral("why"), scanStartReasons()}}),
            R("scan.end", "scan.finish",
              {"read", "recordings", "found", "skipped", "retry", "seconds", "setupMs", "local", "fetched", "whole",
               "refused", "timeouts", "answered", "stopped", "writeFailed", "writeCode"}),
            R("catalog.import", "track.import",
              {"added", "sets", "skipped", "failed", "seconds", "lanes", "leftFolder", "leftStem", "leftMasters",
               "leftShort", "leftCopy", "leftOther", "stopped", "unreached"}),
            R("catalog.addAnyway", "track.addAnyway", {"files"}),
            R("catalog.resume", "track.resume", {"files", "folders", "cut"}),
            R("scan.result", "scan.result",
              {"strong", "likely", "maybe", "notICloud", "notOnline", "notDropbox", "notFormat", "notFailed",
               "notRetrying", "notNotChosen", "notOther"}),
            R("scan.sourceGone", "scan.sourceGone", {"dropped", "stalled", "share"}),
            R("scan.iCloudAllowed", "scan.iCloudAllowed", {"videos"}),
            R("photos.iCloudAsk", "photos.iCloudAsk", {"videos", "total"}, Words{W("answer", {"read", "local"})}),
            R("photos.denied", "photos.denied", {}, Words{W("access", {"denied", "notAsked"})}),
            R("photos.openSettings", "photos.openSettings", {},
              Words{W("access", {"full", "limited", "denied", "notAsked"})}),
            R("walk.unreadable", "source.unreadable", {"folders", "whole"}),
            R("heal.byteOrder", "heal.byteOrder", {"tracks", "videos", "rematched", "left", "stopped"}),
            R("scan.writeFailed", "scan.writeFailed", {"code", "first"}),
            R("scan.rowFailed", "scan.rowFailed", {"code"}),
            R("index.readFailed", "index.readFailed", {"code"}),
            R("index.backup", "index.backup", {"schema", "mb", "ms"}),
            R("index.backupSkipped", "index.backupSkipped", {"mb"}, Words{W("why", {"space"})}),
            R("index.newerSchema", "index.newerSchema", {"onDisk", "app"}),
            R("index.openFailed", "index.openFailed", {"code", "newer", "backup"}),
            R("index.restored", "index.restored", {"schema", "hoursOld"}),
            R("app.alreadyOpen", "app.alreadyOpen", {}),
            R("app.lockFailed", "app.lockFailed", {"errno"}),
            R("index.writeFailed", "index.writeFailed", {"code"},
              Words{W("what", {"answer", "add", "remove", "tracks", "names", "retry"})}),
            R("home.start", "home.start", {"step"}, Words{W("action", {"tracks", "footage", "photos", "dropbox"})}),
            R("firstRun.done", "firstRun.done", {"tracks", "videos", "finds"}, Words{W("how", {"find", "skip", "noFind"})}),
            R("find.retrack", "find.retrack", {"windows", "many", "newTyped"},
              Words{W("source", {"collection", "typed"}), W("from", {"alsoHeard", "recent", "search", "typed"}),
                    W("tier", {"confirmed", "strong", "likely", "maybe"})}),
            R("find.retrackUndo", "find.retrackUndo", {"many", "typedRemoved"}),
            R("tracks.sendToPhone", "tracks.sendToPhone", {"tracks", "copies", "mb", "left"}),
            R("tracks.sendPack", "tracks.sendPack", {"tracks", "copies", "kb", "left"}),
            R("track.typed", "track.typed", {"release"}),
            R("track.typedFile", "track.typedFile", {"videos"}),
            R("app.windowClosed", "app.windowClosed", {"busy"}),
            R("dropbox.connectSlow", "dropbox.connectSlow", {}),
            R("engine.upgrade", "engine.upgrade", {"from", "to", "videos", "resumed"}),
            R("engine.upgradeDone", "engine.upgradeDone", {"to", "videos", "seconds"}),
            R("engine.upgradePaused", "engine.upgradePaused", {"done"}),
            R("rematch.end", "engine.rematch", {"videos", "withHits", "seconds", "everything", "catalogs", "unanswered"}),
            R("dropbox.listed", "dropbox.listed", {"videos", "pages", "whole"}),
            R("dropbox.listedInBackground", "dropbox.listedInBackground", {"listings", "ok", "toRead"}),
            R("dropbox.listingGaveUp", "dropbox.listingGaveUp", {"tries"}, {}, {"why"}),
            R("dropbox.listFailed", "dropbox.listFailed", {"synced"}, {}, {"why"}),
            R("dropbox.connect", "dropbox.connect", {"secs"},
              Words{W("result", {"ok", "cancelled", "denied", "capped", "refused", "timeout", "error"}),
                    W("from", {"footage", "home", "scan", "player", "links", "skipped", "settings", "tour", "other"})}),
            R("dropbox.lost", "dropbox.lost", {}, Words{W("why", {"invalid_grant", "401", "keychain", "corrupt"})}),
            R("dropbox.reconnect", "dropbox.reconnect", {"sameAccount", "resumedScan"}),
            R("dropbox.health", "dropbox.health", {}, Words{W("result", {"ok", "lost", "offline", "http5xx", "other"})}),
            R("dropbox.counters", "dropbox.counters", {"refreshFailed", "rateLimited", "http5xx"}),
            R("dropbox.connectCancelled", "dropbox.connectCancelled", {}),
            R("dropbox.connectError", "dropbox.connectError", {}),
            R("dropbox.disconnect", "dropbox.disconnect", {}),
            R("dropbox.folderAdded", "dropbox.folderAdded", {}),
            R("dropbox.fullRead", "dropbox.fullRead", {"files", "mb"}),
            R("dropbox.estimate", "dropbox.estimate", {"videos", "gb", "atLeast"}),
            R("link.added", "dropbox.linkAdded",
              {"videos", "mb", "complete", "folder", "password", "scanNow", "adopted", "chosen", "skipped"}),
            R("link.removed", "dropbox.linkRemoved", {"sounds", "pictures"}),
            R("link.restored", "dropbox.linkRestored", {"videos", "password"}),
            R("link.lost", "dropbox.linkLost", {"links"}),
            R("link.folderSkipped", "dropbox.linkFolderSkipped", {"folders", "listed", "videos"}),
            R("link.paused", "dropbox.linkPaused", {"requests", "mb", "raised"}),
            R("link.raised", "dropbox.linkRaised", {"requests", "mb"}),
            R("link.signIn", "dropbox.linkSignIn", {"connected"},
              Words{W("how", {"granted", "closed", "declined", "refused", "tookTooLong", "failed"})}),
            R("link.refused", "dropbox.linkRefused", {},
              Words{W("kind", {"transfer", "home", "paper", "other", "notDropbox"}), {QStringLiteral("why"), refusedWhys}}),
            R("link.closed", "dropbox.linkClosed", {}, Words{{QStringLiteral("why"), closedWhys}}),
            R("link.walked", "dropbox.linkWalked", {"links", "ok", "toRead"}),
            R("link.adopted", "dropbox.linkAdopted", {"videos"}),
            R("link.picked", "dropbox.linkPicked", {"chosen", "skipped", "chosenMB", "skippedMB", "limitGB", "byHand", "scanNow"}),
            R("link.repicked", "dropbox.linkRepicked", {"ticked", "unticked", "limitGB", "dropped"}),
            R("link.newVideos", "dropbox.linkNewVideos", {"videos", "overLimit"}),
            R("engine.moments", "engine.moments", {"finds", "withMoments", "moments"}),
            R("dropbox.routeB", "dropbox.routeB", {}, {}, {"why"}),
            R("dropbox.connectWithoutLinks", "dropbox.connectWithoutLinks", {}),
            R("dropbox.keychainFailed", "dropbox.keychainFailed", {"status"}),
            R("export.clips", "export.done", {"exported", "failed", "moment"}),
            R("export.csv", "report.saved", {"rows"}),
            R("diag.send", "diag.send", {"reports", "files"},
              Words{W("from", {"banner", "help"}), W("channel", {"mail", "mailto", "mailtoShort", "none"})}),
            R("diag.testReport", "diag.testReport", {"lines"}),
            R("diag.notNow", "diag.notNow", {"reports"}),
            R("diag.deleted", "diag.deleted", {"reports"}),
            R("release.suggested", "release.suggested", {"suggestions", "sure", "splits", "tracks", "unfiled"}),
            R("release.decision", "release.decision", {"tracks", "releases"}),
        };
    }();
    return rows;
}

// Looks at the stored type, not at what could be converted: toLongLong would turn the text "12"
// into 12. Bool is left out because bridgeNumber handles it by itself, and a real is no integer
// even when it is whole, such as 300.0.
bool bridgeIsInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool bridgeIsText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// A numbers field: yes/no, a whole number, or a finite real kept to two
// decimals (halves away from zero); nothing else.
std::optional<Value> bridgeNumber(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return Value::yesNo(value.toBool());
    if (bridgeIsInteger(value)) return Value::integer(value.toLongLong());
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double real = value.toDouble();
        // The journal words "inf" and "nan" are typed as reals by the test report's replay; they
        // end here and the field is left out.
        if (!std::isfinite(real)) return std::nullopt;
        // For example 0.126 becomes 12.6, rounds to 13 and gives 0.13.
        return Value::decimal(std::round(real * 100) / 100);
    }
    return std::nullopt;
}

}  // namespace

// The set belongs to the why field of scan.start. It is built at the first call, so it is ready
// whenever the table asks for it; a reason not listed here leaves the event without its why.
const QSet<QString>& scanStartReasons() {
    static const QSet<QString> reasons = bridgeSet({"button", "watcher", "photos", "listing", "connect", "settings",
                                                    "woven", "rules", "launch", "added", "more", "retry", "backoff",
                                                    "unsaid"});
    return reasons;
}

// The table as a hash for lookup, built at the first call and only read after that, so lookups
// take no lock.
const QHash<QString, Route>& routes() {
    static const QHash<QString, Route> table = [] {
        QHash<QString, Route> byEvent;
        // Were two rows to name the same journal event, the later one would win here, while
        // routedEvents would list the name twice.
        for (const BridgeRow& row : bridgeRows()) byEvent.insert(QString::fromLatin1(row.event), row.route);
        return byEvent;
    }();
    return table;
}

// Keeps the order of the table, which the hash in routes() loses. The four events that route()
// handles itself have no row and so are not in this list.
const QStringList& routedEvents() {
    static const QStringList names = [] {
        QStringList list;
        for (const BridgeRow& row : bridgeRows()) list.append(QString::fromLatin1(row.event));
        return list;
    }();
    return names;
}

bool Paced::allow(double now) {
    // Test and update happen under one lock, so two threads cannot both take the same slot.
    const std::lock_guard guard(lock_);
    // The first, one a minute after the last, or after a clock set back.
    if (!last_ || now - *last_ >= every_ || now < *last_) {
        // Moves only when a call is allowed; refused calls do not push the next slot back. With a
        // pace of 60 and the last at 100, 159 is refused, 160 passes and becomes the last, and 90
        // would pass as a clock set back.
        last_ = now;
        return true;
    }
    return false;
}

void Tally::noteRead(qint64 bytes, bool sliver) {
    const std::lock_guard guard(lock_);
    ++reads_;
    // A read of zero or negative size still counts as a read, but the byte total never shrinks.
    if (bytes > 0) bytes_ += bytes;
    if (sliver) ++slivers_;
}

// Failed reads have a counter of their own and do not add to the count of reads.
void Tally::noteReadFailed() {
    const std::lock_guard guard(lock_);
    ++failures_;
}

void Tally::noteFile(bool permanent, const QString& why) {
    const std::lock_guard guard(lock_);
    ++files_;
    if (permanent) ++permanent_;
    // A reason that is no token is not kept, though its file has been counted above, so the
    // reasons may add up to less than the files.
    if (isToken(why)) ++whys_[why];
}

Props Tally::takeReads() {
    const std::lock_guard guard(lock_);
    Props props;
    // Failures alone are enough: no reads and two failures give count 0 and failed 2. With
    // neither, the result is empty and route() adds no event.
    if (reads_ + failures_ >= 1) {
        props.insert(QStringLiteral("count"), Value::integer(reads_));
        // Whole millions, rounded down: 2,500,000 bytes give 2 and 999,999 give 0. The rest is not
        // carried over, as the counters are reset below.
        props.insert(QStringLiteral("readMB"), Value::integer(bytes_ / 1'000'000));
        props.insert(QStringLiteral("slivers"), Value::integer(slivers_));
        props.insert(QStringLiteral("failed"), Value::integer(failures_));
    }
    // Reset under the same lock as the copy, so a read noted by another thread falls either in
    // this take or in the next, not in both or neither.
    reads_ = bytes_ = slivers_ = failures_ = 0;
    return props;
}

Props Tally::takeFiles() {
    const std::lock_guard guard(lock_);
    Props props;
    if (files_ > 0) {
        props.insert(QStringLiteral("count"), Value::integer(files_));
        props.insert(QStringLiteral("permanent"), Value::integer(permanent_));
        // The most frequent reason; among equals the one that sorts first.
        const QString* best = nullptr;
        qint64 bestCount = 0;
        for (auto it = whys_.cbegin(); it != whys_.cend(); ++it) {
            // The test on equal counts makes the choice independent of the order of the walk: b
            // with 2, a with 2 and c with 1 give a.
            if (!best || it.value() > bestCount || (it.value() == bestCount && it.key() < *best)) {
                best = &it.key();
                bestCount = it.value();
            }
        }
        // best points at a key inside whys_, so it must be used before the clear below. When no
        // reason was kept, why is left out and the counts still go.
        if (best) props.insert(QStringLiteral("why"), Value::token(*best));
    }
    files_ = permanent_ = 0;
    whys_.clear();
    return props;
}

Tally& sharedTally() {
    static Tally* tally = new Tally;  // lives to the process's end: journal lines arrive until then
    return *tally;
}

Paced& sharedPaced() {
    // Never deleted either, so a call late in the process still finds it. Its pace is apart from
    // that of any Paced made elsewhere, such as the test report's.
    static Paced* paced = new Paced;
    return *paced;
}

// None only when the event has no row. A known event whose fields are all dropped still comes
// back, with its name and no props.
std::optional<BridgedEvent> routed(const QString& event, const QVariantMap& fields) {
    const auto found = routes().constFind(event);
    if (found == routes().cend()) return std::nullopt;
    const Route& route = *found;
    BridgedEvent out{route.name, {}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        // The first list that holds the key settles the matter: a numbers field with a text value
        // is dropped, not tried as a word or a code. A bad value costs only its own field, not the
        // event.
        if (route.numbers.contains(key)) {
            if (std::optional<Value> number = bridgeNumber(value)) out.props.insert(key, *number);
        } else if (const auto words = route.words.constFind(key); words != route.words.cend()) {
            // For home.start, action=photos passes, while any value outside its four words is left
            // out.
            if (bridgeIsText(value) && words->contains(value.toString())) out.props.insert(key, Value::token(value.toString()));
        } else if (route.codes.contains(key)) {
            // Codes have no fixed set; the form of a token is the only test.
            if (bridgeIsText(value) && isToken(value.toString())) out.props.insert(key, Value::token(value.toString()));
        }
    }
    // Reads the filtered props, so stopped must stay among the numbers of the scan.end row for
    // this to see it. A scan that was not stopped keeps the table's name, scan.finish.
    if (event == QLatin1String("scan.end") && out.props.value(QStringLiteral("stopped")) == Value::yesNo(true))
        out.name = QStringLiteral("scan.stop");
    return out;
}

// An empty list has several causes: the event was only tallied, a regroup was too short or came
// too soon, or the event has no row. The events handled before the call to routed return early, so
// a table row for one of them would have no effect here.
QList<BridgedEvent> route(const QString& event, const QVariantMap& fields, double now, Tally& tally, Paced& paced) {
    if (event == QLatin1String("dropbox.read")) {
        const QVariant bytes = fields.value(QStringLiteral("bytes"));
        const QVariant kind = fields.value(QStringLiteral("kind"));
        // A size that is missing or no integer counts as a read of 0 bytes, so the number of reads
        // stays right.
        tally.noteRead(bridgeIsInteger(bytes) ? bytes.toLongLong() : 0,
                       bridgeIsText(kind) && kind.toString() == QLatin1String("sliver"));
        return {};
    }
    if (event == QLatin1String("dropbox.readFailed")) {
        tally.noteReadFailed();
        return {};
    }
    if (event == QLatin1String("scan.fileFailed")) {
        const QVariant why = fields.value(QStringLiteral("why"));
        const QVariant permanent = fields.value(QStringLiteral("permanent"));
        // Only a real bool counts as permanent. A "permanent=yes" replayed from the journal is
        // typed as a bool first, so it counts as well.
        tally.noteFile(permanent.typeId() == QMetaType::Bool && permanent.toBool(), bridgeIsText(why) ? why.toString() : QString());
        return {};
    }
    if (event == QLatin1String("ui.regroup")) {
        const QVariant ms = fields.value(QStringLiteral("ms"));
        // The pace is asked last on purpose of order: a regroup of 299 ms is turned away before
        // allow() runs and so does not use up the slot that one of 300 ms could take.
        if (!bridgeIsInteger(ms) || ms.toLongLong() < 300 || !paced.allow(now)) return {};
        Props props{{QStringLiteral("ms"), Value::integer(ms.toLongLong())}};
        const QVariant clips = fields.value(QStringLiteral("clips"));
        if (bridgeIsInteger(clips)) props.insert(QStringLiteral("clips"), Value::integer(clips.toLongLong()));
        const QVariant screen = fields.value(QStringLiteral("screen"));
        // An unknown screen name is left out, but the event still goes with its ms.
        if (bridgeIsText(screen) && screenNames().contains(screen.toString()))
            props.insert(QStringLiteral("screen"), Value::token(screen.toString()));
        return {BridgedEvent{QStringLiteral("ui.slow"), std::move(props)}};
    }
    std::optional<BridgedEvent> one = routed(event, fields);
    if (!one) return {};
    QList<BridgedEvent> events{std::move(*one)};
    // Tests the journal's event, not the usage name, so a stopped scan empties the tally too. The
    // scan's own event comes first in the list and the totals follow it.
    if (event == QLatin1String("scan.end")) {
        // Two takes, each under the lock on its own.
        if (Props reads = tally.takeReads(); !reads.isEmpty())
            events.append(BridgedEvent{QStringLiteral("dropbox.read"), std::move(reads)});
        if (Props files = tally.takeFiles(); !files.isEmpty())
            events.append(BridgedEvent{QStringLiteral("scan.fileFailed"), std::move(files)});
    }
    return events;
}

}  // namespace sonark::usage
