// `sonark-tool dropbox status [--json]`: the Dropbox sign-in of this process as
// the screens see it: connected, signed out or locked (the keyring could not
// be read), whether the sign-in is stuck, the account, whether shared links
// may be read, where the sign-in is kept, and the library's owner check.
// Reads only.

#include "dropbox/client/DropboxClient.h"
#include "index/Index.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {

namespace {

void printStatusHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox status [--json]\n"
          "  The Dropbox sign-in of this data folder:\n"
          "    state    connected, signedOut, or locked (the keyring could not be read; never taken for signed out)\n"
          "    stuck    yes when the keyring has not answered for two minutes, or the user refused it\n"
          "    account  the account's name and its key (the key the library's owner check compares)\n"
          "    links    yes when the sign-in may read shared links\n"
          "    store    \"keyring\", or \"memory, this run only\" (tests, and the tool on its scratch folder)\n"
          "    owner    the library's Dropbox folders belong to: same (the signed-in account), other\n"
          "             (another account, or nobody signed in), none (no owner recorded yet)\n"
          "    question the other-account question when one is pending (dropbox answer answers it)\n"
          "  --json  one object: state, stuck, accountName, accountKey, canReadLinks, store, problem,\n"
          "          owner, question\n";
}

// Keeps the key in the JSON object with a null value when there is no text, so a reader finds the
// same keys in each answer.
QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

// Locked has a text of its own, so an unreadable keyring does not look like a sign-out. The return
// after the switch is reached only by a value outside the three named states.
QString stateText(dropbox::DropboxClient::State state) {
    using S = dropbox::DropboxClient::State;
    switch (state) {
    case S::connected: return QStringLiteral("connected");
    case S::absent: return QStringLiteral("signedOut");
    case S::locked: return QStringLiteral("locked");
    }
    return QStringLiteral("signedOut");
}

// Gathers the client's side first, then the library's side through a short-lived host, and prints
// only when both are in hand. A library that cannot be opened does not fail the command: its
// fields stay empty and the exit is still 0.
int dropboxStatus(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printStatusHelp(out);
            return Host::done;
        }
        // The second test sends a repeated --json to the unknown-argument error below.
        if (arg == u"--json" && !json) {
            json = true;
            continue;
        }
        err << "sonark-tool dropbox status: unknown argument " << arg << "\n";
        printStatusHelp(err);
        return Host::badUse;
    }
    dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
    // Read once into locals, before the host is opened, so that the state, the problem text and
    // the owner comparison work from one reading, not from whatever the client says later.
    const dropbox::DropboxClient::State state = client.state();
    const bool stuck = client.isStuck();
    const std::optional<QString> name = client.accountName();
    const std::optional<QString> key = client.accountKey();
    const bool links = client.canReadLinks();
    // The text is asked for only in the locked state; in the others there is no problem to show
    // and the field stays empty.
    const std::optional<QString> problem =
        state == dropbox::DropboxClient::State::locked ? std::optional<QString>(client.lockedText()) : std::nullopt;
    // The library's side, read as start-up reads it (its owner check puts the
    // question); without the library (open in another copy) both stay unknown.
    std::optional<QString> owner;
    // Stays empty in two cases, when the library was not opened and when it was opened but no
    // question is pending. The owner field tells them apart: it is empty only in the first.
    std::optional<QString> question;
    {
        // The host lives only in this block, so it is gone before the results are printed. What is
        // needed from it is copied into the two optionals outside.
        Host host(out, err, dropboxModelServices());
        if (host.open() == Host::done) {
            const std::shared_ptr<Index> index = host.model().index();
            const std::optional<QString> stored = index->meta(QStringLiteral("dropboxOwner"));
            // The stored owner is compared with an optional key, so a missing key never equals it.
            // With "A" stored, a signed-in "A" gives same, while "B" or nobody signed in gives
            // other; with nothing stored the answer is none, whoever is signed in.
            owner = !stored ? QStringLiteral("none") : stored == key ? QStringLiteral("same") : QStringLiteral("other");
            // The question is only read, not answered, so it is still pending afterwards. Its
            // message is copied because the model goes away with the host.
            if (const std::optional<DropboxQuestion>& asked = host.model().dropboxQuestion()) question = asked->message();
        }
    }
    if (json) {
        // Stuck and canReadLinks are real booleans here, where the text form prints yes or no. An
        // owner that could not be read is null here and "unknown" in the text.
        const QJsonObject o{{"state", stateText(state)},
                            {"stuck", stuck},
                            {"accountName", orNull(name)},
                            {"accountKey", orNull(key)},
                            {"canReadLinks", links},
                            {"store", client.storeWhere()},
                            {"problem", orNull(problem)},
                            {"owner", orNull(owner)},
                            {"question", orNull(question)}};
        out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << "\n";
        return Host::done;
    }
    out << "state: " << stateText(state) << "\n";
    out << "stuck: " << (stuck ? "yes" : "no") << "\n";
    out << "account: " << name.value_or(QStringLiteral("none")) << "\n";
    out << "accountKey: " << key.value_or(QStringLiteral("none")) << "\n";
    out << "links: " << (links ? "yes" : "no") << "\n";
    out << "store: " << client.storeWhere() << "\n";
    // Unlike the lines around it, this one is left out when there is nothing to say, and so is the
    // question line. A reader of the text form should go by the names before the colon, not by
    // line positions.
    if (problem) out << "problem: " << *problem << "\n";
    out << "owner: " << owner.value_or(QStringLiteral("unknown")) << "\n";
    if (question) out << "question: " << *question << "\n";
    return Host::done;
}

const DropboxVerb::Register statusRegistered{{QStringLiteral("status"), QStringLiteral("status [--json]"),
                                              QStringLiteral("the sign-in: connected, signed out or locked, the "
                                                             "account, links allowed, where it is kept"),
                                              dropboxStatus}};

}  // namespace

}  // namespace sonark::tool
