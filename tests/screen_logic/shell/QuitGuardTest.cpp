/*
 * Checks what is derived from the work under way when the program is about to quit: the question
 * to put, the badge's label, and whether to ask at all. The question and the badge are computed
 * from an optional piece of work and a locale, both passed in directly, so no scan has to run. The
 * decision to ask depends on a set of facts and on two settings, which come from an in-memory
 * store. Most of the tests are tables whose rows don't depend on each other.
 */
#include "screens/shell/logic/QuitGuard.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

namespace sonark {
namespace quitguardtest {

using Kind = WorkUnderWay::Kind;

const QString scanMessage = QStringLiteral("Quit anyway? It picks up where it stopped the next time you open Sonark.");

// For a scan the count picks the wording: no count means it is starting, 0 that it is finishing, 1
// takes the singular and larger numbers the plural. Adding tracks has no such special case, so 0
// still reads "0 left".
TEST(QuitGuard, TheQuestionNamesTheWorkUnderWay) {
    struct Row {
        std::optional<WorkUnderWay> work;
        std::optional<QuitGuard::Question> asked;
    };
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt},
        {WorkUnderWay{Kind::scan, std::nullopt}, QuitGuard::Question{"A scan is starting.", scanMessage, "Keep Scanning", "Quit"}},
        {WorkUnderWay{Kind::scan, 0}, QuitGuard::Question{"A scan is finishing.", scanMessage, "Keep Scanning", "Quit"}},
        {WorkUnderWay{Kind::scan, 1}, QuitGuard::Question{"A scan is running: 1 video left.", scanMessage, "Keep Scanning", "Quit"}},
        {WorkUnderWay{Kind::scan, 3}, QuitGuard::Question{"A scan is running: 3 videos left.", scanMessage, "Keep Scanning", "Quit"}},
        {WorkUnderWay{Kind::scan, 12'345}, QuitGuard::Question{"A scan is running: 12,345 videos left.", scanMessage, "Keep Scanning", "Quit"}},
        {WorkUnderWay{Kind::tracks, 1'234},
         QuitGuard::Question{"Sonark is adding tracks: 1,234 left.",
                             "Quit anyway? The rest are added the next time you open Sonark.", "Keep Adding", "Quit"}},
        {WorkUnderWay{Kind::tracks, 0},
         QuitGuard::Question{"Sonark is adding tracks: 0 left.",
                             "Quit anyway? The rest are added the next time you open Sonark.", "Keep Adding", "Quit"}},
        {WorkUnderWay{Kind::rematch, std::nullopt},
         QuitGuard::Question{"Sonark is matching your tracks.", "Quit anyway? It carries on the next time you open Sonark.",
                             "Keep Matching", "Quit"}},
        {WorkUnderWay{Kind::heal, std::nullopt},
         QuitGuard::Question{"Sonark is reading your tracks again.",
                             "Quit anyway? It starts again the next time you open Sonark.", "Keep Going", "Quit"}},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Row& row : rows) {
        const auto asked = QuitGuard::question(row.work, english);
        // Presence is compared first, so a question that is missing or unexpected fails here, and
        // the block below only dereferences when both sides have one.
        EXPECT_EQ(asked.has_value(), row.asked.has_value());
        if (asked && row.asked) {
            EXPECT_EQ(asked->title, row.asked->title);
            EXPECT_EQ(*asked, *row.asked) << row.asked->title.toStdString();
        }
    }
}

// Only the number follows the locale: 1234 becomes "1.234" in German, while the sentence around it
// stays English.
TEST(QuitGuard, CountsFollowTheLocalesGrouping) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(QuitGuard::question(WorkUnderWay{Kind::tracks, 1'234}, german)->title, "Sonark is adding tracks: 1.234 left.");
    EXPECT_EQ(QuitGuard::badgeLabel(WorkUnderWay{Kind::scan, 1'234}, german), "1.234");
}

TEST(QuitGuard, AskingIsLeftOutForTestsTheTourTheSystemAndScriptedDevelopmentRuns) {
    struct Row {
        QuitGuard::Facts facts;
        // An empty optional leaves the key unwritten. That differs from storing an empty text,
        // which is enough to suppress the question in a development build.
        std::optional<SettingValue> reviewCheck;
        std::optional<SettingValue> fixShots;
        bool asks;
    };
    const std::vector<Row> rows{
        {{}, {}, {}, true},
        {{.testRun = true}, {}, {}, false},
        {{.tourRuns = true}, {}, {}, false},
        {{.systemQuit = true}, {}, {}, false},
        {{.developmentBuild = true}, QString("run-1"), {}, false},
        {{.developmentBuild = true}, {}, QString(""), false},  // any text, even empty
        {{.developmentBuild = true}, true, qint64(1), true},   // not texts
        {{.developmentBuild = false}, QString("run-1"), QString("x"), true},  // a release ignores them
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row gets a new store, since a key left over from an earlier row would change the
        // answer of a later one.
        MemorySettingsStore settings;
        if (rows[i].reviewCheck) settings.set(QuitGuard::reviewCheckKey, *rows[i].reviewCheck);
        if (rows[i].fixShots) settings.set(QuitGuard::fixShotsKey, *rows[i].fixShots);
        EXPECT_EQ(QuitGuard::shouldAsk(rows[i].facts, settings), rows[i].asks) << "row " << i;
    }
}

// Only a count above 0 is shown as a number. A scan with 0 left and one with no count share the
// dots, although the question words them differently, and no work gives no label at all.
TEST(QuitGuard, TheBadgeCountsWhatHasACountAndDotsTheRest) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<std::pair<std::optional<WorkUnderWay>, std::optional<QString>>> rows{
        {std::nullopt, std::nullopt},
        {WorkUnderWay{Kind::scan, 1'234}, "1,234"},
        {WorkUnderWay{Kind::scan, 1}, "1"},
        {WorkUnderWay{Kind::scan, 0}, "…"},
        {WorkUnderWay{Kind::scan, std::nullopt}, "…"},
        {WorkUnderWay{Kind::tracks, 7}, "7"},
        {WorkUnderWay{Kind::tracks, 0}, "…"},
        {WorkUnderWay{Kind::rematch, std::nullopt}, "…"},
        {WorkUnderWay{Kind::heal, std::nullopt}, "…"},
    };
    for (const auto& [work, label] : rows) EXPECT_EQ(QuitGuard::badgeLabel(work, english), label);
}

}  // namespace quitguardtest
}  // namespace sonark
