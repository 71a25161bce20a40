/*
 * Checks the row types' conversions to and from stored values, the places and file paths a clip
 * reports, and the equality and hashing of the records. The conversion tests pin values at the
 * edges of the valid range. The hashing tests all run through one template helper, which takes a
 * base record and a list of single-field edits. A field that is left out of equality or out of the
 * hash makes the helper fail for the edit that touches it.
 */
#include "core/Rows.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <unordered_set>
#include <vector>

using namespace sonark;
using Kind = SourceRow::Kind;

TEST(Rows, StoredTextsAndNumbers) {
    // The round trip runs over allSourceKinds(), so a kind added to that list is covered without
    // an edit here. It would still pass if both directions changed together, which is why the next
    // line pins one stored text literally.
    for (Kind k : allSourceKinds()) EXPECT_EQ(sourceKindFromText(toText(k)), k);
    EXPECT_EQ(toText(Kind::dropboxLink), "link");
    for (const char* bad : {"Videos", "folder", "", "movies"}) EXPECT_EQ(sourceKindFromText(bad), std::nullopt) << bad;
    EXPECT_EQ(videoStatusFromInt(3), VideoStatus::missing);
    EXPECT_EQ(videoStatusFromInt(7), std::nullopt);
    EXPECT_EQ(videoStatusFromInt(-1), std::nullopt);
    EXPECT_EQ(clipStateFromInt(2), ClipState::rejected);
    // 2 is accepted and 3 is not: an integer outside the enum gives nullopt instead of being cast
    // to a state that doesn't exist.
    EXPECT_EQ(clipStateFromInt(3), std::nullopt);
    EXPECT_TRUE(isRemote(Kind::photos));
    EXPECT_FALSE(isDropbox(Kind::photos));
    EXPECT_TRUE(isDropbox(Kind::dropboxLink));
    EXPECT_FALSE(isRemote(Kind::trackFolder));
}

TEST(Rows, ClipPlacesAndFile) {
    Clip clip;
    clip.videoID = "abc";
    clip.trackID = "xyz";
    clip.sourceKind = Kind::photos;
    clip.sourcePath = "/lib";
    clip.relPath = "a.mov";
    EXPECT_EQ(clip.id(), "abc#xyz");
    // With no copies set, places() makes a single place from the clip's own fields. The size is
    // asserted first because first() needs a list that isn't empty.
    ASSERT_EQ(clip.places().size(), 1);
    EXPECT_EQ(clip.places().first().videoID, "abc");
    // A photos clip has no file path, even though sourcePath and relPath are both filled in.
    EXPECT_EQ(clip.fileURL(), std::nullopt);

    const ClipCopy folder{"v2", "s2", Kind::videoFolder, "/media/x/", "sub/b.mov", "b.mov", 10};
    const ClipCopy other{"v3", "s3", Kind::videoFolder, "/y", "c.mov", "c.mov", 10};
    clip.copies = {folder, other};
    // Once copies are set, places() returns just those, in their order; the clip's own video "abc"
    // isn't added to them.
    EXPECT_EQ(clip.places(), (QList<ClipCopy>{folder, other}));
    // The source path already ends in a slash, and joining must not double it.
    EXPECT_EQ(folder.fileURL(), "/media/x/sub/b.mov");
    // Copies in another order, or one moment more, make another find.
    Clip swapped = clip;
    swapped.copies = {other, folder};
    EXPECT_NE(clip, swapped);
    Clip moment = clip;
    moment.alsoHeard << Moment{};
    EXPECT_NE(clip, moment);
    clip.windows = 3;
    clip.familyWindows = 5;
    EXPECT_EQ(clip.bestWindows(), 5);
}

// Equal records hash alike in both kinds of hashed container, and a change of
// any one field, late ones too, tells them apart.
template <class Row>
void expectHashesFollowEquality(const Row& base, const std::vector<std::function<void(Row&)>>& changes) {
    // Each edit is applied to a fresh copy of the base, so edits don't build up. They must also
    // differ from one another, or the count at the end comes out too small.
    Row same = base;
    EXPECT_EQ(qHash(same), qHash(base));
    EXPECT_EQ(std::hash<Row>{}(same), std::hash<Row>{}(base));
    QSet<Row> set{base, same};
    EXPECT_EQ(set.size(), 1);
    std::unordered_set<Row> standard{base, same};
    EXPECT_EQ(standard.size(), 1u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Row other = base;
        changes[i](other);
        ASSERT_NE(other, base) << i;
        // Unequal rows may hash alike in general. Different hashes are demanded for these edits so
        // that a field missing from qHash is noticed, which equality alone would not reveal.
        EXPECT_NE(qHash(other), qHash(base)) << i;
        set.insert(other);
    }
    EXPECT_EQ(set.size(), qsizetype(changes.size()) + 1);
}

TEST(RowHashes, FollowEqualityOverEveryField) {
    SourceRow source;
    source.id = "s1";
    source.path = "/Footage";
    // Some edits set values that look like nothing, such as a lastWalkAt of 0 or a default Link.
    // The helper requires them to differ from a field that was never set.
    expectHashesFollowEquality<SourceRow>(source, {
        [](SourceRow& r) { r.kind = Kind::dropbox; },
        [](SourceRow& r) { r.bookmark = QByteArray(); },  // present but empty differs from none
        [](SourceRow& r) { r.lastWalkAt = 0; },
        [](SourceRow& r) { r.mastersOnly = true; },
        [](SourceRow& r) { r.link = SourceRow::Link{}; },
    });

    VideoRow video;
    video.id = "v1";
    expectHashesFollowEquality<VideoRow>(video, {
        [](VideoRow& r) { r.status = VideoStatus::indexed; },
        [](VideoRow& r) { r.scannedAt = 5; },
        [](VideoRow& r) { r.matchedThrough = 3; },
    });

    TrackRow track;
    track.id = "t1";
    expectHashesFollowEquality<TrackRow>(track, {
        [](TrackRow& r) { r.localFile = "A.m4a"; },
        [](TrackRow& r) { r.contentKey = "3:ab"; },
        [](TrackRow& r) { r.isTyped = true; },
    });

    Clip clip;
    clip.videoID = "v1";
    clip.trackID = "t1";
    expectHashesFollowEquality<Clip>(clip, {
        [](Clip& r) { r.state = ClipState::confirmed; },
        [](Clip& r) { r.copies.append(ClipCopy{}); },
        [](Clip& r) { r.alsoHeard.append(Moment{}); },
        [](Clip& r) { r.halvesAgree = true; },
    });

    expectHashesFollowEquality<Moment>(Moment{}, {[](Moment& r) { r.heldWindows = 2; }});
    expectHashesFollowEquality<ClipCopy>(ClipCopy{}, {[](ClipCopy& r) { r.sourceKind = Kind::photos; }});
    expectHashesFollowEquality<RemovalCounts>(RemovalCounts{}, {[](RemovalCounts& r) { r.readFailed = true; }});
}
