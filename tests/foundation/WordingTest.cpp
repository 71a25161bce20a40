/*
 * Compares the sentences of the removal dialogs word for word. Wording builds them from a source's
 * kind and its counts, choosing singular or plural, leaving out parts that count zero and adding
 * what happens to the files. The numbers are grouped by the default locale, so the tests run in a
 * fixture that fixes it.
 */
#include "foundation/Wording.h"

#include "support/QtPrint.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace sonark;

namespace {
// Pins the locale so the digit grouping is the English one whatever the machine says.
struct EnglishLocale : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};
// Starts with a space because it is appended directly to the sentence before it.
const QString folderClose = " The files stay where they are; adding the folder again reads every video again.";

SourceRow source(SourceRow::Kind kind, const QString& name) {
    SourceRow s;
    s.id = "s1";
    s.kind = kind;
    s.name = name;
    return s;
}
}  // namespace

TEST(ListInWords, JoinsWithAndWithoutSerialComma) {
    EXPECT_EQ(listInWords({}), "");
    EXPECT_EQ(listInWords({"x"}), "x");
    EXPECT_EQ(listInWords({"x", "y"}), "x and y");
    // There is no comma before "and", however long the list.
    EXPECT_EQ(listInWords({"a", "b", "c"}), "a, b and c");
}

using WordingRemove = EnglishLocale;

TEST_F(WordingRemove, TrackFolder) {
    RemovalCounts counts{.finds = 30, .answers = 5, .tracks = 12};
    const Wording::Ask ask = Wording::removeSource(source(SourceRow::Kind::trackFolder, "Masters"), counts);
    EXPECT_EQ(ask.title, "Remove \u201CMasters\u201D from the catalog?");
    EXPECT_EQ(ask.message,
              "Sonark takes out its 12 tracks, the 30 videos they were found in and your 5 answers on them. The "
              "masters stay where they are.");
    EXPECT_EQ(ask.button, "Remove");
    // Finds and answers are zero here, so their phrases vanish and no "and" is left behind.
    EXPECT_EQ(Wording::removeSource(source(SourceRow::Kind::trackFolder, "M"), {.tracks = 1}).message,
              "Sonark takes out its 1 track. The masters stay where they are.");
}

TEST_F(WordingRemove, Tracks) {
    // The arguments are finds, answers and tracks, in that order: 1 video, no answers, 2 tracks.
    const Wording::Ask ask = Wording::removeTracks(1, 0, 2);
    EXPECT_EQ(ask.title, "Remove 2 tracks from the catalog?");
    EXPECT_EQ(ask.message, "Sonark takes out the 2 tracks and the 1 video they were found in. The masters stay where they are.");
    // The pronoun follows the number of tracks and not of videos: "it was" for 1 track, "they
    // were" for 2. This call gives only the first sentence, without the one about the masters.
    EXPECT_EQ(Wording::takesOut(3, 0, 1, false), "Sonark takes out the 1 track and the 3 videos it was found in.");
}

TEST_F(WordingRemove, FootageSources) {
    EXPECT_EQ(Wording::removeSource(source(SourceRow::Kind::videoFolder, "Trip"), {.videos = 40}),
              (Wording::Ask{"Remove \u201CTrip\u201D from Sonark?", "Sonark forgets the 40 videos it listed there." + folderClose,
                            "Remove"}));
    // For Photos the message counts the 120 fingerprinted videos and not all 130, while the video
    // folder above reports its plain video count.
    RemovalCounts photos{.videos = 130, .fingerprinted = 120, .keptElsewhere = 2, .finds = 3, .answers = 1};
    // The name must not show up: the title speaks of the Photos library whatever the row is
    // called.
    const Wording::Ask ask = Wording::removeSource(source(SourceRow::Kind::photos, "ignored"), photos);
    EXPECT_EQ(ask.title, "Remove the Photos library from Sonark?");
    EXPECT_EQ(ask.message,
              "Sonark forgets the fingerprints of 120 videos, the 3 clips found in them and your 1 answer (Yes and Not "
              "it). 2 videos also kept in another folder stay found there. Your Photos library is not touched; adding "
              "it again reads every video again.");
    EXPECT_TRUE(Wording::removeSource(source(SourceRow::Kind::dropboxLink, "L"), {.videos = 1, .keptElsewhere = 1})
                    .message.endsWith("1 video also kept in another folder stays found there. Nothing in the sender's "
                                      "Dropbox changes; pasting the link again reads every video again."));
    EXPECT_EQ(Wording::counted(1234, "video"), "1,234 videos");
    EXPECT_EQ(Wording::counted(0, "clip"), "0 clips");
}

TEST_F(WordingRemove, CountsThatFailedToLoadAreNotPassedOffAsComplete) {
    // The counts stay zero when reading them failed, which would otherwise read like a source with
    // nothing in it.
    RemovalCounts failed{.readFailed = true};
    const QString message = Wording::removeSource(source(SourceRow::Kind::videoFolder, "Trip"), failed).message;
    EXPECT_TRUE(message.contains("could not count")) << message.toStdString();
    EXPECT_TRUE(Wording::removeTracks(0, 0, 2, true).message.contains("could not count"));
}
