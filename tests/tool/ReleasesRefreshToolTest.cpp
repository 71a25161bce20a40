// sonark-tool releases refresh, run as a user runs it: the tags and probes a
// library lacks are read and made to the end, a second run finds nothing, and
// no other command reads tags or decodes the catalog at its start.

#include "index/SQLiteDB.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
#include "tool/ToolProcess.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark {
namespace {

class ReleasesRefreshTool : public test::Tool {
protected:
    ReleasesRefreshTool() {
        masters = dir.file(QStringLiteral("Masters"));
        QDir().mkpath(masters);
        for (const auto& [name, seed] : {std::pair{"Lowtide.wav", 31}, std::pair{"Undertow.wav", 59}}) {
            const std::vector<float> song = test::render(test::makeSong(std::uint64_t(seed), 46));
            test::MediaFixtures::writeAudio((masters + u'/' + QLatin1String(name)).toStdString(),
                                            test::Sound{test::varispeed(song, test::kRate / 22050.0), 22050, 1},
                                            test::MediaFixtures::Kind::wav);
        }
    }

    // The library as an older program left it: no tags, no probes.
    void forgetTagsAndProbes() const {
        const std::shared_ptr<SQLiteDB> db = SQLiteDB::open(indexFile());
        db->exec("DELETE FROM track_tags; DELETE FROM track_aliases; DELETE FROM track_versions; "
                 "UPDATE tracks SET probe_sigs=NULL, probes_related=0;");
    }
    qint64 tagLines() const { return journal().count(QStringLiteral(" release.tags")); }

    QString masters;
};

TEST_F(ReleasesRefreshTool, ReadsAndMakesWhatIsMissingOnceAndOtherCommandsLeaveItAlone) {
    const test::Outcome added = tool({QStringLiteral("add-tracks"), masters});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    forgetTagsAndProbes();

    const test::Outcome status = tool({QStringLiteral("status")});
    ASSERT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_EQ(tagLines(), 0) << journal().toStdString();

    const test::Outcome first = tool({QStringLiteral("releases"), QStringLiteral("refresh")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("tags read=2 left=0\nprobes made=2\nrelations looked=2 ")))
        << first.out.toStdString();
    EXPECT_EQ(tagLines(), 1);
    const std::shared_ptr<SQLiteDB> db = SQLiteDB::open(indexFile());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM track_tags"), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tracks WHERE probe_sigs IS NOT NULL AND probes_related=1"), 2);

    const test::Outcome second = tool({QStringLiteral("releases"), QStringLiteral("refresh")});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("tags read=0 left=0\nprobes made=0\nrelations looked=0 same=0 versions=0\n"));
    EXPECT_EQ(tagLines(), 1);

    EXPECT_EQ(tool({QStringLiteral("releases"), QStringLiteral("refresh"), QStringLiteral("now")}).code, 1);
}

}  // namespace
}  // namespace sonark
