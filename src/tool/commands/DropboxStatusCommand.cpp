// `sonark-tool dropbox status [--json]`: the Dropbox sign-in of this process as
// the screens see it: connected, signed out or locked (the keyring could not
// be read), whether the sign-in is stuck, the account, whether shared links
// may be read, and where the sign-in is kept. Reads only.

#include "dropbox/client/DropboxClient.h"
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
          "  --json  one object: state, stuck, accountName, accountKey, canReadLinks, store, problem\n";
}

QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

QString stateText(dropbox::DropboxClient::State state) {
    using S = dropbox::DropboxClient::State;
    switch (state) {
    case S::connected: return QStringLiteral("connected");
    case S::absent: return QStringLiteral("signedOut");
    case S::locked: return QStringLiteral("locked");
    }
    return QStringLiteral("signedOut");
}

int dropboxStatus(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool json = false;
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printStatusHelp(out);
            return Host::done;
        }
        if (arg == u"--json" && !json) {
            json = true;
            continue;
        }
        err << "sonark-tool dropbox status: unknown argument " << arg << "\n";
        printStatusHelp(err);
        return Host::badUse;
    }
    dropbox::DropboxClient& client = dropbox::DropboxClient::shared();
    const dropbox::DropboxClient::State state = client.state();
    const bool stuck = client.isStuck();
    const std::optional<QString> name = client.accountName();
    const std::optional<QString> key = client.accountKey();
    const bool links = client.canReadLinks();
    const std::optional<QString> problem =
        state == dropbox::DropboxClient::State::locked ? std::optional<QString>(client.lockedText()) : std::nullopt;
    if (json) {
        const QJsonObject o{{"state", stateText(state)},
                            {"stuck", stuck},
                            {"accountName", orNull(name)},
                            {"accountKey", orNull(key)},
                            {"canReadLinks", links},
                            {"store", client.storeWhere()},
                            {"problem", orNull(problem)}};
        out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << "\n";
        return Host::done;
    }
    out << "state: " << stateText(state) << "\n";
    out << "stuck: " << (stuck ? "yes" : "no") << "\n";
    out << "account: " << name.value_or(QStringLiteral("none")) << "\n";
    out << "accountKey: " << key.value_or(QStringLiteral("none")) << "\n";
    out << "links: " << (links ? "yes" : "no") << "\n";
    out << "store: " << client.storeWhere() << "\n";
    if (problem) out << "problem: " << *problem << "\n";
    return Host::done;
}

const DropboxVerb::Register statusRegistered{{QStringLiteral("status"), QStringLiteral("status [--json]"),
                                              QStringLiteral("the sign-in: connected, signed out or locked, the "
                                                             "account, links allowed, where it is kept"),
                                              dropboxStatus}};

}  // namespace

}  // namespace sonark::tool
