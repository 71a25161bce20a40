// `sonark-tool update verify PACKAGE FEED.json`: checks a downloaded package
// against a version-feed document with this build's update policy, as the
// updater does before it installs anything, and stages it.
// `sonark-tool update location [FOLDER]`: whether the running program (or the
// program folder FOLDER) could replace itself where it lies.
// `sonark-tool update check [--json]`: one check of this build's version feed,
// as the menu's check does.

#include "foundation/BuildIdentity.h"
#include "foundation/SettingsStore.h"
#include "model/updater/Updates.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "updater/UpdateLocation.h"
#include "updater/UpdatePolicy.h"
#include "updater/UpdateVerifier.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {
namespace {

void printUpdateHelp(QTextStream& to) {
    to << "usage: sonark-tool update verify PACKAGE FEED.json\n"
          "       sonark-tool update location [FOLDER]\n"
          "       sonark-tool update check [--json]\n\n"
          "verify: checks PACKAGE (a downloaded Sonark-linux-x86_64.tar.xz) against the\n"
          "version feed document FEED.json with this build's update policy: size, SHA-256\n"
          "and signature, each archive member, then the program's identity, build, version\n"
          "and signed manifest. Prints \"ok\" and the staged folder (exit 0), or\n"
          "\"fail WORD: message\" (exit 4).\n\n"
          "location: the facts of the running program's folder (or of the program folder\n"
          "FOLDER) and the problem that keeps it from replacing itself there, against this\n"
          "build's install folders: translocated, readOnly, notApplications, notWritable,\n"
          "or none. A program without a folder of its own (bin/ with manifest.json beside\n"
          "it) prints \"bundle: none\" and notApplications.\n\n"
          "check: one check of this build's version feed (https://<site>/linux/version.json),\n"
          "as the menu's check does. Prints the outcome (newer, same, older,\n"
          "needsNewerSystem, malformed, unavailable, offline), then the version, build,\n"
          "url, size, sha256 and minimum of the last valid feed document; --json prints\n"
          "one object. Exit 0 when the feed was read, 4 when it was not.\n";
}

int location(const QStringList& args, QTextStream& out) {
    const QStringList& installFolders = UpdatePolicy::current().installFolders;
    const std::optional<QString> bundle =
        args.isEmpty() ? UpdateLocation::runningBundle() : QFileInfo(args.first()).absoluteFilePath();
    if (!bundle) {
        out << "bundle: none\n";
        out << "problem: " << UpdateLocation::toText(UpdateLocation::Problem::notApplications) << "\n";
        return Host::done;
    }
    const UpdateLocation::Facts facts = UpdateLocation::facts(*bundle);
    const auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    out << "bundlePath: " << facts.bundlePath << "\n";
    out << "parentPath: " << facts.parentPath << "\n";
    out << "translocated: " << yesNo(facts.translocated) << "\n";
    out << "readOnlyVolume: " << yesNo(facts.readOnlyVolume) << "\n";
    out << "parentWritable: " << yesNo(facts.parentWritable) << "\n";
    out << "bundleWritable: " << yesNo(facts.bundleWritable) << "\n";
    const std::optional<UpdateLocation::Problem> problem = UpdateLocation::problem(facts, installFolders);
    out << "problem: " << (problem ? UpdateLocation::toText(*problem) : QStringLiteral("none")) << "\n";
    return Host::done;
}

int check(bool json, QTextStream& out) {
    auto scheduler = std::make_shared<TimerScheduler>();
    // The settings of this data folder, as the program keeps them.
    std::shared_ptr<SettingsStore> settings(&SettingsStore::shared(), [](SettingsStore*) {});
    Updates updates(Updates::thisBuild(settings, scheduler));
    QCoro::Task<Updates::Outcome> checking = updates.check(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                           QStringLiteral("menu"));
    const Updates::Outcome outcome = QCoro::waitFor(std::move(checking));
    const std::optional<Latest>& latest = updates.latest();
    const QString word = updates::toText(outcome);
    if (json) {
        QJsonObject o{{QStringLiteral("outcome"), word}, {QStringLiteral("current"), updates.current()}};
        if (latest) {
            o.insert(QStringLiteral("version"), latest->version);
            o.insert(QStringLiteral("build"), latest->build);
            o.insert(QStringLiteral("url"), latest->url);
            o.insert(QStringLiteral("size"), latest->size);
            o.insert(QStringLiteral("sha256"), latest->sha256);
            if (latest->minimumSystemVersion) o.insert(QStringLiteral("minimum"), *latest->minimumSystemVersion);
        }
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    } else {
        out << word << "\n";
        if (latest) {
            out << "version: " << latest->version << "\n";
            out << "build: " << latest->build << "\n";
            out << "url: " << latest->url << "\n";
            out << "size: " << latest->size << "\n";
            out << "sha256: " << latest->sha256 << "\n";
            out << "minimum: " << latest->minimumSystemVersion.value_or(QStringLiteral("none")) << "\n";
        }
    }
    switch (outcome) {
    case Updates::Outcome::newer:
    case Updates::Outcome::same:
    case Updates::Outcome::older:
    case Updates::Outcome::needsNewerSystem: return Host::done;
    case Updates::Outcome::malformed:
    case Updates::Outcome::unavailable:
    case Updates::Outcome::offline: return Host::failed;
    }
    return Host::failed;
}

int update(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help")) {
        printUpdateHelp(out);
        return Host::done;
    }
    if (!args.isEmpty() && args.first() == u"location" && args.size() <= 2) return location(args.mid(1), out);
    if (args == QStringList{QStringLiteral("check")}) return check(false, out);
    if (args == QStringList{QStringLiteral("check"), QStringLiteral("--json")}) return check(true, out);
    if (args.size() != 3 || args.first() != u"verify") {
        printUpdateHelp(err);
        return Host::badUse;
    }
    QFile feedFile(args[2]);
    if (!feedFile.open(QIODevice::ReadOnly)) {
        err << "sonark-tool update: cannot read " << args[2] << "\n";
        return Host::badUse;
    }
    const auto latest = Latest::parse(feedFile.read(1024 * 1024), UpdatePolicy::current().packageURLs);
    if (!latest) {
        err << "sonark-tool update: " << args[2] << " is not a valid version feed document for this site\n";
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

const ToolCommand::Register registered{{QStringLiteral("update"),
                                        QStringLiteral("update verify PACKAGE FEED.json | update location [FOLDER] | update check [--json]"),
                                        QStringLiteral("check a downloaded package and stage it; "
                                                       "whether the program may update where it lies; "
                                                       "check the version feed"),
                                        update, true}};

}  // namespace
}  // namespace sonark::tool
