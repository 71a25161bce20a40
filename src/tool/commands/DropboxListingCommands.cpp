// `sonark-tool dropbox saved-listings [--json]` and `dropbox video PATH`: what
// the saved Dropbox folder listings hold, read only.

#include "dropbox/listing/DropboxListing.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {

namespace {

namespace listing = dropbox::DropboxListing;

// Shows what the saved folder listings hold, without asking Dropbox. savedListings() takes the
// files from savedFiles(), reads each one by itself and prints a line for it, so one unreadable
// file does not hide the others. videoID() hands the path to the listing code and prints the id it
// finds. Both check their arguments before they read a listing, and both leave the files as they
// are.
QString listedAtText(const std::optional<double>& at) {
    if (!at) return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(*at * 1000.0), Qt::UTC).toString(Qt::ISODate);
}

QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

void printSavedHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox saved-listings [--json]\n"
          "  One line per saved listing file in \"Dropbox Listings\", by file name: its key, the folder, whether\n"
          "  the last pass completed, the videos, when it was last listed (UTC), the problem it gave up on\n"
          "  and whether it is the partial state of a first listing. A file that does not read says so.\n"
          "  --json  one object a line: key, folder, complete, videos, listedAt, problem, partial, readable\n";
}

int savedListings(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printSavedHelp(out);
            return Host::done;
        }
        // A second --json fails this test and is reported as unknown, like any other word.
        if (arg == u"--json" && !json) {
            json = true;
            continue;
        }
        err << "sonark-tool dropbox saved-listings: unknown argument " << arg << "\n";
        printSavedHelp(err);
        return Host::badUse;
    }
    QStringList files = listing::savedFiles();
    // Sorted here so that the output does not depend on the order in which the files were found.
    files.sort();
    for (const QString& path : files) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        // Takes five characters off without looking at them, so it relies on savedFiles() giving
        // names that end in ".json". "abc-partial.json" becomes the key "abc-partial", and the
        // next line then finds it partial.
        const QString key = name.chopped(5);  // ".json"
        const bool partial = key.endsWith(QStringLiteral("-partial"));
        // No value means the file did not read. It still gets a line, as key and partial come from
        // the name alone.
        const std::optional<listing::State> state = listing::readSavedFile(path);
        if (json) {
            QJsonObject line{{"key", key}, {"partial", partial}, {"readable", state.has_value()}};
            // An unreadable file's object has only key, partial and readable, so a reader should
            // test readable before it uses the other keys.
            if (state) {
                line.insert("folder", state->folder);
                line.insert("complete", state->complete);
                line.insert("videos", qint64(state->videos.size()));
                // A listing that never finished a pass has no time; JSON says null where the text
                // form says "never".
                line.insert("listedAt", state->listedAt ? QJsonValue(listedAtText(state->listedAt)) : QJsonValue::Null);
                line.insert("problem", orNull(state->problem));
            }
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
            continue;
        }
        out << key;
        if (!state) {
            out << "  unreadable\n";
            continue;
        }
        // The root folder is stored as an empty string and shown as "/" here, since an empty value
        // would be hard to see in the line. The JSON form gives the folder as stored.
        out << "  folder=" << (state->folder.isEmpty() ? QStringLiteral("/") : state->folder)
            << "  complete=" << (state->complete ? "yes" : "no") << "  videos=" << state->videos.size()
            << "  listedAt=" << (state->listedAt ? listedAtText(state->listedAt) : QStringLiteral("never"))
            << "  problem=" << (state->problem ? *state->problem : QStringLiteral("none"))
            << "  partial=" << (partial ? "yes" : "no") << "\n";
    }
    return Host::done;
}

void printVideoHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox video PATH\n"
          "  Prints the Dropbox file id that the saved listings give for the video at the Dropbox PATH\n"
          "  (case and accents as you like); exit 1 when no saved listing holds it.\n";
}

// Needs exactly one argument that is not empty. A path with spaces therefore has to be quoted in
// the shell, or it arrives as several words and gets the usage text.
int videoID(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.size() == 1 && (args.first() == u"--help" || args.first() == u"-h")) {
        printVideoHelp(out);
        return Host::done;
    }
    if (args.size() != 1 || args.first().isEmpty()) {
        printVideoHelp(err);
        return Host::badUse;
    }
    // The path goes on as typed; matching case and accents is left to the listing code.
    const std::optional<QString> id = listing::video(args.first());
    if (!id) {
        err << "sonark-tool dropbox video: no saved listing holds " << args.first() << "\n";
        // A path that no listing holds shares its exit code with wrong usage; only the message
        // tells them apart.
        return Host::badUse;
    }
    out << *id << "\n";
    return Host::done;
}

// These objects are built during static initialization and tie both verb names to the functions
// above.
const DropboxVerb::Register savedRegistered{{QStringLiteral("saved-listings"), QStringLiteral("saved-listings [--json]"),
                                             QStringLiteral("the saved folder listings, one line each"), savedListings}};
const DropboxVerb::Register videoRegistered{{QStringLiteral("video"), QStringLiteral("video PATH"),
                                             QStringLiteral("the Dropbox file id the saved listings give for a path"),
                                             videoID}};

}  // namespace

}  // namespace sonark::tool
