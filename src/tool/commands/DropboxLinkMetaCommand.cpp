// `sonark-tool dropbox link-meta URL [--path P] [--patient] [--password-stdin]`:
// what Dropbox says of a shared link (or of the file at P inside a folder
// link), as one JSON object. A link's password is read from standard input
// only: an argument would show it to every user of the machine.

#include "dropbox/client/DropboxClient.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace sonark::tool {

namespace {

// The longest password line read from standard input.
constexpr qint64 passwordLineMost = 4096;

void printLinkMetaHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox link-meta URL [--path P] [--patient] [--password-stdin]\n"
          "  Asks Dropbox what the shared link URL is (or the file at P inside a folder link) and\n"
          "  prints it as one JSON object: isFolder, name, id, size, rev, url, expires, allowDownload,\n"
          "  visibility, ownPathLower, modified, contentHash (dates in seconds since 1970, or null).\n"
          "  --patient         retry busy and failing answers (30 s each) instead of failing at once (15 s)\n"
          "  --password-stdin  read the link's password from the first line of standard input\n"
          "  Exit 4 with the failure's text (link gone, wrong password, not connected, …), 130 on Ctrl-C.\n";
}

// The first line of standard input without its line end; none when it
// cannot be read.
std::optional<QString> passwordLine() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return std::nullopt;
    QByteArray line = in.readLine(passwordLineMost);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

int dropboxLinkMeta(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> url;
    std::optional<QString> path;
    bool patient = false;
    bool passwordIn = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printLinkMetaHelp(out);
            return Host::done;
        }
        if (arg == u"--patient") {
            patient = true;
        } else if (arg == u"--password-stdin") {
            passwordIn = true;
        } else if (arg == u"--path" && i + 1 < args.size() && !path) {
            path = args[++i];
        } else if (!url && !arg.isEmpty() && !arg.startsWith(u'-')) {
            url = arg;
        } else {
            // The argument itself is not echoed: it may be a link or a password.
            err << "sonark-tool dropbox link-meta: unknown or repeated argument\n";
            printLinkMetaHelp(err);
            return Host::badUse;
        }
    }
    if (!url) {
        printLinkMetaHelp(err);
        return Host::badUse;
    }
    std::optional<QString> password;
    if (passwordIn) {
        password = passwordLine();
        if (!password) {
            err << "sonark-tool dropbox link-meta: standard input cannot be read\n";
            return Host::failed;
        }
    }
    dropbox::LinkMeta meta;
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("link-meta"), err, [&](std::stop_token stop) {
        meta = dropbox::DropboxClient::shared().sharedLinkMeta(*url, path, password, patient, stop);
    }))
        return *stopped;
    out << QString::fromUtf8(QJsonDocument(meta.toJson()).toJson(QJsonDocument::Compact)) << "\n";
    return Host::done;
}

const DropboxVerb::Register linkMetaRegistered{
    {QStringLiteral("link-meta"), QStringLiteral("link-meta URL [--path P] [--patient] [--password-stdin]"),
     QStringLiteral("what Dropbox says of a shared link, as one JSON object"), dropboxLinkMeta}};

}  // namespace

}  // namespace sonark::tool
