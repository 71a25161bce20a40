// `sonark-tool dropbox footage SOURCE-ID [--wait] [--json]`: lists one
// Dropbox folder source as a scan would, without storing anything: its rows,
// what the footage folders on this computer hold of it, and the sentence that
// says so.

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/footage/DropboxFootage.h"
#include "dropbox/footage/DropboxFootagePorts.h"
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/ListingLive.h"
#include "foundation/concurrency/CancellationError.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <memory>
#include <optional>

namespace sonark::tool {

namespace {

namespace footageverb {

// Lists one Dropbox folder source through the footage walk and prints its videos, what other
// sources hold of them and a closing sentence, as text or JSON. run() reads the arguments, looks
// the source up in the index and builds a DropboxFootage from it, the other sources and the shared
// client. The walk runs inside runStoppably and leaves either a result or a problem text in
// variables outside the lambda. Nothing goes to standard output until the walk has ended well, so
// a failed run prints no partial list.
void help(QTextStream& to) {
    to << "usage: sonark-tool dropbox footage SOURCE-ID [--wait] [--json]\n"
          "  Lists the Dropbox folder source SOURCE-ID as a scan would, without storing anything: one\n"
          "  line per video (id, path below the folder, size in bytes, why it cannot be read; tab\n"
          "  separated), then per footage folder on this computer how many of the folder's videos it\n"
          "  holds (\"held SOURCE-ID videos=N onlineOnly=N\") and the sentence that says so.\n"
          "  --wait  lists the folder on Dropbox first (else the saved listing is used as saved)\n"
          "  --json  one object per video (id, relPath, size, skipReason), then one object with\n"
          "          held and readThrough\n"
          "  Exit 1 for an unknown id or a source that is no Dropbox folder; 4 with the reason when\n"
          "  the folder is not listed yet, Dropbox is not connected or the listing failed.\n";
}

// A video without a skip reason still gets the last tab, so the column count does not depend on
// whether it can be read.
QString lineOf(const IndexWalk::Found& row) {
    return row.id + u'\t' + row.relPath + u'\t' + QString::number(row.size) + u'\t' + row.skipReason.value_or(QString());
}

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> id;
    bool wait = false;
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            help(out);
            return Host::done;
        }
        // A repeated --wait or --json fails its own test, is refused as an id because of its dash,
        // and so ends as an unknown argument. A second id ends there too.
        if (arg == u"--wait" && !wait) {
            wait = true;
        } else if (arg == u"--json" && !json) {
            json = true;
        } else if (!id && !arg.isEmpty() && !arg.startsWith(u'-')) {
            id = arg;
        } else {
            err << "sonark-tool dropbox footage: unknown argument " << arg << "\n";
            help(err);
            return Host::badUse;
        }
    }
    if (!id) {
        help(err);
        return Host::badUse;
    }

    return withLibrary(out, err, [&](Index& index) -> int {
        const std::optional<SourceRow> row = index.sources().source(*id);
        // An unknown id and a source of another kind get the same answer; the walk below needs a
        // Dropbox row.
        if (!row || row->kind != SourceRow::Kind::dropbox) {
            err << "sonark-tool dropbox footage: no Dropbox folder source has the id " << *id << "\n";
            return Host::badUse;
        }
        // The source itself must stay out of this list: it is what nestedFolders and the footage
        // compare the row with.
        std::vector<SourceRow> others;
        for (SourceRow& other : index.sources().all())
            if (other.id != row->id) others.push_back(std::move(other));

        // The process's one client: its sign-in, and the listing calls of --wait.
        const std::shared_ptr<Dropbox> client(&dropbox::DropboxClient::shared(), [](Dropbox*) {});
        // The client pointer above has a deleter that does nothing, because shared() keeps the
        // client: dropping the last copy here must not destroy it.
        const FootageServices services = dropbox::withDropbox(FootageServices{}, client);
        dropbox::DropboxFootage footage(*row, dropbox::DropboxFootage::nestedFolders(*row, others), others, services,
                                        wait);
        // These three carry the outcome out of the lambda. After a run without signal or
        // cancellation, either walked or problem is set.
        std::optional<dropbox::DropboxFootage::Walk> walked;
        std::optional<QString> problem;
        int signal = 0;
        try {
            signal = runStoppably([&](std::stop_token stop) {
                // Handlers are tried from the top and the last one takes any std::exception, so
                // the narrower types have to stand above it. Failures become text here; only a
                // cancellation is passed on to the outer try.
                try {
                    walked = footage.walk(stop);
                } catch (const CancellationError&) {
                    throw;
                } catch (const dropbox::DropboxListing::NotYet& notYet) {
                    problem = QString::fromStdString(notYet.userText());
                } catch (const DropboxFailure& failure) {
                    // A missing connection is told in the failure's own words; other Dropbox
                    // failures go through listingProblem, as general exceptions do.
                    problem = failure.kind() == DropboxFailure::Kind::notConnected
                                  ? QString::fromStdString(failure.userText())
                                  : dropbox::DropboxListing::listingProblem(failure);
                } catch (const std::exception& error) {
                    problem = dropbox::DropboxListing::listingProblem(error);
                }
            });
        } catch (const CancellationError&) {
            // 130 is 128 + 2, the shell's code for a run ended by SIGINT.
            return 130;
        }
        // Looked at before the problem, so a stopped run reports the signal even if the walk also
        // failed on its way out: SIGTERM, 15, gives 143.
        if (signal != 0) return 128 + signal;
        if (problem) {
            err << "sonark-tool dropbox footage: " << *problem << "\n";
            return Host::failed;
        }

        // Dereferencing is allowed only below the checks above: with a signal or a problem, walked
        // may be empty.
        const FootageListing& listing = walked->listing;
        if (json) {
            for (const IndexWalk::Found& found : listing.found) {
                QJsonObject line{{"id", found.id}, {"relPath", found.relPath}, {"size", found.size}};
                // The key is written for readable videos too, with null as its value, so each
                // object has the same four keys.
                line.insert("skipReason", found.skipReason ? QJsonValue(*found.skipReason) : QJsonValue());
                out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
            }
            QJsonArray held;
            for (const auto& [source, counts] : walked->held)
                held.append(QJsonObject{{"source", source}, {"videos", counts.videos}, {"onlineOnly", counts.onlineOnly}});
            // Printed even when nothing is held, with an empty array. It is the last line, and a
            // reader can tell it from the videos by its held key.
            const QJsonObject end{
                {"held", held},
                {"readThrough", listing.throughThisMac ? QJsonValue(*listing.throughThisMac) : QJsonValue()}};
            out << QString::fromUtf8(QJsonDocument(end).toJson(QJsonDocument::Compact)) << "\n";
            return Host::done;
        }
        for (const IndexWalk::Found& found : listing.found) out << lineOf(found) << "\n";
        for (const auto& [source, counts] : walked->held)
            out << "held " << source << " videos=" << counts.videos << " onlineOnly=" << counts.onlineOnly << "\n";
        // The text form leaves the sentence out when there is none, where JSON writes null.
        if (listing.throughThisMac) out << *listing.throughThisMac << "\n";
        return Host::done;
    });
}

}  // namespace footageverb

// Constructed during static initialization, which makes the verb known without a call from this
// code.
const DropboxVerb::Register footageRegistered{
    {QStringLiteral("footage"), QStringLiteral("footage SOURCE-ID [--wait] [--json]"),
     QStringLiteral("lists one Dropbox folder source as a scan would, without storing"), footageverb::run}};

}  // namespace

}  // namespace sonark::tool
