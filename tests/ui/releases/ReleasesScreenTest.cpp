// The Releases screen: its header, rows, empty card, the suggested card and
// the release menu.
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "model/finds/Screen.h"
#include "screens/home/HomeLink.h"
#include "screens/kit/Components.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/ReleasesView.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace sonark {
namespace releases_screen_test {

// Track ids are built from the release id and a counter, so "r1" with 2 tracks gets "r1-t0" and
// "r1-t1", and two releases never share a track as long as their ids differ. The loop has to read
// r.id, because id has already been moved from. Artist, date, toReview and songsLine keep their
// defaults; a test that needs them sets them afterwards.
ReleaseGroup screenRelease(QString id, QString name, std::optional<QString> catNo, int tracks, qint64 videos,
                           ReleaseHow how = ReleaseHow::user) {
    ReleaseGroup r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.catNo = std::move(catNo);
    for (int i = 0; i < tracks; ++i) r.trackIDs << QStringLiteral("%1-t%2").arg(r.id).arg(i);
    r.videos = videos;
    r.how = how;
    return r;
}

// The id is copied rather than moved because the name is built from it two lines later. Only the
// confidence varies between suggestions, which is what the count of sure ones on the card depends
// on.
ReleaseSuggestion screenSuggestion(QString id, bool sure) {
    ReleaseSuggestion s;
    s.id = id;
    s.name = "Release " + id;
    s.artist = "Lumen Vale";
    s.confidence = sure ? ReleaseSuggestion::Confidence::sure : ReleaseSuggestion::Confidence::likely;
    s.trackIDs = {"x"};
    s.reasons = {"one cover"};
    return s;
}

class ReleasesScreenTest : public test::ScreenTest {
protected:
    // The default locale is process-wide, so it is pinned before each test body; text formatted
    // through it then doesn't change with the machine's settings.
    ReleasesScreenTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Fields written before this call are part of the first display; a write made afterwards needs
    // its own settle() before the view is checked. The exposure check is an EXPECT because an
    // ASSERT can't be used in a function that returns a value.
    std::unique_ptr<ReleasesView> open() {
        auto view = std::make_unique<ReleasesView>(*model);
        view->resize(1100, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return view;
    }
    // Each release covers a different row: r1 has a catalogue number, an artist and 2 to review;
    // r2 comes from a folder, with a date but no artist; r3 has no number and just one track and
    // one video. Tests rely on this order, as row 0 is r1.
    QList<ReleaseGroup> three() {
        ReleaseGroup night = screenRelease("r1", "Night Drive", QStringLiteral("CAT-012"), 12, 3);
        night.toReview = 2;
        night.artist = "Lumen Vale";
        night.songsLine = "Night Drive, Lowtide and 10 more";
        ReleaseGroup paper = screenRelease("r2", "Paper Harbours", QStringLiteral("004"), 8, 5, ReleaseHow::folder);
        // Noon local time keeps the day at 4 February even if the seconds are read back at an
        // offset some hours away.
        paper.date = double(QDateTime(QDate(2026, 2, 4), QTime(12, 0)).toSecsSinceEpoch());
        // The markup in the name is deliberate: the tags must reach the screen and the accessible
        // text as literal characters.
        ReleaseGroup single = screenRelease("r3", "<b>Lowtide</b>", std::nullopt, 1, 1, ReleaseHow::tags);
        single.artist = "Kestrel";
        return {night, paper, single};
    }
};

TEST_F(ReleasesScreenTest, NoReleasesOffersTheTrackFolder) {
    int asked = 0;
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto view = open();
        // Both looks share one counter, so one click in each makes the 2 expected at the end.
        view->chooseTrackFolders = [&] { ++asked; };
        expectTexts(*view, {"RELEASES", "0 releases", "No releases yet", "Add Tracks Folder…"});
        EXPECT_FALSE(view->suggestedCard()->isVisible());
        EXPECT_FALSE(view->list()->isVisible());
        checkPlainText(*view);
        shot(*view, "releases", "releases", "empty");
        view->findChild<QPushButton*>("addTracksFolder")->click();
    }
    EXPECT_EQ(asked, 2);
}

TEST_F(ReleasesScreenTest, RowsSayEverythingAndOpenTheirPage) {
    writeField(model->releases).set(three());
    ReleasePlan plan;
    // One sure and one likely suggestion give "SUGGESTED (2)" but "1 of them sure", so the two
    // counts can't be confused.
    plan.suggestions = {screenSuggestion("s1", true), screenSuggestion("s2", false)};
    writeField(model->releasePlan).set(plan);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto view = open();
        expectTexts(*view, {"3 releases", "Night Drive", "Paper Harbours", "<b>Lowtide</b>", "SUGGESTED (2)",
                            "Review Suggestions", "1 of them sure: one click accepts them all."});
        checkPlainText(*view);
        shot(*view, "releases", "releases", "three");
    }
    auto view = open();
    const ReleaseListModel& rows = *view->rows();
    // An ASSERT, since the lines below index rows 0 to 2.
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.rowText(0).number, "CAT-012");
    EXPECT_EQ(rows.rowText(1).number, "004");
    // Without a catalogue number the row shows a dash, while the accessible text drops the
    // "Release …," prefix and starts at the name.
    EXPECT_EQ(rows.rowText(2).number, "—");
    EXPECT_EQ(rows.rowText(1).detail, "Released 4 Feb 2026");
    EXPECT_TRUE(rows.rowText(1).originFaint);
    EXPECT_FALSE(rows.rowText(2).originFaint);
    // One track and one video check both singular forms; row 0 checks the plurals and the ", 2 to
    // review" ending.
    EXPECT_EQ(rows.rowText(2).counts, "1 track · found in 1 video");
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(),
              "Release CAT-012, Night Drive. 12 tracks · found in 3 videos, 2 to review");
    EXPECT_EQ(rows.index(2).data(Qt::AccessibleTextRole).toString(), "<b>Lowtide</b>. 1 track · found in 1 video");

    // A click on the second row, then Return on the third.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(rows.index(1)).center());
    EXPECT_EQ(model->screen(), Screen::release("r2"));
    view->list()->setFocus();
    // Return acts on the current row, so focus and current index are set first. The model still
    // shows r2 from the click, so r3 can't be a leftover.
    view->list()->setCurrentIndex(rows.index(2));
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(model->screen(), Screen::release("r3"));
}

TEST_F(ReleasesScreenTest, OneReleaseIsSingular) {
    writeField(model->releases).set({screenRelease("r1", "Solo", std::nullopt, 1, 1)});
    auto view = open();
    expectTexts(*view, {"1 release"});
    EXPECT_FALSE(view->findChild<QWidget*>("releasesEmpty")->isVisible());
}

TEST_F(ReleasesScreenTest, TheSuggestedCardFollowsTheHomeLinesAndOpensTheSheet) {
    // Suggestions waiting with no line from the Home cards: a plan without
    // suggestions says nothing, so the card stays away.
    auto view = open();
    EXPECT_FALSE(view->suggestedCard()->isVisible());

    ReleasePlan plan;
    plan.suggestions = {screenSuggestion("s1", false)};
    writeField(model->releasePlan).set(plan);
    // Given a value so that the button's reset to nullopt can be seen.
    writeField(model->suggestionsFolder).set(QStringLiteral("some folder"));
    settle();
    ASSERT_TRUE(view->suggestedCard()->isVisible());
    expectTexts(*view, {"SUGGESTED (1)", "1 suggested release"});
    // No sure suggestion: no sentence after the button.
    EXPECT_FALSE(view->suggestedCard()->shownModel().sureSentence.has_value());
    // The button is looked up by its title, so rewording it means changing this test too.
    kit::KitButton* review = nullptr;
    for (auto* b : view->suggestedCard()->findChildren<kit::KitButton*>())
        if (b->title() == "Review Suggestions") review = b;
    ASSERT_TRUE(review);
    review->click();
    EXPECT_EQ(model->suggestionsFolder(), std::nullopt);
    EXPECT_TRUE(model->suggestionsShown());

    // A line follows its own link.
    writeField(model->suggestionsShown).set(false);
    auto* line = view->suggestedCard()->findChild<HomeLink*>("suggestedLine:suggested");
    ASSERT_TRUE(line);
    line->press();
    EXPECT_TRUE(model->suggestionsShown());
}

TEST_F(ReleasesScreenTest, TheMenuEditsOrSends) {
    writeField(model->releases).set(three());
    // Leftovers of an earlier edit: adding is on and a track is ticked. Choosing Edit for r1 must
    // clear both, which the last two checks could not show from a fresh state.
    writeField(model->releaseReview.edit.adding).set(true);
    writeField(model->releaseReview.edit.ticked).set(QSet<QString>{"stale"});
    auto view = open();
    // Declared after the view, the menu is destroyed first, so a menu parented to the view is not
    // deleted twice.
    std::unique_ptr<QMenu> menu(view->menuFor("r1"));
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    // The order matters as well as the titles, because the actions are picked by position below.
    EXPECT_EQ(titles, (QStringList{"Edit…", "Send to iPhone…"}));
    EXPECT_EQ(menu->actions().at(1)->toolTip(), kit::tooltip("Sonark on the phone listens for them"));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(model->releaseReview.edit.editing(), QStringLiteral("r1"));
    EXPECT_FALSE(model->releaseReview.edit.adding());
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());
}

TEST_F(ReleasesScreenTest, OnlyTheFieldsItShowsRefreshIt) {
    auto view = open();
    kit::ViewBinding* binding = view->binding();
    // The refreshes member is the expected increase for that one change, not a running total.
    struct Case {
        const char* what;
        std::function<void()> change;
        int refreshes;
    };
    // The cases run in order on one open view and their writes stay in the model. The first three
    // change fields the view shows and must cost exactly one refresh each; the last two must cost
    // none.
    const std::vector<Case> cases = {
        {"releases", [&] { writeField(model->releases).set({screenRelease("r", "New", std::nullopt, 1, 1)}); }, 1},
        {"the plan", [&] { writeField(model->releasePlan).modify([](ReleasePlan& p) { p.unfiled << "u"; }); }, 1},
        {"the folder rule's answer", [&] { writeField(model->releaseReview.edit.ruleSaid).set(RuleUndone{}); }, 1},
        {"the search text", [&] { writeField(model->searchText).set(QStringLiteral("x")); }, 0},
        {"the counts of new finds", [&] { writeField(model->newCount).set(3); }, 0},
    };
    for (const Case& c : cases) {
        // Opening the view and earlier cases may have refreshed already, so only the difference
        // counts: a move from 4 to 5 is 1.
        const int before = binding->refreshes();
        c.change();
        settle();
        EXPECT_EQ(binding->refreshes() - before, c.refreshes) << c.what;
    }
}

}  // namespace releases_screen_test
}  // namespace sonark
