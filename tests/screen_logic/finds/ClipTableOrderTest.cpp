/*
 * Checks that the incrementally kept rows of SortedClips always match a full sort by ClipSort, and
 * that it sorts again only when it must. Each test calls show() with a song, finds and a sort,
 * then changes something and calls it again. The returned Update tells what a view has to do:
 * reorder, redraw or remove rows. The sorts() counter proves whether a sort ran, so tests read it
 * after the first show() and compare later. Row numbers taken before a show() refer to the old
 * order.
 */
#include "screens/finds/logic/ClipRowsOrder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

namespace sonark {
namespace clip_table_order_test {

using Field = ClipSort::Field;
using Update = ClipRows::SortedClips::Update;

// The track is the same throughout, so ids take the form "a#t1" and differ by video alone.
Clip orderFind(const QString& video, const QString& file, double filmed, qint64 windows = 3) {
    Clip c;
    c.videoID = video;
    c.trackID = QStringLiteral("t1");
    c.fileName = file;
    c.filmed = filmed;
    c.windows = windows;
    return c;
}

QStringList videosOf(const QList<Clip>& clips) {
    QStringList out;
    for (const Clip& c : clips) out << c.videoID;
    return out;
}

// Names with numbers, names equal but for case, ties under every key, a
// family larger than the find's own windows, titles with accents.
QList<Clip> mixedFinds() {
    // The finds b and e agree in name, date and windows, so those keys leave them tied and the
    // order of equal finds gets tested too. The entry h has an empty name and no filming date.
    QList<Clip> finds{
        orderFind("a", "Clip 10.mov", 300, 4),  orderFind("b", "clip 2.mov", 100, 9),
        orderFind("c", "Clip 2.mov", 300, 4),   orderFind("d", "Ärger.mov", 200, 1),
        orderFind("e", "clip 2.mov", 100, 9),   orderFind("f", "Zebra.mov", 50, 0),
        orderFind("g", "abend.mov", 300, 2),    orderFind("h", "", 0, 4),
    };
    // The find f has 0 windows of its own, but its family's 12 put it ahead of the 9 of b and e.
    finds[5].familyWindows = 12;
    finds[1].title = QStringLiteral("Éclair");
    finds[3].title = QStringLiteral("eclair");
    finds[6].title = QStringLiteral("Zoo");
    finds[0].artist = QStringLiteral("ann");
    finds[7].state = ClipState::confirmed;
    // Gives 0, 2, 1, 0, 2, 1, 0, 2: repeated dates that don't follow the list order, so this key
    // has ties to break as well.
    for (int i = 0; i < finds.size(); ++i) finds[i].createdAt = double((i * 5) % 3);
    return finds;
}

ClipSort sortOf(std::initializer_list<ClipSort::Key> keys) {
    ClipSort s;
    s.keys = keys;
    return s;
}

class ClipTableOrder : public ::testing::Test {
protected:
    // Fixes the default locale, so that names and titles with accents don't depend on the
    // machine's settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(ClipTableOrder, RowsComeInTheOrderTheModelSortsFindsIn) {
    // Covers both directions, several keys, keys that are equal for all the finds here, such as
    // clipStart, and a sort with no keys at all.
    const QList<ClipSort> sorts{
        sortOf({{Field::fileName, true}}),
        sortOf({{Field::fileName, false}}),
        sortOf({{Field::filmed, false}}),
        sortOf({{Field::windows, false}, {Field::filmed, true}}),
        sortOf({{Field::confidence, false}}),
        sortOf({{Field::title, true}, {Field::fileName, true}}),
        sortOf({{Field::artist, false}}),
        sortOf({{Field::createdAt, true}, {Field::clipStart, true}, {Field::duration, false}}),
        sortOf({}),
    };
    const QList<Clip> finds = mixedFinds();
    for (const ClipSort& sort : sorts) {
        // ClipSort sorts in place, so it works on a copy while show() gets the unsorted finds.
        // Comparing the ids in order means that tied finds must come out the same way too.
        QList<Clip> expected = finds;
        sort.sort(expected);
        ClipRows::SortedClips sorted;
        sorted.show(QStringLiteral("song"), finds, sort);
        EXPECT_EQ(videosOf(sorted.rows()), videosOf(expected)) << "keys: " << sort.keys.size();
        for (int row = 0; row < expected.size(); ++row)
            EXPECT_EQ(sorted.rowOf(expected[row].id()), row);
    }
}

TEST_F(ClipTableOrder, TheDatedSliceGivesTheRowsDate) {
    // The slice dates each find by its row: that date sorts and shows.
    const FindList all(QList<Clip>{orderFind("a", "a.mov", 1), orderFind("b", "b.mov", 2), orderFind("c", "c.mov", 3)});
    // The first list gives positions in all and the second the date for each: row 0 is c with 5,
    // row 1 is a with 9, row 2 is b with 7. Latest first, that makes a, b, c.
    const ClipSlice slice(all, {2, 0, 1}, {5.0, 9.0, 7.0});
    ClipRows::SortedClips sorted;
    sorted.show(QStringLiteral("song"), slice, sortOf({{Field::createdAt, false}}));
    EXPECT_EQ(videosOf(sorted.rows()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(sorted.at(0).createdAt, 9.0);
}

TEST_F(ClipTableOrder, AnAnswerReplacesItsRowWithoutASort) {
    QList<Clip> finds = mixedFinds();
    const ClipSort byFilmed = sortOf({{Field::filmed, false}, {Field::fileName, true}});
    ClipRows::SortedClips sorted;
    EXPECT_TRUE(sorted.show(QStringLiteral("song"), finds, byFilmed).reordered);
    // The first show() has already sorted, so later checks compare with this count rather than
    // with zero.
    const int sorts = sorted.sorts();
    // The find d is the only one filmed at 200, between those at 300 and at 100, so it stands in
    // row 3 whatever the names are.
    const int row = *sorted.rowOf(QStringLiteral("d#t1"));

    EXPECT_EQ(sorted.show(QStringLiteral("song"), finds, byFilmed), Update{});  // nothing new: nothing told
    // The state is not among the keys of this sort, so the answer can't move the row; it only has
    // to be drawn again.
    finds[3].state = ClipState::rejected;
    EXPECT_EQ(sorted.show(QStringLiteral("song"), finds, byFilmed), (Update{false, {}, {row}, {}}));
    EXPECT_EQ(sorted.sorts(), sorts);
    EXPECT_EQ(sorted.at(row).state, ClipState::rejected);

    // A changed name that keeps its place among its neighbours sorts nothing.
    finds[3].fileName = QStringLiteral("Ärger 2.mov");
    EXPECT_EQ(sorted.show(QStringLiteral("song"), finds, byFilmed), (Update{false, {}, {row}, {}}));
    EXPECT_EQ(sorted.sorts(), sorts);
}

TEST_F(ClipTableOrder, AFindWhoseKeyMovedIsSortedAgain) {
    QList<Clip> finds = mixedFinds();
    struct Case {
        const char* what;
        ClipSort sort;
        std::function<void(Clip&)> change;
    };
    // Each change touches the key of its own sort and moves d. By windows, d starts last with 1,
    // and a family of 500 takes it past f with 12 to the first row.
    const QList<Case> cases{
        {"filmed later", sortOf({{Field::filmed, false}}), [](Clip& c) { c.filmed = 1000; }},
        {"renamed", sortOf({{Field::fileName, true}}), [](Clip& c) { c.fileName = QStringLiteral("0 first.mov"); }},
        {"confirmed", sortOf({{Field::confidence, false}}), [](Clip& c) { c.state = ClipState::confirmed; }},
        {"family grew", sortOf({{Field::windows, false}}), [](Clip& c) { c.familyWindows = 500; }},
    };
    for (const Case& c : cases) {
        QList<Clip> changed = finds;
        ClipRows::SortedClips sorted;
        sorted.show(QStringLiteral("song"), changed, c.sort);
        const int sorts = sorted.sorts();
        c.change(changed[3]);
        // Copied before the next show(), because update.from holds row numbers of this earlier
        // order.
        const QList<Clip> before = sorted.rows();
        const Update update = sorted.show(QStringLiteral("song"), changed, c.sort);
        EXPECT_TRUE(update.reordered) << c.what;
        // Each row says where its find stood; the changed one is read anew.
        ASSERT_EQ(update.from.size(), before.size()) << c.what;
        for (int row = 0; row < update.from.size(); ++row) {
            if (sorted.at(row).videoID == "d") {
                // A find that changed gets -1 instead of its old row, so a view can't carry over
                // what it had drawn for it.
                EXPECT_EQ(update.from[row], -1) << c.what;
            } else {
                ASSERT_GE(update.from[row], 0) << c.what;
                EXPECT_EQ(before[update.from[row]].videoID, sorted.at(row).videoID) << c.what;
            }
        }
        // One moved find costs exactly one sort.
        EXPECT_EQ(sorted.sorts(), sorts + 1) << c.what;
        QList<Clip> expected = changed;
        c.sort.sort(expected);
        EXPECT_EQ(videosOf(sorted.rows()), videosOf(expected)) << c.what;
    }
}

TEST_F(ClipTableOrder, FindsGoneLeaveTheirRowsAndTheRestKeepTheirOrder) {
    QList<Clip> finds = mixedFinds();
    const ClipSort byName = sortOf({{Field::fileName, true}});
    ClipRows::SortedClips sorted;
    sorted.show(QStringLiteral("song"), finds, byName);
    const int sorts = sorted.sorts();
    // Both rows are read before the finds go, since rowOf() has no answer for them afterwards.
    const int rowB = *sorted.rowOf(QStringLiteral("b#t1"));
    const int rowG = *sorted.rowOf(QStringLiteral("g#t1"));

    QList<Clip> fewer = finds;
    // The higher index goes first, so that index 1 still means b. What remains is a, c, d, e, f,
    // h, which puts d at index 2.
    fewer.removeAt(6);  // g
    fewer.removeAt(1);  // b
    fewer[2].state = ClipState::confirmed;  // d, answered in the same turn
    const Update update = sorted.show(QStringLiteral("song"), fewer, byName);
    EXPECT_FALSE(update.reordered);
    // Removed rows carry their old numbers, highest first, so taking them out one by one doesn't
    // shift those still to come.
    EXPECT_EQ(update.removed, (QList<int>{std::max(rowB, rowG), std::min(rowB, rowG)}));
    // Changed rows are numbered after the removals: rowOf() is asked after show() here. A view
    // therefore has to remove rows before it redraws the changed ones.
    EXPECT_EQ(update.changed, (QList<int>{*sorted.rowOf(QStringLiteral("d#t1"))}));
    EXPECT_EQ(sorted.sorts(), sorts);
    QList<Clip> expected = fewer;
    byName.sort(expected);
    EXPECT_EQ(videosOf(sorted.rows()), videosOf(expected));
    EXPECT_FALSE(sorted.rowOf(QStringLiteral("b#t1")));
    // The lookup by id must be renumbered along with the rows, or finds below a removed row would
    // point too far down.
    for (int row = 0; row < expected.size(); ++row) EXPECT_EQ(sorted.rowOf(expected[row].id()), row);

    // Then a key change still finds its neighbours right.
    fewer[0].fileName = QStringLiteral("zz.mov");
    EXPECT_TRUE(sorted.show(QStringLiteral("song"), fewer, byName).reordered);
    EXPECT_EQ(sorted.at(sorted.size() - 1).videoID, "a");
}

TEST_F(ClipTableOrder, NewFindsAnotherSongOrAnotherSortMakeTheRowsAnew) {
    const QList<Clip> finds = mixedFinds();
    const ClipSort byName = sortOf({{Field::fileName, true}});
    ClipRows::SortedClips sorted;
    sorted.show(QStringLiteral("song"), finds, byName);

    QList<Clip> more = finds;
    // Put in the middle of the list, so the finds after it change their index as well.
    more.insert(2, orderFind("new", "new.mov", 1));
    const Update grown = sorted.show(QStringLiteral("song"), more, byName);
    EXPECT_TRUE(grown.reordered);
    EXPECT_TRUE(grown.from.isEmpty()) << "new finds: the rows come anew";
    QList<Clip> expected = more;
    byName.sort(expected);
    EXPECT_EQ(videosOf(sorted.rows()), videosOf(expected));

    QList<Clip> swapped = finds;
    // The same finds in another incoming order already count as a reorder, and so does the same
    // list under another song.
    swapped.swapItemsAt(0, 1);
    EXPECT_TRUE(sorted.show(QStringLiteral("song"), swapped, byName).reordered);
    EXPECT_TRUE(sorted.show(QStringLiteral("other"), swapped, byName).reordered);
    const QList<Clip> before = sorted.rows();
    // Only the direction changes here, so each row can name its old place and no entry is -1.
    const Update backwards = sorted.show(QStringLiteral("other"), swapped, sortOf({{Field::fileName, false}}));
    EXPECT_TRUE(backwards.reordered);
    EXPECT_EQ(sorted.at(0).videoID, "f");  // Zebra first, backwards
    ASSERT_EQ(backwards.from.size(), before.size());
    for (int row = 0; row < backwards.from.size(); ++row)
        EXPECT_EQ(before[backwards.from[row]].videoID, sorted.at(row).videoID);
}

}  // namespace clip_table_order_test
}  // namespace sonark
