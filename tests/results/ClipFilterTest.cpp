/*
 * Checks which clips a filter lets through, combining the two calls that decide it: matches, which
 * also takes a time, and matchesSearch, which takes the split search terms. Tests build a clip
 * with a fixed set of fields, change the few that matter and ask for one yes or no. Searches also
 * read a note cache shared by the whole process, so a test that fills it has to empty it again.
 */
#include "results/ClipFilter.h"

#include "results/ClipNotes.h"
#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;

namespace {

// The fixed names hold none of the words that the tests search for, so a hit comes from the title
// or from a field that the test sets itself.
Clip filterFind(const char* title, ClipState state = ClipState::open, qint64 windows = 3) {
    Clip c;
    c.videoID = "v1";
    c.trackID = "t1";
    c.title = u8(title);
    c.artist = "Ann Vale";
    c.state = state;
    c.windows = windows;
    c.sourceID = "A";
    c.fileName = "clip.mp4";
    c.relPath = "day1/clip.mp4";
    return c;
}

// The relative path is just the file name, so a copy brings no folder words into a search.
ClipCopy copyIn(const char* videoID, const char* sourceID, SourceRow::Kind kind, const char* fileName = "copy.mp4") {
    ClipCopy c;
    c.videoID = u8(videoID);
    c.sourceID = u8(sourceID);
    c.sourceKind = kind;
    c.fileName = u8(fileName);
    c.relPath = c.fileName;
    return c;
}

bool passes(const ClipFilter& filter, const Clip& clip) {
    // The clip's own creation time is passed in, so the test of the date limit calls matches
    // directly with times of its choice.
    return filter.matches(clip, clip.createdAt) && ClipFilter::matchesSearch(clip, filter.searchTerms());
}

// Empties the process-wide note cache when a test ends.
struct NotesCleared {
    // Being a destructor, this runs however the test is left. Notes that stayed behind for v1, the
    // video id of each clip from filterFind, could satisfy a later search.
    ~NotesCleared() { ClipNotes::shared().replace({}); }
};

}  // namespace

TEST(ClipFilter, DefaultFilterListsEverythingButNotIt) {
    const ClipFilter filter;
    // A single window is enough here, so the default sets no minimum that drops weak finds.
    EXPECT_TRUE(passes(filter, filterFind("Kite", ClipState::open, 1)));
    EXPECT_TRUE(passes(filter, filterFind("Kite", ClipState::confirmed)));
    EXPECT_FALSE(passes(filter, filterFind("Kite", ClipState::rejected)));
}

TEST(ClipFilter, SearchTerms) {
    struct Case {
        const char* search;
        QStringList terms;
    };
    // Runs of spaces separate terms and leave no empty ones. A tab inside a word does not
    // separate, yet a search of blanks and tabs alone gives no terms. Terms come out in lower case
    // with accents composed.
    const Case cases[] = {
        {"  Mix   Club ", {"mix", "club"}},
        {" \t \t ", {}},
        {"Mix\tClub", {"mix\tclub"}},
        {"\xc3\x89T\xc3\x89", {"\xc3\xa9t\xc3\xa9"}},
        {"Cafe\xcc\x81", {"caf\xc3\xa9"}},  // combining accent composed
    };
    for (const Case& c : cases) {
        ClipFilter f;
        f.search = u8(c.search);
        QStringList expected;
        for (const QString& t : c.terms) expected.append(u8(t.toUtf8().constData()));
        EXPECT_EQ(f.searchTerms(), expected) << c.search;
    }
}

TEST(ClipFilter, SearchMatchesNamesPathsAndCopies) {
    ClipFilter f;
    f.search = "  Mix   Club ";
    // Terms match inside words and in any order: "mix" is found in "Remix" although "club" stands
    // before it.
    EXPECT_TRUE(passes(f, filterFind("Night Club (Extended Remix)")));
    Clip inFileName = filterFind("Lowtide (Remix)");
    // Terms may be met by different fields: "mix" by the title, "club" by the file name. Without
    // this name the next clip fails, because every term must be found.
    inFileName.fileName = "club night.mp4";
    EXPECT_TRUE(passes(f, inFileName));
    EXPECT_FALSE(passes(f, filterFind("Lowtide (Remix)")));

    // Copies after the first add their names.
    Clip copied = filterFind("Lowtide (Remix)");
    copied.copies = {copyIn("v1", "A", SourceRow::Kind::videoFolder, "first.mp4"),
                     copyIn("v2", "B", SourceRow::Kind::videoFolder, "club.mp4")};
    EXPECT_TRUE(passes(f, copied));
    // Now club.mp4 is the first copy, whose name is not read from the list. The clip's own file
    // name, clip.mp4, counts instead, so "club" is found nowhere.
    copied.copies.swapItemsAt(0, 1);
    EXPECT_FALSE(passes(f, copied));

    // A blank search has no terms and so excludes nothing.
    f.search = " \t ";
    EXPECT_TRUE(passes(f, filterFind("Anything")));
}

TEST(ClipFilter, SearchKeepsAccentsButNotTheirSpelling) {
    // Both titles read the same, but one stores the accented letter as a single code point and the
    // other as a plain letter plus a combining accent.
    const char* composed = "Caf\xc3\xa9 Noir";
    const char* decomposed = "Cafe\xcc\x81 Noir";
    struct Case {
        const char* search;
        const char* title;
        bool found;
    };
    // A plain "cafe" must not find the accented word, while both spellings of the accent must find
    // each other, in either case.
    const Case cases[] = {
        {"cafe", composed, false},        {"caf\xc3\xa9", composed, true},  {"caf\xc3\xa9", decomposed, true},
        {"cafe\xcc\x81", composed, true}, {"CAF\xc3\x89", decomposed, true},
    };
    for (const Case& c : cases) {
        ClipFilter f;
        f.search = u8(c.search);
        EXPECT_EQ(passes(f, filterFind(c.title)), c.found) << c.search << " in " << c.title;
    }
}

TEST(ClipFilter, SearchReadsTheNoteCache) {
    const NotesCleared cleared;
    ClipFilter f;
    f.search = "sunset";
    Clip c = filterFind("Kite");
    // Shows that the later hit comes from the notes, as nothing in the clip itself contains the
    // word.
    EXPECT_FALSE(passes(f, c));
    EXPECT_EQ(ClipNotes::shared().note(c), QString());

    IndexTags::NotesIndex notes;
    notes.byVideo = {{"v1", " Sunset"}, {"v2", " Beach"}};
    // The key joins video id and track id with the unit separator, so this note belongs to track
    // t1 in v2 alone, whereas byVideo notes apply to the whole video.
    notes.byFind = {{QStringLiteral("v2\x1F") + "t1", "Great TAKE"}};
    ClipNotes::shared().replace(notes);
    // The note comes back in lower case, ready to compare with the lower-case terms.
    EXPECT_EQ(ClipNotes::shared().note(c), QStringLiteral(" sunset"));
    EXPECT_TRUE(passes(f, c));

    c.copies = {copyIn("v2", "B", SourceRow::Kind::videoFolder), copyIn("v1", "A", SourceRow::Kind::videoFolder)};
    // Notes follow the order of the copies: v2 gives its video note and then its find note, and v1
    // comes last.
    EXPECT_EQ(ClipNotes::shared().note(c), QStringLiteral(" beach great take sunset"));
    f.search = "great take";
    EXPECT_TRUE(passes(f, c));
}

TEST(ClipFilter, PlacesAndLinks) {
    Clip onlyA = filterFind("Kite");
    Clip copyInB = filterFind("Kite");
    // The clip itself still names source A, so a filter on B can match it only through its second
    // copy.
    copyInB.copies = {copyIn("v1", "A", SourceRow::Kind::videoFolder), copyIn("v9", "B", SourceRow::Kind::videoFolder)};
    Clip linkedCopy = filterFind("Kite");
    linkedCopy.copies = {copyIn("v1", "A", SourceRow::Kind::videoFolder), copyIn("v8", "L", SourceRow::Kind::dropboxLink)};

    ClipFilter onB;
    onB.sourceID = "B";
    EXPECT_TRUE(passes(onB, copyInB));
    EXPECT_FALSE(passes(onB, onlyA));

    ClipFilter links;
    links.fromLinks = true;
    EXPECT_TRUE(passes(links, linkedCopy));
    EXPECT_FALSE(passes(links, onlyA));
    // Both set: both are required.
    links.sourceID = "B";
    // Its copies lie in A and L, so the link condition holds and the one on B does not.
    EXPECT_FALSE(passes(links, linkedCopy));
}

TEST(ClipFilter, AnswersRanksAndDates) {
    using A = ClipFilter::Answer;
    const Clip open = filterFind("K"), yes = filterFind("K", ClipState::confirmed),
               no = filterFind("K", ClipState::rejected);
    struct Case {
        A answer;
        bool open, yes, no;
    };
    const Case cases[] = {{A::notRejected, true, true, false}, {A::open, true, false, false},
                          {A::confirmed, false, true, false},  {A::rejected, false, false, true},
                          {A::all, true, true, true}};
    for (const Case& c : cases) {
        ClipFilter f;
        f.answer = c.answer;
        EXPECT_EQ(passes(f, open), c.open) << toText(c.answer).toStdString();
        EXPECT_EQ(passes(f, yes), c.yes) << toText(c.answer).toStdString();
        EXPECT_EQ(passes(f, no), c.no) << toText(c.answer).toStdString();
    }

    ClipFilter strongOnly;
    strongOnly.minRank = 2;
    // Lets the rejected clip below reach the rank check instead of being dropped for its answer.
    strongOnly.answer = A::all;
    Clip likely = filterFind("K", ClipState::open, 1);
    // Agreeing halves do not lift a single window to rank 2, but a confirmation does, as the next
    // check shows.
    likely.halvesAgree = true;
    EXPECT_FALSE(passes(strongOnly, likely));
    EXPECT_TRUE(passes(strongOnly, filterFind("K", ClipState::confirmed, 1)));
    EXPECT_TRUE(passes(strongOnly, filterFind("K", ClipState::rejected, 3)));

    ClipFilter since;
    since.since = 1000;
    // The limit is inclusive: 1000 passes and 999 does not.
    EXPECT_TRUE(since.matches(open, 1000));
    EXPECT_FALSE(since.matches(open, 999));
}

TEST(ClipFilter, PlaceRoundTripEqualityAndAnswerTitles) {
    ClipFilter f;
    // Set first so that choosing links has a source to clear; the two fields exclude each other
    // when set through setPlace.
    f.sourceID = "A";
    f.setPlace(ClipFilter::Links{});
    EXPECT_EQ(f.place(), ClipFilter::Place(ClipFilter::Links{}));
    EXPECT_FALSE(f.sourceID);
    f.setPlace(ClipFilter::Source{"B"});
    EXPECT_FALSE(f.fromLinks);
    EXPECT_EQ(f.place(), ClipFilter::Place(ClipFilter::Source{"B"}));
    f.setPlace(ClipFilter::AllPlaces{});
    EXPECT_EQ(f, ClipFilter());
    // Links wins when both were somehow set.
    f.sourceID = "A";
    f.fromLinks = true;
    EXPECT_EQ(f.place(), ClipFilter::Place(ClipFilter::Links{}));

    ClipFilter lower, upper;
    lower.search = "kite";
    upper.search = "Kite";
    // Equality compares the search as typed, even though both searches give the same lower-case
    // term.
    EXPECT_NE(lower, upper);
    ClipFilter same = lower;
    EXPECT_EQ(qHash(same), qHash(lower));
    // Zero is a real limit and differs from having none.
    same.since = 0;
    EXPECT_NE(same, lower);

    QStringList titles;
    for (const ClipFilter::Answer a : allAnswers()) {
        titles.append(toText(a));
        EXPECT_EQ(answerFromText(toText(a)), a);
    }
    EXPECT_EQ(titles, (QStringList{"All but Not it", "To review", "Confirmed", "Not it", "Everything"}));
    // Reading a title back is case-sensitive, and an unknown text gives no answer instead of a
    // default.
    EXPECT_EQ(answerFromText("to review"), std::nullopt);
}
