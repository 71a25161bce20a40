// `sonark-tool links parse TEXT [--resolve]`: the Dropbox link a paste holds,
// as the add-a-link sheet reads it: its kind, its hash and its canonical form.
// TEXT "-" reads standard input. --resolve first asks Dropbox where a short
// link leads.

#include "core/Failure.h"
#include "links/SharedLink.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/DropboxReach.h"

#include <QFile>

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
          "             (a failure prints its text, exit 4)\n";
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
    if (*text == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            err << "sonark-tool links parse: standard input cannot be read\n";
            return Host::failed;
        }
        // Only the first 20,000 characters are ever looked at.
        text = QString::fromUtf8(in.read(qint64(SharedLink::textLimit) * 4));
    }
    const DropboxReach reach = dropboxReach();
    std::optional<SharedLink::Parsed> parsed = SharedLink::parse(*text, reach.hosts);
    if (!parsed) {
        out << "no link\n";
        return Host::badUse;
    }
    if (resolve && parsed->kind == SharedLink::Kind::shortLink) {
        try {
            const QUrl target = SharedLink::resolve(*reach.transport, parsed->url, {}, reach.hosts);
            parsed = SharedLink::Parsed{target, SharedLink::kind(target, reach.hosts)};
        } catch (const Failure& failure) {
            err << QString::fromStdString(failure.userText()) << "\n";
            return Host::failed;
        }
    }
    out << "kind=" << SharedLink::toText(parsed->kind) << " hash=" << SharedLink::hash(parsed->url, reach.hosts)
        << " link=" << parsed->url.toString(QUrl::FullyEncoded) << "\n";
    return Host::done;
}

int links(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && (args.front() == u"--help" || args.front() == u"-h")) {
        printLinksHelp(out);
        return Host::done;
    }
    if (args.isEmpty() || args.front() != u"parse") {
        err << "sonark-tool links: unknown verb " << (args.isEmpty() ? QString() : args.front()) << "\n";
        printLinksHelp(err);
        return Host::badUse;
    }
    return parseLink(args.mid(1), out, err);
}

const ToolCommand::Register registered{{QStringLiteral("links"), QStringLiteral("links parse TEXT [--resolve]"),
                                        QStringLiteral("find the Dropbox shared link in a text: its kind, hash and canonical form"),
                                        links, true}};

}  // namespace
}  // namespace sonark::tool
