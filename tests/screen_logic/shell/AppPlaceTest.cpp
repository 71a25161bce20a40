#include "screens/shell/logic/AppPlace.h"

#include <gtest/gtest.h>

namespace sonark {
namespace appplacetest {

using AppPaths::Mode;

TEST(AppPlace, ClassifyTakesTheFirstRuleThatHolds) {
    struct Row {
        appplace::Facts facts;
        AppPlace place;
    };
    const std::vector<Row> rows{
        // Named as translocated, whatever the desktop reports.
        {{"/private/var/folders/x/AppTranslocation/ABC/d/Sonark.app", false, false, Mode::app}, AppPlace::translocated},
        {{"/Users/a/Downloads/Sonark.app", false, true, Mode::app}, AppPlace::translocated},
        // An opened disk image is read-only under /Volumes; the same copy on
        // a writable volume there is installed, as is a read-only one elsewhere.
        {{"/Volumes/Sonark/Sonark.app", true, false, Mode::app}, AppPlace::diskImage},
        {{"/private/Volumes/Sonark/Sonark.app", true, false, Mode::app}, AppPlace::diskImage},
        {{"/Volumes/Work/Sonark.app", false, false, Mode::app}, AppPlace::installed},
        {{"/opt/sonark", true, false, Mode::app}, AppPlace::installed},
        {{"/VolumesX/Sonark.app", true, false, Mode::app}, AppPlace::installed},
        {{"/usr/lib/sonark", false, false, Mode::app}, AppPlace::installed},
        // Tests and tools are always installed.
        {{"/x/AppTranslocation/y", true, true, Mode::tests}, AppPlace::installed},
        {{"/Volumes/Sonark/Sonark.app", true, false, Mode::tool}, AppPlace::installed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(appplace::classify(row.facts), row.place) << row.facts.path.toStdString();
}

TEST(AppPlace, ThisProgramIsInstalled) {
    EXPECT_EQ(appplace::current(), AppPlace::installed);
    EXPECT_EQ(appplace::toText(AppPlace::diskImage), "diskImage");
    EXPECT_EQ(appplace::toText(AppPlace::translocated), "translocated");
}

}  // namespace appplacetest
}  // namespace sonark
