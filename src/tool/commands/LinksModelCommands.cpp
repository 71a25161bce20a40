// `sonark-tool links [--json]`: the link sources of the library, one line
// each. `sonark-tool links add URL [--password-stdin] [--limit GB|none]
// [--now]`: the add-a-link sheet run without a window: the link is checked
// and its videos counted, the size limit set, and the link added (with
// --now, read at once as `scan` reads).

#include "index/RemoteKeys.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinkSheetModel.h"
#include "model/links/LinkSheetOpen.h"
#include "model/links/LinksState.h"
#include "platform/TestHooks.h"
#include "tool/Host.h"
#include "tool/ScanOutput.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/LinksModelCommands.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <future>
#include <variant>

namespace sonark::tool {

namespace links_model_commands {

void printListHelp(QTextStream& to) {
    to << "usage: sonark-tool links [--json]\n"
          "  One line per shared-link source of the library:\n"
          "    ID folder|video videos=N read=N waiting=N skipped=N walking=N|- today=REQUESTS/BYTES "
          "total=REQUESTS/BYTES name=\"NAME\" problem=\"TEXT\" note=\"TEXT\"\n"
          "  --json  one JSON object per line with the same facts.\n"
          "usage: sonark-tool links add URL [--password-stdin] [--limit GB|none] [--now]\n"
          "  Checks the link as the add-a-link sheet does, counts its videos and adds it.\n"
          "  --password-stdin  the link's password is the first line of standard input\n"
          "  --limit GB|none   read only the videos of at most GB gigabytes (none: every video)\n"
          "  --now             read the link's videos now, as `scan` does\n"
          "  A link that cannot be added prints why and exits 4; one already added prints so and exits 0.\n";
}

QString quoted(const QString& text) {
    // A JSON string: quotes and control characters escaped, one line always.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // A QJsonDocument holds an array or an object, not a bare string, so the text travels in an
    // array of one and the brackets are cut off here: say "hi" becomes ["say \"hi\""], and without
    // its first and last byte "say \"hi\"".
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The links' state as the window shows it, over the process's runtime.
void useProgramLinks(AppModel& model) {
    LinksState::Parts parts;
    parts.runtime = links::LinkRuntime::shared();
    // A test build pointed at the loopback fake Dropbox: its links are on
    // the fake's web host.
    if (!testVariable("SONARK_TEST_DROPBOX").empty()) {
        parts.hosts.api = QStringLiteral("api.dropboxapi.test");
        parts.hosts.content = QStringLiteral("content.dropboxapi.test");
        parts.hosts.web = QStringLiteral("www.dropbox.test");
        parts.hosts.webDomain = QStringLiteral("dropbox.test");
        parts.hosts.contentDomain = QStringLiteral("dropboxusercontent.test");
    }
    // The factory below runs after this function has returned and parts has been moved from, so it
    // holds its own share of the client and its own copy of the hosts. Those hosts are copied
    // after the test block above has set them; the order matters.
    const std::shared_ptr<dropbox::DropboxClient> client = model.services().dropboxClient;
    parts.client = [client, hosts = parts.hosts]() -> std::shared_ptr<LinkSheetClient> {
        // A host without a Dropbox client gives no sheet client either, so listing the links works
        // without one.
        if (!client) return nullptr;
        return linkSheetClientOver(client, nullptr, hosts);
    };
    model.linksState().useParts(std::move(parts));
}

// The facts of one link, from which both output forms are made. It only reads the model; whatever
// the model has no entry for becomes a zero, an empty text or null.
QJsonObject linkFacts(const AppModel& model, const SourceRow& source, const QString& today) {
    const SourceCount counts = [&] {
        const auto it = model.sourceCounts().find(source.id);
        return it == model.sourceCounts().end() ? SourceCount{} : it->second;
    }();
    const LinksState& state = model.linksState();
    const auto walking = state.walking().find(source.id);
    const auto note = state.notes().find(source.id);
    // A row without link data is treated as an empty link, so the fields below need no test of
    // their own.
    const SourceRow::Link link = source.link.value_or(SourceRow::Link{});
    // The day counters belong to the day stored beside them. When that is not today they are left
    // from an earlier day and count as 0: 12 requests stored under yesterday's key give
    // todayRequests 0, while the totals stay as they are.
    const bool isToday = link.day == today;
    return {{QStringLiteral("id"), source.id},
            {QStringLiteral("name"), source.name},
            {QStringLiteral("kind"), link.isFolder ? QStringLiteral("folder") : QStringLiteral("video")},
            {QStringLiteral("videos"), counts.total},
            {QStringLiteral("read"), counts.indexed},
            {QStringLiteral("waiting"), counts.pending},
            {QStringLiteral("skipped"), counts.skipped},
            {QStringLiteral("problem"), source.problem},
            {QStringLiteral("note"), note == state.notes().end() ? QString() : note->second},
            {QStringLiteral("walking"), walking == state.walking().end() ? QJsonValue() : QJsonValue(walking->second)},
            {QStringLiteral("todayRequests"), isToday ? link.dayRequests : 0},
            {QStringLiteral("todayBytes"), isToday ? link.dayBytes : 0},
            {QStringLiteral("totalRequests"), link.requests},
            {QStringLiteral("totalBytes"), link.bytes}};
}

int listLinks(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printListHelp(out);
            return Host::done;
        }
        // A second --json isn't taken here and ends as an unexpected argument.
        if (arg == u"--json" && !json) {
            json = true;
            continue;
        }
        err << "sonark-tool links: unexpected argument " << arg << "\n";
        printListHelp(err);
        return Host::badUse;
    }
    // No Dropbox services are passed: the list is made from what the library already holds.
    Host host(out, err);
    useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    // Taken once before the loop, so all the lines agree on what today is even if midnight passes
    // meanwhile.
    const QString today = dayKey(double(QDateTime::currentSecsSinceEpoch()));
    for (const SourceRow& source : linkSources(model)) {
        // Both forms print from this one object, so the text line and the JSON line can't disagree
        // about a number.
        const QJsonObject f = linkFacts(model, source, today);
        if (json) {
            out << QJsonDocument(f).toJson(QJsonDocument::Compact) << "\n";
            continue;
        }
        // Null means that no walk is going on and prints as "-", which keeps it apart from a walk
        // that stands at 0.
        const QJsonValue walking = f.value(QStringLiteral("walking"));
        out << source.id << " " << f.value(QStringLiteral("kind")).toString()
            << " videos=" << f.value(QStringLiteral("videos")).toInteger()
            << " read=" << f.value(QStringLiteral("read")).toInteger()
            << " waiting=" << f.value(QStringLiteral("waiting")).toInteger()
            << " skipped=" << f.value(QStringLiteral("skipped")).toInteger()
            << " walking=" << (walking.isNull() ? QStringLiteral("-") : QString::number(walking.toInteger()))
            << " today=" << f.value(QStringLiteral("todayRequests")).toInteger() << "/"
            << f.value(QStringLiteral("todayBytes")).toInteger()
            << " total=" << f.value(QStringLiteral("totalRequests")).toInteger() << "/"
            << f.value(QStringLiteral("totalBytes")).toInteger() << " name=" << quoted(source.name)
            << " problem=" << quoted(source.problem) << " note=" << quoted(f.value(QStringLiteral("note")).toString())
            << "\n";
    }
    return Host::done;
}

// An absent limit and a limit of 0 differ: absent, the sheet keeps the limit it has by itself;
// with 0, from "--limit none", it is told to have none.
struct AddOptions {
    QString url;
    bool passwordFromInput = false;
    std::optional<qint64> limit;  // bytes, 0 for none
    bool now = false;
};

// The options, or the exit code of a wrong use.
std::variant<AddOptions, int> addOptions(const QStringList& args, QTextStream& out, QTextStream& err) {
    AddOptions o;
    // Kept apart from the url's text, so an empty argument counts as given and is left to the
    // sheet to judge.
    bool haveURL = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printListHelp(out);
            return int(Host::done);
        }
        if (arg == u"--password-stdin") {
            o.passwordFromInput = true;
        } else if (arg == u"--now") {
            o.now = true;
        } else if (arg == u"--limit" && i + 1 < args.size()) {
            const QString value = args[++i];
            bool ok = false;
            // As in `links pick`, "none" is compared before ok is looked at, and a gigabyte is
            // 1,000,000,000 bytes: "--limit 2" gives 2,000,000,000, while "0", "2.5" and anything
            // above 1,000,000 are refused.
            const qint64 gb = value.toLongLong(&ok);
            if (value == u"none") o.limit = 0;
            else if (ok && gb >= 1 && gb <= 1'000'000) o.limit = gb * 1'000'000'000;
            else {
                err << "sonark-tool links add: --limit takes whole gigabytes or none, not " << value << "\n";
                return int(Host::badUse);
            }
        } else if (!haveURL && !arg.startsWith(u"--")) {
            o.url = arg;
            haveURL = true;
        } else {
            err << "sonark-tool links add: unexpected argument " << arg << "\n";
            printListHelp(err);
            return int(Host::badUse);
        }
    }
    if (!haveURL) {
        printListHelp(err);
        return int(Host::badUse);
    }
    return o;
}

// The first line of standard input, without its line end.
std::optional<QString> passwordFromInput() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return std::nullopt;
    // The length is bounded, so endless input without a line break can't fill the memory. Only
    // line ends are cut afterwards, "\r\n" included; spaces belong to the password. Empty input
    // gives an empty password and not nullopt, which is kept for input that can't be opened.
    QByteArray line = in.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// Why the sheet cannot go on, in words; none when it shows the preview.
std::optional<QString> stageProblem(const LinkSheetModel::Stage& stage, bool passwordGiven) {
    namespace st = link_stage;
    if (const auto* refused = std::get_if<st::Refused>(&stage)) return refused->text;
    if (const auto* failed = std::get_if<st::Failed>(&stage)) return failed->text;
    // The sheet's own words win. Without them the stage alone doesn't tell a wrong password from a
    // missing one, so the caller says whether one was given.
    if (const auto* password = std::get_if<st::Password>(&stage)) {
        if (password->text) return *password->text;
        return passwordGiven ? QStringLiteral("That password doesn't open this link.")
                             : QStringLiteral("This link needs a password: give it with --password-stdin.");
    }
    if (std::holds_alternative<st::NotConnected>(stage))
        return QStringLiteral("Dropbox isn't connected. Connect it first: sonark-tool dropbox connect.");
    if (std::holds_alternative<st::NeedsPermission>(stage) || std::holds_alternative<st::ConnectFailed>(stage))
        return QStringLiteral("Sonark may not read shared links yet. Connect Dropbox again to allow it: "
                              "sonark-tool dropbox connect.");
    if (std::holds_alternative<st::Input>(stage)) return QStringLiteral("There is no link to check.");
    // The remaining stages aren't problems. Duplicate would end here too, which is why addLink
    // tests for it before it calls this.
    return std::nullopt;
}

// The bytes are printed plain, without a unit step. A folder "Clips" with 3 videos of 1500 bytes
// together and a walk that isn't complete gives "preview: Clips, folder, 3 videos, 1500 bytes (not
// all listed)".
QString previewLine(const LinkSheetModel::Preview& p) {
    return QStringLiteral("preview: ") + (p.meta.name.isEmpty() ? QStringLiteral("Dropbox link") : p.meta.name) +
           (p.meta.isFolder ? QStringLiteral(", folder, ") : QStringLiteral(", video, ")) + QString::number(p.videos) +
           (p.videos == 1 ? QStringLiteral(" video, ") : QStringLiteral(" videos, ")) + QString::number(p.bytes) +
           QStringLiteral(" bytes") + (p.complete ? QString() : QStringLiteral(" (not all listed)"));
}

// Drives the sheet through its stages in the order a window would: open, check, count, limit, add.
// Each way out after the check closes the sheet, except when the host itself was stopped, and
// turns the stage reached into an exit code.
int addLink(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::variant<AddOptions, int> parsed = addOptions(args, out, err);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const AddOptions& o = std::get<AddOptions>(parsed);
    std::optional<QString> password;
    if (o.passwordFromInput) {
        // Read before the host is made, so unreadable input ends the command before the library is
        // opened.
        password = passwordFromInput();
        if (!password) {
            err << "sonark-tool links add: standard input cannot be read\n";
            return Host::failed;
        }
    }

    Host host(out, err, dropboxModelServices());
    useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    // Test builds: a source's link item leaves the keyring first (as when the
    // user cleared it), so that the add gives that source its link back.
    if (const std::string forget = testVariable("SONARK_TEST_FORGET_LINK_ITEM"); !forget.empty()) {
        // The get() after the async call waits until the item is gone, so the sheet opened below
        // can't still find it.
        const QString id = QString::fromStdString(forget);
        std::async(std::launch::async, [id] {
            links::LinkRuntime::shared()->secrets().setLinkItem(links::LinkItem::url, std::nullopt, id);
        }).get();
    }

    openLinkSheet(model, o.url);
    // The shared pointer keeps the sheet alive here even after closeLinkSheet has let go of it.
    const std::shared_ptr<LinkSheetModel> sheet = model.linksState().linkSheet();
    if (!sheet) return Host::failed;
    // The check runs after this returns: it takes the password.
    if (password) sheet->setPassword(*password);
    // Done means more than a finished check. Without a preview there is nothing to count and the
    // stage tells why; with one, the counting and the walk must have ended too, or the preview
    // line would print numbers that are still growing.
    const auto checked = [&] {
        if (!sheet->checkTask().isFinished()) return false;
        const std::optional<LinkSheetModel::Preview>& p = sheet->preview();
        return !p || (!p->counting && sheet->walkTask().isFinished());
    };
    if (const std::optional<int> stopped = host.runUntil(checked)) return *stopped;

    // A link the library already has is no failure: it prints the sheet's text to out and ends
    // with Host::done.
    if (const auto* duplicate = std::get_if<link_stage::Duplicate>(&sheet->stage())) {
        out << duplicate->text << "\n";
        closeLinkSheet(model);
        return Host::done;
    }
    if (const std::optional<QString> problem = stageProblem(sheet->stage(), password.has_value())) {
        err << *problem << "\n";
        closeLinkSheet(model);
        return Host::failed;
    }
    // The stage named no problem and yet there is no preview; this has to be caught here because
    // the lines below dereference it.
    if (!sheet->preview()) {
        err << "The link couldn't be checked. Try again.\n";
        closeLinkSheet(model);
        return Host::failed;
    }
    out << previewLine(*sheet->preview()) << "\n";
    // Set before startAdd, so the limit already holds when the add chooses its videos. It applies
    // to folders only: for a link to a single video, --limit is accepted and has no effect.
    if (o.limit && sheet->preview()->meta.isFolder) sheet->setSkipOverBytes(*o.limit);

    const TaskHandle adding = sheet->startAdd(o.now);
    if (const std::optional<int> stopped = host.waitFor(adding)) return *stopped;
    // Pushes the preview line out now, ahead of anything written to err or printed by the scan
    // below.
    out.flush();
    // Asked a second time because the stage can also turn into Duplicate during the add itself.
    if (const auto* duplicate = std::get_if<link_stage::Duplicate>(&sheet->stage())) {
        out << duplicate->text << "\n";
        closeLinkSheet(model);
        return Host::done;
    }
    // The add task can end without having added the link. The sheet's own problem is printed if it
    // has one; otherwise the text says that no video was chosen, as can happen when the limit
    // leaves none.
    if (!sheet->added()) {
        err << sheet->addProblem().value_or(QStringLiteral("The link wasn't added: none of its videos is chosen."))
            << "\n";
        closeLinkSheet(model);
        return Host::failed;
    }
    closeLinkSheet(model);
    // Without --now the work ends with the add, and a notice left by it decides the exit code.
    if (!o.now) return host.noticeCode();
    // Read now: the scan the add asked for, as `scan` runs it.
    host.showProgress();
    // The sheet is closed by now; the host runs the queued jobs to their end, and ended() makes
    // the closing output and the exit code from how they stopped.
    const std::optional<int> stopped = host.runJobs();
    return ended(host, stopped, out);
}

}  // namespace links_model_commands

// Whatever doesn't begin with "add" is taken as options of the list, and listLinks refuses those
// it doesn't know.
int linksModelCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && args.front() == u"add") return links_model_commands::addLink(args.mid(1), out, err);
    return links_model_commands::listLinks(args, out, err);
}

// Gives the help to LinksCommand.cpp, which appends it to its own, without opening up the inner
// namespace.
void printLinksModelHelp(QTextStream& to) { links_model_commands::printListHelp(to); }

}  // namespace sonark::tool
