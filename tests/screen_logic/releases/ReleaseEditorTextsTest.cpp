// The release editor's plain values: the header form's changes and save
// rules, the two panes' counts and enabled states, the Merge with… items and
// the not-a-release question.
#include "screens/releases/logic/ReleaseEditorTexts.h"

#include "exports/LocalZone.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace release_editor_texts_test {

class ReleaseEditorTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    LocalZone zone{"Europe/London"};
};

double editorDay(int y, int m, int d, int hour = 12) {
    return double(QDateTime(QDate(y, m, d), QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch());
}

ReleaseGroup editorRelease(QString id, QString name, std::optional<QString> catNo, qsizetype tracks,
                           ReleaseHow how = ReleaseHow::user) {
    ReleaseGroup r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.catNo = std::move(catNo);
    for (qsizetype i = 0; i < tracks; ++i) r.trackIDs << r.id + QStringLiteral("-t%1").arg(i);
    r.how = how;
    return r;
}

QList<ReleaseEditRow> editorRows(const ReleaseGroup& release) {
    QList<ReleaseEditRow> rows;
    for (const QString& id : release.trackIDs) rows << ReleaseEditRow{id, "Title " + id, "Kestrel", "", id + ".wav"};
    return rows;
}

TEST_F(ReleaseEditorTexts, TheFormComparesWhatASaveWouldStore) {
    // Night Drive, CAT-1, 4 Feb 2026 (stored at 09:00: the day counts, not the hour).
    ReleaseGroup dated = editorRelease("r1", "Kestrel - Night Drive", QStringLiteral("CAT-1"), 4);
    dated.date = editorDay(2026, 2, 4, 9);
    ReleaseGroup plain = editorRelease("r2", "Marlin - Undertow", std::nullopt, 2);

    struct Case {
        const char* what;
        const ReleaseGroup& release;
        QString name, catNo, date;
        bool changes, canSave;
        bool warns;
        std::optional<double> saves;
    };
    const QString warning = ReleaseEditorForm::dateWarning();
    const Case cases[] = {
        {"as loaded", dated, "Kestrel - Night Drive", "CAT-1", "4 Feb 2026", false, false, false, editorDay(2026, 2, 4)},
        {"empty date on a dated release", dated, "Kestrel - Night Drive", "CAT-1", "", true, true, false, std::nullopt},
        {"spaces for a date", dated, "Kestrel - Night Drive", "CAT-1", "   ", true, true, false, std::nullopt},
        {"the same day typed with dots", dated, "Kestrel - Night Drive", "CAT-1", "04.02.26", false, false, false,
         editorDay(2026, 2, 4)},
        {"another day", dated, "Kestrel - Night Drive", "CAT-1", "5 Feb 2026", true, true, false, editorDay(2026, 2, 5)},
        {"an unreadable date", dated, "Kestrel - Night Drive", "CAT-1", "next week", true, false, true, std::nullopt},
        {"a trailing space on the name", dated, "Kestrel - Night Drive ", "CAT-1", "4 Feb 2026", false, false, false,
         editorDay(2026, 2, 4)},
        {"a name of spaces", dated, "   ", "CAT-1", "4 Feb 2026", true, false, false, editorDay(2026, 2, 4)},
        {"a new name", dated, "Kestrel - Night Drive (Deluxe)", "CAT-1", "4 Feb 2026", true, true, false,
         editorDay(2026, 2, 4)},
        {"catalog number with a tab", dated, "Kestrel - Night Drive", "CAT-1\t", "4 Feb 2026", false, false, false,
         editorDay(2026, 2, 4)},
        {"catalog number emptied", dated, "Kestrel - Night Drive", "", "4 Feb 2026", true, true, false,
         editorDay(2026, 2, 4)},
        {"no catalog number and none typed", plain, "Marlin - Undertow", "", "", false, false, false, std::nullopt},
        {"a catalog number given", plain, "Marlin - Undertow", "MR-2", "", true, true, false, std::nullopt},
        {"a date given", plain, "Marlin - Undertow", "", "2026-02-04", true, true, false, editorDay(2026, 2, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReleaseEditorForm form = ReleaseEditorForm::of(c.release, c.name, c.catNo, c.date);
        EXPECT_FALSE(form.gone);
        EXPECT_EQ(form.hasChanges, c.changes);
        EXPECT_EQ(form.canSave, c.canSave);
        EXPECT_EQ(form.warning, c.warns ? std::optional<QString>(warning) : std::nullopt);
        EXPECT_EQ(form.dateToSave, c.saves);
        EXPECT_EQ(form.returnPresses, c.changes ? ReleaseEditorForm::Return::rename : ReleaseEditorForm::Return::done);
        // Done: no change closes, a change that can be saved saves and
        // closes, one that cannot keeps the sheet open.
        EXPECT_EQ(form.doneSaves(), c.changes && c.canSave);
        EXPECT_EQ(form.doneCloses(), !c.changes || c.canSave);
    }
    EXPECT_EQ(warning, "Not a date Sonark reads: try 4 Feb 2026 or 04.02.26.");
}

TEST_F(ReleaseEditorTexts, EyebrowNoteSegmentAndGone) {
    struct Case {
        ReleaseHow how;
        const char* eyebrow;
        bool note;
    };
    for (const Case& c : {Case{ReleaseHow::folder, "From its folder", true}, Case{ReleaseHow::tags, "By its tags", false},
                          Case{ReleaseHow::user, "Decided", false}}) {
        const ReleaseEditorForm form = ReleaseEditorForm::of(editorRelease("r", "A - B", std::nullopt, 4, c.how), "A - B", "", "");
        EXPECT_EQ(form.eyebrow, c.eyebrow);
        EXPECT_EQ(form.note.has_value(), c.note) << c.eyebrow;
        EXPECT_EQ(form.tracksSegment, "Tracks (4)");
    }
    EXPECT_EQ(ReleaseEditorForm::of(editorRelease("r", "A - B", std::nullopt, 1, ReleaseHow::folder), "", "", "").note,
              "Your edits are final: no rescan, import or folder rule changes them.");
    const ReleaseEditorForm gone = ReleaseEditorForm::of(std::nullopt, "A - B", "", "");
    EXPECT_TRUE(gone.gone);
    EXPECT_EQ(ReleaseEditorForm::goneText(), "This release is gone.");
}

TEST_F(ReleaseEditorTexts, TracksPaneCountsOnlyTheRowsTicked) {
    const ReleaseGroup empty = editorRelease("r0", "Empty", std::nullopt, 0);
    const ReleaseGroup one = editorRelease("r1", "One", std::nullopt, 1);
    const ReleaseGroup four = editorRelease("r4", "Four", std::nullopt, 4);
    const QSet<QString> none;
    const QSet<QString> allFour(four.trackIDs.begin(), four.trackIDs.end());
    struct Case {
        const char* what;
        const ReleaseGroup& release;
        QSet<QString> ticked;
        qsizetype releases;
        qsizetype counted;
        bool tickAll, remove, move, split;
    };
    const Case cases[] = {
        {"an empty release", empty, none, 3, 0, false, false, false, false},
        {"one of one", one, {"r1-t0"}, 3, 1, true, true, true, false},
        {"all of four", four, allFour, 3, 4, true, true, true, false},
        {"two of four", four, {"r4-t1", "r4-t3"}, 3, 2, false, true, true, true},
        {"two of four, the only release", four, {"r4-t1", "r4-t3"}, 1, 2, false, true, false, true},
        {"a tick that left the release", four, {"r4-t2", "gone-t9"}, 3, 1, false, true, true, true},
        {"only a tick that left", four, {"gone-t9"}, 3, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TracksPane pane = TracksPane::of(editorRows(c.release), c.ticked, c.releases);
        EXPECT_EQ(pane.tickedList.size(), c.counted);
        EXPECT_FALSE(pane.tickedList.contains("gone-t9"));
        EXPECT_EQ(pane.tickAllOn, c.tickAll);
        EXPECT_EQ(pane.removeEnabled, c.remove);
        EXPECT_EQ(pane.moveEnabled, c.move);
        EXPECT_EQ(pane.splitEnabled, c.split);
        EXPECT_EQ(pane.statusFaint, c.counted == 0);
    }
    // The ticked list follows the rows' order, not the set's.
    const TracksPane three = TracksPane::of(editorRows(four), {"r4-t3", "r4-t0", "r4-t2"}, 2);
    EXPECT_EQ(three.tickedList, QStringList({"r4-t0", "r4-t2", "r4-t3"}));
    EXPECT_EQ(three.status, "3 tracks ticked");
    EXPECT_EQ(three.popoverTitle, "A new release of 3 tracks");
    EXPECT_EQ(TracksPane::of(editorRows(four), {"r4-t1"}, 2).status, "1 track ticked");
    EXPECT_EQ(TracksPane::of(editorRows(empty), none, 2).status, "Tick tracks to remove, move or split them.");
    // Tick-all on an empty release ticks nothing; off empties.
    EXPECT_TRUE(TracksPane::tickAll(editorRows(empty), true).isEmpty());
    EXPECT_EQ(TracksPane::tickAll(editorRows(four), true), four.trackIDs);
    EXPECT_TRUE(TracksPane::tickAll(editorRows(four), false).isEmpty());
}

TEST_F(ReleaseEditorTexts, MenusNeverListTheEditedRelease) {
    const QList<ReleaseGroup> releases = {editorRelease("a", "Night Drive", QStringLiteral("CAT-1"), 1),
                                          editorRelease("b", "<b>Low</b> & Co", std::nullopt, 1234),
                                          editorRelease("c", "Undertow", std::nullopt, 0)};
    const QList<MergeItem> merge = MergeMenu::items(releases, "c");
    ASSERT_EQ(merge.size(), 2);
    EXPECT_EQ(merge[0], (MergeItem{"a", "CAT-1 Night Drive (1 track)"}));
    EXPECT_EQ(merge[1], (MergeItem{"b", "<b>Low</b> & Co (1,234 tracks)"}));
    const QList<TracksPane::MoveItem> move = TracksPane::moveItems(releases, "a");
    ASSERT_EQ(move.size(), 2);
    EXPECT_EQ(move[0].releaseID, "b");
    EXPECT_EQ(move[0].title, "<b>Low</b> & Co");
    EXPECT_EQ(move[1].releaseID, "c");
    EXPECT_TRUE(MergeMenu::enabled(releases));
    EXPECT_FALSE(MergeMenu::enabled({releases[0]}));
    EXPECT_TRUE(TracksPane::moveItems({releases[0]}, "a").isEmpty());
}

TEST_F(ReleaseEditorTexts, TheDissolveQuestionCountsTheTracks) {
    EXPECT_EQ(DissolveQuestion::of(editorRelease("a", "Night Drive", std::nullopt, 1)),
              (DissolveQuestion{"Night Drive isn't a release?", "Its 1 track stay in the catalog, unfiled. Undo puts it back."}));
    EXPECT_EQ(DissolveQuestion::of(editorRelease("b", "<b>Low</b> & Co", std::nullopt, 1500)).message,
              "Its 1,500 tracks stay in the catalog, unfiled. Undo puts it back.");
    EXPECT_EQ(DissolveQuestion::of(editorRelease("b", "<b>Low</b> & Co", std::nullopt, 2)).title,
              "<b>Low</b> & Co isn't a release?");
}

TEST_F(ReleaseEditorTexts, AddPaneCountsTheShownTicksOnly) {
    QList<AddCandidate> shown;
    for (int i = 0; i < 1300; ++i)
        shown << AddCandidate{QStringLiteral("c%1").arg(i), "Take", "Kestrel", "take.wav", "Unfiled", std::nullopt};
    QSet<QString> ticked;
    for (int i = 0; i < 1234; ++i) ticked.insert(QStringLiteral("c%1").arg(i));
    ticked.insert("hidden");
    struct Case {
        const char* what;
        QList<AddCandidate> candidates;
        QSet<QString> ticked;
        QString query;
        const char* title;
        bool enabled;
        std::optional<QString> empty;
    };
    const Case cases[] = {
        {"none ticked", shown, {}, "", "Add Tracks", false, std::nullopt},
        {"one", shown, {"c7"}, "", "Add 1 Track", true, std::nullopt},
        {"many, grouped", shown, ticked, "take", "Add 1,234 Tracks", true, std::nullopt},
        {"a tick the search hides", shown.mid(0, 3), {"hidden"}, "c", "Add Tracks", false, std::nullopt},
        {"nothing left, no search", {}, {}, "", "Add Tracks", false, QStringLiteral("Every track is on this release.")},
        {"nothing matches", {}, {}, "zzz", "Add Tracks", false, QStringLiteral("No track matches.")},
        {"spaces are a search", {}, {}, "   ", "Add Tracks", false, QStringLiteral("No track matches.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AddPane pane = AddPane::of(c.candidates, c.ticked, c.query);
        EXPECT_EQ(pane.addTitle, c.title);
        EXPECT_EQ(pane.addEnabled, c.enabled);
        EXPECT_EQ(pane.emptyText, c.empty);
        EXPECT_FALSE(pane.tickedList.contains("hidden"));
    }
    // In the candidates' order.
    EXPECT_EQ(AddPane::of(shown, {"c9", "c2"}, "").tickedList, QStringList({"c2", "c9"}));
}

}  // namespace release_editor_texts_test
}  // namespace sonark
