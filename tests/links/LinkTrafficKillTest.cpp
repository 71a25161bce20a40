// Link traffic killed hard: a child process (this test program again) counts
// on one link of a real library and flushes; it is killed with SIGKILL right
// after a flush committed, or while its flushes run. The library must then
// hold whole batches only, pass its integrity check, and the next run's flush
// must add exactly its own counts.
#include "links/LinkTraffic.h"

#include "foundation/concurrency/FakeClock.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "support/SelfChild.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace sonark::link_traffic_kill_test {

using links::LinkTraffic;

constexpr char kModeVariable[] = "SONARK_LINK_TRAFFIC_CHILD";
constexpr char kLibraryVariable[] = "SONARK_LINK_TRAFFIC_LIBRARY";
const QString kLink = QStringLiteral("l-kill");

std::shared_ptr<Index> openLibrary(const QString& path) {
    Index::Options options;
    options.build = QStringLiteral("test");
    return Index::open(path, options);
}

// The scheduled flush never comes on a clock nobody moves: only the flushes
// the child asks for write.
std::shared_ptr<LinkTraffic> quietTraffic(const std::shared_ptr<Index>& index) {
    auto traffic = std::make_shared<LinkTraffic>(
        LinkTraffic::Parts{std::make_shared<FakeClock>(), [](const QString&, const QVariantMap&) {}});
    traffic->setIndex(index);
    return traffic;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child. "after": one batch of 30 requests and 3,000 bytes flushed, said,
// then counting on without a flush until killed. "inside": batches of 10
// requests and 1,000 bytes flushed one after another until killed.
TEST(LinkTrafficKillChild, CountsUntilKilled) {
    const QString mode = qEnvironmentVariable(kModeVariable);
    if (mode.isEmpty()) GTEST_SKIP() << "the child of Kills/LinkTrafficKill.WholeBatchesOnly";
    const auto index = openLibrary(qEnvironmentVariable(kLibraryVariable));
    const auto traffic = quietTraffic(index);
    if (mode == u"after") {
        for (int i = 0; i < 10; ++i) traffic->count(kLink, 3, 300);
        traffic->flush();
        say("flushed");
        for (;;) {
            traffic->count(kLink, 1, 100);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    say("counting");
    for (;;) {
        for (int i = 0; i < 10; ++i) traffic->count(kLink, 1, 100);
        traffic->flush();
    }
}

class LinkTrafficKill : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkTrafficKill, WholeBatchesOnly) {
    const QString mode = QString::fromLatin1(GetParam());
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("index.sqlite"));
    {
        const auto index = openLibrary(path);
        SourceRow row;
        row.id = kLink;
        row.kind = SourceRow::Kind::dropboxLink;
        index->links().saveLink(row, QStringLiteral("0badc0de"), false, std::nullopt);
        // Each write of the row takes a while, so that a kill lands inside one.
        index->db().run("CREATE TRIGGER slow_traffic AFTER UPDATE ON links "
                        "BEGIN SELECT length(hex(zeroblob(8000000))); END");
    }

    test::SelfChild self(QStringLiteral("LinkTrafficKillChild.CountsUntilKilled"),
                         {{QString::fromLatin1(kModeVariable), mode}, {QString::fromLatin1(kLibraryVariable), path}});
    QProcess& child = self.process;
    ASSERT_TRUE(child.waitForStarted(30'000));
    const QByteArray awaited = mode == u"after" ? "flushed\n" : "counting\n";
    QByteArray said;
    while (!said.contains(awaited) && child.waitForReadyRead(60'000)) said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains(awaited)) << said.toStdString();
    // Inside: let a few batches land, then kill amid the next.
    if (mode == u"inside") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const auto index = openLibrary(path);
    EXPECT_EQ(index->db().query("PRAGMA integrity_check", {}, [](const SQLiteDB::Row& r) { return r.text(0); }),
              std::vector<QString>{QStringLiteral("ok")});
    const SourceRow::Link killed = index->sources().source(kLink).value().link.value();
    if (mode == u"after") {
        EXPECT_EQ(killed.requests, 30);
        EXPECT_EQ(killed.bytes, 3'000);
    } else {
        EXPECT_EQ(killed.requests % 10, 0) << killed.requests;
        EXPECT_EQ(killed.bytes, killed.requests * 100);
    }
    EXPECT_EQ(killed.dayRequests, killed.requests);

    // The next run stores its own counts once, on top.
    const auto traffic = quietTraffic(index);
    traffic->count(kLink, 5, 500);
    traffic->flush();
    const SourceRow::Link next = index->sources().source(kLink).value().link.value();
    EXPECT_EQ(next.requests, killed.requests + 5);
    EXPECT_EQ(next.bytes, killed.bytes + 500);
}

INSTANTIATE_TEST_SUITE_P(Kills, LinkTrafficKill, ::testing::Values("after", "inside"));

}  // namespace sonark::link_traffic_kill_test
