/*
 * Checks the wording and the small rules behind the commands: the question before reading a
 * folder, the name and choice of a saved report, the text shown for a drop, and the format of
 * dragged tracks. Each test calls the logic directly with fixed input and compares the full
 * result, so any change of wording has to be made here too. Only the locale is shared, and it is
 * set before each test.
 */
#include "screens/commands/logic/FolderQuestion.h"
#include "screens/commands/logic/ReportSave.h"
#include "screens/commands/logic/TrackDrag.h"
#include "screens/commands/logic/WindowDrop.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace command_texts_test {

class CommandTextsTest : public ::testing::Test {
protected:
    // Grouped counts depend on the default locale. Without this, 1234 might not be written as
    // "1,234" on another machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(CommandTextsTest, FolderQuestionNamesTheFolderAndCountsWhatTheLookFound) {
    EXPECT_EQ(FolderQuestion::folderName("/"), "this drive");
    EXPECT_EQ(FolderQuestion::folderName("/media/ana/Footage Disk/"), "Footage Disk");
    EXPECT_EQ(FolderQuestion::title("this drive"), "Read all of this drive?");
    EXPECT_EQ(FolderQuestion::lookingText("ana"), "Looking through ana to see what to leave out…");

    struct Case {
        const char* what;
        qint64 files;
        bool complete;
        const char* kind;
        const char* first;
    };
    // An incomplete look gives a lower bound, so the text says "at least". The noun follows the
    // count: 1 video, 3 videos.
    const Case cases[] = {
        {"cut off at 1", 1, false, "video", "Sonark will read every video in it, every folder deep (at least 1 video)."},
        {"complete with 3", 3, true, "video", "Sonark will read the 3 videos in it, every folder deep."},
        {"grouped count", 1234, true, "audio file", "Sonark will read the 1,234 audio files in it, every folder deep."},
    };
    const QString advice = "A footage or releases folder is quicker and keeps results clean.";
    for (const Case& c : cases) {
        FolderWalker::Survey survey;
        survey.files = c.files;
        survey.complete = c.complete;
        EXPECT_EQ(FolderQuestion::informativeText(survey, c.kind), QString::fromUtf8(c.first) + " " + advice) << c.what;
    }
    FolderWalker::Survey skipped;
    skipped.files = 2;
    // One skipped folder is enough to add the "Left out" sentence, which is absent from the cases
    // above.
    skipped.skipped[FolderWalker::Skip::trash] = 1;
    const QString text = FolderQuestion::informativeText(skipped, "video");
    EXPECT_TRUE(text.contains(" Left out: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 folder in all.")) << text.toStdString();
    EXPECT_EQ(FolderQuestion::kindWord(FolderWalker::Kind::audio), "audio file");
}

TEST_F(CommandTextsTest, ReportNameFollowsTheChoiceUntilTheUserTypesOne) {
    // A fixed local date and time, so the proposed and the expected names are built from the same
    // moment.
    const double date = QDateTime(QDate(2026, 3, 4), QTime(12, 0)).toSecsSinceEpoch();
    ReportSave::NameRule rule("Everything", date);
    const QString first = rule.propose(ReportSave::firstChoice);
    EXPECT_EQ(first, CSVReport::fileName("Everything", CSVReport::Include::found, date));

    // The name on screen is still the proposed one, so a new choice replaces it with the name for
    // that choice.
    const auto yesOnly = rule.afterChange(first, CSVReport::Include::yesOnly);
    ASSERT_TRUE(yesOnly);
    EXPECT_EQ(*yesOnly, CSVReport::fileName("Everything", CSVReport::Include::yesOnly, date));
    // Only the extension changed: still the proposed name.
    const QString noExtension = ReportSave::NameRule::withoutExtension(*yesOnly) + ".txt";
    EXPECT_TRUE(rule.afterChange(noExtension, CSVReport::Include::all).has_value());
    // A name of the user's own stays, whatever is picked later.
    EXPECT_EQ(rule.afterChange("Label audit.csv", CSVReport::Include::found), std::nullopt);
    EXPECT_EQ(ReportSave::message("Vol. 2"),
              "A report of what was found for Vol. 2. The search and the filters on screen are not applied.");
}

// The choice starts at `found`, so setting `found` tells nothing. The first `yesOnly` is told and
// its repeat is not, which leaves one entry from three calls.
TEST_F(CommandTextsTest, ReportChoiceTellsOnlyRealChanges) {
    ReportChoice choice(ReportSave::firstChoice);
    QList<CSVReport::Include> told;
    QObject::connect(&choice, &ReportChoice::changed, [&told](CSVReport::Include i) { told << i; });
    choice.setInclude(CSVReport::Include::found);
    choice.setInclude(CSVReport::Include::yesOnly);
    choice.setInclude(CSVReport::Include::yesOnly);
    EXPECT_EQ(told, QList<CSVReport::Include>({CSVReport::Include::yesOnly}));
}

// Only screens that clearly belong to one side give a folder hint: the catalog takes tracks,
// footage and folders take footage. The others use the neutral text and leave the kind open.
TEST_F(CommandTextsTest, DropTextAndHintByScreen) {
    using K = Screen::Kind;
    using F = AppModel::FolderKind;
    struct Case {
        Screen screen;
        const char* text;
        std::optional<F> hint;
    };
    const Case cases[] = {
        {Screen(K::catalog), "Drop to add tracks", F::trackFolder},
        {Screen(K::footage), "Drop to add footage", F::footageFolder},
        {Screen(K::folders), "Drop to add footage", F::footageFolder},
        {Screen(K::home), "Drop tracks or footage", std::nullopt},
        {Screen(K::dropbox), "Drop tracks or footage", std::nullopt},
        {Screen(K::links), "Drop tracks or footage", std::nullopt},
        {Screen::found("a"), "Drop tracks or footage", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowDrop::text(c.screen), QString::fromUtf8(c.text)) << c.screen.name().toStdString();
        EXPECT_EQ(WindowDrop::hint(c.screen), c.hint) << c.screen.name().toStdString();
    }
}

TEST_F(CommandTextsTest, TrackDragTravelsAsAnObjectOfIds) {
    EXPECT_EQ(TrackDrag::encode({"a", "b"}), QByteArray(R"({"ids":["a","b"]})"));
    EXPECT_EQ(TrackDrag::decode(TrackDrag::encode({"a", "b"})), QStringList({"a", "b"}));
    struct Case {
        const char* json;
        std::optional<QStringList> ids;
    };
    // Extra keys are ignored and an empty list is a valid drag of nothing. One element that is not
    // a string rejects the whole list, so 1 beside "x" gives nullopt and not just "x". A wrong
    // key, a bare array or broken JSON is also refused without an error being thrown.
    const Case cases[] = {
        {R"({"ids":["x"],"from":"finds"})", QStringList{"x"}},
        {R"({"ids":[]})", QStringList{}},
        {R"({"ids":["x",1]})", std::nullopt},
        {R"({"ids":"x"})", std::nullopt},
        {R"({"id":["x"]})", std::nullopt},
        {R"(["x"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TrackDrag::decode(c.json), c.ids) << c.json;
}

}  // namespace command_texts_test
}  // namespace sonark
