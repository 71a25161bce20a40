/*
 * Checks how the data folder is chosen and how the real store is kept away from builds and tools
 * that may not open it. Most tests build a Context by hand from a Sandbox and pass it to
 * override(), resolve() or the store checks, so the outcome depends on the given mode, arguments,
 * environment and bundle ID. The last test instead reads the resolution of the running test
 * process itself.
 */
#include "foundation/AppPaths.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::AppPaths;
using Origin = Resolution::Origin;

namespace {

// A context laid out inside a scratch folder, so real-store checks and
// canonical paths run against folders the test owns.
struct Sandbox {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    test::TempDir dir;
    // Lies at .local/share under home, so the store derived from the home folder and the one
    // derived from applicationSupport are the same path by default.
    QString support = dir.file("home/.local/share");
    QString home = dir.file("home");
    QString temporary = dir.file("tmp");

    Sandbox() {
        QDir().mkpath(support);
        QDir().mkpath(temporary);
    }

    Context context(Mode mode, QStringList args = {}, QHash<QString, QString> env = {},
                    std::optional<QString> bundleID = std::nullopt) const {
        Context c;
        c.environment = std::move(env);
        // The first entry is the program path, which the override search passes over; the
        // arguments of a case start at index 1.
        c.arguments = QStringList{QStringLiteral("/usr/bin/prog")} + args;
        c.bundleID = std::move(bundleID);
        c.mode = mode;
        c.processName = QStringLiteral("prog");
        // A fixed number makes the expected folder names predictable, as in Sonark-tests-4242.
        c.pid = 4242;
        c.applicationSupport = support;
        c.realHome = home;
        c.temporary = temporary;
        c.bundleURL = QStringLiteral("/opt/sonark");
        return c;
    }
    // The sandbox leaves this folder uncreated, so the refusal and overlap checks must work on a
    // path that does not exist yet.
    QString store() const { return support + QStringLiteral("/Sonark for Mac"); }
};

}  // namespace

TEST(AppPathsOverride, OrderAndArgumentRules) {
    Sandbox s;
    const QString cwd = QDir::currentPath();
    struct Case {
        const char* name;
        QHash<QString, QString> env;
        QStringList args;
        std::optional<QString> folder;
        // Both environment variables share this origin, so only rows decided by an argument have
        // to name theirs.
        Origin origin = Origin::environment;
    };
    // Precedence is SONARK_DATA_DIR, then -dataDir, then SONARK_HOME. In the separate form the
    // next argument is used up whatever it holds: after "-dataDir" "" the search goes on and finds
    // "-dataDir=/z", but in "-dataDir" "-dataDir=/a" the joined form is itself the value and is
    // dropped for its dash. " /a " starts with a space, so it counts as relative and lands under
    // the current folder.
    const QList<Case> cases = {
        {"nothing", {}, {}, std::nullopt},
        {"data dir wins over everything", {{"SONARK_DATA_DIR", "/a"}, {"SONARK_HOME", "/c"}}, {"-dataDir", "/b"}, "/a"},
        {"argument wins over home", {{"SONARK_HOME", "/c"}}, {"-dataDir", "/b"}, "/b", Origin::argument},
        {"home last", {{"SONARK_HOME", "/c"}}, {}, "/c"},
        {"blank data dir is ignored", {{"SONARK_DATA_DIR", " \t "}, {"SONARK_HOME", "/c"}}, {}, "/c"},
        {"value keeps its spaces", {{"SONARK_DATA_DIR", " /a "}}, {}, cwd + "/ /a "},
        {"line break is not white space", {{"SONARK_DATA_DIR", "\n"}}, {}, cwd + "/\n"},
        {"dash value is skipped, not examined", {}, {"-dataDir", "-x"}, std::nullopt},
        {"joined form consumed as a value", {}, {"-dataDir", "-dataDir=/a"}, std::nullopt},
        {"empty value consumed", {}, {"-dataDir", "", "-dataDir=/z"}, "/z", Origin::argument},
        {"joined form", {}, {"-dataDir=/j"}, "/j", Origin::argument},
        {"joined form empty", {}, {"-dataDir="}, std::nullopt},
        {"last argument ignored", {}, {"-dataDir"}, std::nullopt},
        {"tilde", {}, {"-dataDir=~/lib"}, QDir::homePath() + "/lib", Origin::argument},
        {"relative and dots", {}, {"-dataDir", "x/../y/./z"}, cwd + "/y/z", Origin::argument},
        {"program path is not an argument", {}, {}, std::nullopt},
        // The tool's global options come before the command: a note's text
        // that reads like one does not move the library.
        {"inside a command's arguments", {}, {"note", "KEY", "-dataDir=/evil"}, std::nullopt},
        {"separate form after the command", {}, {"status", "-dataDir", "/evil"}, std::nullopt},
        {"before the command only", {}, {"-dataDir=/a", "note", "K", "-dataDir=/evil"}, "/a", Origin::argument},
        {"empty global form, then the command", {}, {"-dataDir=", "note", "-dataDir=/evil"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = override(s.context(Mode::tool, c.args, c.env));
        // Has to be fatal: the lines below dereference both optionals, which is only valid when
        // their presence agrees.
        ASSERT_EQ(o.has_value(), c.folder.has_value());
        if (!o) continue;
        EXPECT_EQ(o->folder, *c.folder);
        EXPECT_EQ(o->origin, c.origin);
    }
}

TEST(AppPathsResolve, ByModeBundleAndOverride) {
    Sandbox s;
    const QString inStore = s.store() + "/x";
    const QString release = QString::fromLatin1(releaseBundleID);
    struct Case {
        const char* name;
        Context context;
        QString url;
        Origin origin;
        std::optional<QString> refused;
    };
    // Carries the release ID but runs from /tmp, which is enough to lose the store. Its expected
    // folder is in /tmp itself, not in the sandbox's temporary folder.
    Context fromTemp = s.context(Mode::app, {}, {}, release);
    fromTemp.bundleURL = QStringLiteral("/tmp/Sonark.app");
    Context noBundleID = s.context(Mode::app);
    // refused names the store path that was turned down. It is set when an override points into
    // the store, and also for a dev build or a temporary release without any override, since these
    // are moved off the default store. A foreign bundle ID gets its own folder and reports
    // nothing. In test mode the override is not followed, yet one that points into the store is
    // still reported.
    const QList<Case> cases = {
        {"test run ignores overrides", s.context(Mode::tests, {}, {{"SONARK_DATA_DIR", "/elsewhere"}}),
         s.temporary + "/Sonark-tests-4242", Origin::tests, std::nullopt},
        {"test run reports a refused store", s.context(Mode::tests, {}, {{"SONARK_DATA_DIR", inStore}}),
         s.temporary + "/Sonark-tests-4242", Origin::tests, inStore},
        {"tool uses its override", s.context(Mode::tool, {"-dataDir", "/data/x"}), "/data/x", Origin::argument,
         std::nullopt},
        {"tool refuses the store", s.context(Mode::tool, {"-dataDir", inStore}),
         s.temporary + "/Sonark-prog-4242", Origin::tool, inStore},
        {"tool without override", s.context(Mode::tool), s.temporary + "/Sonark-prog-4242", Origin::tool,
         std::nullopt},
        {"release uses the store", s.context(Mode::app, {}, {}, release), s.store(), Origin::release, std::nullopt},
        {"release may use an override in the store", s.context(Mode::app, {}, {{"SONARK_DATA_DIR", inStore}}, release),
         inStore, Origin::environment, std::nullopt},
        {"dev build", s.context(Mode::app, {}, {}, release + ".dev"), s.support + "/" + release + ".dev",
         Origin::bundleID, s.store()},
        {"dev build refused override", s.context(Mode::app, {"-dataDir", inStore}, {}, release + ".dev"),
         s.support + "/" + release + ".dev", Origin::bundleID, inStore},
        {"foreign build", s.context(Mode::app, {}, {}, QStringLiteral("com.example.other")),
         s.support + "/com.example.other", Origin::bundleID, std::nullopt},
        {"no identifier", noBundleID, s.support + "/Sonark-prog", Origin::bundleID, std::nullopt},
        {"release from a temporary folder", fromTemp, "/tmp/Sonark-data-" + release, Origin::tempBuild, s.store()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Resolution r = resolve(c.context);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.origin, c.origin);
        EXPECT_EQ(r.refused, c.refused);
        // Holds for every row, including the release rows whose url is the sandbox's store or a
        // folder inside it.
        EXPECT_FALSE(r.isRealStore);
    }
    // Three conditions must hold together: app mode, the release ID and a bundle outside a
    // temporary folder. The next two lines each break one of them.
    EXPECT_TRUE(isRelease(s.context(Mode::app, {}, {}, release)));
    EXPECT_FALSE(isRelease(fromTemp));
    EXPECT_FALSE(isRelease(s.context(Mode::tool, {}, {}, release)));
}

TEST(AppPathsRealStore, Overlaps) {
    Sandbox s;
    const Context c = s.context(Mode::tool);
    EXPECT_TRUE(overlapsRealStore(s.store(), c));
    EXPECT_TRUE(overlapsRealStore(s.store() + "/inner/deeper", c));
    // Overlap counts in both directions: a parent of the store, up to the root, would contain it,
    // so it is refused like a folder inside it.
    EXPECT_TRUE(overlapsRealStore(s.support, c));
    EXPECT_TRUE(overlapsRealStore("/", c));
    // Shares the store's whole path as a text prefix but is a sibling folder; a plain prefix
    // comparison would wrongly match it.
    EXPECT_FALSE(overlapsRealStore(s.store() + " 2", c));
    // The home-derived candidate counts too when it differs from the primary.
    Context other = c;
    other.applicationSupport = s.dir.file("xdg");
    EXPECT_EQ(realStores(other).size(), 2);
    EXPECT_TRUE(overlapsRealStore(s.store(), other));
    // With the default sandbox both candidates are the same path and must be listed once.
    EXPECT_EQ(realStores(c).size(), 1);
}

TEST(AppPathsCanonical, LinksSlashesAndMissingFolders) {
    test::TempDir dir;
    QDir().mkpath(dir.file("real"));
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("link")));
    // Taken through canonicalPath as well, because the scratch folder's own path may contain
    // links.
    const QString real = canonicalPath(dir.file("real"));
    EXPECT_EQ(canonicalPath(dir.file("link") + "///"), real);
    // The part that exists is resolved through the link, and the missing tail is appended
    // unchanged.
    EXPECT_EQ(canonicalPath(dir.file("link/not/yet")), real + "/not/yet");
    EXPECT_EQ(canonicalPath("/"), "/");
    // Linux file systems are case-sensitive: the key keeps the case.
    EXPECT_EQ(canonicalPath(dir.file("Real")), canonicalPath(dir.path()) + "/Real");
}

TEST(AppPathsText, SafeNameModesAndRefusal) {
    EXPECT_EQ(safeName("a/b:c"), "a-b-c");
    // The zero character is added as a QChar because a C string literal would end at it.
    EXPECT_EQ(safeName(QString("x") + QChar(0) + "y"), "x-y");
    EXPECT_EQ(safeName(""), "Sonark");
    for (Mode m : {Mode::app, Mode::tests, Mode::tool}) EXPECT_EQ(modeFromText(toText(m)), m);
    EXPECT_EQ(modeFromText("App"), std::nullopt);
    EXPECT_EQ(originFromText("bundleID"), Origin::bundleID);
    EXPECT_EQ(originFromText("bundleid"), std::nullopt);
    EXPECT_EQ(Refused("/s", Mode::tool).userText(),
              "This tool may not open /s: that is the label's real Sonark data. Use SONARK_DATA_DIR or -dataDir "
              "with a folder of its own.");
    // Fourteen characters cover "This test run " with its trailing space: the mode changes the
    // subject of the sentence.
    EXPECT_EQ(std::string(Refused("/s", Mode::tests).what()).substr(0, 14), "This test run ");
}

TEST(AppPathsResolved, TestRunUsesItsOwnFolder) {
    const Resolution& r = resolved();
    EXPECT_EQ(r.origin, Origin::tests);
    // Only the end is compared, since the temporary folder in front of it depends on the machine.
    EXPECT_TRUE(r.url.endsWith("/Sonark-tests-" + QString::number(currentContext().pid)));
    EXPECT_FALSE(r.isRealStore);
}
