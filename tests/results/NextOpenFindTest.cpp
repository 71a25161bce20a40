#include "results/NextOpenFind.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;

namespace {

// A song whose finds are "<song><n>" in video order, open unless listed in `answered`.
SongGroup songOf(const char* id, int finds, QList<int> answered = {}) {
    SongGroup s;
    s.id = u8(id);
    for (int i = 1; i <= finds; ++i) {
        Clip c;
        c.videoID = s.id + QString::number(i);
        c.trackID = "t";
        c.filmed = 100 - i;  // the default order is the list order
        if (answered.contains(i)) c.state = ClipState::confirmed;
        s.clips.append(c);
    }
    return s;
}

QStringList idsOfSong(const SongGroup& s) {
    QStringList ids;
    for (const Clip& c : s.clips) ids.append(c.id());
    return ids;
}

}  // namespace

TEST(NextOpenFind, StaysInTheSongThenWalksOnThenComesBack) {
    const SongGroup a = songOf("a", 3, {2});
    const SongGroup b = songOf("b", 2, {1});
    const SongGroup c = songOf("c", 1);
    const QStringList shown = {"a", "b", "c"};
    const ClipSort sort;

    // Further down the same song.
    EXPECT_EQ(nextOpenFind("a2#t", idsOfSong(a), QString("a"), {a, b, c}, shown, sort), (NextFind{"a", "a3#t"}));
    // The last shown find answered while an earlier one is open: the next song first.
    const SongGroup aLast = songOf("a", 3, {3});
    EXPECT_EQ(nextOpenFind("a3#t", idsOfSong(aLast), QString("a"), {aLast, b, c}, shown, sort), (NextFind{"b", "b2#t"}));
    // Songs below, then above from the top, then the song itself.
    const SongGroup bDone = songOf("b", 2, {1, 2});
    const SongGroup cDone = songOf("c", 1, {1});
    EXPECT_EQ(nextOpenFind("c1#t", {"c1#t"}, QString("c"), {aLast, bDone, cDone}, shown, sort), (NextFind{"a", "a1#t"}));
    const SongGroup onlyB = songOf("b", 2, {2});
    const SongGroup aDone = songOf("a", 3, {1, 2, 3});
    EXPECT_EQ(nextOpenFind("b2#t", idsOfSong(onlyB), QString("b"), {aDone, onlyB, cDone}, shown, sort),
              (NextFind{"b", "b1#t"}));
}

TEST(NextOpenFind, VanishedSongsNewSongsAndNothingLeft) {
    const SongGroup b = songOf("b", 1);
    const SongGroup c = songOf("c", 1);
    const SongGroup fresh = songOf("n", 1);
    const ClipSort sort;
    // The selected song left the list: the songs after it in shown order.
    EXPECT_EQ(nextOpenFind("a1#t", {"a1#t"}, QString("a"), {c, b}, {"a", "b", "c"}, sort), (NextFind{"b", "b1#t"}));
    // A song new in the list comes after every song shown before.
    const SongGroup cDone = songOf("c", 1, {1});
    EXPECT_EQ(nextOpenFind("c1#t", {"c1#t"}, QString("c"), {fresh, cDone}, {"c"}, sort), (NextFind{"n", "n1#t"}));
    // Nothing selected: from the top.
    EXPECT_EQ(nextOpenFind("x#t", {"x#t"}, std::nullopt, {c, b}, {"b", "c"}, sort), (NextFind{"b", "b1#t"}));
    // Every find answered.
    EXPECT_EQ(nextOpenFind("c1#t", {"c1#t"}, QString("c"), {cDone}, {"c"}, sort), std::nullopt);
}

TEST(NextOpenFind, ClipSortOrdersBySeveralKeys) {
    SongGroup s = songOf("s", 3);
    s.clips[0].filmed = s.clips[1].filmed = 5;
    s.clips[0].windows = 2;
    s.clips[1].windows = 7;
    ClipSort sort;
    EXPECT_EQ(sort, ClipSort());
    sort.keys = {{ClipSort::Field::filmed, true}, {ClipSort::Field::windows, false}};
    EXPECT_NE(sort, ClipSort());
    QList<Clip> clips = s.clips;
    sort.sort(clips);
    QStringList order;
    for (const Clip& c : clips) order.append(c.videoID);
    EXPECT_EQ(order, (QStringList{"s2", "s1", "s3"}));
    // The sort chooses the first open find of another song.
    const SongGroup done = songOf("d", 1, {1});
    EXPECT_EQ(nextOpenFind("d1#t", {"d1#t"}, QString("d"), {done, s}, {"d", "s"}, sort), (NextFind{"s", "s2#t"}));
}
