/*
 * Checks that counts of skipped files become short texts such as "3 online only", in a fixed
 * order.
 */
#include "results/HomeCards.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using Kind = SkipGroup::Kind;

TEST(NotReadParts, TheFourWaitingKindsInTheirOrderOthersGiveNothing) {
    struct Case {
        std::map<Kind, qint64> counts;
        QStringList parts;
    };
    // Failed, other and retrying files give no text, and neither does a waiting kind whose count
    // is 0.
    const Case cases[] = {
        {{}, {}},
        {{{Kind::failed, 4}, {Kind::other, 1}, {Kind::retrying, 2}}, {}},
        {{{Kind::dropboxNotConnected, 2}, {Kind::onlineOnly, 3}}, {"3 online only", "2 waiting for Dropbox"}},
        {{{Kind::notChosen, 1}, {Kind::iCloudPhotos, 5}, {Kind::onlineOnly, 0}},
         {"5 in iCloud only", "1 not chosen"}},
    };
    for (const Case& c : cases) EXPECT_EQ(HomeCards::notReadParts(c.counts), c.parts) << c.parts.join(", ").toStdString();
}

}  // namespace
}  // namespace sonark
