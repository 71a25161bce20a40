// `sonark-tool dropbox read PATH [--size N] [--version TEXT] [-o OUT.mov]
// [--json]`: reads one Dropbox video's sound the way a scan does (its index,
// then its sound ranges, or the whole file where it must be) through the
// signed-in client, and prints what the plan chose and what the read took.

#include "core/WholeSpan.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/remote/SoundRead.h"
#include "footage/FileError.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {

namespace {

void printReadHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox read PATH [--size N] [--version TEXT] [-o OUT.mov] [--json]\n"
          "  Reads the sound of the Dropbox video PATH as a scan does and prints the plan's choice\n"
          "  (\"planned\" requests, \"planBytes\", \"plan\" strategy) and the read's numbers: \"bytes\"\n"
          "  fetched, \"requests\", \"ranges\", \"sound\" bytes, \"size\" of the video, \"ms\", \"strategy\".\n"
          "  --size N        the size the listing gives (used when Dropbox reports none)\n"
          "  --version TEXT  the version text (size|seconds) the plan is kept under\n"
          "  -o OUT.mov      keep the sound-only movie there\n"
          "  --json          one JSON object instead of lines\n"
          "  Exit 4 with the failure's text (a video that cannot be read this way, one that must be\n"
          "  read whole now or later, not connected, …), 130 on Ctrl-C: no movie is left, what was\n"
          "  fetched is kept for the next read.\n";
}

// Ends in one of three ways: the call was stopped or failed and its code is returned, the read was
// refused and the refusal is printed, or there is a sound file whose numbers are printed. In the
// last case the temporary movie is discarded whether or not a copy was asked for.
int dropboxRead(const QStringList& args, QTextStream& out, QTextStream& err) {
    std::optional<QString> path;
    // 0 stands for "not given", and the parser accepts an explicit 0 too.
    qint64 size = 0;
    std::optional<QString> version;
    std::optional<QString> output;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option that needs a value but stands last fails this test and ends up in the
        // unknown-argument branch, as does a second path. A repeated option replaces its earlier
        // value.
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--help" || arg == u"-h") {
            printReadHelp(out);
            return Host::done;
        }
        if (arg == u"--json") {
            json = true;
        } else if (arg == u"--size" && hasValue) {
            bool ok = false;
            size = args[++i].toLongLong(&ok);
            if (!ok || size < 0) {
                err << "sonark-tool dropbox read: --size wants a number of bytes\n";
                return Host::badUse;
            }
        } else if (arg == u"--version" && hasValue) {
            version = args[++i];
        } else if (arg == u"-o" && hasValue) {
            output = args[++i];
        } else if (!path && !arg.isEmpty() && !arg.startsWith(u'-')) {
            path = arg;
        } else {
            err << "sonark-tool dropbox read: unknown argument " << arg << "\n";
            printReadHelp(err);
            return Host::badUse;
        }
    }
    if (!path) {
        printReadHelp(err);
        return Host::badUse;
    }

    // Filled from the report callback while the read runs. A later plan event replaces an earlier
    // one, and if none comes the default values are printed.
    FetchEvents::Planned planned;
    FetchContext context;
    context.firstPass = false;
    context.wholeLane = true;
    context.videoID = *path;
    // The callback writes to a local by reference and the read gets the context by pointer, so
    // both have to outlive the call. They do, being declared outside the lambda.
    context.report = [&](const FetchEvent& event) {
        if (const auto* p = std::get_if<FetchEvents::Planned>(&event)) planned = *p;
    };
    // After a call that was neither stopped nor failed, either read holds a result or refusal
    // holds the reason.
    std::optional<dropbox::DropboxAudio::Read> read;
    QString refusal;
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("read"), err, [&](std::stop_token stop) {
            try {
                // The three exceptions caught below are answers about this video, not failures of
                // the call, so they become text and the lambda returns normally. Anything else
                // thrown passes on to runDropboxCall.
                read = dropbox::DropboxAudio::read(*path, size, version, dropbox::DropboxClient::shared(), &context,
                                                   stop);
            } catch (const Placeholder& lasting) {
                refusal = lasting.reason();
            } catch (const WholeSpan::Waiting& waiting) {
                refusal = QStringLiteral("a whole read must wait: ") + waiting.why();
            } catch (const WholeSpan::Next& next) {
                // A value of 1500000 gives "needs a whole read of 1500000 bytes". Nothing is read
                // whole here; the command only reports the need.
                refusal = QStringLiteral("needs a whole read of %1 bytes").arg(next.bytes());
            }
        }))
        return *stopped;
    // Reached without a result only through one of the catches above, so refusal has been set.
    if (!read) {
        err << "sonark-tool dropbox read: " << refusal << "\n";
        return Host::failed;
    }
    if (output) {
        // QFile::copy does not overwrite an existing file, so an earlier output has to go first or
        // a second run with the same -o would fail.
        QFile::remove(*output);
        const bool copied = QFile::copy(read->url, *output);
        // Comes before the check of the copy, so the temporary movie goes away on failure as well.
        dropbox::DropboxAudio::discard(read->url);
        if (!copied) {
            err << "sonark-tool dropbox read: could not write " << *output << "\n";
            return Host::failed;
        }
    } else {
        // Without -o only the numbers are wanted. They are held in the result itself, so they can
        // still be printed after the movie is gone.
        dropbox::DropboxAudio::discard(read->url);
    }

    const QString strategy = dropbox::toText(read->strategy);
    if (json) {
        // The first three values come from the plan event and the rest from the finished read.
        // "plan" and "strategy" are kept apart for that reason: one is what was chosen beforehand,
        // the other what the read reports.
        const QJsonObject object{{QStringLiteral("planned"), planned.requests},
                                 {QStringLiteral("planBytes"), planned.bytes},
                                 {QStringLiteral("plan"), planned.strategy},
                                 {QStringLiteral("bytes"), read->fetched},
                                 {QStringLiteral("requests"), read->requests},
                                 {QStringLiteral("ranges"), read->ranges},
                                 {QStringLiteral("sound"), read->audio},
                                 {QStringLiteral("size"), read->size},
                                 {QStringLiteral("ms"), read->ms},
                                 {QStringLiteral("strategy"), strategy}};
        // The compact form has no line breaks of its own, so the object takes exactly one line of
        // output.
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
        return Host::done;
    }
    out << "planned " << planned.requests << "\n";
    out << "planBytes " << planned.bytes << "\n";
    out << "plan " << planned.strategy << "\n";
    out << "bytes " << read->fetched << "\n";
    out << "requests " << read->requests << "\n";
    out << "ranges " << read->ranges << "\n";
    out << "sound " << read->audio << "\n";
    out << "size " << read->size << "\n";
    out << "ms " << read->ms << "\n";
    out << "strategy " << strategy << "\n";
    return Host::done;
}

const DropboxVerb::Register readRegistered{
    {QStringLiteral("read"), QStringLiteral("read PATH [--size N] [--version TEXT] [-o OUT.mov] [--json]"),
     QStringLiteral("reads one video's sound as a scan does and prints the plan's choice and the read's numbers"),
     dropboxRead}};

}  // namespace

}  // namespace sonark::tool
