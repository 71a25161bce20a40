/*
 * Checks how paths and links become file URIs, a folder to open or an argument list, and which
 * inputs are refused with an empty optional.
 */
#include "platform/DesktopHandoff.h"

#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using namespace DesktopHandoffRules;

TEST(DesktopHandoff, ShowItemsTakesFileURIsOfAbsolutePathsOnly) {
    // The relative path is left out without spoiling the rest, and the third path loses its "./"
    // and trailing slashes.
    EXPECT_EQ(showItemsURIs({"/home/me/Shoots/a b.mov", "relative/x.mov", "/home/me/./Shoots//"}),
              (QStringList{"file:///home/me/Shoots/a%20b.mov", "file:///home/me/Shoots"}));
}

TEST(DesktopHandoff, TheFallbackOpensTheFolder) {
    test::TempDir dir;
    QDir().mkpath(dir.file("shoot"));
    EXPECT_EQ(fallbackFolder({dir.file("shoot/a.mov")}), dir.file("shoot"));
    EXPECT_EQ(fallbackFolder({dir.file("shoot")}), dir.file("shoot"));
    EXPECT_EQ(fallbackFolder({"x.mov"}), std::nullopt);
}

TEST(DesktopHandoff, OpenArgumentsCannotPassForOptions) {
    // As a file URI the argument starts with "file:", so the dash in the name cannot lead.
    EXPECT_EQ(openArguments(QString("/tmp/-rf.mov")), QStringList{"file:///tmp/-rf.mov"});
    EXPECT_EQ(openArguments(QString("-h")), std::nullopt);
    EXPECT_EQ(openArguments(QUrl("https://www.dropbox.com/home/Team")), QStringList{"https://www.dropbox.com/home/Team"});
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "--help", "https://", "smb://host/share"})
        EXPECT_EQ(openArguments(QUrl(refused)), std::nullopt) << refused;
}

}  // namespace
}  // namespace sonark
