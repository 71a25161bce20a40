/*
 * Turns the sound chunks of a movie into a list of byte ranges and a strategy for fetching them.
 * chooseRanges builds up to two candidate lists under one byte budget, keeps the one that needs
 * fewer requests, and returns it at once when that count is low enough. Otherwise it works out
 * whether the whole span may be read, and then the kind of video, the presence of a list and the
 * preference of WholeSpan::Reads settle the strategy. No result is kept between calls.
 */
#include "dropbox/RangeChoice.h"

#include "core/ReasonTexts.h"
#include "dropbox/DropboxPool.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/remote/MultiRangeCheck.h"
#include "footage/FileError.h"
#include "foundation/Journal.h"
#include "foundation/Tune.h"
#include "foundation/Wording.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace sonark::dropbox {

namespace {

using RemoteAudio::Range;
namespace RC = RangeChoice;

// One candidate list: the merge with `gap` when it stays within the budget,
// else the exact chunks unless they are too many for the kind of requests.
std::optional<std::vector<Range>> candidate(const std::vector<Range>& chunks, std::int64_t gap, std::int64_t cap,
                                            std::int64_t length, bool multi) {
    std::vector<Range> m = RemoteAudio::merged(chunks, gap);
    std::int64_t sum = 0;
    for (const Range& r : m) sum += r.length();
    if (sum <= cap) return m;
    // The exact list is held to a count, not to `cap`: without `multi`, 401 ranges are too many in
    // a file of 7,999,999 bytes, while one of 8,000,000 bytes may have 3,000.
    std::vector<Range> exact = RemoteAudio::merged(chunks, 1);
    const std::size_t most = multi ? RC::mostMulti : (length < RC::smallFile ? RC::mostSingleSmall : RC::mostSingle);
    if (exact.size() > most) return std::nullopt;
    return exact;
}

}  // namespace

qint64 requestCount(const std::vector<Range>& ranges, bool multi, const SettingsStore& settings) {
    if (!multi) return qint64(ranges.size());
    // batches() works on indices into `ranges`, so counting takes the plain order 0, 1, 2 and so
    // on.
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    return qint64(RemoteAudio::batches(order, ranges, Tune::rangesPerRequest(settings)).size());
}

// With 10,000,000 sound bytes in a file of 400,000,000 the doubled sound wins: 20,000,000. With
// 1,000,000 sound bytes the fixed extra wins: 5,194,304. In a small file the quarter can be less
// than the sound itself; candidate() then falls back to the exact chunks.
std::int64_t rangeBudget(std::int64_t length, std::int64_t audioBytes) {
    const std::int64_t sound = std::max(audioBytes + RC::extraBudget, 2 * audioBytes);
    return std::min({length / 4, sound, RC::mostBytes});
}

QString linkWholeReadText() { return ReasonText::linkWholeRead.toString(); }

QString linkTooBigText() {
    static const QString text = QStringLiteral("Its sound can't be read alone through a link, and at over ") +
                                byteCountText(RC::largestWhole) +
                                QStringLiteral(" the video is too big to read whole. Ask the sender for the file "
                                               "itself, or to share the folder with your Dropbox: Sonark reads it "
                                               "there.");
    return text;
}

Choice chooseRanges(const RemoteAudio::Prepared& prepared, std::int64_t length, bool multi, bool isLink,
                    const FetchContext* context, const ChoiceParts& parts) {
    const SettingsStore& settings = parts.settings ? *parts.settings : SettingsStore::shared();
    WholeSpan::Reads& whole = parts.whole ? *parts.whole : WholeSpan::Reads::shared();
    const DropboxPool& pool = parts.pool ? *parts.pool : DropboxPool::shared();

    const std::vector<Range> chunks = prepared.ranges();
    const std::int64_t cap = rangeBudget(length, prepared.audioBytes);
    std::optional<std::vector<Range>> chosen = candidate(chunks, RC::firstGap, cap, length, multi);
    // A pool gap of 32,768 or less would merge no more than the first try did. On equal request
    // counts the first list stays.
    if (const std::int64_t gap = DropboxAudio::mergeGap(pool); gap > RC::firstGap) {
        std::optional<std::vector<Range>> second = candidate(chunks, gap, cap, length, multi);
        if (second && (!chosen || requestCount(*second, multi, settings) < requestCount(*chosen, multi, settings)))
            chosen = std::move(second);
    }
    const std::optional<qint64> requests =
        chosen ? std::optional<qint64>(requestCount(*chosen, multi, settings)) : std::nullopt;
    if (chosen && *requests <= RC::sliverRequests) return {std::move(*chosen), Strategy::single, false, requests};

    // Slivers: the span from the first to the last sound byte, in pieces of
    // at most 4 MiB cut at chunk ends.
    const std::vector<Range> span = RemoteAudio::merged(chunks, std::numeric_limits<std::int64_t>::max());
    std::int64_t spanBytes = 0;
    for (const Range& r : span) spanBytes += r.length();
    const QString videoID = context ? context->videoID : QString();
    const bool byRangeOnly = context && context->byRangeOnly;
    const bool approved = !videoID.isEmpty() && whole.approvedOnce().contains(videoID);
    // The size limit and byRangeOnly outrank an approval. Within them a link needs the approval,
    // while a video of the user's own also passes with a daily allowance other than 0.
    const bool mayReadWhole =
        length <= RC::largestWhole && !byRangeOnly && ((!isLink && whole.gigabytesPerDay() != 0) || approved);
    const std::optional<qint64> rangeRequests = isLink ? std::nullopt : requests;

    if (!mayReadWhole) {
        if (isLink) {
            // A count of -1 in the journal means that no list passed candidate().
            journal(QStringLiteral("link.sliverSkipped"), {{QStringLiteral("requests"), requests.value_or(-1)},
                                                           {QStringLiteral("sizeMB"), qint64(length / 1'000'000)}});
            throw Placeholder(length <= RC::largestWhole ? linkWholeReadText() : linkTooBigText());
        }
        if (!chosen) throw RemoteAudio::Failure::of(RemoteAudio::FailureCase::tooInterleaved);
        // Slivers alone don't stop a video of the user's own: at 3,000,000,000 bytes and 900
        // requests it is still read by its ranges.
        return {std::move(*chosen), Strategy::single, true, rangeRequests};
    }
    // A link that gets here was approved, so it is read whole without a comparison. The test for a
    // list must also come before the next line, which reads *requests.
    if (isLink || !chosen) return {span, Strategy::wholeSpan, true, rangeRequests};
    if (whole.preferWhole(spanBytes, *requests, videoID).whole) return {span, Strategy::wholeSpan, true, rangeRequests};
    return {std::move(*chosen), Strategy::single, true, rangeRequests};
}

}  // namespace sonark::dropbox
