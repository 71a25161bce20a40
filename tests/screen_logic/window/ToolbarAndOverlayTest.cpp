/*
 * Checks what the toolbar and the library overlay offer: the scan button, the filter symbol and
 * menu, the export menu, and the buttons shown when the library is opening or cannot be opened.
 * The functions under test take plain values and return plain descriptions, which the tests
 * compare field by field or as whole lists. Several checks address menu entries by position, so
 * the order of groups and choices is part of what is fixed here. Filter choices carry a complete
 * filter, and the tests read that to see what choosing an entry would leave set.
 */
#include "screens/window/logic/LibraryOverlay.h"
#include "screens/window/logic/ToolbarItems.h"

#include "results/DisplayTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace toolbar_overlay_test {

class ToolbarAndOverlayTest : public ::testing::Test {
protected:
    // The restore button's expected label is made with dateTimeText, so one fixed locale is set
    // before both that label and the tested one are built.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

using namespace ToolbarItems;

TEST_F(ToolbarAndOverlayTest, ScanButtonFollowsTheEngine) {
    EXPECT_EQ(scanButton(false, false),
              (ScanButton{"Scan", "waveform.badge.magnifyingglass", "Scan new and changed videos (Ctrl+R)"}));
    // The first argument stays true during a pause and the second tells the pause apart, so a
    // paused scan offers "Resume" and not a new "Scan".
    EXPECT_EQ(scanButton(true, false), (ScanButton{"Pause", "pause.fill", "Pause the scan (Ctrl+R)"}));
    EXPECT_EQ(scanButton(true, true), (ScanButton{"Resume", "play.fill", "Resume the scan (Ctrl+R)"}));
}

TEST_F(ToolbarAndOverlayTest, FilterSymbolFillsOnlyForNarrowingChoices) {
    // Starts from a default filter and lets the caller change one field, so each case shows the
    // effect of that field alone.
    auto with = [](auto fill) {
        ClipFilter f;
        fill(f);
        return f;
    };
    struct Case {
        const char* what;
        ClipFilter filter;
        bool active;
    };
    // Search text and the since date leave the symbol plain. Rank, answer, source and links fill
    // it once they leave their defaults; Answer::all counts too, because the default choice in the
    // menu is "All but Not it".
    const Case cases[] = {
        {"defaults", ClipFilter{}, false},
        {"search text", with([](ClipFilter& f) { f.search = "rain"; }), false},
        {"since", with([](ClipFilter& f) { f.since = 5; }), false},
        {"likely", with([](ClipFilter& f) { f.minRank = 1; }), true},
        {"strong", with([](ClipFilter& f) { f.minRank = 2; }), true},
        {"answer", with([](ClipFilter& f) { f.answer = ClipFilter::Answer::all; }), true},
        {"source", with([](ClipFilter& f) { f.sourceID = "s"; }), true},
        {"links", with([](ClipFilter& f) { f.fromLinks = true; }), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterActive(c.filter), c.active) << c.what;
        // Compared in both directions: an inactive filter must also not end in ".fill".
        EXPECT_EQ(filterSymbol(c.filter).endsWith(".fill"), c.active) << c.what;
    }
}

TEST_F(ToolbarAndOverlayTest, FilterMenuGroupsAndFootageChoices) {
    // Keeps the default kind, so it is listed by its bare name, while the Dropbox link gets the
    // prefix "Link · ".
    SourceRow folder;
    folder.id = "f1";
    folder.name = "Footage";
    SourceRow link;
    link.id = "l1";
    link.kind = SourceRow::Kind::dropboxLink;
    link.name = "Wedding";
    ClipFilter filter;
    // Starting from a chosen source lets the test see both that its entry is checked and that
    // other choices drop it again.
    filter.sourceID = "f1";

    const QList<FilterGroup> noLinks = filterMenu(filter, {folder}, true);
    // Must hold before the groups are indexed below. Group 0 is the rank, 1 the answer and 2 the
    // footage.
    ASSERT_EQ(noLinks.size(), 3);
    QStringList footage;
    for (const FilterChoice& c : noLinks[2].choices) footage << c.title;
    EXPECT_EQ(footage, QStringList({"All footage", "Footage"}));
    // Without links the folder is choice 1. Once a link exists, "From links" takes that place and
    // the folder moves to 2, so an index is valid only for the menu it was read from.
    EXPECT_TRUE(noLinks[2].choices[1].checked);
    EXPECT_TRUE(noLinks[0].choices[0].checked) << "Maybe and up";
    EXPECT_TRUE(noLinks[1].choices[0].checked) << "All but Not it";

    const QList<FilterGroup> withLink = filterMenu(filter, {folder, link}, true);
    footage.clear();
    for (const FilterChoice& c : withLink[2].choices) footage << c.title;
    EXPECT_EQ(footage, QStringList({"All footage", "From links", "Footage", "Link · Wedding"}));
    // The chosen filter has to replace the source, not add to it: the menu was built with sourceID
    // "f1", and picking "From links" must clear that while setting fromLinks.
    const ClipFilter fromLinks = withLink[2].choices[1].chosen;
    EXPECT_TRUE(fromLinks.fromLinks);
    EXPECT_FALSE(fromLinks.sourceID.has_value());
    // "All footage" has to clear both fields, or a hidden restriction would remain.
    const ClipFilter all = withLink[2].choices[0].chosen;
    EXPECT_FALSE(all.fromLinks);
    EXPECT_FALSE(all.sourceID.has_value());
    EXPECT_EQ(withLink[1].choices[4].chosen.answer, ClipFilter::Answer::all);
    EXPECT_EQ(withLink[0].choices[2].chosen.minRank, 2);
}

TEST_F(ToolbarAndOverlayTest, ExportMenuByScreen) {
    using K = ExportItem::Kind;
    // Reduces a menu to its kinds, so the order, dividers included, can be compared without
    // repeating the texts.
    auto kinds = [](const ExportMenu& m) {
        QList<K> out;
        for (const ExportItem& item : m.items) out << item.kind;
        return out;
    };
    // The second value tells whether there are finds and switches the whole menu. The third
    // decides whether "Export Clips…" can be used on the finds screen, but on Home the first item
    // is enabled without it.
    const ExportMenu empty = exportMenu({Screen(Screen::Kind::home), false, false});
    EXPECT_FALSE(empty.enabled) << "no finds: the whole menu is off, on Home too";

    const ExportMenu home = exportMenu({Screen(Screen::Kind::home), true, false});
    EXPECT_TRUE(home.enabled);
    EXPECT_EQ(home.items[0].text, "Export Everything Found…");
    EXPECT_TRUE(home.items[0].enabled);

    const ExportMenu finds = exportMenu({Screen::found(), true, false});
    EXPECT_EQ(finds.items[0].text, "Export Clips…");
    EXPECT_FALSE(finds.items[0].enabled);
    EXPECT_TRUE(exportMenu({Screen::found(), true, true}).items[0].enabled);
    // The clip export is still listed while disabled, so the menu keeps its shape whatever the
    // third value is.
    EXPECT_EQ(kinds(finds), QList<K>({K::exportClips, K::divider, K::releaseSubmenu, K::reportEverything}));

    // A screen for one release or one artist gets a report entry of its own, placed between the
    // divider and the release submenu. That puts it at index 2, where the id must be the release
    // on screen.
    const ExportMenu release = exportMenu({Screen::release("r1"), true, true});
    EXPECT_EQ(kinds(release), QList<K>({K::exportClips, K::divider, K::reportRelease, K::releaseSubmenu, K::reportEverything}));
    EXPECT_EQ(release.items[2].id, "r1");
    const ExportMenu artist = exportMenu({Screen::found("ann"), true, true});
    EXPECT_EQ(kinds(artist), QList<K>({K::exportClips, K::divider, K::reportArtist, K::releaseSubmenu, K::reportEverything}));

    ReleaseGroup r;
    r.id = "r1";
    r.name = "Harbour Songs";
    r.catNo = "CAT-012";
    // No releases give no entries. Otherwise each entry pairs the id with the catalog number and
    // name, here "CAT-012 Harbour Songs".
    EXPECT_TRUE(releaseReportItems({}).isEmpty());
    EXPECT_EQ(releaseReportItems({r}), (QList<std::pair<QString, QString>>{{"r1", "CAT-012 Harbour Songs"}}));
}

// Title and line are the same for each problem, so differences in the buttons can come only from
// the kind, the restoreLeads wish and whether a copy exists.
LoadProblem problemOf(bool leads, bool copy, std::variant<LoadProblem::WontOpen, LoadProblem::Newer, LoadProblem::AlreadyOpen> kind =
                                                 LoadProblem::WontOpen{}) {
    LoadProblem p;
    p.kind = kind;
    p.title = "The library won't open";
    p.line = "It looks damaged.";
    p.restoreLeads = leads;
    // Without a copy the backup stays unset. Its time is the one the expected restore label is
    // built from, so the two values must be changed together.
    if (copy) p.backup = IndexSafety::Backup{"/data/copy.sqlite", 1'700'000'000, 11};
    return p;
}

TEST_F(ToolbarAndOverlayTest, OverlayCasesAndProblemButtons) {
    using A = OverlayButton::Action;
    using K = LibraryOverlay::Kind;
    // The arguments are the opening line, the load problem and the read error. With none of them
    // there is no overlay.
    EXPECT_EQ(libraryOverlay(std::nullopt, std::nullopt, std::nullopt).kind, K::none);
    const LibraryOverlay opening = libraryOverlay(QStringLiteral("Making a copy…"), std::nullopt, std::nullopt);
    EXPECT_EQ(opening.kind, K::opening);
    EXPECT_EQ(opening.line, "Making a copy…");
    // While opening there is nothing to choose, only the line to read.
    EXPECT_TRUE(opening.buttons.isEmpty());
    EXPECT_EQ(libraryOverlay(QStringLiteral("Making a copy…"), problemOf(false, false), std::nullopt).kind, K::problem)
        << "a problem wins over the opening line";
    // A bare read error carries no LoadProblem, so it gets a fixed title and a single Quit button
    // without the leading flag.
    const LibraryOverlay readError = libraryOverlay(std::nullopt, std::nullopt, QStringLiteral("disk I/O error"));
    EXPECT_EQ(readError.title, "The index won't open");
    EXPECT_EQ(readError.buttons, (QList<OverlayButton>{{A::quit, "Quit Sonark", false}}));

    const QString restore = "Restore the Copy from " + dateTimeText(1'700'000'000) + "…";
    struct Case {
        const char* what;
        LoadProblem problem;
        QList<OverlayButton> buttons;
    };
    // Restore comes first only when restoreLeads is set and a copy exists; if either is missing,
    // Quit leads. In each list the flag is true for the first button alone. A library that is
    // already open offers nothing but Quit, and a newer one with a copy gets the same buttons as a
    // damaged one.
    const Case cases[] = {
        {"restore leads with a copy", problemOf(true, true),
         {{A::askRestore, restore, true}, {A::showIndex, "Show in the File Manager", false}, {A::quit, "Quit Sonark", false}}},
        {"a copy only", problemOf(false, true),
         {{A::quit, "Quit Sonark", true}, {A::askRestore, restore, false}, {A::showIndex, "Show in the File Manager", false}}},
        {"restore leads without a copy", problemOf(true, false),
         {{A::quit, "Quit Sonark", true}, {A::showIndex, "Show in the File Manager", false}}},
        {"no copy", problemOf(false, false),
         {{A::quit, "Quit Sonark", true}, {A::showIndex, "Show in the File Manager", false}}},
        {"already open", problemOf(false, false, LoadProblem::AlreadyOpen{}), {{A::quit, "Quit Sonark", true}}},
        {"newer with a copy", problemOf(false, true, LoadProblem::Newer{12}),
         {{A::quit, "Quit Sonark", true}, {A::askRestore, restore, false}, {A::showIndex, "Show in the File Manager", false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(problemButtons(c.problem), c.buttons) << c.what;

    EXPECT_EQ(RestoreQuestion::message(std::nullopt), "");
    // The question has to use the problem's own wording. value() throws if this problem has no
    // restore message, which fails the test instead of comparing two empty texts.
    EXPECT_EQ(RestoreQuestion::message(problemOf(true, true)), problemOf(true, true).restoreMessage().value());
}

}  // namespace toolbar_overlay_test
}  // namespace sonark
