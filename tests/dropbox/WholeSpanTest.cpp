// Whole-video reads on a memory settings store, a fake clock and a fake
// network path: the allowance, the spent day, approvals, the preference for a
// whole read, the metered path, records made at once, and the cutter.
#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/WholeSpan.h"
#include "core/RemoteAudioFailure.h"
#include "foundation/Wording.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Turns.h"
#include "platform/NetworkPath.h"

#include "support/JournalRecorder.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sonark::whole_span_test {

namespace RA = RemoteAudio;

// The members stand in the order they depend on each other: the window takes the clock and the
// settings, the pool points at the window, and the reads point at the pool. Destruction runs in
// reverse, so no pointer outlives what it points at; keep that order when adding a member.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    dropbox::RequestWindow window{{clock, settings, std::nullopt}};
    std::unique_ptr<dropbox::DropboxPool> pool;
    // Counts the calls of the callback handed to the reads. It is atomic because
    // RecordsAtOnceAreAllCounted records from eight threads.
    std::atomic<int> changes{0};
    std::unique_ptr<WholeSpan::Reads> reads;

    Rig() {
        dropbox::DropboxPool::Parts parts;
        parts.clock = clock;
        parts.window = &window;
        pool = std::make_unique<dropbox::DropboxPool>(parts);
        // The callback captures this, so the rig has to stay where it was built; the atomic member
        // already rules out copying and moving it.
        reads = std::make_unique<WholeSpan::Reads>(
            WholeSpan::Reads::Parts{settings, clock, path, pool.get(), [this] { ++changes; }});
    }
    void set(const char* key, SettingValue value) { settings->set(QString::fromLatin1(key), std::move(value)); }
};

// Seconds since 1970 of a local date and time.
double localTime(int y, int m, int d, int h, int min, int s) {
    // Read in the machine's own time zone, so the tests that expect a certain calendar day hold
    // wherever they run.
    return double(QDateTime(QDate(y, m, d), QTime(h, min, s)).toSecsSinceEpoch());
}

TEST(WholeSpan, TheAllowance) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, SettingValue>> stored;
        qint64 want;
    };
    // The number a day wins over the old switch whenever both are stored. The switch alone gives 0
    // or the default of 50. A text is parsed as a number, while a value of another type counts as
    // 0, not as the default.
    const Case cases[] = {
        {"nothing set", {}, 50},
        {"only the old switch, off", {{"dropbox.wholeSpan", false}}, 0},
        {"only the old switch, on", {{"dropbox.wholeSpan", true}}, 50},
        {"0 a day, the old switch on", {{"dropbox.wholeSpanGBPerDay", qint64(0)}, {"dropbox.wholeSpan", true}}, 0},
        {"7 a day, the old switch off", {{"dropbox.wholeSpanGBPerDay", qint64(7)}, {"dropbox.wholeSpan", false}}, 7},
        {"no limit", {{"dropbox.wholeSpanGBPerDay", qint64(-1)}}, -1},
        {"stored as a text", {{"dropbox.wholeSpanGBPerDay", QStringLiteral("7")}}, 7},
        {"stored as something else", {{"dropbox.wholeSpanGBPerDay", QByteArray("7")}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so a key stored by one case cannot decide the next.
        Rig rig;
        for (const auto& [key, value] : c.stored) rig.set(key, value);
        EXPECT_EQ(rig.reads->gigabytesPerDay(), c.want);
        // The function that takes a bare store has to agree with the method.
        EXPECT_EQ(WholeSpan::gigabytesPerDay(*rig.settings), c.want);
    }
}

TEST(WholeSpan, TheSpentDay) {
    Rig rig;
    rig.clock->setWall(localTime(2026, 3, 7, 15, 0, 0));
    // Month and day carry no leading zero. The stored day is matched against this text, so a
    // padded "2026-03-07" would be a different day.
    EXPECT_EQ(rig.reads->today(), QStringLiteral("2026-3-7"));
    rig.set("dropbox.wholeSpanGBPerDay", qint64(2));
    // Built with fileSizeText in the default locale, as the wording depends on it; the English
    // form is pinned apart, below the cases.
    const QString spent =
        QStringLiteral("today's whole-video budget (") + fileSizeText(2'000'000'000) +
        QStringLiteral(") is spent: the rest are read tomorrow");
    struct Case {
        const char* what;
        const char* day;
        qint64 bytes;
        std::optional<QString> want;
    };
    // The limit is inclusive: 2 GB is 2'000'000'000 bytes, and reaching exactly that spends the
    // day. Bytes stored under another day do not count towards today.
    const Case cases[] = {
        {"spent today", "2026-3-7", 2'000'000'000, spent},
        {"one byte short", "2026-3-7", 1'999'999'999, std::nullopt},
        {"the same bytes yesterday", "2026-3-6", 2'000'000'000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.set("dropbox.wholeSpanDay", QString::fromLatin1(c.day));
        rig.set("dropbox.wholeSpanDayBytes", c.bytes);
        EXPECT_EQ(rig.reads->spentReason(QStringLiteral("v")), c.want);
        EXPECT_EQ(rig.reads->spentReason(), c.want);  // the same for every video
    }
    EXPECT_EQ(fileSizeText(2'000'000'000, QLocale(QLocale::English)), QStringLiteral("2 GB"));
    // An allowance of 0 spends nothing here; the planner keeps such reads out.
    rig.set("dropbox.wholeSpanDay", QStringLiteral("2026-3-7"));
    // The store still says 2'000'000'000 bytes for today, from the last case, so only the
    // allowance of 0 explains the missing reason.
    rig.set("dropbox.wholeSpanGBPerDay", qint64(0));
    EXPECT_EQ(rig.reads->spentReason(), std::nullopt);
}

TEST(WholeSpan, ARecordJustAfterMidnightStartsTheDay) {
    test::JournalRecorder journal;
    Rig rig;
    rig.clock->setWall(localTime(2026, 3, 7, 0, 0, 1));
    rig.set("dropbox.wholeSpanDay", QStringLiteral("2026-3-6"));
    rig.set("dropbox.wholeSpanDayBytes", qint64(5'000'000'000));
    rig.set("dropbox.wholeSpanBytes", qint64(9'000'000'000));
    rig.set("dropbox.wholeSpanFiles", qint64(4));
    // The stored day is the 6th and the clock says the 7th, so the day's count restarts at 0 + 300
    // instead of going on from 5'000'000'000. The running totals carry over: 9'000'000'000 + 300
    // bytes and 4 + 1 files.
    rig.reads->record(300, 1'200);
    EXPECT_EQ(rig.settings->text(QStringLiteral("dropbox.wholeSpanDay")), QStringLiteral("2026-3-7"));
    EXPECT_EQ(rig.reads->bytesToday(), 300);
    EXPECT_EQ(rig.reads->totals(), (WholeSpan::Totals{9'000'000'300, 5, 300}));
    const auto lines = journal.named(QStringLiteral("dropbox.wholeSpan"));
    ASSERT_EQ(lines.size(), 1u);
    const QVariantMap want{{"bytes", 300},         {"files", 1},     {"ms", 1'200},
                           {"totalBytes", 9'000'000'300LL}, {"totalFiles", 5}, {"todayBytes", 300}};
    // Values are compared as numbers, so the integer type a field was logged with does not matter.
    // A field of the line that is not in want goes unchecked.
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(lines[0].value(it.key()).toLongLong(), it.value().toLongLong()) << it.key().toStdString();
    EXPECT_EQ(rig.changes.load(), 1);
}

TEST(WholeSpan, RecordsAtOnceAreAllCounted) {
    test::JournalRecorder journal;
    Rig rig;
    constexpr int threads = 8;
    constexpr int each = 50;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&] {
            // A record adds to stored counts. If two threads read the same old count, one addition
            // would be lost and the totals would fall short of 400 files and 400'000 bytes.
            for (int i = 0; i < each; ++i) rig.reads->record(1'000, 1);
        });
    // Joined before the checks, which need every record done; destroying a thread that is still
    // joinable would end the program.
    for (std::thread& t : running) t.join();
    EXPECT_EQ(rig.reads->totals(), (WholeSpan::Totals{threads * each * 1'000, threads * each, threads * each * 1'000}));
    EXPECT_EQ(journal.named(QStringLiteral("dropbox.wholeSpan")).size(), std::size_t(threads * each));
    EXPECT_EQ(rig.changes.load(), threads * each);
}

TEST(WholeSpan, Approvals) {
    Rig rig;
    EXPECT_TRUE(rig.reads->approvedOnce().empty());
    rig.reads->allowOnce({QStringLiteral("c")});
    rig.reads->allowOnce({QStringLiteral("b"), QStringLiteral("a"), QString()});
    // The second call adds to the first instead of replacing it, and the empty name is dropped.
    EXPECT_EQ(rig.reads->approvedOnce(), (std::set<QString>{"a", "b", "c"}));
    EXPECT_EQ(rig.settings->text(QStringLiteral("dropbox.wholeSpanOnce")), QStringLiteral(R"(["a","b","c"])"));
    // Anything but a JSON array of texts reads as empty.
    for (const SettingValue& bad : {SettingValue(QStringLiteral("a,b")), SettingValue(QStringLiteral(R"({"a":1})")),
                                    SettingValue(qint64(3)), SettingValue(true)}) {
        // This overwrites the list saved above, so an empty result also shows that no earlier copy
        // of the approvals is used.
        rig.settings->set(QStringLiteral("dropbox.wholeSpanOnce"), bad);
        EXPECT_TRUE(rig.reads->approvedOnce().empty());
    }
    // Inside a proper array the entries are judged one by one: the number and the empty text are
    // skipped and "x" survives.
    rig.settings->set(QStringLiteral("dropbox.wholeSpanOnce"), QStringLiteral(R"(["x", 7, ""])"));
    EXPECT_EQ(rig.reads->approvedOnce(), (std::set<QString>{"x"}));
}

TEST(WholeSpan, PreferenceAndTheNetworkPath) {
    Rig rig;
    // No speed sample, the pool's default of 5 requests a second: 80 s by
    // ranges against 4 s whole.
    const WholeSpan::Preference first = rig.reads->preferWhole(40'000'000, 400, QStringLiteral("v"));
    EXPECT_TRUE(first.whole);
    EXPECT_DOUBLE_EQ(first.seconds, 4);
    // The 400 requests still take 80 s by ranges, so a whole read of 400 s loses.
    EXPECT_FALSE(rig.reads->preferWhole(4'000'000'000, 400, QStringLiteral("v")).whole);  // 400 s whole
    rig.reads->noteSlow(QStringLiteral("v"));
    // A slow note without a name must mark nothing: the last check of this group asks with an
    // empty name and still prefers the whole read.
    rig.reads->noteSlow(QString());
    EXPECT_FALSE(rig.reads->preferWhole(40'000'000, 400, QStringLiteral("v")).whole);
    EXPECT_TRUE(rig.reads->preferWhole(40'000'000, 400, QStringLiteral("w")).whole);
    EXPECT_TRUE(rig.reads->preferWhole(40'000'000, 400, QString()).whole);

    // The speed estimate: a sample, halved with a young one, replaced by one
    // after 600 s.
    rig.reads->sampleSpeed(1'000'000, 1);
    EXPECT_EQ(rig.reads->speed(), 1'000'000);
    rig.reads->sampleSpeed(3'000'000, 1);
    EXPECT_EQ(rig.reads->speed(), 2'000'000);
    // 40'000'000 bytes at the averaged 2'000'000 a second take 20 s, so the estimate has replaced
    // the default behind the 4 s above.
    EXPECT_DOUBLE_EQ(rig.reads->preferWhole(40'000'000, 400, QStringLiteral("w")).seconds, 20);
    rig.clock->advance(600);
    EXPECT_EQ(rig.reads->speed(), std::nullopt);
    EXPECT_DOUBLE_EQ(rig.reads->preferWhole(40'000'000, 400, QStringLiteral("w")).seconds, 4);
    // Averaging with the expired estimate would give 1'250'000; the new sample has to stand alone.
    rig.reads->sampleSpeed(500'000, 1);
    EXPECT_EQ(rig.reads->speed(), 500'000);

    EXPECT_EQ(rig.reads->networkBlock(), std::nullopt);
    rig.path->setMetered(true);
    EXPECT_EQ(rig.reads->networkBlock(), QStringLiteral("this computer is on a mobile or metered network"));
    EXPECT_EQ(rig.reads->turns()->size(), 2);
}

// A plan of chunks (offset, size) in a file of `length` bytes.
RA::Prepared planOf(std::vector<RA::Track::Chunk> chunks, std::int64_t length = 1'000'000) {
    RA::Prepared p;
    p.length = length;
    p.chunks = std::move(chunks);
    for (const auto& c : p.chunks) p.audioBytes += c.size;
    return p;
}

QByteArray fileBytes(std::int64_t lower, std::int64_t upper) {
    QByteArray out;
    // Each byte follows from its offset in the file, so a chunk cut at the wrong place shows: the
    // byte at 1'000 is 247. The prime 251 keeps the pattern from lining up with round offsets. The
    // range excludes upper.
    for (std::int64_t i = lower; i < upper; ++i) out.append(char(i % 251));
    return out;
}

TEST(WholeSpanCutter, CutsChunksOutOfPieces) {
    // Chunks out of offset order, two pieces; an empty chunk needs none.
    const RA::Prepared plan = planOf({{500, 100}, {100, 50}, {1'200, 30}, {300, 0}, {160, 40}});
    WholeSpan::Cutter cutter(plan, {{100, 700}, {1'000, 1'300}});
    // Chunk indices are grouped by piece and sorted by offset within it: chunks 1, 4 and 0 start
    // at 100, 160 and 500. Chunk 3 has no bytes and appears nowhere.
    EXPECT_EQ(cutter.byPiece(), (std::vector<std::vector<std::size_t>>{{1, 4, 0}, {2}}));
    std::lock_guard guard(cutter.lock());
    // The second piece goes first, as pieces may arrive in any order. All its 300 bytes count as
    // fetched, not just the 30 its chunk uses.
    cutter.cut(1, fileBytes(1'000, 1'300));
    EXPECT_EQ(cutter.fetched(), 300);
    cutter.cut(0, fileBytes(100, 700));
    EXPECT_EQ(cutter.fetched(), 900);
    EXPECT_EQ(cutter.cutPieces(), (std::set<std::size_t>{0, 1}));
    const RA::ChunkBodies bodies = cutter.bodies();
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        const auto& c = plan.chunks[i];
        const std::optional<RA::Bytes> body = bodies(i);
        // This covers the empty chunk 3 too: it has a body of no bytes, not a missing one.
        ASSERT_TRUE(body) << i;
        const QByteArray want = fileBytes(c.offset, c.offset + c.size);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(body->data()), qsizetype(body->size())), want) << i;
    }
}

TEST(WholeSpanCutter, ChunksOutsideTheirPiece) {
    const RA::Failure outside = RA::Failure::corrupt(QStringLiteral("chunk outside piece"));
    // Returns the failure as a value to compare; an exception of another type passes through and
    // fails the test.
    auto failureOf = [](auto call) -> std::optional<RA::Failure> {
        try {
            call();
        } catch (const RA::Failure& f) {
            return f;
        }
        return std::nullopt;
    };
    // A chunk no piece holds whole, from the plan's (outside) bytes.
    const RA::Prepared plan = planOf({{100, 50}, {650, 100}});
    // The second chunk runs from 650 to 750, past the piece's end at 700, and the constructor
    // itself throws.
    EXPECT_EQ(failureOf([&] { WholeSpan::Cutter(plan, {{100, 700}}); }), outside);
    EXPECT_EQ(failureOf([&] { WholeSpan::Cutter(plan, {}); }), outside);

    // A piece shorter than its chunks need: the chunks before stay cut.
    WholeSpan::Cutter cutter(plan, {{100, 800}});
    std::lock_guard guard(cutter.lock());
    // Only 600 of the piece's 700 bytes are handed over. Chunk 0 needs bytes 0 to 50 of them and
    // is cut; chunk 1 needs 550 to 650 and fails.
    EXPECT_EQ(failureOf([&] { cutter.cut(0, fileBytes(100, 700)); }), outside);
    EXPECT_TRUE(cutter.chunks()[0]);
    EXPECT_FALSE(cutter.chunks()[1]);
    // A piece counts as fetched only once all its chunks are cut.
    EXPECT_EQ(cutter.fetched(), 0);
    EXPECT_EQ(failureOf([&] { cutter.cut(5, fileBytes(100, 800)); }), outside);
    // The same piece can be cut again after a failure, and its 700 bytes then count once.
    cutter.cut(0, fileBytes(100, 800));
    EXPECT_EQ(cutter.fetched(), 700);
}

}  // namespace sonark::whole_span_test
