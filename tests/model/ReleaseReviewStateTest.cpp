/*
 * Checks the small state holders behind the release review: change signals that stay quiet for
 * equal values, a swap that two threads may call at once, and an equality that takes in the undo
 * record.
 */
#include "model/releases/ReleaseReview.h"
#include "model/ModelTestKit.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <thread>

namespace sonark {
namespace {

TEST(ReleaseReviewState, EqualWritesAreSilentAndOpeningResetsThePane) {
    test::application();
    ReleaseEditUI edit;
    QList<ReleaseEditField> told;
    QObject::connect(&edit, &ReleaseEditUI::changed, [&](ReleaseEditField f) { told << f; });
    edit.open(QStringLiteral("r-1"));
    // Adding and ticked are already at their resting values here, so the id is the one change
    // told.
    EXPECT_EQ(told, QList<ReleaseEditField>{ReleaseEditField::editing});
    writeField(edit.adding).set(true);
    writeField(edit.ticked).set({QStringLiteral("t1")});
    told.clear();
    // The same release again: the pane closes and the ticks go, editing is not told.
    edit.open(QStringLiteral("r-1"));
    EXPECT_EQ(told, (QList<ReleaseEditField>{ReleaseEditField::adding, ReleaseEditField::ticked}));
    EXPECT_FALSE(edit.adding());
    EXPECT_TRUE(edit.ticked().isEmpty());

    NamingUpgradeUI naming;
    int pending = 0;
    QObject::connect(&naming, &NamingUpgradeUI::changed, [&](NamingUpgradeField) { ++pending; });
    NamingUpgrade::Done done;
    done.tracks = 2;
    writeField(naming.pending).set(done);
    // An equal value, so the count stays at 1.
    writeField(naming.pending).set(done);
    EXPECT_EQ(pending, 1);
}

TEST(ReleaseReviewState, SwapsHandBackDifferentEarlierValues) {
    Swapper<QList<qint64>> counts;
    EXPECT_EQ(counts.swap({1}), QList<qint64>{});
    QList<qint64> a, b;
    // Whichever thread comes first gets {1}, and the other gets what the first put in: a={1},
    // b={2}, or a={3}, b={1}. Both getting {1} would mean a lost swap.
    std::thread one([&] { a = counts.swap({2}); });
    std::thread two([&] { b = counts.swap({3}); });
    one.join();
    two.join();
    EXPECT_NE(a, b);
    EXPECT_TRUE((a == QList<qint64>{1}) != (b == QList<qint64>{1}));
}

TEST(ReleaseReviewState, JoinedComparesItsUndo) {
    Joined one;
    one.count = 1;
    Joined other = one;
    // The counts are equal, so the undo's id alone must make the two differ.
    other.undo.id = QUuid::createUuid();
    EXPECT_NE(one, other);
}

}  // namespace
}  // namespace sonark
