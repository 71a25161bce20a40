// The range choice on hand plans, on a woven movie written by FFmpeg and on
// plans whose merge gap a scripted pool measured: the budget, the two merge
// gaps, slivers, whole reads and their allowance, and the two refusals of a
// shared-link video.
#include "dropbox/DropboxPool.h"
#include "dropbox/RangeChoice.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "core/ReasonTexts.h"
#include "footage/FileError.h"
#include "foundation/concurrency/FakeClock.h"
#include "WovenMovie.h"
#include "platform/NetworkPath.h"

#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <variant>

namespace sonark::range_choice_test {

namespace RA = RemoteAudio;
using dropbox::Choice;
using dropbox::Strategy;

// n chunks of `size` bytes, `gap` bytes apart, from `start`, in a file of
// `length` bytes.
RA::Prepared spaced(std::int64_t n, std::int64_t size, std::int64_t gap, std::int64_t length,
                    std::int64_t start = 100'000) {
    RA::Prepared p;
    p.length = length;
    for (std::int64_t i = 0; i < n; ++i) p.chunks.push_back({start + i * (size + gap), size});
    p.audioBytes = n * size;
    return p;
}

// A pool on a fake clock whose merge gap measures `gap` (none: idle), the
// whole reads beside it on memory settings with `gigabytes` a day (none: not
// set) and `approved` ids.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    dropbox::RequestWindow window{{clock, settings, std::nullopt}};
    std::unique_ptr<dropbox::DropboxPool> pool;
    std::unique_ptr<WholeSpan::Reads> whole;

    Rig(std::optional<int> gap, std::optional<qint64> gigabytes, const QStringList& approved = {}) {
        dropbox::DropboxPool::Parts parts;
        parts.clock = clock;
        parts.window = &window;
        pool = std::make_unique<dropbox::DropboxPool>(parts);
        // One second of traffic at the rate that gives the gap (0.15 s of it).
        if (gap) pool->note(1, qint64(std::ceil(*gap / 0.15)));
        whole = std::make_unique<WholeSpan::Reads>(
            WholeSpan::Reads::Parts{settings, clock, std::make_shared<FakeNetworkPath>(), pool.get(), [] {}});
        if (gigabytes) settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), *gigabytes);
        if (!approved.isEmpty()) whole->allowOnce(approved);
    }
    dropbox::ChoiceParts parts() { return {pool.get(), whole.get(), settings.get()}; }
};

// What a choice gives: the choice, or the user text of its failure.
using Outcome = std::variant<Choice, QString>;

Outcome choose(const RA::Prepared& plan, bool multi, bool isLink, Rig& rig, const QString& videoID = QStringLiteral("v"),
               bool byRangeOnly = false) {
    FetchContext context;
    context.videoID = videoID;
    context.byRangeOnly = byRangeOnly;
    try {
        return dropbox::chooseRanges(plan, plan.length, multi, isLink, &context, rig.parts());
    } catch (const Placeholder& p) {
        return p.reason();
    } catch (const RA::Failure& f) {
        return QStringLiteral("failure: ") + QString::fromStdString(f.code());
    }
}

struct Want {
    Strategy strategy;
    bool sliver;
    std::size_t ranges;
    std::optional<qint64> rangeRequests;
};

void expectChoice(const Outcome& got, const Want& want) {
    ASSERT_TRUE(std::holds_alternative<Choice>(got)) << std::get<QString>(got).toStdString();
    const Choice& c = std::get<Choice>(got);
    EXPECT_EQ(c.strategy, want.strategy);
    EXPECT_EQ(c.sliver, want.sliver);
    EXPECT_EQ(c.ranges.size(), want.ranges);
    EXPECT_EQ(c.rangeRequests, want.rangeRequests);
}

TEST(RangeChoice, BudgetAndRequestCounts) {
    EXPECT_EQ(dropbox::rangeBudget(100'000'000, 20'000'000), 25'000'000);
    EXPECT_EQ(dropbox::rangeBudget(1'000'000'000, 1'000), 4'195'304);
    EXPECT_EQ(dropbox::rangeBudget(1'000'000'000, 60'000'000), 67'108'864);
    const RA::Prepared plan = spaced(100, 1'000, 40'000, 100'000'000);
    MemorySettingsStore settings;
    EXPECT_EQ(dropbox::requestCount(plan.ranges(), false, settings), 100);
    EXPECT_EQ(dropbox::requestCount(plan.ranges(), true, settings), 4);  // 32 a request
    settings.set(QStringLiteral("tune.rangesPerRequest"), qint64(10));
    EXPECT_EQ(dropbox::requestCount(plan.ranges(), true, settings), 10);
    EXPECT_EQ(dropbox::requestCount({}, true, settings), 0);
}

TEST(RangeChoice, HandPlansTable) {
    struct Case {
        const char* what;
        RA::Prepared plan;
        bool multi;
        std::optional<int> gap;  // the measured merge gap; none: an idle pool
        std::optional<qint64> gigabytes;
        Outcome want;
    };
    const QString woven = QStringLiteral("failure: tooInterleaved");
    // 1,000 chunks of 20,000 bytes 10,000 apart: 20 MB of sound in 100 MB;
    // the 32 KiB merge sums about 30 MB against a budget of 25 MB.
    const RA::Prepared capped = spaced(1'000, 20'000, 10'000, 100'000'000);
    // 401 chunks of 2,000 bytes 10,000 apart in a 5 MB file.
    const RA::Prepared small401 = spaced(401, 2'000, 10'000, 5'000'000);
    // 600 chunks of 60,000 bytes 40,000 apart: the 32 KiB merge joins none,
    // a 1 MB merge makes 15 ranges within the budget.
    const RA::Prepared wide = spaced(600, 60'000, 40'000, 300'000'000);
    // 64 such chunks: 2 requests with several ranges each, merged or not.
    const RA::Prepared equal = spaced(64, 60'000, 40'000, 100'000'000);
    const Case cases[] = {
        {"the 32 KiB merge over the budget: the exact chunks", capped, true, {}, {},
         Choice{{}, Strategy::single, false, 32}},
        {"401 exact chunks in a small file, single-range: no candidate", small401, false, {}, 0, woven},
        {"401 exact chunks in a small file, multi-range: one", small401, true, {}, 0,
         Choice{{}, Strategy::single, false, 13}},
        {"an idle pool: the 32 KiB candidate only", wide, false, {}, 0, Choice{{}, Strategy::single, true, 600}},
        {"a gap measured at 32,768: the 32 KiB candidate only", wide, false, 32'768, 0,
         Choice{{}, Strategy::single, true, 600}},
        {"a gap measured at 1 MB: fewer requests win", wide, false, 1'000'000, 0,
         Choice{{}, Strategy::single, false, 15}},
        {"equal request counts: the 32 KiB list", equal, true, 1'000'000, {}, Choice{{}, Strategy::single, false, 2}},
        {"400 requests: by ranges", spaced(400, 1'000, 40'000, 100'000'000), false, {}, {},
         Choice{{}, Strategy::single, false, 400}},
        {"401 requests: slivers, read whole", spaced(401, 1'000, 40'000, 100'000'000), false, {}, {},
         Choice{{}, Strategy::wholeSpan, true, 401}},
        {"allowance 0 and 900 requests: by ranges, slivers", spaced(900, 1'000, 40'000, 100'000'000), false, {}, 0,
         Choice{{}, Strategy::single, true, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.gap, c.gigabytes);
        const Outcome got = choose(c.plan, c.multi, false, rig);
        if (const auto* text = std::get_if<QString>(&c.want)) {
            ASSERT_TRUE(std::holds_alternative<QString>(got));
            EXPECT_EQ(std::get<QString>(got), *text);
            continue;
        }
        const Choice& want = std::get<Choice>(c.want);
        ASSERT_TRUE(std::holds_alternative<Choice>(got)) << std::get<QString>(got).toStdString();
        const Choice& choice = std::get<Choice>(got);
        EXPECT_EQ(choice.strategy, want.strategy);
        EXPECT_EQ(choice.sliver, want.sliver);
        EXPECT_EQ(choice.rangeRequests, want.rangeRequests);
    }
}

TEST(RangeChoice, WhichListIsChosen) {
    // The capped plan: exactly its chunks, not the 32 KiB merge.
    Rig rig({}, {});
    const RA::Prepared capped = spaced(1'000, 20'000, 10'000, 100'000'000);
    const Choice exact = std::get<Choice>(choose(capped, true, false, rig));
    EXPECT_EQ(exact.ranges, RA::merged(capped.ranges(), 1));
    EXPECT_EQ(exact.ranges.size(), 1'000u);
    // Equal request counts: the 64 ranges of the 32 KiB list, not 2 merged.
    Rig measured(1'000'000, {});
    const RA::Prepared equal = spaced(64, 60'000, 40'000, 100'000'000);
    EXPECT_EQ(std::get<Choice>(choose(equal, true, false, measured)).ranges.size(), 64u);
    // A whole read fetches the span from the first to the last sound byte.
    const RA::Prepared slivers = spaced(401, 1'000, 40'000, 100'000'000);
    const Choice whole = std::get<Choice>(choose(slivers, false, false, rig));
    ASSERT_FALSE(whole.ranges.empty());
    EXPECT_EQ(whole.ranges.front().lower, 100'000);
    EXPECT_EQ(whole.ranges.back().upper, 100'000 + 400 * 41'000 + 1'000);
    for (const RA::Range& r : whole.ranges) EXPECT_LE(r.length(), RA::kMaxMergedBytes);
}

TEST(RangeChoice, SharedLinkVideosInSlivers) {
    const RA::Prepared slivers = spaced(401, 1'000, 40'000, 100'000'000);
    RA::Prepared huge = slivers;
    huge.length = 2'000'000'001;
    struct Case {
        const char* what;
        const RA::Prepared& plan;
        QStringList approved;
        Outcome want;
        std::optional<qint64> sizeMB;  // the "link.sliverSkipped" line, when one is written
    };
    const Case cases[] = {
        {"not approved: the Read It text", slivers, {}, dropbox::linkWholeReadText(), 100},
        {"over 2 GB: too big, even when approved", huge, {QStringLiteral("v")}, dropbox::linkTooBigText(), 2'000},
        {"approved: read whole", slivers, {QStringLiteral("v")}, Choice{{}, Strategy::wholeSpan, true, {}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::JournalRecorder journal;
        Rig rig({}, {}, c.approved);
        const Outcome got = choose(c.plan, false, true, rig);
        if (const auto* text = std::get_if<QString>(&c.want)) {
            ASSERT_TRUE(std::holds_alternative<QString>(got));
            EXPECT_EQ(std::get<QString>(got), *text);
        } else {
            ASSERT_TRUE(std::holds_alternative<Choice>(got)) << std::get<QString>(got).toStdString();
            EXPECT_EQ(std::get<Choice>(got).strategy, Strategy::wholeSpan);
            EXPECT_EQ(std::get<Choice>(got).rangeRequests, std::nullopt);
        }
        const auto lines = journal.named(QStringLiteral("link.sliverSkipped"));
        ASSERT_EQ(lines.size(), c.sizeMB ? 1u : 0u);
        if (c.sizeMB) {
            EXPECT_EQ(lines[0].value(QStringLiteral("requests")).toLongLong(), 401);
            EXPECT_EQ(lines[0].value(QStringLiteral("sizeMB")).toLongLong(), *c.sizeMB);
        }
    }
    // The stored texts the Not Read screen groups by.
    EXPECT_EQ(dropbox::linkTooBigText(), ReasonText::linkTooBig.toString());
    EXPECT_EQ(dropbox::linkWholeReadText(), ReasonText::linkWholeRead.toString());
}

// FFmpeg's 25 fps movie with its sound in 501 chunks, one between each pair
// of small pictures: too many for single-range requests in a small file.
TEST(RangeChoice, TheWovenMovie) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("woven.mov"));
    test::writeWovenMovie(path);
    const auto bytes = dropbox::FileBytes::open(path);
    ASSERT_TRUE(bytes);
    const RA::Prepared plan = RA::prepare(*bytes, 1 << 29, {});
    ASSERT_EQ(plan.chunks.size(), 501u);
    ASSERT_LT(plan.length, dropbox::RangeChoice::smallFile);

    Rig rig({}, {});
    const Choice multi = std::get<Choice>(choose(plan, true, false, rig));
    EXPECT_EQ(multi.strategy, Strategy::single);
    EXPECT_FALSE(multi.sliver);
    EXPECT_EQ(multi.ranges.size(), 501u);
    EXPECT_EQ(multi.rangeRequests, 16);

    // Single-range: no list; read whole in one piece with the default allowance.
    expectChoice(choose(plan, false, false, rig), {Strategy::wholeSpan, true, 1, std::nullopt});
    const QString woven = QStringLiteral("failure: tooInterleaved");
    EXPECT_EQ(std::get<QString>(choose(plan, false, false, rig, QStringLiteral("v"), true)), woven);
    Rig none({}, 0);
    EXPECT_EQ(std::get<QString>(choose(plan, false, false, none)), woven);
}

}  // namespace sonark::range_choice_test
