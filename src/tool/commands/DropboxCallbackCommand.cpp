// `sonark-tool dropbox callback URL`: what the "sonark" scheme handler runs
// when the browser is sent back from Dropbox's sign-in page. Hands the
// address to the sign-in waiting in this user's sonark process: exit 0 when
// it was taken, 1 when nobody waits or the address is not a sign-in's.

#include "dropbox/client/SignInRelay.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"

namespace sonark::tool {

namespace callbackverb {

void printHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox callback URL\n"
          "  Hands a sonark://dropbox-auth address to the Dropbox sign-in waiting in\n"
          "  `sonark-tool dropbox connect` or the window.\n"
          "  Exit 0 when it was taken, 1 when no sign-in waits or the address is refused.\n";
}

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        printHelp(out);
        return Host::done;
    }
    if (args.size() != 1) {
        printHelp(err);
        return Host::badUse;
    }
    // The address itself is never printed: it carries the sign-in's code.
    if (dropbox::SignInRelay::forward(args[0]) == dropbox::SignInRelay::Answer::taken) {
        out << "taken\n";
        return Host::done;
    }
    err << "sonark-tool dropbox callback: no Dropbox sign-in is waiting for this address.\n";
    return 1;
}

const DropboxVerb::Register registered{{QStringLiteral("callback"), QStringLiteral("callback URL"),
                                        QStringLiteral("hands the browser's sign-in address to a waiting connect"),
                                        run}};

}  // namespace callbackverb

}  // namespace sonark::tool
