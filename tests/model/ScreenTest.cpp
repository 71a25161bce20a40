/*
 * Drives an AppModel from screen to screen and checks what each move leaves behind: the listed
 * songs, the selected song and finds, the clip list's focus, the usage tallies and the playback
 * pauses. The fixture loads four finds and swaps in two ports that record calls, so side effects
 * can be counted. Tests put state in place with writeField or by plain assignment, then call
 * setScreen, setFilter or refreshShown to bring lists and selection into line with it. Generation
 * counters such as songsGen show whether a list was really rebuilt. The last test needs no model
 * and checks Screen values and the static groupScope alone.
 */
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

class CountingUsage final : public UsagePort {
public:
    bool available() const override { return true; }
    // Appends in call order and keeps repeats, so a test can check both how many tallies were made
    // and which came last.
    void tally(const QString& name, qint64 number) override { tallies.append({name, number}); }
    void scanEnded(double) override {}
    QList<std::pair<QString, qint64>> tallies;
};

class CountingPlayback final : public PlaybackPort {
public:
    bool available() const override { return true; }
    void pause() override { ++pauses; }
    void trimKeptSound(std::optional<qint64>) override {}
    void forgetThumbnails(const QStringList&) override {}
    int pauses = 0;
};

// The kit's find with a filmed time added, since that time decides the order of clips. The
// resulting id joins video and track, as in "v4#t3".
Clip find(QString video, QString track, QString artist, QString title, double filmed) {
    Clip c = test::find(std::move(video), std::move(track), std::move(artist), std::move(title));
    c.filmed = filmed;
    return c;
}

// A model whose finds are three songs of two artists: Ana's "Harbour"
// (two videos) and "Lanterns", and Bo's "Tide".
class ScreenState : public ::testing::Test {
protected:
    ScreenState() {
        writeField(model.clips).set({find("v1", "t1", "Ana", "Harbour", 10), find("v2", "t1", "Ana", "Harbour", 20),
                         find("v3", "t2", "Ana", "Lanterns", 30), find("v4", "t3", "Bo", "Tide", 40)});
    }

    QStringList songTitles() const {
        QStringList titles;
        for (const SongGroup& song : model.songs()) titles << song.title;
        return titles;
    }

    // The two ports and the kit must stay declared above the model. Members are initialized in
    // declaration order, and the model's initializer calls withCountingPorts, which reads all
    // three.
    std::shared_ptr<CountingUsage> usage = std::make_shared<CountingUsage>();
    std::shared_ptr<CountingPlayback> playback = std::make_shared<CountingPlayback>();
    test::ModelKit kit;
    AppModel model{withCountingPorts()};

private:
    // Works on a copy of the kit's services and replaces just the usage and playback ports; the
    // rest stay as the kit made them.
    AppServices withCountingPorts() {
        AppServices services = kit.services;
        services.usage = usage;
        services.playback = playback;
        return services;
    }
};

TEST_F(ScreenState, AnEqualScreenDoesNothing) {
    // A new model already stands on home, so this counts as no change.
    model.setScreen(Screen::Kind::home);
    EXPECT_TRUE(usage->tallies.isEmpty());
    EXPECT_EQ(playback->pauses, 0);

    model.setScreen(Screen::found());
    const qint64 songsGen = model.songsGen;
    model.setScreen(Screen::found());
    EXPECT_EQ(usage->tallies.size(), 1);
    EXPECT_EQ(playback->pauses, 1);
    EXPECT_EQ(model.songsGen, songsGen);
}

TEST_F(ScreenState, AScreenWithoutFindsCountsAndPausesOnly) {
    model.setScreen(Screen::Kind::catalog);
    // The tally name is "screen." followed by the screen's own name, which can differ from the
    // enumerator: newFinds is tallied as "screen.new".
    EXPECT_EQ(usage->tallies, (QList<std::pair<QString, qint64>>{{"screen.catalog", 1}}));
    EXPECT_EQ(playback->pauses, 1);
    EXPECT_FALSE(model.focusClips());
    EXPECT_TRUE(model.songs().isEmpty());
    EXPECT_FALSE(model.shownKey);
}

TEST_F(ScreenState, TheClipListTakesFocusUnlessTheSidebarChose) {
    model.fromSidebar = true;
    model.setScreen(Screen::Kind::toReview);
    EXPECT_FALSE(model.focusClips());
    model.fromSidebar = false;
    model.setScreen(Screen::Kind::newFinds);
    EXPECT_TRUE(model.focusClips());
    EXPECT_EQ(usage->tallies.back().first, "screen.new");
}

TEST_F(ScreenState, FoundListsEverySongOrOneArtistsSongs) {
    model.setScreen(Screen::found());
    EXPECT_EQ(model.artists().size(), 2);
    EXPECT_TRUE(model.screenGroups().isEmpty());
    ASSERT_EQ(model.songs().size(), 3);
    // The first song is selected with its first open find in clip order
    // (latest filmed first).
    const SongGroup& first = model.songs()[0];
    EXPECT_EQ(model.selectedSongID(), first.id);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{model.firstClipToFocus(first)->id()});
    EXPECT_FALSE(model.personPicked());

    // The second artist is Bo, whose one song has one find, so song and find selection are both
    // forced.
    model.setScreen(Screen::found(model.artists()[1].id));
    EXPECT_EQ(songTitles(), QStringList{"Tide"});
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"v4#t3"});

    // An artist id that matches nothing gives an empty list, and the selections left from Bo's
    // song must be cleared with it.
    model.setScreen(Screen::found(QStringLiteral("nobody")));
    EXPECT_TRUE(model.songs().isEmpty());
    EXPECT_FALSE(model.selectedSongID());
    EXPECT_TRUE(model.selectedClipIDs().isEmpty());
}

TEST_F(ScreenState, ASelectedSongThatLeftGivesWayToTheSongAtItsPlace) {
    model.setScreen(Screen::found());
    ASSERT_EQ(model.songs().size(), 3);
    struct Case {
        std::optional<qsizetype> position;
        qsizetype expected;
    };
    // The position is clamped to the three listed songs: 5 becomes 2, -2 becomes 0, 1 stays, and
    // no position means the first song. The missing id is written anew in each round because
    // refreshShown replaces it.
    for (const Case& c : {Case{5, 2}, Case{std::nullopt, 0}, Case{-2, 0}, Case{1, 1}}) {
        writeField(model.selectedSongID).set(QStringLiteral("gone"));
        model.refreshShown(c.position);
        // The -99 only labels the case without a position in a failure message.
        EXPECT_EQ(model.selectedSongID(), model.songs()[c.expected].id) << c.position.value_or(-99);
    }
    // A song still listed stays selected, whatever the position.
    const QString kept = model.songs()[1].id;
    writeField(model.selectedSongID).set(kept);
    model.refreshShown(0);
    EXPECT_EQ(model.selectedSongID(), kept);
    EXPECT_EQ(model.selectedSongPosition(), 1);
    writeField(model.selectedSongID).set(QStringLiteral("gone"));
    EXPECT_FALSE(model.selectedSongPosition());
}

TEST_F(ScreenState, TheChosenFindsOfAStayingSongAreKeptWhileAnyIsListed) {
    model.setScreen(Screen::found());
    const auto harbour = std::find_if(model.songs().cbegin(), model.songs().cend(),
                                      [](const SongGroup& s) { return s.title == u"Harbour"; });
    ASSERT_NE(harbour, model.songs().cend());
    model.selectSong(harbour->id);
    // No find has the id "v9#t1", so the refresh drops it and keeps "v1#t1". As part of the choice
    // survives, it still counts as picked by a person.
    model.selectClips({"v1#t1", "v9#t1"});
    EXPECT_TRUE(model.personPicked());
    model.refreshShown();
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"v1#t1"});
    EXPECT_TRUE(model.personPicked());

    // None left: the song's first open find, chosen by the program.
    writeField(model.selectedClipIDs).set({"v9#t1"});
    model.refreshShown();
    // Harbour's finds were filmed at 10 and 20, and the latest comes first, so v2 is chosen over
    // v1.
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"v2#t1"});
    EXPECT_FALSE(model.personPicked());
}

TEST_F(ScreenState, ListsAreRecomputedOnlyWhenWhatTheyWereMadeFromChanged) {
    model.setScreen(Screen::found());
    // songsGen goes up by one per rebuild, so comparing it with this saved value counts the
    // rebuilds since.
    const qint64 songsGen = model.songsGen;
    model.refreshShown();
    EXPECT_EQ(model.songsGen, songsGen);
    // Finds stored again (even equal ones) make the groups older than the data.
    writeField(model.clips).set(model.clips());
    model.refreshShown();
    EXPECT_EQ(model.songsGen, songsGen + 1);
    EXPECT_EQ(model.groupsGen, model.dataGen);

    ClipFilter narrowed;
    narrowed.search = QStringLiteral("tide");
    // setFilter rebuilds the list itself, without a refreshShown call, hence the second step up.
    // The search ignores case: "tide" finds "Tide".
    model.setFilter(narrowed);
    EXPECT_EQ(model.songsGen, songsGen + 2);
    EXPECT_EQ(songTitles(), QStringList{"Tide"});
    EXPECT_EQ(model.searchText(), "tide");
}

TEST_F(ScreenState, NewFindsWithoutADateListNothing) {
    model.setScreen(Screen::Kind::newFinds);
    EXPECT_TRUE(model.songs().isEmpty());
    EXPECT_EQ(model.newCount(), 0);
    EXPECT_FALSE(model.selectedSongID());

    // Once a run start is set, all three songs are listed although their finds were filmed at 10
    // to 40, before 50. A find therefore need not be filmed after the run start to appear here.
    writeField(model.runStart).set(50.0);
    model.refreshShown();
    EXPECT_EQ(model.songs().size(), 3);
    EXPECT_EQ(model.screenGroups().size(), 2);
}

TEST_F(ScreenState, AReleaseListsItsOwnSongs) {
    ReleaseGroup release;
    release.id = QStringLiteral("r1");
    release.name = QStringLiteral("Shore");
    release.trackIDs = {"t2"};
    writeField(model.releases).set({release});
    // The link between track and release is set from both sides, trackIDs above and this map,
    // before the screen is opened.
    model.releaseOfTrack = {{"t2", "r1"}};
    model.setScreen(Screen::release(QStringLiteral("r1")));
    EXPECT_EQ(songTitles(), QStringList{"Lanterns"});
    ASSERT_TRUE(model.releaseGroup("r1"));
    // The test never sets videos; the expected 1 matches the single find of t2, in v3.
    EXPECT_EQ(model.releaseGroup("r1")->videos, 1);
    EXPECT_FALSE(model.releaseGroup("r2"));

    model.setScreen(Screen::release(QStringLiteral("r2")));
    EXPECT_TRUE(model.songs().isEmpty());
}

TEST(ScreenValue, NamesAndScopes) {
    EXPECT_EQ(Screen(Screen::Kind::newFinds).name(), "new");
    EXPECT_EQ(Screen::found(QStringLiteral("ana")).name(), "found");
    EXPECT_EQ(Screen(Screen::Kind::settings).name(), "settings");
    EXPECT_EQ(Screen::names().size(), 17);
    // The artist is part of a screen's identity, so going from all songs to one artist's is a real
    // change and not skipped as an equal screen.
    EXPECT_NE(Screen::found(), Screen::found(QStringLiteral("ana")));

    // Found and home have no group scope even when a run start is given. New finds carry the run
    // start in their scope, while release and review scopes do without one.
    EXPECT_FALSE(AppModel::groupScope(Screen::found(), 5));
    EXPECT_FALSE(AppModel::groupScope(Screen::found(QStringLiteral("ana")), 5));
    EXPECT_FALSE(AppModel::groupScope(Screen::Kind::home, 5));
    EXPECT_EQ(AppModel::groupScope(Screen::Kind::newFinds, 5), GroupScope{GroupScope::New{5}});
    EXPECT_EQ(AppModel::groupScope(Screen::release(QStringLiteral("r")), std::nullopt),
              GroupScope{GroupScope::Release{QStringLiteral("r")}});
    EXPECT_EQ(AppModel::groupScope(Screen::Kind::toReview, std::nullopt), GroupScope{GroupScope::ToReview{}});
}

}  // namespace
}  // namespace sonark
