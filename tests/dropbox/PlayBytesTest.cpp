// The playback byte reader against the loopback fake server: one request per
// range with an inclusive Range end, its failures and which of them are
// journaled, the connection set a play lane reads through, and the traffic of
// shared links.
#include "PlayTestKit.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace sonark::dropbox {
namespace {

using play_rig::PlayRig;
using test::FakeFault;
using test::FakeRangeServing;
using PlayCase = RemoteAudio::FailureCase;

// The totals written out in the scripted answers below, "39999" and "bytes 0-9/40000", are chosen
// against this size and have to change with it.
constexpr std::size_t playFileSize = 40'000;

// Gives the kind of a RemoteAudio::Failure, or nothing when the work ends normally. Any other
// exception passes through and fails the test, so a network failure cannot be taken for a good
// read.
std::optional<PlayCase> playFailureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const RemoteAudio::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

TEST(PlayBytes, asksTheFirstByteWithAnInclusiveEnd) {
    PlayRig rig;
    rig.serve(playFileSize);
    test::JournalRecorder journal;
    const auto reader = rig.reader(qint64(playFileSize));
    EXPECT_EQ(reader->read({0, 1}, {}), rig.bytes(0, 1));
    EXPECT_EQ(reader->read({5, 1}, {}), rig.bytes(5, 1));
    // The second number is a count here, not an end: 3,000 bytes from 1,000 on end at 1000 + 3000
    // - 1 = 3999, the last byte the header names.
    EXPECT_EQ(reader->read({1000, 3000}, {}), rig.bytes(1000, 3000));
    const auto log = rig.server.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("range"), "bytes=0-0");
    EXPECT_EQ(log[1].header("range"), "bytes=5-5");
    EXPECT_EQ(log[2].header("range"), "bytes=1000-3999");
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.playRange")).empty());
    EXPECT_TRUE(rig.traffic->counts().empty()) << "a temporary link counts no link traffic";
}

// How the server's answer ends a read, and whether it is journaled.
struct PlayAnswerCase {
    const char* name;
    FakeRangeServing serving;
    qint64 length;               // the reader's known length; 0: unknown
    std::optional<PlayCase> thrown;  // none: the bytes come back
    // None means that no journal line may be written at all, even when the read throws.
    std::optional<int> journaledStatus;
};

TEST(PlayBytes, judgesTheServersAnswer) {
    const qint64 size = qint64(playFileSize);
    // A changed total shows only against a known length: 39,999 against 40,000 fails, while the
    // same answer passes when the reader's length is 0. A "*" gives nothing to compare and passes
    // too.
    const PlayAnswerCase cases[] = {
        {"a 206 as asked", {}, size, std::nullopt, std::nullopt},
        {"the Range ignored: 200 and the whole file", {FakeRangeServing::Mode::whole}, size, PlayCase::rangeIgnored, 200},
        {"another total than the known length", {.total = "39999"}, size, PlayCase::sizeChanged, std::nullopt},
        {"another total, length unknown", {.total = "39999"}, 0, std::nullopt, std::nullopt},
        {"an unknown total (\"*\")", {.total = "*"}, size, std::nullopt, std::nullopt},
    };
    for (const PlayAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with an empty server log, which the check for exactly one
        // request at the end relies on: no answer here may lead to a second try.
        PlayRig rig;
        rig.serve(playFileSize, c.serving);
        test::JournalRecorder journal;
        const auto reader = rig.reader(c.length);
        QByteArray got;
        const std::optional<PlayCase> thrown = playFailureOf([&] { got = reader->read({100, 2000}, {}); });
        EXPECT_EQ(thrown, c.thrown);
        if (!c.thrown) {
            EXPECT_EQ(got, rig.bytes(100, 2000));
        }
        const auto lines = journal.named(QStringLiteral("dropbox.playRange"));
        if (c.journaledStatus) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].value(QStringLiteral("status")).toInt(), *c.journaledStatus);
            // The line holds the 2,000 bytes asked for, not the 40,000 that the server sends when
            // it ignores the range.
            EXPECT_EQ(lines[0].value(QStringLiteral("bytes")).toLongLong(), 2000);
            EXPECT_TRUE(lines[0].contains(QStringLiteral("ms")));
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(rig.server.log().size(), 1u);
    }
}

// A body shorter than asked: when the head announced its short length the
// fetcher refuses the answer (journaled); when the server just closed early
// the reader finds it short itself (not journaled).
TEST(PlayBytes, aShortBodyIsTruncated) {
    struct ShortCase {
        const char* name;
        bool announced;
        std::size_t lines;
    };
    const ShortCase cases[] = {{"a Content-Length shorter than asked", true, 1},
                               {"a body that ends early without a length", false, 0}};
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayRig rig;
        rig.serve(playFileSize);
        FakeFault shortAnswer;
        shortAnswer.response.status = 206;
        // The range header promises ten bytes and the body holds five, so the answer looks right
        // until its length is compared.
        shortAnswer.response.headers = {{"Content-Range", "bytes 0-9/40000"}};
        shortAnswer.response.body = "abcde";
        // Leaving out the length decides who notices: the reader then learns of the missing bytes
        // only when the body ends.
        shortAnswer.noLength = !c.announced;
        rig.server.script(play_rig::playLinkPath, shortAnswer);
        test::JournalRecorder journal;
        // The caller sees the same failure in both cases; just the number of journal lines
        // differs.
        EXPECT_EQ(playFailureOf([&] { rig.reader(qint64(playFileSize))->read({0, 10}, {}); }), PlayCase::truncated);
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.playRange")).size(), c.lines);
    }
}

TEST(PlayBytes, aRefusedStatusIsJournaledAndThrown) {
    PlayRig rig;
    rig.serve(playFileSize);
    FakeFault gone;
    gone.response.status = 410;
    rig.server.script(play_rig::playLinkPath, gone);
    test::JournalRecorder journal;
    try {
        rig.reader(qint64(playFileSize))->read({0, 10}, {});
        // ADD_FAILURE lets the test go on, so the journal is still checked when nothing was
        // thrown; FAIL would return here.
        ADD_FAILURE() << "a 410 must fail";
    } catch (const RemoteAudio::Failure& failure) {
        EXPECT_EQ(failure.kind(), PlayCase::http);
        EXPECT_EQ(failure.number(), 410);
    }
    const auto lines = journal.named(QStringLiteral("dropbox.playRange"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("status")).toInt(), 410);
}

TEST(PlayBytes, aNetworkFailureIsJournaledWithItsCode) {
    PlayRig rig;
    rig.serve(playFileSize);
    FakeFault dropped;
    dropped.drop = true;
    rig.server.script(play_rig::playLinkPath, dropped);
    test::JournalRecorder journal;
    // The code is kept outside the try block because the journal line is compared with it further
    // down. playFailureOf would not do here, as it knows only RemoteAudio failures.
    std::optional<NetworkFailure::Code> code;
    try {
        rig.reader(qint64(playFileSize))->read({0, 10}, {});
    } catch (const NetworkFailure& failure) {
        code = failure.networkCode();
    }
    ASSERT_TRUE(code.has_value()) << "a dropped connection fails the read";
    const auto lines = journal.named(QStringLiteral("dropbox.playRange"));
    ASSERT_EQ(lines.size(), 1u);
    // No answer arrived, so there is no status to write; the 0 marks that, and the net field says
    // what went wrong.
    EXPECT_EQ(lines[0].value(QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(lines[0].value(QStringLiteral("net")).toInt(), int(*code));
    EXPECT_EQ(lines[0].value(QStringLiteral("bytes")).toLongLong(), 10);
    // Goes through every recorded entry and not just the playRange lines, since the link's path
    // must not slip into the journal by another event either.
    for (const auto& [name, fields] : journal.all())
        for (const QVariant& value : fields)
            EXPECT_FALSE(value.toString().contains(QStringLiteral("playLink"))) << "no link in the journal";
}

TEST(PlayBytes, aStopMidBodyEndsTheReadWithoutAJournalLine) {
    PlayRig rig;
    rig.serve(playFileSize);
    FakeFault stall;
    stall.routed = true;
    // The server goes quiet after 1,000 of the 20,000 bytes, so the read hangs in the middle of
    // the body and can end only through the stop.
    stall.stallAfter = 1000;
    rig.server.script(play_rig::playLinkPath, stall);
    test::JournalRecorder journal;
    std::stop_source stop;
    const auto reader = rig.reader(qint64(playFileSize));
    // The future waits for its thread when it is destroyed, so the reader and the stop source are
    // declared before it and are still alive for that thread.
    auto reading = std::async(std::launch::async, [&] { reader->read({0, 20'000}, stop.get_token()); });
    // The stop has to wait for the stall; asked for earlier, it could end the read before the
    // request went out, which would be another case.
    ASSERT_TRUE(test::eventually([&] { return rig.server.stalls() == 1; }));
    stop.request_stop();
    // A bounded wait turns a read that ignores the stop into a failed check, where get() alone
    // would block.
    ASSERT_EQ(reading.wait_for(test::patience), std::future_status::ready);
    EXPECT_ANY_THROW(reading.get());
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.playRange")).empty());
}

// Lane n reads through set n modulo 8, so lane 8 comes back to the set of lane 0 and reuses its
// open connection.
TEST(PlayBytes, lanesShareAConnectionSetOnlyModuloEight) {
    PlayRig rig;
    rig.serve(playFileSize);
    const auto reader = rig.reader(qint64(playFileSize));
    const auto readOnLane = [&](int lane) {
        // The binding holds for this scope only, and the reader finds the lane through it, not
        // through an argument.
        const TaskLocal<int>::Binding bound(playLane, std::make_shared<const int>(lane));
        EXPECT_EQ(reader->read({qint64(lane) * 10, 10}, {}), rig.bytes(qint64(lane) * 10, 10));
    };
    readOnLane(0);
    readOnLane(8);
    {
        const auto log = rig.server.log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].connection, log[1].connection) << "lanes 0 and 8 read through one connection set";
    }
    // Lane 0 has already read, so lanes 1 to 7 bring the number of connections to eight, spread
    // over nine requests.
    for (int lane = 1; lane < 8; ++lane) readOnLane(lane);
    std::set<int> connections;
    for (const auto& request : rig.server.log()) connections.insert(request.connection);
    EXPECT_EQ(connections.size(), 8u) << "lanes 0 to 7 read through eight connection sets";
    EXPECT_EQ(rig.fetchers.made(), 8u);
}

TEST(PlayBytes, anEmptyListOfRangesAsksNothing) {
    PlayRig rig;
    rig.serve(playFileSize);
    const auto reader = rig.reader(qint64(playFileSize));
    EXPECT_TRUE(reader->readRanges({}, {}).empty());
    // A range of no bytes has no inclusive end that could be written into a header, so it is
    // answered with an empty body and without a request.
    EXPECT_TRUE(reader->read({7, 0}, {}).isEmpty());
    EXPECT_TRUE(rig.server.log().empty());
    // The bodies come back in the order in which the ranges were asked for.
    const std::vector<QByteArray> two = reader->readRanges({{0, 4}, {400, 8}}, {});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], rig.bytes(0, 4));
    EXPECT_EQ(two[1], rig.bytes(400, 8));
    EXPECT_EQ(rig.server.log().size(), 2u) << "one request per range";
}

// A reader that is given a source, here link-7, reports its traffic under that name. One read
// gives one entry of source, requests and bytes.
TEST(PlayBytes, aSharedLinkAddressCountsOneRequestAndItsBytes) {
    PlayRig rig;
    rig.serve(playFileSize, {FakeRangeServing::Mode::ranges});
    const auto reader = rig.reader(qint64(playFileSize), QStringLiteral("link-7"));
    EXPECT_EQ(reader->read({10, 500}, {}).size(), 500);
    ASSERT_EQ(rig.traffic->counts().size(), 1u);
    EXPECT_EQ(rig.traffic->counts()[0], std::make_tuple(QStringLiteral("link-7"), qint64(1), qint64(500)));

    // A second rig, so that the count of the refused read stands alone and is not mixed with the
    // 500 bytes above.
    PlayRig ignoring;
    ignoring.serve(playFileSize, {FakeRangeServing::Mode::whole});
    EXPECT_EQ(playFailureOf([&] { ignoring.reader(qint64(playFileSize), QStringLiteral("link-7"))->read({0, 10}, {}); }),
              PlayCase::rangeIgnored);
    ASSERT_EQ(ignoring.traffic->counts().size(), 1u);
    EXPECT_EQ(ignoring.traffic->counts()[0], std::make_tuple(QStringLiteral("link-7"), qint64(1), qint64(0)))
        << "a refused answer counts its request, not its bytes";
}

}  // namespace
}  // namespace sonark::dropbox
