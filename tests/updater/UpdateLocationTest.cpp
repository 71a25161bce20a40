/*
 * Checks how a program folder's place on disk decides whether it can be replaced by an update.
 * UpdateLocation::facts turns a path into resolved paths and flags, and UpdateLocation::problem
 * judges those facts against a list of install folders. The fixture builds a home with one program
 * folder in its install folder; the tests then run the two steps together on real folders, or the
 * second alone on made-up facts. The last tests go from an executable to its program folder and
 * from a problem to its text and back.
 */
#include "updater/UpdateLocation.h"

#include "updater/UpdatePolicy.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using UpdateLocation::Facts;
using UpdateLocation::Problem;

// A program folder as a package unpacks it: bin/sonark and manifest.json.
void makeProgramFolder(const QString& folder, bool manifest = true) {
    // A failed ASSERT in here returns from this function only; the test that called it goes on,
    // though it is marked as failed.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    QFile program(folder + QStringLiteral("/bin/sonark"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    if (manifest) {
        QFile file(folder + QStringLiteral("/manifest.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
}

// "none" is no problem's text, so tables can hold one plain string per row and a mismatch prints
// readable words.
QString problemText(const std::optional<Problem>& p) {
    return p ? UpdateLocation::toText(*p) : QStringLiteral("none");
}

class UpdateLocationTest : public ::testing::Test {
protected:
    UpdateLocationTest() {
        home = dir.file(QStringLiteral("home"));
        // Taken from the release policy so that the tests use the real list, /opt and the home's
        // .local/opt, with the home moved into the temporary folder.
        installFolders = UpdatePolicy::release(home, home + QStringLiteral("/.cache"), UpdateSite{}).installFolders;
        opt = home + QStringLiteral("/.local/opt");
        makeProgramFolder(opt + QStringLiteral("/Sonark"));
    }

    test::TempDir dir;
    QString home;
    QString opt;
    QStringList installFolders;
};

// The places on disk: the test's folders lie in /tmp, so each names its own
// temporary folders (none, or one of its own).
TEST_F(UpdateLocationTest, PlacesOnDisk) {
    // The link gives the same install folder a second path, so rows can reach one program folder
    // in two ways.
    ASSERT_TRUE(QFile::link(opt, dir.file(QStringLiteral("link"))));
    makeProgramFolder(opt + QStringLiteral("/deeper/Sonark"));
    makeProgramFolder(dir.file(QStringLiteral("scratch/Sonark")));

    // Two rows mark the edges of the path comparison. The folder "deeper" lies inside an install
    // folder, but its program isn't directly in it, so it is refused. The temporary folder
    // ".../Son" is a text prefix of ".../Sonark" without containing it, so a match has to end at a
    // path separator.
    const struct {
        const char* what;
        QString bundle;
        QStringList temporary;
        QStringList install;
        QString expected;
    } cases[] = {
        {"directly in the home's install folder", opt + QStringLiteral("/Sonark"), {}, installFolders,
         QStringLiteral("none")},
        {"through a link into it", dir.file(QStringLiteral("link/Sonark")), {}, installFolders,
         QStringLiteral("none")},
        {"one level deeper", opt + QStringLiteral("/deeper/Sonark"), {}, installFolders,
         QStringLiteral("notApplications")},
        {"no install folders", opt + QStringLiteral("/Sonark"), {}, {}, QStringLiteral("notApplications")},
        {"outside every install folder", dir.file(QStringLiteral("scratch/Sonark")), {}, installFolders,
         QStringLiteral("notApplications")},
        {"under a temporary folder", opt + QStringLiteral("/Sonark"), {home}, installFolders,
         QStringLiteral("translocated")},
        {"a temporary folder reached through a link", dir.file(QStringLiteral("link/Sonark")), {opt}, installFolders,
         QStringLiteral("translocated")},
        {"a sibling of the temporary folder's name", opt + QStringLiteral("/Sonark"),
         {opt + QStringLiteral("/Son")}, installFolders, QStringLiteral("none")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary folders are judged here and the install folders in the next step, so a row
        // can vary either one alone.
        const Facts f = UpdateLocation::facts(c.bundle, c.temporary);
        EXPECT_EQ(problemText(UpdateLocation::problem(f, c.install)), c.expected);
    }
}

TEST_F(UpdateLocationTest, FactsResolveLinksAndTestTheUnresolvedPaths) {
    ASSERT_TRUE(QFile::link(opt, dir.file(QStringLiteral("link"))));
    // The path has a link, a "." and a trailing slash, all of which must be gone from the result.
    const Facts f = UpdateLocation::facts(dir.file(QStringLiteral("link/./Sonark/")), {});
    // The expected paths are resolved too, because the temporary folder itself may be reached
    // through a link.
    EXPECT_EQ(f.bundlePath, QDir(opt + QStringLiteral("/Sonark")).canonicalPath());
    EXPECT_EQ(f.parentPath, QDir(opt).canonicalPath());
    EXPECT_FALSE(f.translocated);
    EXPECT_FALSE(f.readOnlyVolume);
    EXPECT_TRUE(f.parentWritable);
    EXPECT_TRUE(f.bundleWritable);

    // A place that does not exist: cleaned paths, nothing writable.
    const QString missing = dir.file(QStringLiteral("gone/../gone/Sonark"));
    const Facts g = UpdateLocation::facts(missing, {});
    // With nothing on disk to resolve, ".." is removed from the text alone: "gone/../gone/Sonark"
    // becomes "gone/Sonark".
    EXPECT_EQ(g.bundlePath, dir.file(QStringLiteral("gone/Sonark")));
    EXPECT_EQ(g.parentPath, dir.file(QStringLiteral("gone")));
    EXPECT_FALSE(g.parentWritable);
    EXPECT_FALSE(g.bundleWritable);
    // A missing place doesn't count as a read-only volume, so the answer below comes from the
    // folder rule.
    EXPECT_FALSE(g.readOnlyVolume);
    EXPECT_EQ(problemText(UpdateLocation::problem(g, installFolders)), QStringLiteral("notApplications"));
}

// Rows the test cannot make on disk as root (a folder it may not write, a
// read-only mount): the rules on fake facts, in their order.
TEST_F(UpdateLocationTest, RulesInOrder) {
    // Real facts hold resolved paths, so the made-up ones start from a resolved path as well.
    const QString parent = QDir(opt).canonicalPath();
    const auto row = [&](bool translocated, bool readOnly, bool parentWritable, bool bundleWritable,
                         QString parentPath = {}) {
        Facts f;
        // An empty parentPath means the home's install folder; rows about other places pass their
        // own.
        f.parentPath = parentPath.isEmpty() ? parent : parentPath;
        f.bundlePath = f.parentPath + QStringLiteral("/Sonark");
        f.translocated = translocated;
        f.readOnlyVolume = readOnly;
        f.parentWritable = parentWritable;
        f.bundleWritable = bundleWritable;
        return f;
    };
    // Rows with several faults fix the order: translocated wins over read-only and over not
    // writable, and a wrong folder wins over not writable. Either the program folder or its parent
    // being unwritable is enough for "notWritable".
    const struct {
        const char* what;
        Facts facts;
        QString expected;
    } cases[] = {
        {"all writable", row(false, false, true, true), QStringLiteral("none")},
        {"the program folder not writable", row(false, false, true, false), QStringLiteral("notWritable")},
        {"the install folder not writable", row(false, false, false, true), QStringLiteral("notWritable")},
        {"a root-owned /opt for a plain user", row(false, false, false, false, QStringLiteral("/opt")),
         QStringLiteral("notWritable")},
        {"read-only even in an install folder", row(false, true, true, true), QStringLiteral("readOnly")},
        {"translocated before read-only", row(true, true, true, true), QStringLiteral("translocated")},
        {"translocated before not writable", row(true, false, false, false), QStringLiteral("translocated")},
        {"elsewhere and not writable", row(false, false, false, false, QStringLiteral("/srv")),
         QStringLiteral("notApplications")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(problemText(UpdateLocation::problem(c.facts, installFolders)), c.expected);
    }
    // Facts without a fault still fail when the list of install folders is empty.
    EXPECT_EQ(problemText(UpdateLocation::problem(row(false, false, true, true), {})),
              QStringLiteral("notApplications"));
}

TEST_F(UpdateLocationTest, BundleOfTheProgram) {
    makeProgramFolder(dir.file(QStringLiteral("bare")), false);
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("notbin"))));
    // This manifest lies one level above "notbin", where a program folder would have it, so the
    // folder's name is the one thing that rules that row out.
    QFile(dir.file(QStringLiteral("manifest.json"))).open(QIODevice::WriteOnly);
    // The "sonark-tool" row names a file that was never made: the answer depends on the "bin"
    // folder and the manifest, not on the executable being there.
    const struct {
        QString executable;
        std::optional<QString> expected;
    } cases[] = {
        {opt + QStringLiteral("/Sonark/bin/sonark"), opt + QStringLiteral("/Sonark")},
        {opt + QStringLiteral("/Sonark/bin/sonark-tool"), opt + QStringLiteral("/Sonark")},
        {dir.file(QStringLiteral("bare/bin/sonark")), std::nullopt},      // no manifest
        {dir.file(QStringLiteral("notbin/sonark")), std::nullopt},        // not in "bin"
        {QStringLiteral("/proc/self/none/bin/sonark"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(UpdateLocation::bundleOf(c.executable), c.expected);
    }
    // The test executable lies in a build tree: no bundle, so no place to replace.
    EXPECT_EQ(UpdateLocation::runningBundle(), std::nullopt);
    // Having no program folder is reported as a problem too, so a caller doesn't need a separate
    // case for it.
    EXPECT_EQ(UpdateLocation::runningProblem(installFolders), Problem::notApplications);
}

TEST(UpdateLocationProblem, RawValues) {
    // Text and value must convert both ways for each listed problem.
    for (Problem p : UpdateLocation::allProblems) EXPECT_EQ(UpdateLocation::problemFromText(UpdateLocation::toText(p)), p);
    // The word the tables above use for "no problem" must not read back as one.
    EXPECT_EQ(UpdateLocation::problemFromText(QStringLiteral("none")), std::nullopt);
}

}  // namespace
}  // namespace sonark
