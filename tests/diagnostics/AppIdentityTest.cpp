// The texts that name the running program and its machine.

#include "diagnostics/AppIdentity.h"

#include "foundation/BuildIdentity.h"

#include <QList>
#include <gtest/gtest.h>

namespace sonark {
namespace {

// Both sources are optional: NAME and VERSION_ID build the first part, the kernel release goes in
// brackets when known, and a missing NAME falls back to Linux.
TEST(SystemText, FromOsReleaseAndKernel) {
    struct Case {
        const char* what;
        std::optional<QByteArray> osRelease;
        std::optional<QString> kernel;
        QString text;
    };
    // PRETTY_NAME and VERSION are near misses: the expected text is NAME, a space and VERSION_ID,
    // so Debian GNU/Linux 12 without bookworm.
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                              "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";
    const QList<Case> cases = {
        {"Debian 12", debian, "6.1.0-18-amd64", "Debian GNU/Linux 12 (6.1.0-18-amd64)"},
        {"no kernel release", debian, std::nullopt, "Debian GNU/Linux 12"},
        {"no os-release", std::nullopt, "6.1.0-18-amd64", "Linux (6.1.0-18-amd64)"},
        {"nothing", std::nullopt, std::nullopt, "Linux"},
        {"unquoted, comments, no version", "# made by hand\nNAME=Arch Linux\nID=arch\n", "6.6.1", "Arch Linux (6.6.1)"},
        {"single quotes and escapes", "NAME='Foo \\\"OS\\\"'\nVERSION_ID=1.2\n", std::nullopt, "Foo \"OS\" 1.2"},
        {"no NAME", "VERSION_ID=3\n", std::nullopt, "Linux 3"},
        {"empty file", QByteArray(), std::nullopt, "Linux"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(systemTextFrom(c.osRelease, c.kernel), c.text);
    }
    // This call describes whatever machine runs the test, so nothing firmer than a non-empty text
    // can be expected.
    EXPECT_FALSE(systemText().isEmpty());
}

TEST(MachineModel, ProductName) {
    EXPECT_EQ(machineModelFrom("ThinkPad X1 Carbon Gen 9\n"), "ThinkPad X1 Carbon Gen 9");
    // Blank once trimmed counts as no model, the same as empty.
    EXPECT_EQ(machineModelFrom("  \n"), std::nullopt);
    EXPECT_EQ(machineModelFrom(""), std::nullopt);
    // Long names are cut: 80 characters come back as 64.
    EXPECT_EQ(machineModelFrom(QByteArray(80, 'M'))->size(), 64);
    EXPECT_FALSE(machineModel().isEmpty());
}

TEST(AppTexts, VersionAndBuildFromTheBuildIdentity) {
    EXPECT_EQ(appVersion(), BuildIdentity::version());
    EXPECT_EQ(appBuild(), BuildIdentity::buildNumber());
    EXPECT_FALSE(appVersion().isEmpty());
}

}  // namespace
}  // namespace sonark
