// `sonark-tool update verify PACKAGE FEED.json`: checks a downloaded package
// against a version-feed document with this build's update policy, as the
// updater does before it installs anything, and stages it.

#include "foundation/BuildIdentity.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "updater/UpdatePolicy.h"
#include "updater/UpdateVerifier.h"

#include <QFile>

namespace sonark::tool {
namespace {

void printUpdateHelp(QTextStream& to) {
    to << "usage: sonark-tool update verify PACKAGE FEED.json\n\n"
          "Checks PACKAGE (a downloaded Sonark-linux-x86_64.tar.xz) against the version feed\n"
          "document FEED.json with this build's update policy: size, SHA-256 and signature,\n"
          "each archive member, then the program's identity, build, version and signed\n"
          "manifest. Prints \"ok\" and the staged folder (exit 0), or \"fail WORD: message\"\n"
          "(exit 4).\n";
}

int update(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help")) {
        printUpdateHelp(out);
        return Host::done;
    }
    if (args.size() != 3 || args.first() != u"verify") {
        printUpdateHelp(err);
        return Host::badUse;
    }
    QFile feedFile(args[2]);
    if (!feedFile.open(QIODevice::ReadOnly)) {
        err << "sonark-tool update: cannot read " << args[2] << "\n";
        return Host::badUse;
    }
    const auto latest = Latest::read(feedFile.read(1024 * 1024));
    if (!latest) {
        err << "sonark-tool update: " << args[2] << " is not a version feed document with size, sha256 and signature\n";
        return Host::badUse;
    }
    const UpdatePolicy& policy = UpdatePolicy::current();
    const auto result = UpdateVerifier::verifyAndStage(args[1], *latest, BuildIdentity::buildNumber().toLongLong(), policy);
    if (result.ok()) {
        out << "ok " << result.staged << "\n";
        return Host::done;
    }
    const QString site = UpdateSite::current().host;
    out << "fail " << UpdateVerifier::toText(*result.failure) << ": " << UpdateVerifier::message(*result.failure, site)
        << "\n";
    return Host::failed;
}

const ToolCommand::Register registered{{QStringLiteral("update"), QStringLiteral("update verify PACKAGE FEED.json"),
                                        QStringLiteral("check a downloaded package against its feed and stage it"),
                                        update, true}};

}  // namespace
}  // namespace sonark::tool
