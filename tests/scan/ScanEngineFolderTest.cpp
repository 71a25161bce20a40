#include "scan/ScanEngine.h"

#include "core/ReasonTexts.h"
#include "footage/FootageSource.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "index/IndexWalk.h"
#include "media/testing/FootageFixture.h"
#include "recognition/CatalogSnapshot.h"
#include "scan/ScanEngineKit.h"
#include "signature/SignatureGenerator.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>


using namespace sonark;
using namespace sonark::scantest;

namespace {

QByteArray signatureOf(std::span<const float> sound) {
    const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

constexpr qint64 epoch = 7;

// A folder of four movies and a catalog of one track T:
//   a.mp4  20 s of other music, then T from its start;
//   b.mp4  other music only;
//   c.mp4  no audio track;
//   d.mov  random bytes.
class ScanEngineFolder : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        test::writeFootageFixture(root.toStdString());

        // The folder's listing, stored as the model stores it.
        const auto row = index->sources().source(QStringLiteral("s1"));
        ASSERT_TRUE(row);
        const FootageListing listing = FootageSource::make(*row, {}, false, FootageServices{})->list({});
        ASSERT_EQ(listing.found.size(), 4u);
        index->walks().applyWalk(QStringLiteral("s1"), listing.found);

        addTrack(QStringLiteral("T"));
        IndexTracks::CatalogEntry entry;
        entry.id = QStringLiteral("T");
        entry.title = QStringLiteral("T");
        entry.signature = signatureOf(test::fixtureTrack());
        catalog = CatalogSnapshot::build(std::vector{entry}, epoch, CatalogSnapshot::shardLimit);
    }

    CatalogSnapshot catalog;
};

}  // namespace

// The default opener: each job is opened through its footage source.
TEST_F(ScanEngineFolder, ReadsStoresAndWordsEachFile) {
    auto options = quick();
    options.lanes = 2;
    const ScanSummary summary = scan({}, options, catalog);

    struct Expected {
        const char* id;
        Row row;
    };
    const std::vector<Expected> rows{
        {"f:s1:a.mp4", {1, 0, 0, 1, "", true, epoch}},
        {"f:s1:b.mp4", {1, 0, 0, 1, "", true, epoch}},
        {"f:s1:c.mp4", {2, 1, 0, 0, ReasonText::noSound.toString(), false, 0}},
        {"f:s1:d.mov", {2, 1, 0, 0, ReasonText::damaged.toString(), false, 0}},
    };
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.id);
        const Row r = row(e.id);
        EXPECT_EQ(r.status, e.row.status);
        EXPECT_EQ(r.attempts, e.row.attempts);
        EXPECT_EQ(r.windows > 0, e.row.windows > 0);
        EXPECT_EQ(r.reason, e.row.reason);
        EXPECT_EQ(r.matchedThrough, e.row.matchedThrough);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE status=1 AND quick_key IS NOT NULL AND quick_key<>''"), 2);

    const auto matches = db().query("SELECT video_id, track_id, clip_start FROM matches", {}, [](const SQLiteDB::Row& r) {
        return std::tuple(r.text(0), r.text(1), r.real(2));
    });
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(std::get<0>(matches[0]), "f:s1:a.mp4");
    EXPECT_EQ(std::get<1>(matches[0]), "T");
    // T enters at 20 s, inside the window that starts at 18 s (windows every
    // 6 s): the find starts where T does, not where that window does.
    EXPECT_NEAR(std::get<2>(matches[0]), 20, 1);

    const auto end = journal.named("scan.end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].value("read").toLongLong(), 2);
    EXPECT_EQ(end[0].value("found").toLongLong(), 1);
    EXPECT_EQ(end[0].value("skipped").toLongLong(), 2);
    EXPECT_EQ(end[0].value("stopped").toBool(), false);
    EXPECT_EQ(summary.read, 2);
    EXPECT_EQ(summary.found, 1);
}

// A failing finds insert rolls the whole store back; the scan goes on.
TEST_F(ScanEngineFolder, AFailedFindsInsertLeavesNeitherSignaturesNorFinds) {
    db().exec("CREATE TRIGGER refuse_finds BEFORE INSERT ON matches BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const ScanSummary summary = scan({}, quick(), catalog);
    const Row a = row(QStringLiteral("f:s1:a.mp4"));
    EXPECT_EQ(a.status, 0);
    EXPECT_FALSE(a.sigs);
    EXPECT_EQ(a.attempts, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches"), 0);
    const auto failed = journal.named("scan.rowFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value("code").toLongLong() & 0xff, 19);
    EXPECT_EQ(row(QStringLiteral("f:s1:b.mp4")).status, 1);
    EXPECT_FALSE(summary.stoppedEarly);
}
