/*
 * Checks when the usage gate is open, which makeGate shows by leaving closed empty, and which
 * reason it gives otherwise. GateSandbox builds a home, a program folder and a signing key in a
 * temporary folder, and its context method describes a process to judge. The program folder passes
 * only after signProgram has run, and stops passing once a signed file changes. The second test
 * covers how the tour folder is read from the arguments.
 */
#include "diagnostics/UsageGate.h"

#include "platform/CodeSignature.h"
#include "platform/ReleaseManifest.h"

#include "support/MinisignKeys.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::usage {
namespace {

using AppPaths::Mode;

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends only this helper; the calling test goes on.
void writeGateFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// A home with its data folder and a signed program folder, both owned by the test.
struct GateSandbox {
    // Must stay the first member: keys, home and installed are initialised from it in the order of
    // declaration. It is also destroyed last.
    test::TempDir dir;
    test::MinisignKeys keys{dir.path()};
    QString home = dir.file(QStringLiteral("home"));
    QString installed = dir.file(QStringLiteral("Sonark"));

    GateSandbox() {
        QDir().mkpath(home + QStringLiteral("/.local/share"));
        QDir().mkpath(dir.file(QStringLiteral("tmp")));
        QDir().mkpath(installed + QStringLiteral("/bin"));
    }

    AppPaths::Context context(Mode mode, QStringList args = {},
                              std::optional<QString> bundleID = QString::fromLatin1(AppPaths::releaseBundleID)) const {
        AppPaths::Context c;
        // The program's own path comes first, as in argv, so the options of a test start at index
        // 1.
        c.arguments = QStringList{QStringLiteral("/opt/sonark/bin/sonark")} + args;
        c.bundleID = std::move(bundleID);
        c.mode = mode;
        c.processName = QStringLiteral("sonark");
        c.pid = 4242;
        c.applicationSupport = home + QStringLiteral("/.local/share");
        c.realHome = home;
        c.temporary = dir.file(QStringLiteral("tmp"));
        c.bundleURL = QStringLiteral("/opt/sonark");
        return c;
    }

    // The order matters: the program file must exist before its hash is taken, and the manifest
    // must be written before it is signed. Any later write to either file breaks the check.
    void signProgram() {
        writeGateFile(installed + QStringLiteral("/bin/sonark"), "#!/bin/sh\n");
        ReleaseManifest manifest;
        manifest.id = QString::fromLatin1(AppPaths::releaseBundleID);
        manifest.version = QStringLiteral("1.0.0");
        manifest.build = 7;
        manifest.glibc = QStringLiteral("2.36");
        // Holds the hash of the file just written and its mode in octal. The hash is an optional
        // that is read without a test, so the file has to be readable here.
        manifest.files[QStringLiteral("bin/sonark")] = {
            *CodeSignature::sha256Hex(installed + QStringLiteral("/bin/sonark")), 0755};
        writeGateFile(installed + QStringLiteral("/manifest.json"), manifest.toJson());
        keys.sign(installed + QStringLiteral("/manifest.json"), QStringLiteral("sonark build=7 version=1.0.0"));
    }
    QString key() const { return QString::fromLatin1(keys.publicLine()); }
};

TEST(UsageGate, ClosedUnlessTheSignedReleaseRunsOnTheRealStore) {
    GateSandbox s;
    const QString key = s.key();
    struct Case {
        const char* name;
        AppPaths::Context context;
        std::optional<QString> closed;
    };
    // Before signing: a release whose manifest is missing.
    EXPECT_EQ(makeGate(s.context(Mode::app), s.installed, key).closed, QStringLiteral("unsigned"));
    // From here on the folder verifies, so the reasons in the table come from the context alone.
    s.signProgram();
    // Some rows would fit two reasons and fix which one is given: a development build on the tour
    // is "notRealApp", not "tour", so identity goes before the tour. Another data folder is enough
    // to make a release count as not the real app.
    const QList<Case> cases = {
        {"tests", s.context(Mode::tests), QStringLiteral("tests")},
        {"tool", s.context(Mode::tool), QStringLiteral("tool")},
        {"development identity", s.context(Mode::app, {}, QStringLiteral("com.morvarecords.Sonark.mac.dev")),
         QStringLiteral("notRealApp")},
        {"no identity", s.context(Mode::app, {}, std::nullopt), QStringLiteral("notRealApp")},
        {"release on another data folder",
         s.context(Mode::app, {QStringLiteral("-dataDir"), s.dir.file(QStringLiteral("other"))}),
         QStringLiteral("notRealApp")},
        {"release on the tour", s.context(Mode::app, {QStringLiteral("-SonarkShots"), QStringLiteral("~/shots")}),
         QStringLiteral("tour")},
        {"development build on the tour",
         s.context(Mode::app, {QStringLiteral("-SonarkShots"), QStringLiteral("/x")}, QStringLiteral("dev")),
         QStringLiteral("notRealApp")},
        {"signed release", s.context(Mode::app), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeGate(c.context, s.installed, key).closed, c.closed);
    }

    // A second key pair that signed nothing here. The signature on disk is still intact, but it
    // does not match this public key, so the gate closes.
    const test::MinisignKeys other(s.dir.path(), QStringLiteral("other"));
    EXPECT_EQ(makeGate(s.context(Mode::app), s.installed, QString::fromLatin1(other.publicLine())).closed,
              QStringLiteral("unsigned"));
    EXPECT_EQ(makeGate(s.context(Mode::app), s.installed, QString()).closed, QStringLiteral("unsigned"));
    // The program changed after signing.
    writeGateFile(s.installed + QStringLiteral("/bin/sonark"), "#!/bin/sh\necho other\n");
    // Manifest and signature are untouched; only the hash of bin/sonark differs from the one
    // listed. This shows that the files are compared too, and not just the signature.
    EXPECT_EQ(makeGate(s.context(Mode::app), s.installed, key).closed, QStringLiteral("unsigned"));
}

TEST(UsageGate, TourFolderIsTheWindowProgramsArgument) {
    GateSandbox s;
    // The tilde becomes the realHome of the context, not the home of the user who runs the tests.
    // The next check shows that a trailing slash is cut off.
    EXPECT_EQ(screenshotTourFolder(s.context(Mode::app, {QStringLiteral("-SonarkShots"), QStringLiteral("~/shots")})),
              s.home + QStringLiteral("/shots"));
    EXPECT_EQ(screenshotTourFolder(s.context(Mode::app, {QStringLiteral("-SonarkShots"), QStringLiteral("/a/b/")})),
              QStringLiteral("/a/b"));
    EXPECT_FALSE(screenshotTourFolder(s.context(Mode::app)));
    // The option as the last argument has no folder after it and counts as absent. In tool mode it
    // is ignored even with a folder.
    EXPECT_FALSE(screenshotTourFolder(s.context(Mode::app, {QStringLiteral("-SonarkShots")})));
    EXPECT_FALSE(screenshotTourFolder(s.context(Mode::tool, {QStringLiteral("-SonarkShots"), QStringLiteral("/a")})));
    EXPECT_EQ(programFolder(s.context(Mode::app)), QStringLiteral("/opt/sonark"));
}

}  // namespace
}  // namespace sonark::usage
