// The journal line scrubber keeps stamps, event names, numbers and the word
// values of known keys, and hides everything that could name the user's files.

#include "diagnostics/JournalScrub.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

// Runs journal lines through scrubJournalLine and compares each result with the exact text
// expected. The table covers whole lines, a second test covers the length limit, and a third calls
// the word and token checks directly, so a failing table row can be narrowed down to one of them.
// What happens to a token depends on its position in the line and, for key=value, on the key.
const QString scrubEll = QString(QChar(0x2026));
const QString stamp = QStringLiteral("2025-03-01T09:30:12Z");

TEST(ScrubJournalLine, Table) {
    struct Case {
        QString line;
        QString scrubbed;
    };
    // Neighbouring rows differ in one point. For the key screen, toReview stays but myFolder goes,
    // so being a plain word is not enough. A date with a space in it shifts scan.start to the
    // third token, where it is no longer taken as an event name.
    const QList<Case> cases = {
        {stamp + " scan.result videos=12 took=3.25 why=watcher", stamp + " scan.result videos=12 took=3.25 why=watcher"},
        {stamp + " scan.result videos=12 root=/home/x/Movies why=watcher",
         stamp + " scan.result videos=12 root=" + scrubEll + " why=watcher"},
        {stamp + " app.name title=Intro kind=videos", stamp + " app.name title=" + scrubEll + " kind=videos"},
        {stamp + " screen.open screen=home", stamp + " screen.open screen=home"},
        {stamp + " screen.open screen=toReview", stamp + " screen.open screen=toReview"},
        {stamp + " screen.open screen=myFolder", stamp + " screen.open screen=" + scrubEll},
        {stamp + " screen.open screen=/home/x", stamp + " screen.open screen=" + scrubEll},
        {stamp + " ui.note Intro 42", stamp + " ui.note " + scrubEll + " 42"},
        {stamp + " ui.note yes no maybe", stamp + " ui.note yes no " + scrubEll},
        {stamp + " scan.file file=take2.mov", stamp + " scan.file file=" + scrubEll},
        {stamp + " scan.file take2.MOV", stamp + " scan.file " + scrubEll},
        {stamp + " update.check version=1.4 build=812", stamp + " update.check version=1.4 build=812"},
        {stamp + " update.check version=take.mp4", stamp + " update.check version=" + scrubEll},
        {stamp + " scan.result  videos=12", stamp + " scan.result  videos=12"},
        {stamp + " x.y a=b=c why=b=c", stamp + " x.y a=" + scrubEll + " why=" + scrubEll},
        {stamp + " x.y =bare", stamp + " x.y " + scrubEll},
        {stamp + " x.y ratio=12%,3:4+-1.5\u2026", stamp + " x.y ratio=12%,3:4+-1.5\u2026"},
        {stamp + " x.y error=caf\u00E9 failed=no", stamp + " x.y error=" + scrubEll + " failed=no"},
        {stamp + " x.y mail=a@b.c", stamp + " x.y mail=" + scrubEll},
        {"2025-03-01 09:30:12 scan.start", "2025-03-01 09:30:12 " + scrubEll},
        {"/home/x/journal app.launch", scrubEll + " app.launch"},
        {stamp + " ~/event", stamp + " " + scrubEll},
        {stamp + " movie.mov", stamp + " " + scrubEll},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(scrubJournalLine(c.line), c.scrubbed);
    }
}

TEST(ScrubJournalLine, LongLineCutAfter400) {
    // 29 characters of stamp and event plus 60 tokens with their spaces make 568. Character 400
    // falls inside a token, just after "n=", so the cut does not wait for a token's end.
    const QString line = stamp + " ui.slow " + QStringList(QList<QString>(60, QStringLiteral("n=123456"))).join(u' ');
    ASSERT_GT(line.size(), 420);
    const QString scrubbed = scrubJournalLine(line);
    EXPECT_EQ(scrubbed.size(), 401);
    EXPECT_TRUE(scrubbed.endsWith(scrubEll));
    EXPECT_EQ(scrubbed.left(400), line.left(400));
    // The limit itself still fits: 400 characters come back with no ellipsis added.
    const QString exact = QString(400, u'7');
    EXPECT_EQ(scrubJournalLine(exact), exact);
}

TEST(ScrubJournalLine, Words) {
    // An empty token passes here and in isYesNoOrNumber; two spaces in a row give one, and the
    // table expects both spaces back.
    EXPECT_TRUE(isPlainWord(""));
    EXPECT_TRUE(isPlainWord("scan.result"));
    EXPECT_TRUE(isPlainWord("1.25"));
    EXPECT_TRUE(isPlainWord(".mov"));
    EXPECT_FALSE(isPlainWord("take2.MOV"));
    EXPECT_FALSE(isPlainWord("take2.mov,"));
    EXPECT_FALSE(isPlainWord("a b"));
    EXPECT_FALSE(isPlainWord("a\\b"));
    EXPECT_TRUE(isYesNoOrNumber(""));
    EXPECT_TRUE(isYesNoOrNumber("-3.5%"));
    EXPECT_FALSE(isYesNoOrNumber("Yes"));
    EXPECT_FALSE(isYesNoOrNumber("1e5"));
    // The first argument is the token's index, counted from 0. The same word stays at 0 and is
    // hidden at 2.
    EXPECT_EQ(scrubJournalToken(0, "Intro"), "Intro");
    EXPECT_EQ(scrubJournalToken(2, "Intro"), scrubEll);
    // Adding or removing a key or a screen name fails here until the number is changed as well.
    EXPECT_EQ(wordKeys().size(), 25);
    EXPECT_EQ(screenNames().size(), 17);
}

}  // namespace
}  // namespace sonark
