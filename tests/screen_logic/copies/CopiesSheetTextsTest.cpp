/*
 * Builds groups of near copies in memory and checks the sheet view made from them: header texts,
 * card order, selection, key handling and the undo line. The fixture's group() also registers a
 * video for each member, and view() passes those videos on, so groups are built before views. Two
 * text helpers for the cards, the camera line and the wrapping of facts, are tested directly.
 */
#include "screens/copies/logic/CopiesSheetView.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace copies_sheet_texts_test {

using K = NearCopies::Kind;
using S = IndexCopies::CopyGroupState;

class CopiesSheetTexts : public ::testing::Test {
protected:
    // Pins the process-wide default locale, so that expected texts do not depend on the machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Returns a group and, as a side effect, makes a video known for each member. To test a member
    // without a video, erase it from videos after this call.
    CopiesState::Group group(QString id, S state, QString keeper, std::map<QString, K> members) {
        CopiesState::Group g;
        g.id = std::move(id);
        g.state = state;
        g.keeperID = std::move(keeper);
        g.members = std::move(members);
        // Walks g.members and not the parameter, which has just been moved from.
        for (const auto& member : g.members) know(member.first);
        return g;
    }
    // The name is the id plus ".mov", which is how "K" shows up as K.mov in the hints. Calling it
    // again for the same id replaces the video.
    void know(const QString& id) {
        NearCopies::Video video;
        video.id = id;
        video.name = id + QStringLiteral(".mov");
        videos[id] = video;
    }
    // Reads videos at the time of the call, so changes made between two calls show up in the
    // second view. It passes no undo; a test that needs one calls CopiesSheetView::from itself.
    CopiesSheetView view(const std::vector<CopiesState::Group>& groups, std::optional<QString> current = std::nullopt,
                         std::optional<QString> picked = std::nullopt) {
        return CopiesSheetView::from(groups, videos, current, std::nullopt, picked);
    }

    // GoogleTest makes a new fixture object for each test, so videos never carry over from one
    // test to the next.
    std::map<QString, NearCopies::Video> videos;
};

TEST_F(CopiesSheetTexts, HeaderOfGroupsAndOfNone) {
    const auto a = group("A", S::open, "a1", {{"a1", K::original}, {"a2", K::copy}});
    const auto b = group("B", S::open, "b1", {{"b1", K::original}, {"b2", K::copy}, {"b3", K::screen}});
    const auto c = group("C", S::later, "c1", {{"c1", K::original}, {"c2", K::copy}});
    struct Case {
        const char* what;
        std::vector<CopiesState::Group> groups;
        std::optional<QString> current;
        QString eyebrow, title, subtitle;
        bool chevrons, later;
    };
    // The position text and the chevrons need more than one group, and the open count is added
    // only when some group was left for later: three groups with one later give "Group 1 of 3 · 2
    // open", two open groups just "Group 1 of 2". The later flag is false when no group is shown
    // or when the shown one was already left for later.
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt, "Copies of the same footage", "Nothing waits",
         "Same sound and picture at the same moment · Nothing is deleted", false, false},
        {"one", {a}, std::nullopt, "Copies of the same footage", "2 clips, one piece of footage",
         "Same sound and picture at the same moment · Nothing is deleted", false, true},
        {"three, one later", {a, b, c}, std::nullopt, "Copies of the same footage", "2 clips, one piece of footage",
         "Group 1 of 3 · 2 open · Same sound and picture at the same moment · Nothing is deleted", true, true},
        {"current unknown: the first", {a, b}, "Z", "Copies of the same footage", "2 clips, one piece of footage",
         "Group 1 of 2 · Same sound and picture at the same moment · Nothing is deleted", true, true},
        {"later shown", {a, b, c}, "C", "Copies of the same footage · left for later", "2 clips, one piece of footage",
         "Group 3 of 3 · 2 open · Same sound and picture at the same moment · Nothing is deleted", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopiesSheetView v = view(c.groups, c.current);
        EXPECT_EQ(v.eyebrow, c.eyebrow);
        EXPECT_EQ(v.title, c.title);
        EXPECT_EQ(v.subtitle, c.subtitle);
        EXPECT_EQ(v.chevrons, c.chevrons);
        EXPECT_EQ(v.later, c.later);
        // An unknown current id still shows the first group, so the id is missing only when there
        // are no groups at all.
        EXPECT_EQ(v.groupID.has_value(), !c.groups.empty());
    }
}

TEST_F(CopiesSheetTexts, CardsInKeeperKindIdOrderAndTheHint) {
    // The map would list the ids as C, K, O, S. The expected order is K, O, C, S: the keeper first
    // although it is a WhatsApp copy, then original, copy and screen recording.
    const auto g = group("G", S::open, "K", {{"S", K::screen}, {"O", K::original}, {"C", K::copy}, {"K", K::whatsApp}});
    const CopiesSheetView v = view({g});
    EXPECT_EQ(v.cardIDs, (QStringList{"K", "O", "C", "S"}));
    ASSERT_EQ(v.cards.size(), 4);
    EXPECT_TRUE(v.cards[0].best);
    EXPECT_TRUE(v.cards[0].chosen);
    EXPECT_EQ(v.cards[0].kind, "WhatsApp copy");
    // Sixty characters reach just past the count, which is 4 cards minus the kept one, so 3. The
    // rest of the hint is left open.
    EXPECT_EQ(v.hint.left(60), "Keep This One keeps K.mov and folds the other 3 into it: the");

    // Picking O moves the choice and the name in the hint, but neither the card order nor the best
    // badge.
    const CopiesSheetView picked = view({g}, std::nullopt, QStringLiteral("O"));
    EXPECT_TRUE(picked.cards[0].best);
    EXPECT_FALSE(picked.cards[0].chosen) << "the keeper keeps its badge when another is chosen";
    EXPECT_TRUE(picked.cards[1].chosen);
    EXPECT_TRUE(picked.hint.startsWith("Keep This One keeps O.mov"));

    auto missing = group("M", S::open, "m1", {{"m1", K::original}, {"m2", K::copy}, {"m3", K::copy}});
    // Has to follow group(), which registers m3. The group then has three members but only two
    // videos.
    videos.erase(QStringLiteral("m3"));
    const CopiesSheetView three = view({missing});
    EXPECT_EQ(three.title, "3 clips, one piece of footage") << "every member counts in the title";
    EXPECT_EQ(three.cardIDs.size(), 2);
    // The hint counts cards and not members: two cards minus the kept one leave one, written as
    // "the other" without a number.
    EXPECT_TRUE(three.hint.contains(" and folds the other into it")) << three.hint.toStdString();
}

TEST_F(CopiesSheetTexts, ArrowsStopAtTheEndsAndChevronsGoRound) {
    const auto a = group("A", S::open, "a1", {{"a1", K::original}, {"a2", K::copy}, {"a3", K::screen}});
    const auto b = group("B", S::open, "b1", {{"b1", K::original}, {"b2", K::copy}});
    const auto c = group("C", S::open, "c1", {{"c1", K::original}, {"c2", K::copy}});
    const std::vector<CopiesState::Group> groups = {a, b, c};
    struct Case {
        std::optional<QString> picked;
        int step;
        QString to;
    };
    // The cards run a1, a2, a3. With no pick the step starts at the keeper a1, so +1 gives a2 and
    // -1 stays at a1; from a3, +1 stays put. A picked id that is not in the group, "zz", counts as
    // no pick and also leads to a2.
    const std::vector<Case> cases = {
        {std::nullopt, +1, "a2"}, {std::nullopt, -1, "a1"}, {"a3", +1, "a3"}, {"a3", -1, "a2"}, {"zz", +1, "a2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view(groups, std::nullopt, c.picked).moved(c.step), c.to) << c.picked.value_or("none").toStdString();
    // Unlike the cards, groups wrap around: one step back from A gives C, and one step on from C
    // gives A.
    EXPECT_EQ(view(groups).groupAt(groups, -1), "C");
    EXPECT_EQ(view(groups).groupAt(groups, +1), "B");
    EXPECT_EQ(view(groups, "C").groupAt(groups, +1), "A");
    // Without a group there is no card to move to, so the result is empty and must be checked
    // before use.
    EXPECT_FALSE(view({}).moved(+1));
}

TEST_F(CopiesSheetTexts, KeysActOnlyWithAGroupAndWithoutCommandModifiers) {
    using P = CopiesKeyPress;
    const auto g = group("G", S::open, "g1", {{"g1", K::original}, {"g2", K::copy}});
    const CopiesSheetView shown = view({g});
    const CopiesSheetView none = view({});
    struct Case {
        const char* what;
        P press;
        // A reference, so the two views above have to outlive the case list.
        const CopiesSheetView& v;
        CopiesKey effect;
    };
    // The flags after the key are Shift, Ctrl, Alt, Meta and held, in that order. Shift does not
    // stop Delete, while Ctrl, Alt and Meta make the key pass. Return is refused when held, so one
    // long press cannot keep card after card. Escape is the one key here that acts without a
    // group.
    const std::vector<Case> cases = {
        {"return", {P::Key::returnKey}, shown, CopiesKey::keep},
        {"return held", {P::Key::returnKey, false, false, false, false, true}, shown, CopiesKey::pass},
        {"return, no group", {P::Key::returnKey}, none, CopiesKey::pass},
        {"delete", {P::Key::deleteKey}, shown, CopiesKey::notCopies},
        {"backspace", {P::Key::backspace}, shown, CopiesKey::notCopies},
        {"shift delete", {P::Key::deleteKey, true}, shown, CopiesKey::notCopies},
        {"ctrl backspace", {P::Key::backspace, false, true}, shown, CopiesKey::pass},
        {"alt delete", {P::Key::deleteKey, false, false, true}, shown, CopiesKey::pass},
        {"meta delete", {P::Key::deleteKey, false, false, false, true}, shown, CopiesKey::pass},
        {"ctrl return", {P::Key::returnKey, false, true}, shown, CopiesKey::pass},
        {"delete, no group", {P::Key::deleteKey}, none, CopiesKey::pass},
        {"left", {P::Key::left}, shown, CopiesKey::left},
        {"right", {P::Key::right}, shown, CopiesKey::right},
        {"right, no group", {P::Key::right}, none, CopiesKey::pass},
        {"escape", {P::Key::escape}, none, CopiesKey::done},
        {"other", {P::Key::other}, shown, CopiesKey::pass},
    };
    for (const Case& c : cases) EXPECT_EQ(keyAction(c.press, c.v), c.effect) << c.what;
}

TEST_F(CopiesSheetTexts, CopyCardCameraLineAndOutsideNames) {
    NearCopies::Video video;
    video.id = QStringLiteral("v");
    // Markup characters in a file name must reach the card unchanged; escaping is not this
    // function's work.
    video.name = QStringLiteral("<b>x</b> & y.mov");
    struct Case {
        QString make, model;
        std::optional<QString> camera;
    };
    // A missing make or model leaves no stray space, and when both are empty there is no camera
    // line at all instead of an empty one.
    const std::vector<Case> cases = {
        {"", "", std::nullopt}, {"", "iPhone 15", "iPhone 15"}, {"Sony", "", "Sony"}, {"Sony", "A7", "Sony A7"}};
    for (const Case& c : cases) {
        video.facts.make = c.make;
        video.facts.model = c.model;
        const CopyCardText card = CopyCardText::from(video, K::screen, true, false);
        EXPECT_EQ(card.camera, c.camera);
        EXPECT_EQ(card.name, video.name);
        EXPECT_EQ(card.kind, "Screen recording");
        EXPECT_TRUE(card.accessibleName().startsWith("Best copy, Screen recording"));
    }
}

TEST_F(CopiesSheetTexts, FactsBreakBetweenPartsAndCutOnlyWithAnEllipsis) {
    // Ten pixels a character, a card 200 wide: twenty characters a line.
    const auto tenEach = [](const QString& text) { return 10.0 * text.size(); };
    struct Case {
        const char* what;
        QString facts;
        QStringList lines;
    };
    // At twenty characters a line, "3840×2160 · 148.2 MB" is 9 + 3 + 8 = 20 and just fits. The
    // ellipsis counts too: "14 Nov 2023 · Photo…" is 11 + 3 + 6 = 20. After the 17 letters up to
    // q, a cut at 19 would end in a separator, so the line goes back to the last letter before the
    // ellipsis is added.
    const std::vector<Case> cases = {
        {"fits", "848×478 · 4 MB", {"848×478 · 4 MB"}},
        {"exactly fits", "3840×2160 · 148.2 MB", {"3840×2160 · 148.2 MB"}},
        {"breaks between parts", "3840×2160 · 48.2 MB · 14 Nov 2023 · Folder",
         {"3840×2160 · 48.2 MB", "14 Nov 2023 · Folder"}},
        {"two lines at most: the rest cut with an ellipsis", "3840×2160 · 48.2 MB · 14 Nov 2023 · Photos library 2",
         {"3840×2160 · 48.2 MB", "14 Nov 2023 · Photo…"}},
        {"a part too long alone", "a name far too long to fit · 4 MB", {"a name far too long…", "4 MB"}},
        {"never a separator before the ellipsis", "3840×2160 · 48.2 MB · abcdefghijklmnopq · xyz",
         {"3840×2160 · 48.2 MB", "abcdefghijklmnopq…"}},
        {"empty", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList lines = copyFactsLines(c.facts, 200, tenEach);
        EXPECT_EQ(lines, c.lines);
        // Measures each line as returned, so an ellipsis added after the width check would be
        // caught here.
        for (const QString& line : lines) EXPECT_LE(tenEach(line), 200);
    }
    // Five characters fit. "1 · 2" is five, but the ellipsis would be a sixth, so the cut falls
    // back past the separator to "1…".
    EXPECT_EQ(copyFactsLines("1 · 2 · 3 · 4", 50, tenEach, 1), QStringList{"1…"});
    EXPECT_EQ(copyFactsLines("abc · defgh", 60, tenEach, 2), (QStringList{"abc", "defgh"}));
    // Six characters fit. The second line has "defgh · ij" left, which is ten, so it ends as five
    // letters and the ellipsis.
    EXPECT_EQ(copyFactsLines("abc · defgh · ij", 60, tenEach, 2), (QStringList{"abc", "defgh…"}));
}

TEST_F(CopiesSheetTexts, UndoBarStandsWithoutAGroup) {
    CopiesUndo undo;
    undo.text = QStringLiteral("2 copies folded into the one you kept.");
    // Calls from() directly, because the fixture's view() cannot pass an undo. The text must
    // survive with no groups left, as folding the last group empties the list.
    const CopiesSheetView v = CopiesSheetView::from({}, videos, std::nullopt, undo, std::nullopt);
    EXPECT_FALSE(v.groupID);
    EXPECT_EQ(v.undo, undo.text);
}

}  // namespace copies_sheet_texts_test
}  // namespace sonark
