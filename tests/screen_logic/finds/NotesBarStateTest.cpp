/*
 * Drives the state behind the notes bar with plain calls and no widgets. A field is opened for a
 * kind, ask() hands out a ticket, and answer() brings earlier values back under it; moves, picks
 * and commit() then work on the list it left. The note takes a second path: loaded() brings stored
 * text in, and saveNote() or changeFind() hands out text that still has to be stored.
 */
#include "screens/finds/logic/NotesBarState.h"

#include <gtest/gtest.h>

namespace sonark {
namespace notes_bar_state_test {

using NotesBar::Kind;
using NotesBar::State;
using NotesBar::Tag;

// Tags go in before the answer, because answer() filters the offered values against the tags
// present at that moment.
State openWith(QStringList suggestions, std::vector<Tag> tags = {}, Kind kind = Kind::who) {
    State s;
    s.tags = std::move(tags);
    s.open(kind);
    s.answer(s.ask(), suggestions);
    return s;
}

// Four things keep the bar full: focus, note text, an open field and a tag. Each step undoes the
// one before it, so a failure points to a single cause.
TEST(NotesBarState, CompactOnlyWithNothingShownAndTheNoteUnfocused) {
    State s;
    EXPECT_TRUE(s.compact());
    s.noteFocused = true;
    EXPECT_FALSE(s.compact()) << "a focused note keeps the bar full even when empty";
    s.noteFocused = false;
    s.note = QStringLiteral("x");
    EXPECT_FALSE(s.compact());
    s.note.clear();
    s.open(Kind::city);
    EXPECT_FALSE(s.compact());
    s.close();
    s.tags = {Tag{Kind::tag, QStringLiteral("a")}};
    EXPECT_FALSE(s.compact());
}

TEST(NotesBarState, CommitTidiesTheValueAndKeepsTheFieldOpen) {
    struct Case {
        QString typed;
        QStringList earlier;
        qsizetype downs;
        QString added;
        bool stillOpen;
    };
    const QString longValue(100, u'x');
    // With nothing typed, commit() takes the highlighted value. Typed text gives way to that value
    // only when it is the start of it, in any case: "ber" gives Berlin, while "lin" sits at its
    // end and stays "lin". A non-breaking space, tab or newline counts as white space, and 100
    // characters are cut to 80.
    const QList<Case> cases = {
        {QStringLiteral("  a   b  "), {}, 0, QStringLiteral("a b"), true},
        {QStringLiteral("   "), {}, 0, QString(), false},
        {QString(), {}, 0, QString(), false},
        {QString(), {QStringLiteral("Berlin"), QStringLiteral("Bonn")}, 0, QStringLiteral("Berlin"), true},
        {QString(), {QStringLiteral("Berlin"), QStringLiteral("Bonn")}, 1, QStringLiteral("Bonn"), true},
        {QStringLiteral("ber"), {QStringLiteral("Berlin")}, 0, QStringLiteral("Berlin"), true},
        {QStringLiteral("lin"), {QStringLiteral("Berlin")}, 0, QStringLiteral("lin"), true},
        {longValue, {}, 0, QString(80, u'x'), true},
        {QStringLiteral("a\u00A0\tb\n"), {}, 0, QStringLiteral("a b"), true},
    };
    for (const Case& c : cases) {
        State s = openWith(c.earlier);
        s.type(c.typed);
        // The typed text is not offered back to itself.
        s.answer(s.ask(), c.earlier);
        // The moves come after type() and answer(): typing resets the highlight to 0, and the list
        // limits how far it can go.
        for (qsizetype i = 0; i < c.downs; ++i) s.moveDown();
        EXPECT_EQ(s.commit(), c.added) << c.typed.toStdString();
        EXPECT_EQ(s.adding.has_value(), c.stillOpen) << c.typed.toStdString();
        if (c.stillOpen) {
            EXPECT_EQ(*s.adding, Kind::who);
        }
        EXPECT_TRUE(s.typed.isEmpty());
        EXPECT_TRUE(s.suggestions.isEmpty());
    }
    State closed;
    EXPECT_EQ(closed.commit(), QString()) << "nothing is added while no field is open";
}

TEST(NotesBarState, EarlierValuesLeaveOutTheFindsTagsAndTheTypedText) {
    const QStringList eight = {"A", "B", "C", "D", "E", "F", "G", "H"};
    State empty = openWith(eight);
    EXPECT_EQ(empty.suggestions.size(), 6) << "at most 6 with an empty field";

    State typing;
    typing.open(Kind::who);
    typing.type(QStringLiteral("B"));
    typing.answer(typing.ask(), eight);
    // The limit of 6 is gone once text is typed: 8 values less "B" leave 7. "A" stays although it
    // doesn't match, so matching is up to whoever supplies the answer.
    EXPECT_EQ(typing.suggestions, (QStringList{"A", "C", "D", "E", "F", "G", "H"}))
        << "all the model gives while typing, less the typed text itself";

    State tagged = openWith({"ann", "Bob", "Cy"}, {Tag{Kind::who, "Ann"}, Tag{Kind::place, "Bob"}});
    EXPECT_EQ(tagged.suggestions, (QStringList{"Bob", "Cy"})) << "a value on the find in any case, of the same kind";
    // A tag added after the answer is left out of the remaining list too.
    tagged.tags.push_back(Tag{Kind::who, "CY"});
    // No new answer is needed: remaining() compares with the tags as they are now, so "CY" removes
    // "Cy".
    EXPECT_EQ(tagged.remaining(), (QStringList{"Bob"}));
    EXPECT_EQ(tagged.earlierLine(), (QStringList{"Bob"}));
    tagged.close();
    EXPECT_TRUE(tagged.earlierLine().isEmpty());
}

TEST(NotesBarState, ArrowsStayWithinTheRemainingValues) {
    State s = openWith({"A", "B", "C"});
    s.moveUp();
    EXPECT_EQ(s.picked, 0);
    s.moveDown();
    s.moveDown();
    s.moveDown();
    EXPECT_EQ(s.picked, 2) << "Down on the last keeps it";
    s.type(QStringLiteral("x"));
    EXPECT_EQ(s.picked, 0) << "typing moves the highlight back to the first";
    State none = openWith({});
    none.moveDown();
    EXPECT_EQ(none.picked, 0);
}

TEST(NotesBarState, OnlyTheLatestAskedAnswerSetsTheList) {
    State s;
    s.open(Kind::who);
    const qint64 older = s.ask();
    const qint64 newer = s.ask();
    EXPECT_TRUE(s.answer(newer, {"New"}));
    EXPECT_FALSE(s.answer(older, {"Old"}));
    EXPECT_EQ(s.suggestions, QStringList{"New"});
    s.close();
    // The result says only that the ticket was the latest; it is true here although the list stays
    // empty.
    EXPECT_TRUE(s.answer(s.ask(), {"Late"}));
    EXPECT_TRUE(s.suggestions.isEmpty()) << "a closed field takes no values";
}

TEST(NotesBarState, KindMenuKeepsTheTextAndThePillPicksItsValue) {
    State s = openWith({"Ann", "Bo"});
    s.type(QStringLiteral("zz"));
    s.switchKind(Kind::event);
    EXPECT_EQ(s.typed, QStringLiteral("zz"));
    EXPECT_EQ(*s.adding, Kind::event);
    s.answer(s.ask(), {"Ann", "Bo"});
    s.pick(1);
    // An explicit pick wins over the typed "zz"; without one, text that doesn't start the
    // highlighted value is itself added.
    EXPECT_EQ(s.commit(), QStringLiteral("Bo"));
    s.open(Kind::tag);
    EXPECT_TRUE(s.typed.isEmpty());
}

TEST(NotesBarState, NoteIsSavedOnceAndNeverCarriedToTheNextFind) {
    State s;
    s.loaded({}, QStringLiteral("old"));
    EXPECT_EQ(s.note, QStringLiteral("old"));
    // loaded() also sets what counts as stored, so an untouched note has nothing to save.
    EXPECT_EQ(s.saveNote(), std::nullopt);
    s.noteFocused = true;
    s.note = QStringLiteral("typed");
    s.loaded({Tag{Kind::tag, "t"}}, QStringLiteral("reloaded"));
    EXPECT_EQ(s.note, QStringLiteral("typed")) << "text being typed is never overwritten";
    EXPECT_EQ(s.saveNote(), QStringLiteral("typed"));
    EXPECT_EQ(s.saveNote(), std::nullopt) << "saved once";

    s.note = QStringLiteral("left behind");
    s.open(Kind::who);
    // changeFind() returns the unsaved text and clears it, so the caller has to store the result
    // under the find being left.
    EXPECT_EQ(s.changeFind(), QStringLiteral("left behind"));
    EXPECT_FALSE(s.adding);
    EXPECT_TRUE(s.note.isEmpty());
    // The next find's first load sets its note even while the field has focus.
    s.loaded({}, QStringLiteral("next"));
    EXPECT_EQ(s.note, QStringLiteral("next"));
    EXPECT_EQ(s.saveNote(), std::nullopt);
    EXPECT_EQ(s.changeFind(), std::nullopt);

    // Typed on the next find before its load landed: the typed text stays.
    s.changeFind();
    // Focus is still set from above, so only the text typed before the load tells this case from
    // the "next" one.
    s.note = QStringLiteral("quick");
    s.loaded({}, QStringLiteral("stored"));
    EXPECT_EQ(s.note, QStringLiteral("quick"));
    EXPECT_EQ(s.saveNote(), QStringLiteral("quick"));
}

TEST(NotesBarState, TextsKeysAndTheUndoLine) {
    const QList<std::tuple<Kind, QString, QString, NotesBar::KindInk>> table = {
        {Kind::who, "Who", "Who played", NotesBar::KindInk::accent},
        {Kind::place, "Where", "Venue", NotesBar::KindInk::good},
        {Kind::city, "City", "City", NotesBar::KindInk::teal},
        {Kind::event, "Event", "Event", NotesBar::KindInk::warn},
        {Kind::tag, "Tag", "Any tag", NotesBar::KindInk::muted},
    };
    for (const auto& [kind, title, hint, ink] : table) {
        EXPECT_EQ(NotesBar::kindTitle(kind), title);
        EXPECT_EQ(NotesBar::placeholder(kind), hint);
        EXPECT_EQ(NotesBar::inkOf(kind), ink);
    }
    EXPECT_EQ(NotesBar::loadKey("v", "t", 12), QStringLiteral("v#t#12"));
    EXPECT_EQ(NotesBar::chipHelp(Tag{Kind::city, "Berlin"}), QStringLiteral("Show every clip with Berlin"));
    EXPECT_EQ(NotesBar::chipAccessible(Tag{Kind::place, "Club"}), QStringLiteral("Where: Club"));
    // The end is open: 129.9 - 100 = 29.9 still shows, a difference of exactly 30 doesn't.
    EXPECT_TRUE(NotesBar::undoLineShows(100, 129.9));
    EXPECT_FALSE(NotesBar::undoLineShows(100, 130));
}

}  // namespace notes_bar_state_test
}  // namespace sonark
