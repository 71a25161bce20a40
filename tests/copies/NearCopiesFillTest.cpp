#include "copies/NearCopiesFacts.h"
#include "copies/NearCopiesFill.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Probe.h"
#include "index/IndexCopies.h"
#include "index/LocalFiles.h"
#include "media/testing/MediaFixtures.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

namespace sonark {
namespace {

using test::MediaFixtures;

// Counts and records the files it opens; reads them for real.
struct CountingReader {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();

    NearCopies::FillOptions options() const {
        NearCopies::FillOptions o;
        o.read = [lock = lock, opened = opened](const QString& path, std::stop_token stop) {
            {
                std::lock_guard guard(*lock);
                opened->append(QFileInfo(path).fileName());
            }
            return NearCopies::readFacts(path, std::move(stop));
        };
        return o;
    }
    QStringList names() const {
        std::lock_guard guard(*lock);
        QStringList sorted = *opened;
        sorted.sort();
        return sorted;
    }
};

class NearCopiesFill : public test::LibraryTest {
protected:
    // A footage folder source at a new folder under the test's own.
    QString folderSource(const QString& id, const QString& kind = QStringLiteral("videos")) {
        const QString path = dir.file(id);
        QDir().mkpath(path);
        addSource(id, kind, 1, true, path);
        return path;
    }
    void indexedVideo(const QString& id, const QString& source, const QString& relPath, qint64 status = 1) {
        addVideo({.id = id, .source = source, .relPath = relPath, .status = status});
    }
    qint64 location(const QString& id) {
        return count("SELECT has_location FROM videos WHERE id=?", {id});
    }
    static void movie(const QString& path, bool located) {
        MediaFixtures::MovieLayout m;
        m.width = 96;
        m.height = 64;
        m.seconds = 0.4;
        m.turn = 90;
        if (located)
            m.tags = {{"make", "Pixel"}, {"location", "+48.8577+002.2950/"}};
        MediaFixtures::writeVideo(path.toStdString(), m);
    }
};

TEST_F(NearCopiesFill, StoresFactsAndMarksUnreadableFilesWithoutOpeningThem) {
    const QString root = folderSource("s1");
    QDir().mkpath(root + "/Trip");
    movie(root + "/Trip/located.mov", true);
    movie(root + "/plain.mov", false);
    MediaFixtures::writeText((root + "/notes.mov").toStdString(), "no movie");
    MediaFixtures::writeText((root + "/empty.mov").toStdString(), "");
    movie(root + "/cloud.mov", false);
    const bool placeholders = ::setxattr(QFile::encodeName(root + "/cloud.mov").constData(),
                                         dropboxPlaceholderAttribute, "1", 1, 0) == 0;
    movie(dir.file("outside.mov"), false);
    folderSource("p1", "photos");

    struct Row {
        const char* id;
        const char* source;
        const char* relPath;
        qint64 status;
        qint64 location;  // after the run
    };
    const Row rows[] = {
        {"located", "s1", "Trip/located.mov", 1, 1},
        {"plain", "s1", "plain.mov", 1, 0},
        {"notes", "s1", "notes.mov", 1, -2},    // opened: no picture track
        {"empty", "s1", "empty.mov", 1, -2},    // 0 bytes: never opened
        {"cloud", "s1", "cloud.mov", 1, placeholders ? -2 : 0},
        {"missing", "s1", "gone.mov", 1, -2},
        {"climbs", "s1", "../outside.mov", 1, -2},  // a path that leaves its folder is no place
        {"pending", "s1", "plain.mov", 0, -1},  // not read yet: not looked at
        {"photo", "p1", "plain.mov", 1, -1},    // Photos videos keep what they have
    };
    for (const Row& r : rows)
        indexedVideo(r.id, r.source, r.relPath, r.status);

    CountingReader reader;
    const qint64 opened = NearCopies::fillFacts(*index, 3, {}, reader.options());

    for (const Row& r : rows)
        EXPECT_EQ(location(r.id), r.location) << r.id;
    QStringList expected = {"located.mov", "notes.mov", "plain.mov"};
    if (!placeholders)
        expected.append("cloud.mov");
    expected.sort();
    EXPECT_EQ(reader.names(), expected);
    EXPECT_EQ(opened, expected.size());

    const auto facts = index->copies().copyRows();
    ASSERT_TRUE(facts.count("located"));
    EXPECT_EQ(facts.at("located").facts.width, 64);  // shown turned
    EXPECT_EQ(facts.at("located").facts.height, 96);
    EXPECT_EQ(facts.at("located").facts.make, "Pixel");
    EXPECT_EQ(facts.at("located").facts.codec, "avc1");
    EXPECT_GT(facts.at("located").facts.bitrate, 0);
    EXPECT_EQ(facts.at("plain").facts.make, "");

    // Looked at once: a second run opens nothing.
    EXPECT_EQ(NearCopies::fillFacts(*index, 3, {}, reader.options()), 0);
    EXPECT_EQ(reader.names().size(), expected.size());
}

// A root under a drive folder that is not mounted: its videos wait, the others go on.
TEST_F(NearCopiesFill, LeavesTheVideosOfAnUnpluggedDriveForLater) {
    const QString drives = dir.file("media");
    const QString unplugged = drives + "/Drive";
    QDir().mkpath(unplugged);
    addSource("a-drive", "videos", 1, true, unplugged);
    const QString root = folderSource("b-home");
    for (const char* name : {"1.mov", "2.mov", "3.mov"}) {
        movie(root + "/" + name, false);
        indexedVideo(QStringLiteral("home") + name, "b-home", name);
        indexedVideo(QStringLiteral("drive") + name, "a-drive", name);
    }

    std::map<QString, int> tests;
    NearCopies::FillOptions options;
    options.rootGone = [&](const QString& path) -> std::optional<bool> {
        ++tests[path];
        return !rootIsPresent(path, {drives});
    };
    EXPECT_EQ(NearCopies::fillFacts(*index, 2, {}, options), 3);

    for (const char* name : {"1.mov", "2.mov", "3.mov"}) {
        EXPECT_EQ(location(QStringLiteral("drive") + name), -1) << name;
        EXPECT_EQ(location(QStringLiteral("home") + name), 0) << name;
    }
    // Once per batch, and an unreachable root is left out of the later batches.
    EXPECT_EQ(tests[unplugged], 1);
    EXPECT_EQ(tests[root], 2);

    // A root test that does not answer counts as unreachable.
    db().run("UPDATE videos SET has_location=-1");
    options.rootGone = [](const QString&) { return std::optional<bool>(); };
    EXPECT_EQ(NearCopies::fillFacts(*index, 2, {}, options), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE has_location=-1"), 6);
}

// A file on a share that stopped answering costs one limit: it and the rest of
// its source wait for a later run, the other sources go on.
TEST_F(NearCopiesFill, AStuckReadLeavesItsSourceForLater) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
    const QString share = folderSource("a-share");
    const QString home = folderSource("b-home");
    for (const QString& root : {share, home}) {
        movie(root + "/1.mov", false);
        movie(root + "/2.mov", false);
    }
    for (const char* name : {"1.mov", "2.mov"}) {
        indexedVideo(QStringLiteral("share") + name, "a-share", name);
        indexedVideo(QStringLiteral("home") + name, "b-home", name);
    }

    auto gate = std::make_shared<test::Gate>();
    auto stuck = std::make_shared<std::atomic<bool>>(false);
    NearCopies::FillOptions options;
    options.read = [gate, stuck, share](const QString& path, std::stop_token stop) {
        if (path.startsWith(share)) {
            *stuck = true;
            gate->wait();
        }
        return NearCopies::readFacts(path, std::move(stop));
    };
    auto run = std::async(std::launch::async, [&] { return NearCopies::fillFacts(*index, 10, {}, options); });
    ASSERT_TRUE(test::eventually([&] { return stuck->load(); }));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(15);
    EXPECT_EQ(run.get(), 2);

    EXPECT_EQ(location("share1.mov"), -1);
    EXPECT_EQ(location("share2.mov"), -1);
    EXPECT_EQ(location("home1.mov"), 0);
    EXPECT_EQ(location("home2.mov"), 0);

    // The abandoned read ends on its own and frees its key.
    gate->open();
    EXPECT_TRUE(test::eventually([&] { return Probe::stuckCount("root:" + share) == 0; }));
}

// A write the library refuses ends the run, and says so once; a write that
// changes nothing ends it too instead of looking at the same video for ever.
TEST_F(NearCopiesFill, AFailedWriteEndsTheRun) {
    const QString root = folderSource("s1");
    for (const char* name : {"1.mov", "2.mov", "3.mov"}) {
        movie(root + "/" + name, false);
        indexedVideo(name, "s1", name);
    }
    struct Case {
        const char* trigger;
        qint64 stored;  // what the run reports
        std::size_t journaled;
    };
    for (const Case c : {Case{"SELECT RAISE(ABORT, 'refused')", 0, 1}, Case{"SELECT RAISE(IGNORE)", 1, 0}}) {
        db().run(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON videos BEGIN ") + c.trigger + "; END");
        const std::size_t before = journal.named("index.writeFailed").size();
        CountingReader reader;
        EXPECT_EQ(NearCopies::fillFacts(*index, 1, {}, reader.options()), c.stored) << c.trigger;
        EXPECT_EQ(reader.names().size(), 1) << c.trigger;
        const auto lines = journal.named("index.writeFailed");
        ASSERT_EQ(lines.size() - before, c.journaled) << c.trigger;
        if (c.journaled) {
            EXPECT_EQ(lines.back().value("what").toString(), "copyFacts");
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE has_location=-1"), 3) << c.trigger;
        db().run("DROP TRIGGER refuse");
    }
}

// A stop during a read stores nothing for that file: the read was cut, not the file bad.
TEST_F(NearCopiesFill, AStopLeavesTheFileBeingRead) {
    const QString root = folderSource("s1");
    movie(root + "/1.mov", false);
    movie(root + "/2.mov", false);
    indexedVideo("v1", "s1", "1.mov");
    indexedVideo("v2", "s1", "2.mov");
    std::stop_source stopper;
    NearCopies::FillOptions options;
    options.read = [&stopper](const QString&, std::stop_token) {
        stopper.request_stop();
        return std::optional<NearCopies::Facts>();
    };
    EXPECT_EQ(NearCopies::fillFacts(*index, 10, stopper.get_token(), options), 0);
    EXPECT_EQ(location("v1"), -1);
    EXPECT_EQ(location("v2"), -1);
}

}  // namespace
}  // namespace sonark
