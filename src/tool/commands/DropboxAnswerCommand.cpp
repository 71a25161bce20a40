// `sonark-tool dropbox answer keep|start-over`: answers the other-account
// question as the window's alert does. The owner check of start-up asks it
// again (nothing of a question is stored); then the answer runs: keep the
// library's Dropbox folders under the signed-in account, or remove them and
// start over. Exit 1 when no question is pending.

#include "tool/Host.h"
#include "tool/commands/DropboxModelServices.h"
#include "tool/commands/DropboxVerbs.h"

namespace sonark::tool {

namespace answerverb {

void printHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox answer keep|start-over\n"
          "  Answers the question put when the signed-in Dropbox is not the one the library's\n"
          "  Dropbox folders belong to:\n"
          "    keep        the folders stay and belong to the signed-in account from now on\n"
          "    start-over  the Dropbox folders and what was found in them leave the library\n"
          "                (footage folders and shared links stay; nothing in Dropbox changes)\n"
          "  Exit 0 when answered, 1 when no question is pending.\n";
}

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        printHelp(out);
        return Host::done;
    }
    if (args.size() != 1 || (args[0] != u"keep" && args[0] != u"start-over")) {
        printHelp(err);
        return Host::badUse;
    }
    const bool keep = args[0] == u"keep";
    Host host(out, err, dropboxModelServices());
    if (const int code = host.open()) return code;
    AppModel& model = host.model();
    if (!model.dropboxQuestion()) {
        err << "sonark-tool dropbox answer: no Dropbox question is pending.\n";
        return Host::badUse;
    }
    if (const std::optional<int> stopped = host.waitFor(model.answerDropboxQuestion(keep))) return *stopped;
    return host.noticeCode();
}

const DropboxVerb::Register registered{{QStringLiteral("answer"), QStringLiteral("answer keep|start-over"),
                                        QStringLiteral("answers the other-account question"), run}};

}  // namespace answerverb

}  // namespace sonark::tool
