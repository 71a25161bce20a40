// `sonark-tool dropbox ping [--seconds N]`: whether Dropbox answers an
// authenticated request now, as the scan asks before it reads Dropbox
// sources: "answers" (exit 0) or "no answer" (exit 4).

#include "dropbox/client/DropboxClient.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

#include <cmath>

namespace sonark::tool {

namespace {

// As long as the scan gives the probe.
constexpr double pingSeconds = 10;

void printPingHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox ping [--seconds N]\n"
          "  Sends one authenticated request to Dropbox (refreshing an expired sign-in first) and prints\n"
          "  \"answers\" when any answer below HTTP 500 came within N seconds (default 10), else \"no answer\".\n"
          "  Exit 0 answers, 4 no answer (also when not signed in), 130 on Ctrl-C.\n";
}

// The arguments are checked in full before any request goes out, so bad use costs no network call.
// Help wins as soon as it is reached, but an unknown argument ahead of it ends the command first.
int dropboxPing(const QStringList& args, QTextStream& out, QTextStream& err) {
    double seconds = pingSeconds;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            printPingHelp(out);
            return Host::done;
        }
        // A trailing "--seconds" with nothing after it fails the size test here and falls through
        // to the unknown-argument branch.
        if (arg == u"--seconds" && i + 1 < args.size()) {
            bool ok = false;
            seconds = args[++i].toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
                err << "sonark-tool dropbox ping: --seconds takes a number above 0, at most 3600\n";
                return Host::badUse;
            }
            continue;
        }
        err << "sonark-tool dropbox ping: unknown argument " << arg << "\n";
        printPingHelp(err);
        return Host::badUse;
    }
    bool answered = false;
    // The answer comes back through the captured local, while the return value carries only the
    // stop signal, 0 when there was none.
    const int signal = runStoppably([&](std::stop_token) { answered = dropbox::DropboxClient::shared().answers(seconds); });
    // A stop is reported ahead of the answer, as the shell convention has it: SIGINT is 2, so
    // Ctrl-C gives 130.
    if (signal != 0) return 128 + signal;
    out << (answered ? "answers" : "no answer") << "\n";
    return answered ? Host::done : Host::failed;
}

const DropboxVerb::Register pingRegistered{{QStringLiteral("ping"), QStringLiteral("ping [--seconds N]"),
                                            QStringLiteral("whether Dropbox answers an authenticated request now"),
                                            dropboxPing}};

}  // namespace

}  // namespace sonark::tool
