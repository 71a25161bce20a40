// `sonark-tool dropbox account`: asks Dropbox for the signed-in account's
// name (with the API call's retries and token refresh) and prints it, or the
// failure's text with exit 4.

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/CancellationError.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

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
    try {
        const int signal = runStoppably(
            [&](std::stop_token stop) { name = dropbox::DropboxClient::shared().fetchAccountName(stop); });
        if (signal != 0) return 128 + signal;
    } catch (const CancellationError&) {
        return 130;
    } catch (const Failure& failure) {
        err << "sonark-tool dropbox account: " << QString::fromStdString(failure.userText()) << "\n";
        return Host::failed;
    }
    out << name << "\n";
    return Host::done;
}

const DropboxVerb::Register accountRegistered{{QStringLiteral("account"), QStringLiteral("account"),
                                               QStringLiteral("asks Dropbox for the signed-in account's name"),
                                               dropboxAccount}};

}  // namespace

}  // namespace sonark::tool
