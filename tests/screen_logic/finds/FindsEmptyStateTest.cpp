/*
 * Checks what an empty list of finds tells the user: title, line, symbol and the one button
 * offered, all worked out by FindsEmptyState::shown from a single Inputs value. Inputs joins the
 * screen, its filter, some counts and what is running. Most expectations sit in one table, whose
 * inputs are built up first, often by copying an earlier one and changing a field. The texts
 * contain grouped numbers, so the fixture fixes the locale before each test.
 */
#include "screens/finds/logic/FindsEmptyState.h"

#include "results/DisplayTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace finds_empty_state_test {

using Button = FindsEmptyState::Button;
using Inputs = FindsEmptyState::Inputs;

// The US English locale gives the comma in "1,234 videos", so the expected texts don't depend on
// the machine.
class FindsEmptyTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The defaults narrow nothing beyond the search, so a case names only the parts of the filter it
// is about.
ClipFilter searched(QString search, int minRank = 0, std::optional<QString> source = std::nullopt,
                    ClipFilter::Answer answer = ClipFilter::Answer::notRejected) {
    ClipFilter filter;
    filter.search = std::move(search);
    filter.minRank = minRank;
    filter.sourceID = std::move(source);
    filter.answer = answer;
    return filter;
}

// Counts and flags keep their defaults. That is why the release without finds expects "0 videos
// read".
Inputs on(Screen screen, ClipFilter filter = {}) {
    Inputs in;
    in.screen = std::move(screen);
    in.filter = std::move(filter);
    return in;
}

// The filtered flag goes with the clearFilters button: a list hidden by a filter offers to clear
// it, and a list that is really empty offers a scan, everything, or no button.
TEST_F(FindsEmptyTexts, EachScreenSaysWhyItIsEmptyAndOffersOneStep) {
    struct Case {
        const char* what;
        Inputs in;
        QString title;
        QString line;
        bool filtered;
        QString symbol;
        Button button;
    };
    Inputs read = on(Screen::found());
    read.indexed = 1234;
    // Copied from read, so it keeps the 1,234 videos; the Listening text replaces that count while
    // a scan runs.
    Inputs scanning = read;
    scanning.scanning = true;
    scanning.jobRuns = true;
    Inputs oneRead = on(Screen::found());
    oneRead.indexed = 1;
    Inputs jobOnly = read;  // an import runs, no scan
    // Without scanning the text stays that of an idle screen, but the scan button goes because a
    // job is already running.
    jobOnly.jobRuns = true;
    Inputs newHidden = on(Screen(Screen::Kind::newFinds), searched({}, 0, std::nullopt, ClipFilter::Answer::open));
    newHidden.newCount = 1;
    Inputs newSearched = on(Screen(Screen::Kind::newFinds), searched(QStringLiteral("deep")));
    newSearched.newCount = 3;
    // The extra source changes the line from "outside this search" to "outside this search and
    // filter".
    Inputs newSearchedSource = newSearched;
    newSearchedSource.filter.sourceID = QStringLiteral("s1");
    // On the new screen a search of white space, the no-break space included, counts as no search,
    // so the title speaks of the filter. On the found screen two spaces are quoted as typed.
    Inputs newSpaces = on(Screen(Screen::Kind::newFinds), searched(QStringLiteral(" \t\u00A0")));
    newSpaces.newCount = 1200;
    // Rank 1 is not named as a filter on the to-review screen, so only the search is mentioned;
    // rank 2 in the next input adds "and filter". On a release, rank 1 alone already counts as a
    // filter.
    Inputs reviewSearched = on(Screen(Screen::Kind::toReview), searched(QStringLiteral("deep"), 1));
    reviewSearched.toReviewCount = 2;
    Inputs reviewRanked = reviewSearched;
    reviewRanked.filter.minRank = 2;
    Inputs reviewOne = on(Screen(Screen::Kind::toReview), searched({}, 2));
    reviewOne.toReviewCount = 1;
    // Found and release screens share this line, as they give no number of hidden clips.
    const QString hidden = QStringLiteral("Nothing here at this filter.");
    const QString readLine = QStringLiteral("1,234 videos read, none with a track at this filter.");
    const QString wave = QStringLiteral("waveform.badge.magnifyingglass");
    const std::vector<Case> cases = {
        {"found, default filter, nothing running", read, "Nothing found yet", readLine, false, wave, Button::scan},
        {"one video read takes the singular", oneRead, "Nothing found yet",
         "1 video read, none with a track at this filter.", false, wave, Button::scan},
        {"a scan runs: listening, no button", scanning, "Listening", "Tracks show up here as soon as they are heard.",
         false, wave, Button::none},
        {"another job runs: no scan button", jobOnly, "Nothing found yet", readLine, false, wave, Button::none},
        {"a search on found", on(Screen::found(), searched(QStringLiteral("deep"))), "Nothing matches \u201Cdeep\u201D",
         hidden, true, wave, Button::clearFilters},
        {"two spaces count as typed on found", on(Screen::found(), searched(QStringLiteral("  "))),
         "Nothing matches \u201C  \u201D", hidden, true, wave, Button::clearFilters},
        {"a rank filter alone on a release", on(Screen::release(QStringLiteral("r")), searched({}, 1)),
         "Nothing found from this release yet", hidden, true, wave, Button::clearFilters},
        {"a release without finds", on(Screen::release(QStringLiteral("r"))), "Nothing found from this release yet",
         "0 videos read, none with a track at this filter.", false, wave, Button::scan},
        {"new: one hidden by the answer filter", newHidden, "Nothing new at this filter",
         "1 new clip is outside this filter.", true, "sparkle", Button::clearFilters},
        {"new: three hidden by a search", newSearched, "Nothing matches \u201Cdeep\u201D",
         "3 new clips are outside this search.", true, "sparkle", Button::clearFilters},
        {"new: search and source", newSearchedSource, "Nothing matches \u201Cdeep\u201D",
         "3 new clips are outside this search and filter.", true, "sparkle", Button::clearFilters},
        {"new: a search of spaces is no search", newSpaces, "Nothing new at this filter",
         "1,200 new clips are outside this filter.", true, "sparkle", Button::clearFilters},
        {"new: nothing, no run yet", on(Screen(Screen::Kind::newFinds)), "Nothing new yet",
         "What the next scan finds lands here.", false, "sparkle", Button::showEverything},
        {"to review: search with rank 1", reviewSearched, "Nothing matches \u201Cdeep\u201D",
         "2 clips wait outside this search.", true, "checkmark.circle", Button::clearFilters},
        {"to review: search with rank 2", reviewRanked, "Nothing matches \u201Cdeep\u201D",
         "2 clips wait outside this search and filter.", true, "checkmark.circle", Button::clearFilters},
        {"to review: one behind the rank filter", reviewOne, "Nothing to review at this filter",
         "1 clip waits outside this filter.", true, "checkmark.circle", Button::clearFilters},
        {"to review: nothing open", on(Screen(Screen::Kind::toReview)), "All answered",
         "Every clip at Likely and up has a Yes or a Not it. New finds land here after each scan.", false,
         "checkmark.circle", Button::showEverything},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure inside the loop, which would otherwise show only the
        // values.
        SCOPED_TRACE(c.what);
        const FindsEmptyState::Shown shown = FindsEmptyState::shown(c.in);
        EXPECT_EQ(shown.texts.title, c.title);
        EXPECT_EQ(shown.texts.line, c.line);
        EXPECT_EQ(shown.texts.filtered, c.filtered);
        EXPECT_EQ(shown.symbol, c.symbol);
        EXPECT_EQ(shown.button, c.button);
    }
}

// With newSince set, the title changes from "Nothing new yet" to "Nothing new" and the line names
// the time.
TEST_F(FindsEmptyTexts, NothingNewSinceALastScanNamesItsDate) {
    Inputs in = on(Screen(Screen::Kind::newFinds));
    in.newSince = 1'700'000'000;
    const FindsEmptyState::Shown shown = FindsEmptyState::shown(in);
    EXPECT_EQ(shown.texts.title, "Nothing new");
    // The expected date comes from the same dateTimeText, so the test holds in any time zone and
    // leaves the date's format to that function.
    EXPECT_EQ(shown.texts.line,
              "Nothing new was found since " + dateTimeText(1'700'000'000) + ". New finds land here after each scan.");
    EXPECT_FALSE(shown.texts.filtered);
    EXPECT_EQ(shown.button, Button::showEverything);
}

}  // namespace finds_empty_state_test
}  // namespace sonark
