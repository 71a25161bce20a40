// `sonark-tool dropbox whole-reads [--gb N] [--allow ID...] [--json]`: the
// whole-video reads of this data folder: the daily allowance, the bytes read
// whole today, the totals and the videos approved for a whole read. --gb
// stores a new allowance and --allow approves videos (the list only grows)
// before they are printed.

#include "dropbox/WholeSpan.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {

namespace {

void printWholeReadsHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox whole-reads [--gb N] [--allow ID...] [--json]\n"
          "  Reads of whole videos whose sound is woven too finely into the picture:\n"
          "    allowance  gigabytes a day (0: only approved videos; below 0: no limit)\n"
          "    today      bytes read whole today\n"
          "    total      bytes read whole in all, and the number of such reads\n"
          "    approved   the videos approved for a whole read\n"
          "  --gb N        stores the allowance\n"
          "  --allow ID... approves these videos (the list only grows)\n"
          "  --json        one object: gigabytesPerDay, todayBytes, totalBytes, totalFiles, approved\n";
}

// Reads the whole command line before it stores anything, so "--gb 5 --bogus" is refused and
// leaves the allowance as it was.
int dropboxWholeReads(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    // Optional, because 0 is a real allowance and has to differ from --gb not being given.
    std::optional<qint64> gigabytes;
    QStringList allow;
    // True while plain words are taken as video ids. --allow switches it on, --json and --gb
    // switch it off: in "--allow a b --json c" the ids are a and b, and c is refused.
    bool allowing = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printWholeReadsHelp(out);
            return Host::done;
        }
        if (arg == u"--json") {
            json = true;
            allowing = false;
            continue;
        }
        // The next word is taken as the value whatever it looks like, so "--gb -1" works. As the
        // last word, --gb has no value and falls through to the error below.
        if (arg == u"--gb" && i + 1 < args.size()) {
            bool ok = false;
            gigabytes = args[++i].toLongLong(&ok);
            allowing = false;
            // A value that is not a whole number drops to the error below. arg still refers to the
            // option there, so "--gb ten" is reported as bad argument --gb.
            if (ok) continue;
        } else if (arg == u"--allow") {
            allowing = true;
            // Only a leading "--" marks an option here, so an id may begin with a single dash.
            continue;
        } else if (allowing && !arg.startsWith(u"--") && !arg.isEmpty()) {
            allow.append(arg);
            continue;
        }
        err << "sonark-tool dropbox whole-reads: bad argument " << arg << "\n";
        printWholeReadsHelp(err);
        return Host::badUse;
    }
    WholeSpan::Reads& reads = WholeSpan::Reads::shared();
    if (gigabytes) reads.setGigabytesPerDay(*gigabytes);
    // --allow without ids is accepted and changes nothing.
    if (!allow.isEmpty()) reads.allowOnce(allow);

    // Read after the two stores above, so the output already shows a new allowance and new
    // approvals.
    const WholeSpan::Totals totals = reads.totals();
    // A set, so the ids come out sorted and without duplicates in both forms of output.
    const std::set<QString> approved = reads.approvedOnce();
    if (json) {
        QJsonArray ids;
        for (const QString& id : approved) ids.append(id);
        const QJsonObject object{{QStringLiteral("gigabytesPerDay"), reads.gigabytesPerDay()},
                                 {QStringLiteral("todayBytes"), totals.today},
                                 {QStringLiteral("totalBytes"), totals.bytes},
                                 {QStringLiteral("totalFiles"), totals.files},
                                 {QStringLiteral("approved"), ids}};
        // Compact form keeps the object on one line, which suits a script reading line by line.
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
        return Host::done;
    }
    QStringList ids(approved.begin(), approved.end());
    out << "allowance: " << reads.gigabytesPerDay() << " GB a day\n"
        << "today: " << totals.today << " bytes\n"
        << "total: " << totals.bytes << " bytes in " << totals.files << " reads\n"
        << "approved: " << (ids.isEmpty() ? QStringLiteral("none") : ids.join(u' ')) << "\n";
    return Host::done;
}

const DropboxVerb::Register registered{{QStringLiteral("whole-reads"),
                                        QStringLiteral("whole-reads [--gb N] [--allow ID...] [--json]"),
                                        QStringLiteral("the whole-video allowance, today's bytes, totals, approved videos"),
                                        dropboxWholeReads}};

}  // namespace

}  // namespace sonark::tool
