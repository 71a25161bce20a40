/*
 * Checks a list of finds that keeps its items in fixed-size chunks and shares those chunks between
 * copies until one is written. The tests fill their lists with numbered clips, so the find
 * expected at an index can be made again from the index alone. Reading is compared with a plain
 * QList, while sharing is checked by comparing the chunks two lists hold at the same position.
 * Sizes and write positions cluster around chunk boundaries, where an index moves from one chunk
 * to the next.
 */
#include "results/FindList.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

using namespace sonark;

namespace {

constexpr qsizetype kChunk = FindList::chunkSize;

// The same n gives an equal clip, so a test can compare with a fresh call instead of keeping a
// copy. windows cycles through 0 to 4 with n, which the count_if check below depends on.
Clip numbered(qsizetype n) {
    Clip c;
    c.videoID = QStringLiteral("v%1").arg(n);
    c.trackID = QStringLiteral("t%1").arg(n % 7);
    c.windows = int(n % 5);
    return c;
}

QList<Clip> numberedFinds(qsizetype count) {
    QList<Clip> finds;
    finds.reserve(count);
    for (qsizetype n = 0; n < count; ++n) finds.append(numbered(n));
    return finds;
}

// The chunks `a` and `b` hold at the same index.
QList<bool> sharedChunks(const FindList& a, const FindList& b) {
    QList<bool> shared;
    for (qsizetype c = 0; c < std::min(a.chunkCount(), b.chunkCount()); ++c) shared.append(a.chunk(c) == b.chunk(c));
    return shared;
}

}  // namespace

TEST(FindList, BuiltFromAListReadsAsThatList) {
    for (const qsizetype count : {qsizetype(0), qsizetype(1), kChunk - 1, kChunk, kChunk + 1, 3 * kChunk}) {
        SCOPED_TRACE(count);
        const QList<Clip> plain = numberedFinds(count);
        const FindList list(plain);
        EXPECT_EQ(list.size(), count);
        EXPECT_EQ(list.isEmpty(), count == 0);
        // Rounds up, so a partly filled chunk counts as a whole one: kChunk + 1 finds give 2
        // chunks, kChunk finds give 1 and an empty list gives 0.
        EXPECT_EQ(list.chunkCount(), (count + kChunk - 1) / kChunk);
        EXPECT_EQ(list.toList(), plain);
        EXPECT_TRUE(list == plain);
        qsizetype seen = 0;
        for (const Clip& clip : list) EXPECT_EQ(clip, plain[seen++]);
        EXPECT_EQ(seen, count);
        if (count == 0) continue;
        EXPECT_EQ(list.first(), plain.first());
        EXPECT_EQ(list.last(), plain.last());
        EXPECT_EQ(list.at(count - 1), plain.at(count - 1));
    }
}

TEST(FindList, IteratorsServeTheStandardAlgorithms) {
    const FindList list(numberedFinds(2 * kChunk + 5));
    EXPECT_EQ(list.end() - list.begin(), list.size());
    // windows is 0 at indexes 0, 5, 10 and so on, so the count is the size divided by 5, rounded
    // up: 2053 finds give 2057 / 5 = 411.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Clip& c) { return c.windows == 0; }),
              (list.size() + 4) / 5);
    const auto found = std::find_if(list.cbegin(), list.cend(), [](const Clip& c) { return c.videoID == "v1030"; });
    ASSERT_NE(found, list.cend());
    EXPECT_EQ(found - list.cbegin(), 1030);
    EXPECT_EQ(found.position(), 1030);
    // The literals here hold for a chunk size of 1024: index 1024 opens the second chunk and 1023
    // closes the first. They must change along with the chunk size.
    EXPECT_EQ((list.begin() + kChunk)->videoID, "v1024");
    EXPECT_EQ(list.begin()[kChunk - 1].videoID, "v1023");
    auto back = list.end();
    --back;
    EXPECT_EQ(back->videoID, list.last().videoID);
    EXPECT_TRUE(list.begin() < back);
}

// A write copies only the chunk it touches, and the copies of the list it
// was made from keep reading what they held.
TEST(FindList, WritesCopyOnlyTheChunksTheyTouch) {
    struct Case {
        const char* what;
        QList<qsizetype> positions;
        QList<bool> shared;  // per chunk, after the write
    };
    const Case cases[] = {
        {"the first find", {0}, {false, true, true}},
        {"the last of a chunk", {kChunk - 1}, {false, true, true}},
        {"the first of the next chunk", {kChunk}, {true, false, true}},
        {"the very last find", {3 * kChunk - 1}, {true, true, false}},
        {"two in one chunk", {kChunk + 3, kChunk + 900}, {true, false, true}},
        {"both ends, out of order", {3 * kChunk - 2, 1}, {false, true, false}},
        {"nothing", {}, {true, true, true}},
    };
    const FindList before(numberedFinds(3 * kChunk));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy starts out sharing all three chunks with `before`, so a chunk that differs
        // after the write is one that modifyAt had to copy.
        FindList after = before;
        EXPECT_TRUE(after.sameAs(before));
        after.modifyAt(c.positions, [](Clip& clip) { clip.state = ClipState::confirmed; });
        EXPECT_EQ(sharedChunks(before, after), c.shared);
        EXPECT_EQ(after.sameAs(before), c.positions.isEmpty());
        for (qsizetype i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].state, c.positions.contains(i) ? ClipState::confirmed : ClipState::open) << i;
            EXPECT_EQ(before[i].state, ClipState::open) << i;
        }
        EXPECT_EQ(after == before, c.positions.isEmpty());
    }
}

TEST(FindList, SetAndModifyChangeOneFind) {
    const FindList before(numberedFinds(kChunk + 1));
    FindList set = before;
    // With kChunk + 1 finds, index kChunk is the only find in the second chunk, so setting it must
    // leave the first chunk shared.
    set.set(kChunk, numbered(99));
    EXPECT_EQ(set[kChunk], numbered(99));
    EXPECT_EQ(sharedChunks(before, set), (QList<bool>{true, false}));
    FindList modified = before;
    modified.modify(2, [](Clip& c) { c.updatedAt = 7; });
    EXPECT_EQ(modified[2].updatedAt, 7);
    EXPECT_EQ(sharedChunks(before, modified), (QList<bool>{false, true}));
    EXPECT_EQ(before[2].updatedAt, 0);
}

TEST(FindList, AppendLeavesAListSharingTheLastChunkAsItWas) {
    FindList grown(numberedFinds(kChunk - 1));
    const FindList before = grown;
    grown.append(numbered(kChunk - 1));  // fills the last chunk: copied, it is shared
    grown.append(numbered(kChunk));      // opens a chunk
    EXPECT_EQ(before.size(), kChunk - 1);
    EXPECT_EQ(before.toList(), numberedFinds(kChunk - 1));
    EXPECT_EQ(grown.toList(), numberedFinds(kChunk + 1));
    EXPECT_EQ(grown.chunkCount(), 2);
}

TEST(FindList, EqualWhenTheFindsAre) {
    const QList<Clip> plain = numberedFinds(kChunk + 2);
    const FindList a(plain);
    const FindList b(plain);  // the same finds in chunks of its own
    // sameAs asks whether the lists share their storage, == whether the finds are equal. Lists
    // built separately from one source are therefore equal but not the same.
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_EQ(a, b);
    FindList c = b;
    c.modify(kChunk + 1, [](Clip& clip) { clip.windows = 40; });
    EXPECT_NE(a, c);
    EXPECT_NE(a, FindList(numberedFinds(kChunk + 1)));
    EXPECT_EQ(FindList(), FindList(QList<Clip>{}));
    EXPECT_NE(FindList(), a);
}
