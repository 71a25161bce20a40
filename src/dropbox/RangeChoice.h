#pragma once

// Which byte ranges a remote read fetches once its sound plan is known. Sound
// chunks are woven between picture: fetching each exactly costs many small
// requests, merging neighbours fetches some picture too but saves requests.
// The choice takes a range list within a byte budget, judges whether the
// sound lies in slivers (more than 400 requests), and then keeps the ranges,
// reads the whole span of the sound, or gives up. A shared-link video in
// slivers that may not be read whole is skipped with "link.sliverSkipped".

#include "core/FetchContext.h"
#include "dropbox/remote/DropboxAudio.h"
#include "foundation/SettingsStore.h"
#include "media/movie/SoundPlan.h"

#include <QString>

#include <optional>
#include <vector>

namespace sonark::WholeSpan {
class Reads;
}

namespace sonark::dropbox {

class DropboxPool;

namespace RangeChoice {

inline constexpr std::int64_t firstGap = 32'768;
// Extra budget over the sound; also the longest merged range.
inline constexpr std::int64_t extraBudget = 4'194'304;
inline constexpr std::int64_t mostBytes = 67'108'864;
// Exact ranges above which the sound is too interleaved to read by ranges:
// single-range requests, the same on files under smallFile bytes, and
// multi-range requests.
inline constexpr std::size_t mostSingle = 3'000;
inline constexpr std::size_t mostSingleSmall = 400;
inline constexpr std::size_t mostMulti = 20'000;
inline constexpr std::int64_t smallFile = 8'000'000;
// Requests above which the sound lies in slivers.
inline constexpr qint64 sliverRequests = 400;
// The largest file ever read whole.
inline constexpr std::int64_t largestWhole = 2'000'000'000;

}  // namespace RangeChoice

struct Choice {
    std::vector<RemoteAudio::Range> ranges;
    Strategy strategy = Strategy::single;
    bool sliver = false;
    // The chosen list's requests, for a video in the user's Dropbox that has
    // one; none otherwise.
    std::optional<qint64> rangeRequests;
};

// What a choice consults; empty members take the program's own.
struct ChoiceParts {
    const DropboxPool* pool = nullptr;             // the merge gap; default: the shared pool
    WholeSpan::Reads* whole = nullptr;             // allowance, approvals, preference; default: shared
    const SettingsStore* settings = nullptr;       // ranges per request; default: the shared store
};

// The requests `ranges` need: without `multi` one per range; with it the
// batches of all ranges in order, "tune.rangesPerRequest" ranges and 4 MiB at
// most each.
qint64 requestCount(const std::vector<RemoteAudio::Range>& ranges, bool multi,
                    const SettingsStore& settings = SettingsStore::shared());

// The budget of a range list: min(length / 4, max(sound + 4 MiB, 2 × sound), 64 MiB).
std::int64_t rangeBudget(std::int64_t length, std::int64_t audioBytes);

// The ranges of `prepared`'s sound in a file of `length` bytes. `multi`:
// several ranges may go in one request; `isLink`: a shared-link video;
// `context`: the read's, when there is one (its video id and byRangeOnly).
// Throws RemoteAudio::Failure tooInterleaved for a video in the user's
// Dropbox that can be read neither by ranges nor whole, and Placeholder (one
// of the two link texts, after "link.sliverSkipped") for such a shared-link
// video.
Choice chooseRanges(const RemoteAudio::Prepared& prepared, std::int64_t length, bool multi, bool isLink,
                    const FetchContext* context, const ChoiceParts& parts = {});

// The two reasons of a shared-link video in slivers: it may be read whole
// only once approved ("Read It" on the link's row), and not at all above
// 2,000,000,000 bytes.
QString linkWholeReadText();
QString linkTooBigText();

}  // namespace sonark::dropbox
