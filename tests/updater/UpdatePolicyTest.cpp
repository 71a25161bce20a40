/*
 * Checks the settings an update runs with, which UpdatePolicy::make derives from facts about the
 * running program. A release gets the defaults of UpdatePolicy::release, while another build keeps
 * its cache in its own data folder, is relaunched with that folder and has no install folder
 * unless its site names one. The helpers below supply fixed facts and a site, so most tests
 * compare plain values and touch no disk. The last tests cover the paths derived from a policy,
 * the policy of the test process itself and the addresses built from a site.
 */
#include "updater/UpdatePolicy.h"

#include "foundation/AppPaths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace sonark {
namespace {

// A port of -1 is Qt's value for "none given", so addresses made from this site show no port.
UpdateSite site() {
    return UpdateSite{QStringLiteral("sonark.example.com"), -1, QString(), QStringLiteral("RWQkey"), QString()};
}

// The data folder and id differ from the release's on purpose: a value taken from the wrong source
// shows up in the comparison.
UpdatePolicy::Facts facts(bool release, QStringList arguments) {
    UpdatePolicy::Facts f;
    f.release = release;
    f.home = QStringLiteral("/home/ana");
    f.caches = QStringLiteral("/home/ana/.cache");
    f.dataFolder = QStringLiteral("/home/ana/.local/share/Sonark for Mac");
    f.ownID = QStringLiteral("com.morvarecords.Sonark.mac.dev");
    f.arguments = std::move(arguments);
    f.site = site();
    return f;
}

TEST(UpdatePolicy, ReleaseDefaults) {
    // This policy is built without any facts, and make() has to arrive at an equal one for a
    // release further down.
    const UpdatePolicy p = UpdatePolicy::release(QStringLiteral("/home/ana"), QStringLiteral("/home/ana/.cache"), site());
    EXPECT_EQ(p.packageURLs, QList<QUrl>{QUrl(QStringLiteral("https://sonark.example.com/linux/Sonark-linux-x86_64.tar.xz"))});
    EXPECT_EQ(p.id, QString::fromLatin1(AppPaths::releaseBundleID));
    EXPECT_EQ(p.publicKey, QStringLiteral("RWQkey"));
    EXPECT_EQ(p.installFolders, (QStringList{QStringLiteral("/opt"), QStringLiteral("/home/ana/.local/opt")}));
    EXPECT_EQ(p.folder, QStringLiteral("/home/ana/.cache/Sonark/Updates"));
    EXPECT_FALSE(p.checksNotarization);
    EXPECT_TRUE(p.relaunchArguments.isEmpty());
    EXPECT_FALSE(p.relaunchInBackground);

    // The released program's policy is the defaults, whatever its arguments
    // and data folder.
    EXPECT_EQ(UpdatePolicy::make(facts(true, {QStringLiteral("/opt/Sonark/bin/sonark"), QStringLiteral("-x")})), p);
}

TEST(UpdatePolicy, AnyOtherBuildKeepsToItsOwnDataFolder) {
    // The first argument is the program's path and is dropped. The rest are kept in order, and
    // "-dataDir" with its folder is appended unless either spelling is already there: "-v" becomes
    // "-v -dataDir FOLDER", while "-dataDir=/x" stays as it is. The last row has not even a
    // program path, so dropping the first entry must cope with an empty list.
    const struct {
        const char* what;
        QStringList arguments;
        QStringList relaunch;
    } cases[] = {
        {"no arguments", {QStringLiteral("/b/sonark")},
         {QStringLiteral("-dataDir"), QStringLiteral("/home/ana/.local/share/Sonark for Mac")}},
        {"-dataDir kept, no second",
         {QStringLiteral("/b/sonark"), QStringLiteral("-dataDir"), QStringLiteral("/x"), QStringLiteral("-v")},
         {QStringLiteral("-dataDir"), QStringLiteral("/x"), QStringLiteral("-v")}},
        {"-dataDir=FOLDER kept, no second",
         {QStringLiteral("/b/sonark"), QStringLiteral("-dataDir=/x")},
         {QStringLiteral("-dataDir=/x")}},
        {"other arguments kept, -dataDir appended",
         {QStringLiteral("/b/sonark"), QStringLiteral("-v")},
         {QStringLiteral("-v"), QStringLiteral("-dataDir"), QStringLiteral("/home/ana/.local/share/Sonark for Mac")}},
        {"no program path at all", {}, {QStringLiteral("-dataDir"), QStringLiteral("/home/ana/.local/share/Sonark for Mac")}},
    };
    const UpdatePolicy release =
        UpdatePolicy::release(QStringLiteral("/home/ana"), QStringLiteral("/home/ana/.cache"), site());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UpdatePolicy p = UpdatePolicy::make(facts(false, c.arguments));
        EXPECT_EQ(p.relaunchArguments, c.relaunch);
        EXPECT_EQ(p.id, QStringLiteral("com.morvarecords.Sonark.mac.dev"));
        EXPECT_TRUE(p.installFolders.isEmpty());
        EXPECT_EQ(p.folder, QStringLiteral("/home/ana/.local/share/Sonark for Mac/Update Cache"));
        // What isn't tied to the build's own folder must equal the release's, so such a build
        // fetches and checks the same packages.
        EXPECT_EQ(p.packageURLs, release.packageURLs);
        EXPECT_EQ(p.publicKey, release.publicKey);
        EXPECT_EQ(p.checksNotarization, release.checksNotarization);
        EXPECT_EQ(p.relaunchInBackground, release.relaunchInBackground);
    }
    // A missing id stays empty and isn't filled in with the release's.
    auto noID = facts(false, {});
    noID.ownID.clear();
    EXPECT_TRUE(UpdatePolicy::make(noID).id.isEmpty());
    // Only a test site's install folder lets such a build replace itself.
    auto testSite = facts(false, {});
    testSite.site.installFolder = QStringLiteral("/work/installs/run1");
    EXPECT_EQ(UpdatePolicy::make(testSite).installFolders, QStringList{QStringLiteral("/work/installs/run1")});
}

TEST(UpdatePolicy, PathsLieDirectlyInTheFolder) {
    // Both kinds of policy have a different folder but the same layout below it.
    for (const bool release : {true, false}) {
        const UpdatePolicy p = UpdatePolicy::make(facts(release, {QStringLiteral("/b/sonark")}));
        const UpdatePolicy::Paths paths = p.paths();
        EXPECT_EQ(paths.kept, p.folder + QStringLiteral("/Previous"));
        EXPECT_EQ(paths.pending, p.folder + QStringLiteral("/pending.json"));
        EXPECT_EQ(paths.helperLog, p.folder + QStringLiteral("/helper.log"));
        for (const QString& path : {paths.kept, paths.pending, paths.helperLog})
            EXPECT_EQ(QFileInfo(path).path(), p.folder);
    }
}

// The test run is never the release: its folder lies in its own data folder.
TEST(UpdatePolicy, TheTestRunsOwnPolicy) {
    // Built from the real process, so only what holds on any machine is checked, not full paths.
    const UpdatePolicy& p = UpdatePolicy::current();
    EXPECT_TRUE(p.installFolders.isEmpty());
    EXPECT_TRUE(p.folder.endsWith(QStringLiteral("/Update Cache")));
    EXPECT_TRUE(p.relaunchArguments.contains(QStringLiteral("-dataDir")));
    EXPECT_EQ(downloadPage().path(), QStringLiteral("/linux"));
    EXPECT_EQ(downloadPage().scheme(), QStringLiteral("https"));
}

TEST(UpdateSite, Addresses) {
    UpdateSite s = site();
    EXPECT_EQ(s.address(QStringLiteral("/linux")).toString(), QStringLiteral("https://sonark.example.com/linux"));
    // A site with a port of its own has it in the address, and the scheme stays https.
    s.host = QStringLiteral("localhost");
    s.port = 8443;
    EXPECT_EQ(s.address(QStringLiteral("/linux")).toString(), QStringLiteral("https://localhost:8443/linux"));
}

}  // namespace
}  // namespace sonark
