/*
 * Builds the updater's fixed settings from facts about the process. make() starts from the release
 * values and, for a process that is not the release, overwrites the identity, install folders,
 * working folder and relaunch arguments; the package address and the key stay as release() set
 * them. currentFacts() is the part that looks at the running process, so make() and release() can
 * be given other facts. current() joins the steps and keeps the result.
 */
#include "updater/UpdatePolicy.h"

#include "foundation/AppPaths.h"
#include "foundation/BuildIdentity.h"
#include "foundation/MacPaths.h"

#include <QDir>

namespace sonark {
namespace {

QString policyJoin(const QString& folder, const QString& name) {
    return QDir::cleanPath(folder + u'/' + name);
}

bool namesDataFolder(const QStringList& arguments) {
    // Both "-dataDir X" and "-dataDir=X" count; "-dataDirectory" matches neither.
    for (const QString& argument : arguments)
        if (argument == u"-dataDir" || argument.startsWith(QLatin1String("-dataDir="))) return true;
    return false;
}

}  // namespace

UpdatePolicy::Paths UpdatePolicy::paths() const {
    return Paths{policyJoin(folder, QStringLiteral("Previous")), policyJoin(folder, QStringLiteral("pending.json")),
                 policyJoin(folder, QStringLiteral("helper.log"))};
}

UpdatePolicy UpdatePolicy::release(const QString& home, const QString& caches, const UpdateSite& site) {
    UpdatePolicy p;
    p.packageURLs = {site.address(QStringLiteral("/linux/") + QLatin1String(packageName))};
    p.id = QString::fromLatin1(AppPaths::releaseBundleID);
    p.publicKey = site.publicKey;
    p.installFolders = {QStringLiteral("/opt"), policyJoin(home, QStringLiteral(".local/opt"))};
    p.folder = policyJoin(caches, QStringLiteral("Sonark/Updates"));
    p.checksNotarization = false;
    p.relaunchArguments = {};
    p.relaunchInBackground = false;
    return p;
}

UpdatePolicy UpdatePolicy::make(const Facts& facts) {
    UpdatePolicy p = release(facts.home, facts.caches, facts.site);
    if (facts.release) return p;
    p.id = facts.ownID;
    // Only a test site names an install folder: the end-to-end update runs there.
    p.installFolders = {};
    if (!facts.site.installFolder.isEmpty()) p.installFolders = {facts.site.installFolder};
    p.folder = policyJoin(facts.dataFolder, QStringLiteral("Update Cache"));
    // The version checker allows the one package address, as the release does.
    p.relaunchArguments = facts.arguments.mid(1);
    if (!namesDataFolder(p.relaunchArguments)) p.relaunchArguments << QStringLiteral("-dataDir") << facts.dataFolder;
    return p;
}

UpdatePolicy::Facts UpdatePolicy::currentFacts() {
    const AppPaths::Context& context = AppPaths::currentContext();
    Facts facts;
    facts.release = AppPaths::isRelease(context) && AppPaths::resolved().isRealStore;
    facts.home = context.realHome.isEmpty() ? QDir::homePath() : context.realHome;
    const QString xdgCache = context.environment.value(QStringLiteral("XDG_CACHE_HOME"));
    // An unset or relative XDG_CACHE_HOME fails the test, and ".cache" in the home folder is used
    // instead.
    facts.caches = QDir::isAbsolutePath(xdgCache) ? xdgCache : policyJoin(facts.home, QStringLiteral(".cache"));
    facts.dataFolder = MacPaths::base();
    facts.ownID = context.bundleID.value_or(BuildIdentity::bundleID());
    facts.arguments = context.arguments;
    facts.site = UpdateSite::current();
    return facts;
}

const UpdatePolicy& UpdatePolicy::current() {
    // Initialised once, even when threads race for the first call; later changes to the process's
    // context do not alter it.
    static const UpdatePolicy policy = make(currentFacts());
    return policy;
}

QUrl downloadPage() {
    static const QUrl page = UpdateSite::current().address(QStringLiteral("/linux"));
    return page;
}

}  // namespace sonark
