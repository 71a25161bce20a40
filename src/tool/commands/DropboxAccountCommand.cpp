// `sonark-tool dropbox account`: asks Dropbox for the signed-in account's
// name (with the API call's retries and token refresh) and prints it, or the
// failure's text with exit 4.

#include "dropbox/client/DropboxClient.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

namespace sonark::tool {

namespace {

void printAccountHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox account\n"
          "  Asks Dropbox for the signed-in account and prints its display name (else its e-mail\n"
          "  address, else \"your Dropbox\").\n"
          "  Exit 4 with the failure's text (not connected, no network, …), 130 on Ctrl-C.\n";
}

int dropboxAccount(const QStringList& args, QTextStream& out, QTextStream& err) {
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printAccountHelp(out);
            return Host::done;
        }
        err << "sonark-tool dropbox account: unknown argument " << arg << "\n";
        printAccountHelp(err);
        return Host::badUse;
    }
    QString name;
    const auto fetch = [&](std::stop_token stop) { name = dropbox::DropboxClient::shared().fetchAccountName(stop); };
    if (const std::optional<int> stopped = runDropboxCall(QStringLiteral("account"), err, fetch)) return *stopped;
    out << name << "\n";
    return Host::done;
}

const DropboxVerb::Register accountRegistered{{QStringLiteral("account"), QStringLiteral("account"),
                                               QStringLiteral("asks Dropbox for the signed-in account's name"),
                                               dropboxAccount}};

}  // namespace

}  // namespace sonark::tool
