// The journal scrubber keeps "screen=" values only for the model's screen
// names; its copy of the list must stay the model's list, in the same order.

#include "diagnostics/JournalScrub.h"
#include "model/finds/Screen.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(ScreenNames, TheScrubbersCopyIsTheModelsList) {
    EXPECT_EQ(screenNames(), Screen::names());
    EXPECT_EQ(screenNames().size(), 17);
    // Every screen the model can show journals a name the scrubber keeps.
    for (int k = 0; k <= int(Screen::Kind::settings); ++k) {
        const QString name = Screen(Screen::Kind(k)).name();
        EXPECT_TRUE(screenNames().contains(name)) << name.toStdString();
    }
}

}  // namespace
}  // namespace sonark
