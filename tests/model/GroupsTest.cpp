#include "model/finds/Groups.h"
#include "model/ModelTestKit.h"
#include "results/ClipNotes.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(Groups, BuildingKeepsOnlyTheListOfAllFindsAndAListIsGroupedOnce) {
    const QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Bo", "Tide")};
    Groups groups;
    groups.build(clips, 1);
    ASSERT_EQ(groups.lists.size(), 1);
    EXPECT_EQ(groups.lists[0].first, (GroupKey{GroupScope{GroupScope::All{}}, ClipFilter{}}));
    EXPECT_EQ(groups.lists[0].second, groups.sidebar);
    EXPECT_EQ(groups.keysEpoch, 1);
    EXPECT_EQ(groups.sidebar.size(), 2);

    const qint64 before = Groups::Counter::value();
    const GroupScope fresh{GroupScope::New{50}};
    const QList<ArtistGroup> first = groups.list(fresh, ClipFilter{}, clips);
    const QList<ArtistGroup> second = groups.list(fresh, ClipFilter{}, clips);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Groups::Counter::value(), before + 1);
    EXPECT_EQ(first.size(), 2);
    EXPECT_TRUE(groups.list(GroupScope{GroupScope::New{500}}, ClipFilter{}, clips).isEmpty());
    EXPECT_EQ(Groups::Counter::value(), before + 2);

    // The default list is the cached sidebar: no pass.
    groups.list(GroupScope{GroupScope::All{}}, ClipFilter{}, clips);
    EXPECT_EQ(Groups::Counter::value(), before + 2);
}

// The lists a screen shows are grouped beside the summary: cached by the
// build, each what asking for it afterwards would give.
TEST(Groups, ListsAskedAlongsideAreGroupedWithTheSummary) {
    QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Bo", "Tide"),
                      test::find("v3", "t3", "Cy", "Reef")};
    clips[1].state = ClipState::confirmed;
    ClipFilter searched;
    searched.search = QStringLiteral("harbour");
    const GroupKey all{GroupScope{GroupScope::All{}}, ClipFilter{}};
    const GroupKey review{GroupScope{GroupScope::ToReview{}}, ClipFilter{}};
    const GroupKey allSearched{GroupScope{GroupScope::All{}}, searched};

    Groups alongside;
    alongside.build(clips, 1, {all, review, allSearched, review});
    ASSERT_EQ(alongside.lists.size(), 3);  // the default list once, the others once each

    Groups later;
    later.build(clips, 1);
    const qint64 before = Groups::Counter::value();
    for (const GroupKey& key : {review, allSearched})
        EXPECT_EQ(alongside.list(key.scope, key.filter, clips), later.list(key.scope, key.filter, clips));
    // Only `later` grouped: the lists built alongside came from the cache.
    EXPECT_EQ(Groups::Counter::value(), before + 2);
}

TEST(Groups, TheKeysOfAnEpochAreReused) {
    const QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour")};
    Groups groups;
    groups.build(clips, 3);
    // Reused keys share their lists; rebuilt ones are new lists.
    const auto kept = groups.keys;  // keeps the first lists alive
    const qint32* built = kept->song.constData();
    groups.build(clips, 3);
    EXPECT_EQ(groups.keys->song.constData(), built);
    groups.build(clips, 4);
    EXPECT_NE(groups.keys->song.constData(), built);
    EXPECT_EQ(groups.keysEpoch, 4);
}

TEST(Groups, TheScopeChoosesTheFilter) {
    struct Case {
        int minRank;
        int expected;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        ClipFilter filter;
        filter.minRank = c.minRank;
        const ClipFilter chosen = Groups::scopedFilter(GroupScope{GroupScope::ToReview{}}, filter);
        EXPECT_EQ(chosen.minRank, c.expected) << c.minRank;
        EXPECT_EQ(chosen.answer, ClipFilter::Answer::open);
    }
    EXPECT_EQ(Groups::scopedFilter(GroupScope{GroupScope::New{7}}, ClipFilter{}).since, 7.0);
    EXPECT_EQ(Groups::scopedFilter(GroupScope{GroupScope::Release{"r"}}, ClipFilter{}), ClipFilter{});
}

// A build on the groups in use regroups only the songs of the finds that
// changed: each answer of the table gives what a build of every song gives,
// summary, release counts and the lists asked for alike.
TEST(Groups, ABuildOnTheGroupsInUseIsTheWholeBuild) {
    QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t1", "Ana", "Harbour"),
                      test::find("v2", "t2", "Bo", "Tide"),     test::find("v3", "t3", "Cy", "Reef"),
                      test::find("v4", "t3", "Cy", "Reef"),     test::find("v5", "t4", "Ana", "Kite")};
    clips[3].windows = 1;
    clips[5].createdAt = 300;
    ClipFilter searched;
    searched.search = QStringLiteral("reef");
    const QList<GroupKey> shown{{GroupScope{GroupScope::ToReview{}}, ClipFilter{}},
                                {GroupScope{GroupScope::New{200}}, ClipFilter{}},
                                {GroupScope{GroupScope::All{}}, searched},
                                {GroupScope{GroupScope::Release{"r1"}}, ClipFilter{}}};
    // The groups of a regrouping after an answer: the keys of the finds kept.
    const auto keysKept = [](const Groups& with) {
        Groups groups(with.catalog, with.releases, with.releaseOfTrack);
        groups.keys = with.keys;
        groups.keysEpoch = with.keysEpoch;
        return groups;
    };
    Groups first(Grouping::Catalog(), {ReleaseGroup{}, ReleaseGroup{}}, {{"t1", "r1"}, {"t3", "r2"}});
    first.releases[0].id = QStringLiteral("r1");
    first.releases[1].id = QStringLiteral("r2");
    first.build(clips, 1, shown);

    struct Case {
        const char* what;
        QList<std::pair<qsizetype, ClipState>> answers;
    };
    for (const Case& c : {Case{"none", {}}, Case{"one confirmed", {{0, ClipState::confirmed}}},
                          Case{"a song's every find Not it", {{3, ClipState::rejected}, {4, ClipState::rejected}}},
                          Case{"two songs", {{1, ClipState::rejected}, {2, ClipState::confirmed}}},
                          Case{"the newest find", {{5, ClipState::rejected}}}}) {
        SCOPED_TRACE(c.what);
        QList<Clip> answered = clips;
        for (const auto& [at, state] : c.answers) answered[at].state = state;
        Groups again = keysKept(first);
        again.build(answered, 1, shown, &first);
        Groups whole = keysKept(first);
        whole.build(answered, 1, shown);
        EXPECT_EQ(again.sidebar, whole.sidebar);
        EXPECT_EQ(again.sidebarRecordings, whole.sidebarRecordings);
        EXPECT_EQ(again.toReview, whole.toReview);
        EXPECT_EQ(again.latestFinds, whole.latestFinds);
        EXPECT_EQ(again.clipsPerTrack, whole.clipsPerTrack);
        EXPECT_EQ(again.releases, whole.releases);
        EXPECT_EQ(again.lists, whole.lists);
        EXPECT_EQ(again.kept, whole.kept);
        EXPECT_EQ(again.view, whole.view);
        // Built on the groups in use: nothing changed, nothing made again.
        if (c.answers.isEmpty()) {
            EXPECT_TRUE(again.view->rowClip.isSharedWith(first.view->rowClip));
            EXPECT_TRUE(again.kept[0].second.songs.isSharedWith(first.kept[0].second.songs));
        }
    }
}

// A screen's lists built on the groups in use, answer after answer, each
// build on the one before as the model chains them: the to-review list and
// all finds under the screen's filter stay what grouping every song gives,
// as finds move in and out of review, a song loses its last open find, the
// filter changes in between (that list is new: grouped whole, then built on)
// and a reload brings a new song (new keys: everything grouped whole).
TEST(Groups, TheScreensListsBuiltAnswerAfterAnswerAreTheWholeLists) {
    QList<Clip> finds{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t1", "Ana", "Harbour"),
                      test::find("v2", "t2", "Bo", "Tide"),     test::find("v3", "t3", "Cy", "Reef"),
                      test::find("v4", "t3", "Cy", "Reef"),     test::find("v5", "t4", "Ana", "Kite"),
                      test::find("v6", "t2", "Bo", "Tide")};
    finds[3].windows = 1;  // maybe: never to review
    finds[5].createdAt = 300;
    finds[6].windows = 2;  // likely: to review only from rank 1
    finds[6].duration = 600;
    ClipFilter strong;
    strong.minRank = 2;
    const auto shownUnder = [](const ClipFilter& filter) {
        return QList<GroupKey>{{GroupScope{GroupScope::All{}}, filter},
                               {GroupScope{GroupScope::ToReview{}}, filter},
                               {GroupScope{GroupScope::New{200}}, filter}};
    };

    struct Step {
        const char* what;
        QList<std::pair<qsizetype, ClipState>> answers;
        std::optional<ClipFilter> filter = std::nullopt;  // the screen's filter from this step on
        bool reload = false;               // a new song's find arrives with new keys
    };
    const QList<Step> steps = {
        {"a find confirmed leaves review", {{0, ClipState::confirmed}}},
        {"the song's last open find answered: the song leaves the list", {{1, ClipState::rejected}}},
        {"a likely find confirmed: its song stays by its other find", {{6, ClipState::confirmed}}},
        {"the filter changes in between", {}, strong},
        {"an answer under the new filter: the artist leaves", {{2, ClipState::rejected}}},
        {"a confirmed find cleared comes back to review", {{0, ClipState::open}}},
        {"a song and artist new to the list", {{2, ClipState::open}, {6, ClipState::open}}},
        {"back to the default filter", {}, ClipFilter{}},
        {"a maybe answered stays out of review", {{3, ClipState::rejected}}},
        {"a reload brings a new song", {}, std::nullopt, true},
        {"an answer on the new song", {{7, ClipState::confirmed}}},
        {"answers on two artists at once", {{4, ClipState::rejected}, {7, ClipState::open}, {5, ClipState::confirmed}}},
    };

    qint64 epoch = 1;
    ClipFilter filter;
    Groups in(Grouping::Catalog(), {ReleaseGroup{}, ReleaseGroup{}}, {{"t1", "r1"}, {"t2", "r2"}, {"t5", "r2"}});
    in.releases[0].id = QStringLiteral("r1");
    in.releases[1].id = QStringLiteral("r2");
    in.build(finds, epoch, shownUnder(filter));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [at, state] : step.answers) finds[at].state = state;
        if (step.filter) filter = *step.filter;
        if (step.reload) {
            finds.append(test::find("v7", "t5", "Dee", "Wave"));
            ++epoch;
        }
        const QList<GroupKey> shown = shownUnder(filter);
        // As a regroup makes them: the keys kept while the epoch is the same.
        Groups again(in.catalog, in.releases, in.releaseOfTrack);
        if (in.keysEpoch == epoch) {
            again.keys = in.keys;
            again.keysEpoch = in.keysEpoch;
        }
        again.build(finds, epoch, shown, &in);
        Groups whole(in.catalog, in.releases, in.releaseOfTrack);
        whole.keys = again.keys;
        whole.keysEpoch = again.keysEpoch;
        whole.build(finds, epoch, shown);

        EXPECT_EQ(again.lists, whole.lists);
        EXPECT_EQ(again.kept, whole.kept);
        EXPECT_EQ(again.view, whole.view);
        // The summary, counted again from the one before.
        EXPECT_EQ(again.sidebar, whole.sidebar);
        EXPECT_EQ(again.sidebarRecordings, whole.sidebarRecordings);
        EXPECT_EQ(again.toReview, whole.toReview);
        EXPECT_EQ(again.latestFinds, whole.latestFinds);
        EXPECT_EQ(again.clipsPerTrack, whole.clipsPerTrack);
        EXPECT_EQ(again.releases, whole.releases);
        EXPECT_EQ(again.releaseTally, whole.releaseTally);
        // What the screen then asks for comes from the lists built.
        const qint64 passes = Groups::Counter::value();
        for (const GroupKey& key : shown)
            EXPECT_EQ(again.list(key.scope, key.filter, finds), whole.list(key.scope, key.filter, finds));
        EXPECT_EQ(Groups::Counter::value(), passes);
        in = std::move(again);
    }
    // The table ends with something left to review, under the filter in use.
    EXPECT_FALSE(in.list(GroupScope{GroupScope::ToReview{}}, filter, finds).isEmpty());
}

// A search also reads tags and notes, which change with the finds left as
// they were: a searched list is grouped whole on the groups in use.
TEST(Groups, ASearchedListIsGroupedAgainWhenOnlyNotesChanged) {
    struct NotesCleared {
        ~NotesCleared() { ClipNotes::shared().replace({}); }
    } cleared;
    const QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Bo", "Tide")};
    ClipFilter searched;
    searched.search = QStringLiteral("sunset");
    const GroupKey key{GroupScope{GroupScope::All{}}, searched};
    Groups first;
    first.build(clips, 1, {key});
    EXPECT_TRUE(first.list(key.scope, key.filter, clips).isEmpty());

    IndexTags::NotesIndex notes;
    notes.byVideo = {{"v2", " Sunset"}};
    ClipNotes::shared().replace(notes);
    Groups again;
    again.keys = first.keys;
    again.keysEpoch = first.keysEpoch;
    again.build(clips, 1, {key}, &first);
    const QList<ArtistGroup>& found = again.list(key.scope, key.filter, clips);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].name, QStringLiteral("Bo"));
}

}  // namespace
}  // namespace sonark
