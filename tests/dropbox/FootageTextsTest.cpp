// The sentence that tells through which footage folders on this computer a
// Dropbox folder is read.

#include "dropbox/footage/DropboxFootage.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

using dropbox::DropboxFootage;
using Held = std::map<QString, DropboxFootage::Held>;

// The id ties a cover to its counts in the `Held` map, and the name is what the sentence quotes.
// `around` marks a footage folder that contains the Dropbox folder instead of lying in it.
DropboxFootage::Cover textCover(const QString& id, const QString& name, const QString& folder, bool around = false) {
    SourceRow source;
    source.id = id;
    source.kind = SourceRow::Kind::videoFolder;
    source.name = name;
    return {source, DropboxRoots::Part{folder, QStringLiteral("/home/u/Dropbox"), around}};
}

// Restores the default locale when the test leaves.
class FootageTextsTest : public ::testing::Test {
protected:
    // The counts are written with the default locale's separators, so it is fixed here to keep the
    // machine's settings out of the expected texts.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved); }
    // A default-constructed QLocale takes the default locale of that moment. The member is built
    // before SetUp runs, so it holds the earlier one for TearDown.
    QLocale saved;
};

TEST_F(FootageTextsTest, WithCounts) {
    const auto footage = textCover("F", "Footage", "/footage");
    const auto a = textCover("A", "A", "/a");
    const auto b = textCover("B", "B", "/b");
    const auto dropbox = textCover("D", "Dropbox", "");
    // Has the same empty folder as `dropbox` above; `around` alone makes the sentence say "in
    // “Home”" instead of naming the folder as the Dropbox folder itself.
    const auto home = textCover("H", "Home", "", true);
    struct Case {
        const char* what;
        // For each footage folder's id, the videos held and how many of them are online only: {5,
        // 2} is five videos, two of them placeholders.
        Held held;
        std::vector<DropboxFootage::Cover> covers;
        // No value means that there is no sentence to show.
        std::optional<QString> text;
    };
    // The wording turns on both numbers. {12, 0} is "all on this computer", {3, 3} "all online
    // only" and {5, 2} "2 of them online only", while {1, 1} drops the "all" for a single video.
    // Folders with a count of zero are left out first, so A with 3 and B with 0 reads like one
    // folder.
    const std::vector<Case> cases{
        {"all here", {{"F", {12, 0}}}, {footage},
         "Read through \u201CFootage\u201D in your Dropbox folder on this computer: 12 videos, all on this computer."},
        {"one online only", {{"F", {1, 1}}}, {footage},
         "Read through \u201CFootage\u201D in your Dropbox folder on this computer: 1 video, online only, read from "
         "Dropbox."},
        {"all online only", {{"F", {3, 3}}}, {footage},
         "Read through \u201CFootage\u201D in your Dropbox folder on this computer: 3 videos, all online only, read "
         "from Dropbox."},
        {"some online only", {{"F", {5, 2}}}, {footage},
         "Read through \u201CFootage\u201D in your Dropbox folder on this computer: 5 videos, 2 of them online only, "
         "read from Dropbox."},
        {"two folders", {{"A", {3, 0}}, {"B", {2, 0}}}, {a, b},
         "Read through your Dropbox folder on this computer: 3 videos in \u201CA\u201D (all on this computer) and 2 "
         "videos in \u201CB\u201D (all on this computer)."},
        {"the root itself", {{"D", {2, 0}}}, {dropbox},
         "Read through your Dropbox folder on this computer (\u201CDropbox\u201D): 2 videos, all on this computer."},
        {"around the root", {{"H", {2, 0}}}, {home},
         "Read through your Dropbox folder on this computer (in \u201CHome\u201D): 2 videos, all on this computer."},
        {"a folder holding none is not named", {{"A", {3, 0}}, {"B", {0, 0}}}, {a, b},
         "Read through \u201CA\u201D in your Dropbox folder on this computer: 3 videos, all on this computer."},
        {"none holds any", {{"A", {0, 0}}}, {a, b}, std::nullopt},
        {"no covers", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The map may lack an id that has a cover, as in "none holds any", where B has no entry;
        // it then counts as holding nothing.
        EXPECT_EQ(DropboxFootage::readThroughText(c.held, c.covers), c.text);
    }
}

TEST_F(FootageTextsTest, WithoutCounts) {
    const auto a = textCover("A", "A", "/a");
    // Same id and name as `a` but another Dropbox folder, as when one footage folder covers two
    // places.
    const auto a2 = textCover("A", "A", "/a2");
    const auto b = textCover("B", "B", "/b");
    const auto c = textCover("C", "C", "/c");
    // No counts is not the same as counts of zero: without them every cover is named, and only an
    // empty list of covers gives no sentence.
    EXPECT_EQ(DropboxFootage::readThroughText(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(DropboxFootage::readThroughText(std::nullopt, {a}),
              "Read through \u201CA\u201D in your Dropbox folder on this computer.");
    // Two covers of one footage folder name it once.
    EXPECT_EQ(DropboxFootage::readThroughText(std::nullopt, {a, a2}),
              "Read through \u201CA\u201D in your Dropbox folder on this computer.");
    // The repeat stands between others, so it must be found even when it does not directly follow
    // the first. Four covers give three names, in the order of their first appearance.
    EXPECT_EQ(DropboxFootage::readThroughText(std::nullopt, {a, b, a2, c}),
              "Read through your Dropbox folder on this computer, in \u201CA\u201D, \u201CB\u201D and \u201CC\u201D.");
}

TEST_F(FootageTextsTest, NumbersFollowTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Only the digit grouping follows the locale: 1234 becomes "1.234" while the words stay
    // English.
    EXPECT_EQ(DropboxFootage::readThroughText(Held{{"F", {1234, 1001}}}, {textCover("F", "Footage", "/footage")}),
              "Read through \u201CFootage\u201D in your Dropbox folder on this computer: 1.234 videos, 1.001 of them "
              "online only, read from Dropbox.");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The phrase about online-only videos on its own, without a full stop, takes the total first
    // and the online-only count second. With the US locale back, 1001 reads "1,001".
    EXPECT_EQ(DropboxFootage::onlineText(1234, 1001), "1,001 of them online only, read from Dropbox");
}

}  // namespace
}  // namespace sonark::test
