// `sonark-tool links parse TEXT [--resolve]`: the Dropbox link a paste holds,
// as the add-a-link sheet reads it: its kind, its hash and its canonical form.
// TEXT "-" reads standard input. --resolve first asks Dropbox where a short
// link leads.
// `sonark-tool links listing ID [--json]`: the saved listing of a link source
// (or of a sheet's preview): its walk, then one line per video. Only reads.

#include "core/Failure.h"
#include "links/LinkListing.h"
#include "links/SharedLink.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/DropboxReach.h"
#include "tool/commands/LinksModelCommands.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <cstdio>

namespace sonark::tool {

namespace {

using links::SharedLink;

void printLinksHelp(QTextStream& to) {
    to << "usage: sonark-tool links parse TEXT [--resolve]\n"
          "  Finds the Dropbox shared link in TEXT (\"-\": standard input) and prints\n"
          "    kind=KIND hash=HASH link=LINK\n"
          "  KIND is folder, file, short, transfer, home, paper, other or notDropbox; LINK is the\n"
          "  canonical link (a link off Dropbox unchanged). Without a link: \"no link\", exit 1.\n"
          "  --resolve  a short link is first followed to the folder or file link it stands for\n"
          "             (a failure prints its text, exit 4)\n"
          "usage: sonark-tool links listing ID [--json]\n"
          "  Prints the saved listing of the link source (or sheet preview) ID: a line of the link,\n"
          "    hash=HASH kind=folder|file videos=N name=NAME\n"
          "  a line of its walk,\n"
          "    walk complete=yes|no pending=N visited=N skipped=N seen=N listed=DATE checked=DATE\n"
          "  then one line per video, by path: SIZE ID PATH (the name for a single-file link).\n"
          "  --json  the same as one JSON object per line (a \"listing\", then \"video\" objects;\n"
          "          dates in seconds since 1970). No saved listing: \"no listing\", exit 1.\n";
    // The other link commands keep their help beside their code; appended here, they make one
    // text, so any wrong use that prints this help shows all the verbs.
    printLinksModelHelp(to);
    printLinkChecksHelp(to);
    printLinkJobsHelp(to);
    printLinkPickHelp(to);
}

// The seconds may have a fraction and are turned into whole milliseconds first: 1.5 becomes 1500.
// The text is in UTC, so it doesn't depend on the machine's time zone: 0 gives
// "1970-01-01T00:00:00Z". A date not known is "-", which keeps the field in its place on the line.
QString listingDate(const std::optional<double>& seconds) {
    if (!seconds) return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000), Qt::UTC).toString(Qt::ISODate);
}

// An unknown date is written as null instead of being left out, so each object has the same keys.
QJsonValue listingJsonDate(const std::optional<double>& seconds) {
    return seconds ? QJsonValue(*seconds) : QJsonValue(QJsonValue::Null);
}

// A QSet has no fixed order and may iterate differently from one run to the next; sorting gives
// the same output for the same listing.
QJsonArray sortedTexts(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return QJsonArray::fromStringList(list);
}

int showListing(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Optional, so that an id not given is told apart from one given as an empty string.
    std::optional<QString> id;
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printLinksHelp(out);
            return Host::done;
        }
        if (arg == u"--json" && !json) json = true;
        else if (!id) id = arg;
        else {
            err << "sonark-tool links listing: unexpected argument " << arg << "\n";
            return Host::badUse;
        }
    }
    if (!id) {
        printLinksHelp(err);
        return Host::badUse;
    }
    // No secrets and no traffic: the listing is only read.
    links::LinkListing listings(links::LinkListing::Parts{});
    const std::optional<links::LinkListing::State> state = listings.load(*id);
    // A missing listing is an answer, so it goes to out and not to err; the exit code still tells
    // it from a listing that was found.
    if (!state) {
        out << "no listing\n";
        return Host::badUse;
    }
    // Copied into a vector because the listing's own container isn't to be reordered, only the
    // output.
    std::vector<links::LinkListing::Video> videos(state->videos.cbegin(), state->videos.cend());
    // The id breaks ties between equal paths, as with videos whose path is empty, so the order
    // doesn't depend on how the listing stores them.
    std::sort(videos.begin(), videos.end(), [](const auto& a, const auto& b) {
        return a.relPath != b.relPath ? a.relPath < b.relPath : a.id < b.id;
    });
    // An empty walk stands in when none was saved. Both forms below test state->walk again before
    // they print from it, so its zeros are never shown as a real walk.
    const links::LinkListing::Walk walk = state->walk.value_or(links::LinkListing::Walk());
    if (json) {
        // "videos" is a count here; the videos themselves follow as lines of their own.
        // QJsonObject writes its keys in sorted order, so the order in this list doesn't show in
        // the output.
        QJsonObject head{{QStringLiteral("listing"), *id},
                         {QStringLiteral("hash"), state->hash},
                         {QStringLiteral("name"), state->name},
                         {QStringLiteral("isFolder"), state->isFolder},
                         {QStringLiteral("videos"), qint64(videos.size())},
                         {QStringLiteral("listedAt"), listingJsonDate(state->listedAt)},
                         {QStringLiteral("checkedAt"), listingJsonDate(state->checkedAt)},
                         {QStringLiteral("expires"), listingJsonDate(state->expires)}};
        // pending is a list and keeps its own order, while visited and skipped are sets and get
        // sorted. Of seen only the size is given. Without a walk the key is still there, as null.
        if (state->walk)
            head.insert(QStringLiteral("walk"),
                        QJsonObject{{QStringLiteral("pending"), QJsonArray::fromStringList(walk.pending)},
                                    {QStringLiteral("visited"), sortedTexts(walk.visited)},
                                    {QStringLiteral("skipped"), sortedTexts(walk.skipped)},
                                    {QStringLiteral("seen"), qint64(walk.seen.size())},
                                    {QStringLiteral("complete"), walk.complete}});
        else
            head.insert(QStringLiteral("walk"), QJsonValue::Null);
        // The compact form has no line breaks, and JSON escapes those inside strings, so each
        // object stays on one line and the output can be read line by line.
        out << QJsonDocument(head).toJson(QJsonDocument::Compact) << "\n";
        for (const auto& v : videos)
            out << QJsonDocument(QJsonObject{{QStringLiteral("video"), v.id},
                                             {QStringLiteral("name"), v.name},
                                             {QStringLiteral("path"), v.relPath},
                                             {QStringLiteral("size"), v.size},
                                             {QStringLiteral("modified"), listingJsonDate(v.modified)},
                                             {QStringLiteral("rev"), v.rev ? QJsonValue(*v.rev) : QJsonValue::Null},
                                             {QStringLiteral("contentHash"),
                                              v.contentHash ? QJsonValue(*v.contentHash) : QJsonValue::Null}})
                       .toJson(QJsonDocument::Compact)
                << "\n";
        return Host::done;
    }
    // The name comes last on the line because it may hold spaces; the fields before it can be
    // split at spaces.
    out << "hash=" << state->hash << " kind=" << (state->isFolder ? "folder" : "file") << " videos=" << videos.size()
        << " name=" << state->name << "\n";
    if (state->walk)
        out << "walk complete=" << (walk.complete ? "yes" : "no") << " pending=" << walk.pending.size()
            << " visited=" << walk.visited.size() << " skipped=" << walk.skipped.size() << " seen=" << walk.seen.size()
            << " listed=" << listingDate(state->listedAt) << " checked=" << listingDate(state->checkedAt) << "\n";
    else
        out << "walk none listed=" << listingDate(state->listedAt) << " checked=" << listingDate(state->checkedAt)
            << "\n";
    // The path stands last for the same reason. A video with an empty path shows its name instead,
    // so the column is filled for a single-file link as well.
    for (const auto& v : videos)
        out << v.size << " " << v.id << " " << (v.relPath.isEmpty() ? v.name : v.relPath) << "\n";
    return Host::done;
}

int parseLink(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> text;
    bool resolve = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printLinksHelp(out);
            return Host::done;
        }
        if (arg == u"--resolve" && !resolve) {
            resolve = true;
            continue;
        }
        if (!text) {
            text = arg;
            continue;
        }
        err << "sonark-tool links parse: unexpected argument " << arg << "\n";
        printLinksHelp(err);
        return Host::badUse;
    }
    if (!text) {
        printLinksHelp(err);
        return Host::badUse;
    }
    // A lone "-" means standard input, so it can't be used as a text to parse; nothing is lost, as
    // it holds no link.
    if (*text == u"-") {
        // The read below is capped in bytes, while textLimit counts characters. UTF-8 takes up to
        // four bytes for one character, so textLimit * 4 bytes are enough for textLimit characters
        // of any script. A character cut at the very end lies at or past the limit.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            err << "sonark-tool links parse: standard input cannot be read\n";
            return Host::failed;
        }
        // Only the first 20,000 characters are ever looked at.
        text = QString::fromUtf8(in.read(qint64(SharedLink::textLimit) * 4));
    }
    // The same hosts go to parse, resolve, kind and hash, so all four judge an address by one set
    // of Dropbox hosts.
    const DropboxReach reach = dropboxReach();
    std::optional<SharedLink::Parsed> parsed = SharedLink::parse(*text, reach.hosts);
    // No link in the text is an answer on out with exit 1, unlike a failed resolve, which goes to
    // err with exit 4.
    if (!parsed) {
        out << "no link\n";
        return Host::badUse;
    }
    // Only a short link is followed; for the other kinds --resolve changes nothing and asks
    // Dropbox nothing.
    if (resolve && parsed->kind == SharedLink::Kind::shortLink) {
        try {
            const QUrl target = SharedLink::resolve(*reach.transport, parsed->url, {}, reach.hosts);
            // The kind is worked out again from the target, and the hash below is taken from its
            // address, so the line describes the folder or file link and not the short one.
            parsed = SharedLink::Parsed{target, SharedLink::kind(target, reach.hosts)};
        } catch (const Failure& failure) {
            err << QString::fromStdString(failure.userText()) << "\n";
            return Host::failed;
        }
    }
    // Fully encoded, the address holds no raw space, so the three fields can be split at spaces.
    out << "kind=" << SharedLink::toText(parsed->kind) << " hash=" << SharedLink::hash(parsed->url, reach.hosts)
        << " link=" << parsed->url.toString(QUrl::FullyEncoded) << "\n";
    return Host::done;
}

// Picks the command by the first argument. Most verbs are cut off with mid(1) before the rest is
// passed on, but "add" and "--json" go to linksModelCommand with the list whole, because that
// command looks for "add" itself and reads "--json" as an option of the plain list.
int links(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && (args.front() == u"--help" || args.front() == u"-h")) {
        printLinksHelp(out);
        return Host::done;
    }
    if (!args.isEmpty() && args.front() == u"listing") return showListing(args.mid(1), out, err);
    // The library's link sources, and adding one.
    if (args.isEmpty() || args.front() == u"--json" || args.front() == u"add") return linksModelCommand(args, out, err);
    if (args.front() == u"check" || args.front() == u"raise" || args.front() == u"read-whole")
        return linkChecksCommand(args.front(), args.mid(1), out, err);
    if (args.front() == u"walk" || args.front() == u"open") return linkJobsCommand(args.front(), args.mid(1), out, err);
    if (args.front() == u"pick" || args.front() == u"read-not-chosen")
        return linkPickCommand(args.front(), args.mid(1), out, err);
    // An empty list has been handed to linksModelCommand above, so front() has something to return
    // from there on.
    if (args.front() != u"parse") {
        err << "sonark-tool links: unknown verb " << (args.isEmpty() ? QString() : args.front()) << "\n";
        printLinksHelp(err);
        return Host::badUse;
    }
    return parseLink(args.mid(1), out, err);
}

// The constructor of this static object runs at program start and enters the command; nothing else
// refers to it. The usage text repeats the verbs that links() tells apart, so a new verb has to be
// added in both places, and in the help.
const ToolCommand::Register registered{{QStringLiteral("links"), QStringLiteral("links [--json] | links add URL [--password-stdin] [--limit GB|none] [--now] | links parse TEXT [--resolve] | links listing ID [--json] | links check ID [--password-stdin] | links raise ID [--yes] | links read-whole ID | links pick ID [--limit GB|none] [--all|--none] [--tick KEY]... [--untick KEY]... [--read-only|--skip|--read-all FOLDER]... [--dry-run] | links read-not-chosen ID..."),
                                        QStringLiteral("the library's shared links and adding one; find the Dropbox shared link in a text: its kind, hash and canonical form"),
                                        links, true}};

}  // namespace
}  // namespace sonark::tool
