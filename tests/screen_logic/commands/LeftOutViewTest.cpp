/*
 * Feeds hand-built lists of left-out files to LeftOutView::make and checks the finished texts it
 * returns: title, subtitle, groups, rows and button labels. Two inputs decide a file's state, its
 * reason and whether its path is in the asked set, and the counts on the group and Add All buttons
 * follow from both. keepAsked is tested last, as the step that trims the asked set against a newer
 * list.
 */
#include "screens/commands/logic/LeftOutView.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace left_out_view_test {

using CatalogImporter::LeftOut;
using CatalogImporter::Why;

// Fills detail only for the folder rule, with a fixed name, so a test using Why::folder should
// pass a path that has a Stems folder in it.
LeftOut leftOutFile(const char* path, Why why, qint64 size = 0) {
    LeftOut file;
    file.relPath = QString::fromUtf8(path);
    file.why = why;
    file.size = size;
    if (why == Why::folder) file.detail = QStringLiteral("Stems");
    return file;
}

class LeftOutViewTest : public ::testing::Test {
protected:
    // Qt's default locale is process-wide, so it is pinned before each test to keep formatted text
    // the same on any machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(LeftOutViewTest, OneFileSpeaksOfIt) {
    const LeftOutView::View view =
        LeftOutView::make({leftOutFile("Album/Stems/bass.wav", Why::folder, 2'400'000)}, {}, QStringLiteral("Masters"));
    EXPECT_EQ(view.title, "1 file not in the catalog");
    EXPECT_EQ(view.subtitle, "From Masters. Sonark takes the masters and leaves this one out. Each group says why. "
                             "If it is a track, add it: Add Anyway takes a file whatever its name.");
    ASSERT_EQ(view.sections.size(), 1);
    const LeftOutView::Row& row = view.sections[0].rows.at(0);
    EXPECT_EQ(row.name, "bass.wav");
    EXPECT_EQ(row.folder, "Album/Stems");
    EXPECT_EQ(row.button, "Add Anyway");
    EXPECT_EQ(row.buttonAccessible, "Add bass.wav anyway");
    EXPECT_FALSE(row.size.isEmpty());
    EXPECT_FALSE(row.reason) << "a folder rule explains itself in the group";
    EXPECT_TRUE(view.addAll.isEmpty()) << "Add All needs two waiting files";
    EXPECT_TRUE(view.sections[0].addThese.isEmpty());
}

TEST_F(LeftOutViewTest, AskedFilesStopWaitingAndShowAdding) {
    // Three files can be added and one cannot, so the title counts 4 while the Add All button
    // counts 3.
    const QList<LeftOut> files{leftOutFile("a_stem.wav", Why::stem), leftOutFile("b_stem.wav", Why::stem),
                               leftOutFile("c_stem.wav", Why::stem), leftOutFile("same.wav", Why::sameAudio)};
    const LeftOutView::View before = LeftOutView::make(files, {}, std::nullopt);
    EXPECT_EQ(before.title, "4 files not in the catalog");
    EXPECT_TRUE(before.subtitle.startsWith("Sonark takes the masters and leaves these out.")) << "no folder, no From";
    EXPECT_FALSE(before.showsFolder);
    EXPECT_EQ(before.addAll, "Add All 3") << "a copy of a track cannot be added";
    EXPECT_EQ(before.sections[0].addThese, "Add These 3");
    EXPECT_EQ(before.sections[0].addTheseAccessible, "Add these 3 files to the catalog");
    EXPECT_TRUE(before.sections[1].rows[0].reason) << "copies say why";
    EXPECT_TRUE(before.sections[1].rows[0].button.isEmpty());

    // Asking for a_stem.wav takes it out of the waiting count, 3 - 1 = 2, but its row stays in
    // place with a changed button.
    const LeftOutView::View after = LeftOutView::make(files, {QStringLiteral("a_stem.wav")}, std::nullopt);
    EXPECT_EQ(after.sections[0].rows[0].button, "Adding…");
    EXPECT_EQ(after.sections[0].rows[0].buttonAccessible, "Adding a_stem.wav");
    EXPECT_EQ(after.addAll, "Add All 2");
    EXPECT_EQ(after.sections[0].addThese, "Add These 2");
    EXPECT_EQ(after.waiting.size(), 2);
}

TEST_F(LeftOutViewTest, NothingLeftOut) {
    const LeftOutView::View view = LeftOutView::make({}, {}, QStringLiteral("Masters"));
    EXPECT_EQ(view.title, "Nothing left out");
    EXPECT_EQ(view.subtitle, "From Masters. Sonark took every audio file it found here.");
    EXPECT_TRUE(view.empty);
    EXPECT_TRUE(view.addAll.isEmpty());
    EXPECT_TRUE(view.sections.isEmpty());
}

TEST_F(LeftOutViewTest, AskedKeepsOnlyFilesStillListedAsAddable) {
    // Each asked name meets a different fate: kept.wav is listed and addable, dup.wav is listed
    // but a copy of a track, and taken.wav is no longer listed. Only the first survives.
    const QList<LeftOut> files{leftOutFile("kept.wav", Why::unreadable), leftOutFile("dup.wav", Why::sameAudio)};
    const QSet<QString> asked{"kept.wav", "dup.wav", "taken.wav"};
    EXPECT_EQ(LeftOutView::keepAsked(asked, files), QSet<QString>{"kept.wav"});
}

}  // namespace left_out_view_test
}  // namespace sonark
