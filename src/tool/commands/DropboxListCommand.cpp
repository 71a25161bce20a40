// `sonark-tool dropbox list PATH [--recursive] [--json]`: the entries of a
// Dropbox folder, one a line (kind, path, size, modified), every page
// followed and printed as it comes.

#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/CancellationError.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {

namespace {

// Prints a Dropbox folder page by page, as tab separated text or one JSON object a line.
// dropboxList() checks the arguments, then fetches and prints inside one runDropboxCall, so a long
// folder shows its first entries before the last page is asked for. Each entry passes through
// lineOf(), which draws on kindOf() and modifiedText() for both forms. Pages printed before a
// failure or a stop remain in the output, and the exit code tells that the list is not whole.
void printListHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox list PATH [--recursive] [--json]\n"
          "  Lists the Dropbox folder PATH (\"/\" is the whole Dropbox), one entry a line: kind (file,\n"
          "  folder, deleted or other), path, size in bytes and modified time (UTC, \"-\" when none),\n"
          "  separated by tabs; every page is followed.\n"
          "  --recursive  the folders below too\n"
          "  --json       one object a line: kind, path, size, modified (absent when none)\n"
          "  Exit 4 with the failure's text (not connected, not found, …), 130 on Ctrl-C.\n";
}

// The order counts: folders and deleted entries have no revision either and would come out as
// "other" if the last test ran first.
QString kindOf(const DropboxEntry& entry) {
    if (entry.isFolder) return QStringLiteral("folder");
    if (entry.isDeleted) return QStringLiteral("deleted");
    // Dropbox may add kinds: only a file has a revision.
    return entry.rev.isEmpty() ? QStringLiteral("other") : QStringLiteral("file");
}

// No time gives no value, and the caller chooses how to show that: "-" in text, no key in JSON.
std::optional<QString> modifiedText(const DropboxEntry& entry) {
    if (!entry.modified) return std::nullopt;
    // The cast cuts fractions of a second off. 0 gives "1970-01-01T00:00:00Z".
    return QDateTime::fromSecsSinceEpoch(qint64(*entry.modified), Qt::UTC).toString(Qt::ISODate);
}

QString lineOf(const DropboxEntry& entry, bool json) {
    const std::optional<QString> modified = modifiedText(entry);
    if (json) {
        QJsonObject o{{"kind", kindOf(entry)}, {"path", entry.pathDisplay}, {"size", entry.size}};
        if (modified) o.insert("modified", *modified);
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    // Tabs and line breaks of a name stay on its line.
    QString path = entry.pathDisplay;
    // A name holding a tab would otherwise add a column. JSON escapes these characters itself, so
    // only that form keeps the path exactly.
    path.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return kindOf(entry) + u'\t' + path + u'\t' + QString::number(entry.size) + u'\t' + modified.value_or(QStringLiteral("-"));
}

int dropboxList(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> path;
    bool recursive = false;
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printListHelp(out);
            return Host::done;
        }
        if (arg == u"--recursive") {
            recursive = true;
        } else if (arg == u"--json") {
            json = true;
        } else if (!path && !arg.isEmpty() && !arg.startsWith(u'-')) {
            // The first word without a dash is the path; a second one falls through to the error
            // below.
            path = arg;
        } else {
            err << "sonark-tool dropbox list: unknown argument " << arg << "\n";
            printListHelp(err);
            return Host::badUse;
        }
    }
    if (!path) {
        printListHelp(err);
        return Host::badUse;
    }
    // Dropbox names its root "".
    const QString folder = *path == u"/" ? QString() : *path;
    // Holds an exit code only when the call did not end normally; a finished listing falls through
    // to done.
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("list"), err, [&](std::stop_token stop) {
        dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
        auto page = client.listFolder(folder, recursive, stop);
        for (;;) {
            for (const DropboxEntry& entry : page.entries) out << lineOf(entry, json) << "\n";
            // Flushed per page, so a reader on a pipe gets entries while the next request is still
            // running.
            out.flush();
            // Leaves the lambda, not the command. An empty page does not end the loop, only
            // hasMore does.
            if (!page.hasMore) return;
            // Catches a stop that came while the page was being printed, before another request
            // goes out.
            if (stop.stop_requested()) throw CancellationError();
            page = client.listFolderContinue(page.cursor, stop);
        }
    }))
        return *stopped;
    return Host::done;
}

const DropboxVerb::Register listRegistered{{QStringLiteral("list"), QStringLiteral("list PATH [--recursive] [--json]"),
                                            QStringLiteral("lists a Dropbox folder, every page followed"),
                                            dropboxList}};

}  // namespace

}  // namespace sonark::tool
