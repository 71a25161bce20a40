// `sonark-tool dropbox link PATH [--fresh] [--url]`: a temporary link of a
// Dropbox file through the client's link cache: the size Dropbox reports and
// whether the cache answered. The link itself opens the file to anyone who
// has it, so it is printed only when asked for.

#include "dropbox/client/DropboxClient.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

namespace sonark::tool {

namespace {

void printLinkHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox link PATH [--fresh] [--url]\n"
          "  Asks for a temporary link of the Dropbox file PATH (a link younger than three hours is\n"
          "  taken from the cache) and prints \"size\" (bytes, as Dropbox reports them) and \"cached\"\n"
          "  (yes when the cache answered).\n"
          "  --fresh  always ask Dropbox\n"
          "  --url    print the link too: anyone who has it can read the file for a few hours\n"
          "  Exit 4 with the failure's text (not connected, not found, …), 130 on Ctrl-C.\n";
}

int dropboxLink(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> path;
    bool fresh = false;
    bool showURL = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printLinkHelp(out);
            return Host::done;
        }
        if (arg == u"--fresh") {
            fresh = true;
        } else if (arg == u"--url") {
            showURL = true;
        } else if (!path && !arg.isEmpty() && !arg.startsWith(u'-')) {
            path = arg;
        } else {
            err << "sonark-tool dropbox link: unknown argument " << arg << "\n";
            printLinkHelp(err);
            return Host::badUse;
        }
    }
    if (!path) {
        printLinkHelp(err);
        return Host::badUse;
    }
    Dropbox::Link link;
    bool cached = false;
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("link"), err, [&](std::stop_token stop) {
        dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
        cached = !fresh && client.cachedLink(*path).has_value();
        link = client.link(*path, fresh, stop);
    }))
        return *stopped;
    out << "size " << link.size << "\n";
    out << "cached " << (cached ? "yes" : "no") << "\n";
    if (showURL) out << "url " << link.url.toString(QUrl::FullyEncoded) << "\n";
    return Host::done;
}

const DropboxVerb::Register linkRegistered{{QStringLiteral("link"), QStringLiteral("link PATH [--fresh] [--url]"),
                                            QStringLiteral("a temporary link of a Dropbox file: its size, and whether the cache answered"),
                                            dropboxLink}};

}  // namespace

}  // namespace sonark::tool
