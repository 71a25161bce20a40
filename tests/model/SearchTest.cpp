/*
 * Checks how typed search text reaches the model's filter. The kit's scheduler moves only when a
 * test advances it, so the pause after a key is measured exactly, and a listener on the model's
 * changes records the search at each filter change. Typing is expected to keep one timer pending;
 * the filter and the song list follow when that timer runs out.
 */
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

struct Search : ::testing::Test {
    Search() {
        QObject::connect(&model, &AppModel::changed, [this](AppField field) {
            if (field == AppField::filter) filterChanges.append(model.filter().search);
        });
    }

    test::ModelKit kit;
    AppModel model{kit.services};
    QStringList filterChanges;
};

TEST_F(Search, TypingSetsTheFilterOnceAPauseAfterTheLastKey) {
    for (const char* text : {"a", "ab", "abc"}) {
        model.setSearchText(QString::fromLatin1(text));
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
        kit.scheduler->advance(0.1);
    }
    EXPECT_TRUE(filterChanges.isEmpty());
    // The loop's last round already passed 0.1 s, so this makes 0.14 s and the next step 0.16 s;
    // the pause must end between them.
    kit.scheduler->advance(0.04);
    EXPECT_TRUE(filterChanges.isEmpty());
    kit.scheduler->advance(0.02);  // 0.15 s after the last key
    EXPECT_EQ(filterChanges, QStringList{"abc"});
    EXPECT_EQ(model.filter().search, "abc");
}

TEST_F(Search, TheShownListsFollowTheSearchOncePerPause) {
    const QList<Clip> finds{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Ana", "Tide")};
    writeField(model.clips).set(finds);
    model.setScreen(Screen::found());
    ASSERT_EQ(model.songs().size(), 2);
    const qint64 songsGen = model.songsGen;
    for (const char* text : {"t", "ti", "tid"}) {
        model.setSearchText(QString::fromLatin1(text));
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
        kit.scheduler->advance(0.1);
    }
    EXPECT_EQ(model.songsGen, songsGen);
    kit.scheduler->advance(0.05);
    EXPECT_EQ(model.songsGen, songsGen + 1);
    ASSERT_EQ(model.songs().size(), 1);
    EXPECT_EQ(model.songs()[0].title, "Tide");
    // Narrowing the list must leave the selection on a song that is still shown.
    EXPECT_EQ(model.selectedSongID(), model.songs()[0].id);
}

TEST_F(Search, TypedAndDeletedWithinThePauseLeavesTheFilter) {
    model.setSearchText("x");
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    kit.scheduler->advance(0.1);
    model.setSearchText("");
    kit.scheduler->advance(1);
    EXPECT_TRUE(filterChanges.isEmpty());
}

TEST_F(Search, AFilterSetDirectlyCarriesItsSearchAndEndsThePause) {
    model.setSearchText("typed");
    ClipFilter chosen;
    chosen.search = "menu";
    model.setFilter(chosen);
    EXPECT_EQ(model.searchText(), "menu");
    // Going well past the pause shows that "typed" was dropped; still waiting, it would replace
    // "menu" and add a second entry.
    kit.scheduler->advance(1);
    EXPECT_EQ(model.filter().search, "menu");
    EXPECT_EQ(filterChanges, QStringList{"menu"});
}

}  // namespace
}  // namespace sonark
