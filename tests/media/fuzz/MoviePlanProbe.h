#pragma once

// What the movie plan fuzzer and its seeded GoogleTest twin share: the seed
// moovs (from movies written by FFmpeg's muxers and from hand-built tables)
// and one probe that runs the box lister, the sound track choice, the chunk
// table, the sound total, merging and batching over bytes read as a "moov",
// and says which promise the results broke, if any.

#include "media/movie/SoundPlan.h"
#include "media/testing/HandMoov.h"
#include "media/testing/MediaFixtures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace sonark::test {

// The moov of each seed movie, the movies written into `folder`.
inline std::vector<std::vector<std::uint8_t>> moviePlanSeeds(const std::string& folder) {
    namespace RA = RemoteAudio;
    using Layout = MediaFixtures::MovieLayout;
    std::vector<std::vector<std::uint8_t>> out;
    auto layout = [](auto change) {
        Layout m;
        m.width = 32;
        m.height = 32;
        m.seconds = 0.5;
        m.gop = 5;
        m.sound = MediaFixtures::tone(440, 0.5, 22050, 1);
        change(m);
        return m;
    };
    const Layout movies[] = {
        layout([](Layout& m) { m.container = "mp4"; }),
        layout([](Layout& m) { m.moreSounds = {{MediaFixtures::tone(660, 0.5, 22050, 2), true}}; m.soundEnabled = false; }),
        layout([](Layout& m) { m.soundCodec = Layout::SoundCodec::pcmLittle; }),
        layout([](Layout& m) {
            m.container = "mp4";
            m.fragmented = true;
        }),
    };
    int n = 0;
    for (const Layout& movie : movies) {
        const std::string path = folder + "/seed" + std::to_string(n++) + "." + movie.container;
        MediaFixtures::writeVideo(path, movie);
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const RA::Box& b : RA::boxes(0, 0, static_cast<std::int64_t>(file.size()), file))
            if (b.type == "moov") out.emplace_back(file.begin() + b.start, file.begin() + b.end());
    }
    HandMoov::Trak variable;
    variable.sizes = {5, 6, 7, 8, 9};
    variable.stsc = {{1, 2}, {3, 1}};
    variable.stco = std::vector<std::uint64_t>{0, 20, 40};
    HandMoov::Trak wide;
    wide.sampleSize = 2;
    wide.sizes.clear();
    wide.sampleCount = 40;
    wide.stsc = {{1, 10}, {3, 5}};
    wide.stco.reset();
    wide.co64 = std::vector<std::uint64_t>{1, 5'000'000'000ull, 100, 4'194'300};
    HandMoov::Trak picture;
    picture.handler = "vide";
    out.push_back(HandMoov::moov({HandMoov::trak(picture), HandMoov::trak(variable)}));
    out.push_back(HandMoov::moov({HandMoov::trak(wide)}, true));
    return out;
}

// Runs the planner over `bytes` as one moov box and checks its results: boxes
// inside their parent and one after the other, chunks inside the file,
// the sound total their sum (or tooBig past 64 bits), merged ranges sorted,
// within 4 MiB unless alone and covering every chunk, batches that keep the
// order and their limits. Returns the first broken promise, or empty.
inline std::string probeMoviePlan(std::span<const std::uint8_t> bytes) {
    namespace RA = RemoteAudio;
    if (bytes.size() < 8) return {};
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::vector<RA::Box> kids;
    std::int64_t header = 8;
    try {
        header = RA::uint32(0, bytes) == 1 ? 16 : 8;
        kids = RA::boxes(0, header, size, bytes);
    } catch (const MovieFailure&) {
        return {};
    }
    std::int64_t at = header;
    for (const RA::Box& b : kids) {
        if (b.start != at || (b.header != 8 && b.header != 16) || b.size < b.header || b.end() > size)
            return "a box outside its parent";
        at = b.end();
    }
    std::vector<RA::Box> traks;
    for (const RA::Box& b : kids)
        if (b.type == "trak") traks.push_back(b);
    RA::Track track;
    try {
        track = RA::soundTrack(bytes, traks);
    } catch (const MovieFailure&) {
        return {};
    }
    if (std::find(traks.begin(), traks.end(), track.box) == traks.end()) return "a track that is no trak";
    // The file's length: the moov's own, one past 4 GiB, the largest.
    const std::int64_t length = bytes[bytes.size() - 1] % 3 == 0   ? size
                                : bytes[bytes.size() - 1] % 3 == 1 ? (std::int64_t{1} << 32) + 1
                                                                   : std::numeric_limits<std::int64_t>::max();
    RA::Prepared plan;
    try {
        plan.chunks = track.chunks(bytes, length);
    } catch (const MovieFailure&) {
        return {};
    }
    __int128 sum = 0;
    for (const auto& c : plan.chunks) {
        if (c.offset < 0 || c.size < 0 || __int128{c.offset} + c.size > length) return "a chunk outside the file";
        sum += c.size;
    }
    try {
        plan.audioBytes = RA::soundBytes(plan.chunks, std::numeric_limits<std::int64_t>::max());
        if (plan.audioBytes != sum) return "sound bytes that are not the chunks' sum";
    } catch (const MovieFailure& e) {
        const bool overflow = sum > std::numeric_limits<std::int64_t>::max();
        if (overflow != (e.kind() == MovieFailure::Case::tooBig)) return "a wrong tooBig";
        if (!overflow && (e.kind() != MovieFailure::Case::noAudio || (!plan.chunks.empty() && sum >= 1)))
            return "a wrong noAudio";
    }
    const std::vector<RA::Range> ranges = plan.ranges();
    for (const std::int64_t gap : {std::int64_t{1}, std::int64_t{32'768}, std::int64_t{2'097'152}}) {
        const std::vector<RA::Range> joined = RA::merged(ranges, gap);
        for (std::size_t i = 0; i < joined.size(); ++i) {
            const RA::Range& r = joined[i];
            if (r.length() <= 0) return "an empty merged range";
            // Sorted by start; two may overlap where joining them would pass 4 MiB.
            if (i > 0 && r.lower < joined[i - 1].lower) return "merged ranges out of order";
            if (r.length() > RA::kMaxMergedBytes && std::find(ranges.begin(), ranges.end(), r) == ranges.end())
                return "a merged range past 4 MiB";
        }
        // A chunk is held when some merged range starting at or before it
        // reaches its end: the furthest end among those starting before it.
        std::vector<std::int64_t> furthest(joined.size());
        for (std::size_t i = 0; i < joined.size(); ++i)
            furthest[i] = std::max(joined[i].upper, i > 0 ? furthest[i - 1] : joined[i].upper);
        for (const RA::Range& r : ranges) {
            if (r.length() <= 0) continue;
            auto after = std::upper_bound(joined.begin(), joined.end(), r.lower,
                                          [](std::int64_t v, const RA::Range& m) { return v < m.lower; });
            if (after == joined.begin() || furthest[static_cast<std::size_t>(after - joined.begin()) - 1] < r.upper)
                return "a chunk no merged range holds";
        }
        std::vector<std::size_t> order(joined.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (const std::int64_t perRequest : {std::int64_t{0}, std::int64_t{32}}) {
            std::size_t next = 0;
            for (const auto& batch : RA::batches(order, joined, perRequest)) {
                std::int64_t bytesIn = 0;
                for (const std::size_t index : batch) {
                    if (index != next++) return "batches out of order";
                    bytesIn += joined[index].length();
                }
                if (batch.empty() || batch.size() > static_cast<std::size_t>(std::max<std::int64_t>(perRequest, 1)))
                    return "a batch of the wrong count";
                if (batch.size() > 1 && bytesIn > RA::kMaxMergedBytes) return "a batch past 4 MiB";
            }
            if (next != order.size()) return "a range in no batch";
        }
    }
    return {};
}

}  // namespace sonark::test
