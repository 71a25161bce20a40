#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

Clip take(QString video, double filmed, ClipState state) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = QStringLiteral("t");
    c.filmed = filmed;
    c.state = state;
    return c;
}

// One song of three finds: the latest filmed is answered, so in the default
// order (latest filmed first) the first find and the first open find differ.
struct Focus : ::testing::Test {
    Focus() {
        SongGroup song;
        song.id = QStringLiteral("s");
        song.clips = QList<Clip>{take("old", 10, ClipState::open), take("late", 30, ClipState::confirmed),
                                 take("mid", 20, ClipState::open)};
        SongGroup empty;
        empty.id = QStringLiteral("empty");
        writeField(model.songs).set({song, empty});
    }

    std::optional<QString> focused() const {
        const std::optional<Clip> clip = model.focusedClip();
        return clip ? std::optional(clip->id()) : std::nullopt;
    }

    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(Focus, TheFocusedFindFallsBackToTheFirstTheFindToFocusToTheFirstOpen) {
    EXPECT_FALSE(model.focusedClip());  // no song selected
    writeField(model.selectedSongID).set(QStringLiteral("s"));
    EXPECT_EQ(focused(), "late#t");
    EXPECT_EQ(model.firstClipToFocus(model.songs()[0])->id(), "mid#t");

    writeField(model.selectedClipIDs).set({"old#t", "gone#t"});
    EXPECT_EQ(focused(), "old#t");
    writeField(model.selectedClipIDs).set({"old#t", "mid#t"});
    EXPECT_EQ(focused(), "mid#t");

    // The order counts: earliest filmed first.
    writeField(model.clipSort).set(ClipSort{{ClipSort::Key{ClipSort::Field::filmed, true}}});
    EXPECT_EQ(focused(), "old#t");
    writeField(model.selectedClipIDs).set({});
    EXPECT_EQ(focused(), "old#t");

    // Every find answered: the first in order.
    SongGroup answered;
    answered.clips = QList<Clip>{take("b", 2, ClipState::rejected), take("a", 1, ClipState::confirmed)};
    EXPECT_EQ(model.firstClipToFocus(answered)->id(), "a#t");

    writeField(model.selectedSongID).set(QStringLiteral("empty"));
    EXPECT_FALSE(model.focusedClip());
    EXPECT_FALSE(model.firstClipToFocus(model.songs()[1]));
    writeField(model.selectedSongID).set(QStringLiteral("unlisted"));
    EXPECT_FALSE(model.focusedClip());
}

TEST_F(Focus, TheFocusIsKeptUntilTheSongListsChange) {
    writeField(model.selectedSongID).set(QStringLiteral("s"));
    EXPECT_EQ(focused(), "late#t");
    // The same key answers from the cache, even though the list moved under it.
    SongGroup other;
    other.id = QStringLiteral("s");
    other.clips = QList<Clip>{take("new", 5, ClipState::open)};
    writeField(model.songs).set({other});
    EXPECT_EQ(focused(), "late#t");
    ++model.songsGen;
    EXPECT_EQ(focused(), "new#t");
}

TEST_F(Focus, OnlyTheUsersChoiceThatMovesTheFocusIsTheirs) {
    model.selectSong(QStringLiteral("s"));
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"mid#t"});
    EXPECT_TRUE(model.personPicked());  // none before, a find now

    model.selectSong(QStringLiteral("s"));  // the same song: nothing
    EXPECT_TRUE(model.personPicked());

    model.select(QStringLiteral("s"), QStringLiteral("old#t"));
    EXPECT_FALSE(model.personPicked());
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"old#t"});

    model.selectClips({"old#t"});  // already chosen: nothing
    EXPECT_FALSE(model.personPicked());
    model.selectClips({"old#t", "late#t"});  // the focus moves to the latest
    EXPECT_TRUE(model.personPicked());
    model.select(QStringLiteral("s"), std::nullopt);
    model.selectClips({"late#t"});  // no chosen find focuses the first: the same one
    EXPECT_FALSE(model.personPicked());

    model.selectSong(QStringLiteral("empty"));
    EXPECT_TRUE(model.selectedClipIDs().isEmpty());
    EXPECT_TRUE(model.personPicked());
    model.selectSong(std::nullopt);
    EXPECT_FALSE(model.selectedSongID());
    EXPECT_FALSE(model.personPicked());  // none before, none after
}

TEST_F(Focus, AnsweringMovesOnUnlessTheUserSaidOtherwise) {
    EXPECT_TRUE(model.autoAdvance());
    kit.settings->set(QStringLiteral("advanceAfterAnswer"), QStringLiteral("no"));
    EXPECT_TRUE(model.autoAdvance());
    kit.settings->set(QStringLiteral("advanceAfterAnswer"), false);
    EXPECT_FALSE(model.autoAdvance());
    writeField(model.autoAdvanceOverride).set(true);
    EXPECT_TRUE(model.autoAdvance());
}

}  // namespace
}  // namespace sonark
