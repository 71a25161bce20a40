/*
 * Checks which notices go away without being dismissed. A notice closes by itself only if it is no
 * problem, has no second action, and its first action is absent or one of the three undo kinds.
 */
#include "screens/kit/logic/NoticeRules.h"

#include <gtest/gtest.h>

namespace sonark::kit {
namespace {

TEST(NoticeRulesTest, OnlyPlainAndUndoNoticesCloseByThemselves) {
    using A = NoticeAction;
    const A showNew{A::ShowNew{3}}, undoCorrection{A::UndoCorrection{}}, undoReleases{A::UndoReleases{}},
        undoNaming{A::UndoNaming{}}, review{A::ReviewReleases{}}, leftOut{A::LeftOut{"t-1"}},
        useFile{A::UseFile{"/a.wav", "Rain", "Rain (Edit)"}};
    struct Case {
        const char* what;
        Notice notice;
        bool closes;
    };
    // The mixed cases show what takes precedence: an undo alone closes, but a review action beside
    // it keeps the notice open, and so does being a problem, even with the same undo attached.
    const Case cases[] = {
        {"plain", Notice::info("Added."), true},
        {"undo correction", Notice::info("Moved.", undoCorrection), true},
        {"undo releases", Notice::info("Released.", undoReleases), true},
        {"undo naming", Notice::info("Renamed.", undoNaming), true},
        {"show new", Notice::info("Found.", showNew), false},
        {"left out", Notice::info("Added.", leftOut), false},
        {"use file", Notice::info("Typed.", useFile), false},
        {"undo with review beside it", Notice::info("Released.", undoReleases, review), false},
        {"problem", Notice::problem("Couldn't."), false},
        {"problem with an undo", Notice::problem("Couldn't.", undoCorrection), false},
    };
    for (const Case& c : cases) EXPECT_EQ(noticeClosesByItself(c.notice), c.closes) << c.what;
}

}  // namespace
}  // namespace sonark::kit
