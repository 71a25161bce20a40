// The song list's model applying one list after another: the rows it removes
// and inserts, when it resets, and that the rows it ends with are the new list's.
#include "screens/finds/SongListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sonark {
namespace song_list_model_test {

// Artists as "a:s1,s2" (artist a with songs s1 and s2).
QList<ArtistGroup> songListOf(const QStringList& artists) {
    QList<ArtistGroup> groups;
    for (const QString& spec : artists) {
        ArtistGroup group;
        // The id doubles as the name, and a song's id as its title, so a case is told wholly by
        // its short strings.
        group.id = spec.section(u':', 0, 0);
        group.name = group.id;
        // Takes what follows the first colon. Empty parts are skipped, so "a:" makes an artist
        // without songs, not one with a song of empty id.
        for (const QString& id : spec.section(u':', 1).split(u',', Qt::SkipEmptyParts)) {
            SongGroup song;
            song.id = id;
            song.title = id;
            group.songs << song;
        }
        groups << group;
    }
    return groups;
}

// The rows as "a" for a header and "a/s" for a song.
QStringList rowsOf(const SongListModel& list) {
    QStringList rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        // The artist is read on song rows as well as headers, so the model has to know one for
        // both. "a:1,2" and "b:3" come out as a, a/1, a/2, b, b/3.
        const QString artist = list.artist(row)->id;
        rows << (list.isHeader(row) ? artist : artist + u'/' + list.song(row)->id);
    }
    return rows;
}

// `gen` stands for the state of the texts: the same number with equal lists means nothing to do,
// another number means the rows' data is to be read again.
SongListModel::Source sourceOf(const QList<ArtistGroup>& groups, qint64 gen) {
    SongListModel::Source source;
    source.groups = groups;
    source.textsGen = gen;
    return source;
}

TEST(SongListModelTest, ANewListIsAppliedAsRemovesAndInsertsUnlessKeptRowsReorder) {
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
        // Headers count as rows: taking out artist b with its one song 2 removes 2 rows, and
        // adding song 2 to a plus artist b with song 5 inserts 3.
        int removed;  // rows
        int inserted;
        bool reset;
    };
    const QList<Case> cases = {
        {"one song answered", {"a:1,2,3", "b:4"}, {"a:1,3", "b:4"}, 1, 0, false},
        {"an artist's last song", {"a:1", "b:2", "c:3"}, {"a:1", "c:3"}, 2, 0, false},
        {"the first and the last", {"a:1,2", "b:3,4"}, {"a:2", "b:3"}, 2, 0, false},
        {"a new song and a new artist", {"a:1", "c:3"}, {"a:1,2", "b:5", "c:3"}, 0, 3, false},
        {"one out, one in", {"a:1,2", "b:3"}, {"a:2,9", "b:3"}, 1, 1, false},
        {"all new", {"a:1"}, {"b:2"}, 2, 2, false},
        {"emptied", {"a:1", "b:2"}, {}, 4, 0, false},
        {"a song moves to another artist", {"a:1,2", "b:3"}, {"a:1", "b:2,3"}, 1, 1, false},
        {"artists swap", {"a:1", "b:2"}, {"b:2", "a:1"}, 0, 0, true},
        {"songs swap", {"a:1,2,3"}, {"a:1,3,2"}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongListModel list;
        // Checks the model's own consistency at each signal, such as row counts that disagree with
        // the rows announced. In this mode it logs a warning and does not fail the test.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
        list.apply(sourceOf(songListOf(c.before), 1));
        int removed = 0;
        int inserted = 0;
        // Connected after the first list is in, so only the second apply is counted. `last` is
        // inclusive, hence the + 1, and summing makes it irrelevant whether rows go in one signal
        // or several.
        QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &list,
                         [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list,
                         [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        // Taken after the first apply, so a reset made while filling the empty model does not
        // count.
        const int resets = list.resets();
        list.apply(sourceOf(songListOf(c.after), 2));
        // The yardstick: a model filled with the new list from empty must show the same rows as
        // one that got there by steps.
        SongListModel fresh;
        fresh.apply(sourceOf(songListOf(c.after), 1));
        EXPECT_EQ(rowsOf(list), rowsOf(fresh));
        EXPECT_EQ(list.resets() - resets, c.reset ? 1 : 0);
        // A reset announces no single rows, so the two counts say nothing for those cases.
        if (!c.reset) {
            EXPECT_EQ(removed, c.removed);
            EXPECT_EQ(inserted, c.inserted);
        }
        for (int row = 0; row < list.rowCount(); ++row) {
            if (const SongGroup* song = list.song(row)) {
                // song() is null on a header, so songs alone are looked up. The way back from id
                // to row must follow the rows that moved.
                EXPECT_EQ(list.rowOfSong(song->id), row);
            }
        }
        EXPECT_EQ(list.songCount(), fresh.songCount());
    }
}

// apply() returns false in all three calls here, the last included: the return value does not
// report that texts changed, dataChanged does.
TEST(SongListModelTest, TheSameListsHandedOnChangeNothing) {
    SongListModel list;
    const QList<ArtistGroup> groups = songListOf({"a:1,2", "b:3"});
    list.apply(sourceOf(groups, 1));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    EXPECT_FALSE(list.apply(sourceOf(groups, 1)));
    // Equal lists made again: no row moves.
    EXPECT_FALSE(list.apply(sourceOf(songListOf({"a:1,2", "b:3"}), 1)));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // New texts (the lists made again): the rows' data changes, no row moves.
    EXPECT_FALSE(list.apply(sourceOf(groups, 2)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(removed.count(), 0);
}

}  // namespace song_list_model_test
}  // namespace sonark
