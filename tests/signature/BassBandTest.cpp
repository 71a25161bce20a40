#include "signature/BassBand.h"
#include "signature/BassTable.h"
#include "signature/BassPass.h"
#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/WindowSigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace sonark {
namespace {

constexpr int rate = 16000;

// A bass line of its own for each seed: notes of 0.25 to 0.6 s between 41
// and 200 Hz, each with two overtones, and nothing above 700 Hz.
std::vector<float> bassLine(std::uint32_t seed, double seconds) {
    std::uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    std::vector<float> out(std::size_t(seconds * rate));
    std::size_t at = 0;
    double phase = 0;
    while (at < out.size()) {
        const double hz = 41.0 * std::pow(2.0, std::floor(next() * 26) / 12);
        const auto length = std::size_t((0.25 + 0.35 * next()) * rate);
        for (std::size_t i = 0; i < length && at < out.size(); ++i, ++at) {
            phase += 2 * std::numbers::pi * hz / rate;
            const double fade = std::min(1.0, double(length - i) / 400.0);
            out[at] = float(fade * (0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)));
        }
    }
    return out;
}

// The sound played `speed` times as fast (key and tempo together).
std::vector<float> played(const std::vector<float>& x, double speed) {
    std::vector<float> out(std::size_t(double(x.size() - 1) / speed));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * speed;
        const auto i = std::size_t(t);
        const double f = t - double(i);
        out[n] = float(x[i] * (1 - f) + x[std::min(i + 1, x.size() - 1)] * f);
    }
    return out;
}

std::vector<float> slice(const std::vector<float>& x, double from, double seconds) {
    const auto a = std::size_t(from * rate);
    return {x.begin() + std::ptrdiff_t(a), x.begin() + std::ptrdiff_t(a + std::size_t(seconds * rate))};
}

TEST(BassBand, AHeldNoteIsPeakedAtItsBin) {
    std::vector<float> tone(5 * rate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(2 * std::numbers::pi * 80.0 * double(i) / rate));
    const auto peaks = bassband::peaksOf(tone);
    ASSERT_FALSE(peaks.empty());
    for (const BassPeak& p : peaks)
        EXPECT_NEAR(p.bin * bassband::binHz, 80.0, bassband::binHz) << p.frame;
    EXPECT_TRUE(bassband::peaksOf(std::vector<float>(5 * rate, 0.0f)).empty());
    // Above the band: nothing of a 1 kHz tone folds into it.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
    const auto folded = bassband::peaksOf(tone);
    for (const BassPeak& p : folded)
        EXPECT_LT(p.strength, 20) << p.bin;
}

TEST(BassBand, PeaksDoNotHangOnHowTheSoundArrives) {
    const auto sound = bassLine(3, 20);
    const auto whole = bassband::peaksOf(sound);
    ASSERT_GT(whole.size(), 50u);
    bassband::Analyzer blocks;
    for (std::size_t at = 0; at < sound.size();) {
        const std::size_t n = std::min<std::size_t>(sound.size() - at, 1 + (at * 7919) % 5003);
        blocks.append({sound.data() + at, n});
        at += n;
    }
    EXPECT_EQ(blocks.finish(), whole);
    // The signature keeps them, and its bytes too.
    const Signature s = SignatureGenerator::sign(sound);
    EXPECT_EQ(s.bassPeaks(), whole);
    EXPECT_EQ(Signature::fromData(s.dataRepresentation()), s);
}

TEST(BassBand, SlicesKeepTheBassFramesTheyHoldWhole) {
    const Signature s = SignatureGenerator::sign(bassLine(5, 30));
    const auto slices = s.slices(6, 12, 6);
    ASSERT_GE(slices.size(), 3u);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // 6 s is 46.875 bass frames: the slice is timed from the nearest.
        const double start = 6.0 + 6.0 * double(i);
        const auto shift = std::uint32_t(std::lround(start * bassband::rate / bassband::hop));
        ASSERT_FALSE(slices[i].bassPeaks().empty()) << i;
        for (const BassPeak& p : slices[i].bassPeaks()) {
            EXPECT_LT(p.frame, bassband::framesIn(slices[i].samples())) << i;
            EXPECT_TRUE(std::binary_search(s.bassPeaks().begin(), s.bassPeaks().end(),
                                           BassPeak{p.frame + shift, p.bin, p.strength}))
                << i << " " << p.frame;
        }
    }
}

TEST(BassBand, WindowsSignedTogetherKeepTheBassLineTheyHoldAlone) {
    const auto sound = bassLine(4, 40);
    const std::vector<SoundWindow> windows{{0, 12 * rate}, {6 * rate, 12 * rate}, {30 * rate, 10 * rate}};
    const auto signedTogether = WindowSigner::sign(sound, windows);
    WindowStreamSigner stream({12 * rate, 6 * rate, 3 * rate});
    std::vector<WindowStreamSigner::Signed> streamed;
    for (std::size_t at = 0; at < sound.size(); at += 4001) {
        auto done = stream.consume({sound.data() + at, std::min<std::size_t>(4001, sound.size() - at)});
        streamed.insert(streamed.end(), done.begin(), done.end());
    }
    auto rest = stream.finish();
    streamed.insert(streamed.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto alone = SignatureGenerator::signQuery(slice(sound, double(windows[i].start) / rate,
                                                               double(windows[i].samples) / rate));
        EXPECT_FALSE(alone.bassPeaks().empty());
        EXPECT_EQ(signedTogether[i].bassPeaks(), alone.bassPeaks()) << i;
    }
    ASSERT_GE(streamed.size(), 2u);
    for (const auto& w : streamed) {
        ASSERT_TRUE(w.signature);
        const auto alone =
            SignatureGenerator::signQuery(slice(sound, double(w.start) / rate, double(w.samples) / rate));
        EXPECT_EQ(w.signature->bassPeaks(), alone.bassPeaks()) << w.start;
    }
}

// Twenty bass lines of a minute as a catalog.
const CustomCatalog& bassCatalog() {
    static const CustomCatalog& catalog = [] () -> const CustomCatalog& {
        auto* c = new CustomCatalog();
        for (std::uint32_t i = 0; i < 20; ++i) {
            MediaItem item;
            item.set(std::string(MediaItem::recordingKey), "line" + std::to_string(i));
            c->addReference(SignatureGenerator::sign(bassLine(100 + i, 60)), item);
        }
        c->freeze();
        return *c;
    }();
    return catalog;
}

TEST(BassBand, AWindowPlayedFasterIsFoundOnAMovedCopy) {
    Session session(bassCatalog());
    struct Case {
        double speed;
        double rate;  // the copy that should hear it
    };
    for (const Case c : {Case{1.0, 1.0}, Case{1.04, 1.05}, Case{0.97, 0.975}}) {
        const auto heard = played(bassLine(107, 60), c.speed);
        const auto query = SignatureGenerator::signQuery(slice(heard, 20, 12));
        const auto matches = session.bassMatches(query, 2);
        ASSERT_EQ(matches.size(), 2u) << c.speed;
        EXPECT_EQ(matches[0].properties.text(MediaItem::recordingKey), "line7") << c.speed;
        EXPECT_NEAR(matches[0].predictedCurrentMatchOffset, 20 * c.speed, 0.3) << c.speed;
        EXPECT_DOUBLE_EQ(matches[0].timeScale, c.rate) << c.speed;
        EXPECT_GE(matches[0].score, basspass::leastVotes) << c.speed;
        EXPECT_GE(matches[0].score, basspass::overOthers * matches[1].score) << c.speed;
    }
    // A bass line the catalog does not hold stands out nowhere.
    const auto stranger = session.bassMatches(SignatureGenerator::signQuery(slice(bassLine(999, 30), 5, 12)), 2);
    ASSERT_FALSE(stranger.empty());
    EXPECT_LT(stranger[0].score, basspass::leastVotes);
}

// A query matched against the shards of a catalog makes its bass lookups
// once; each shard's table, of its own size, reads them as if made for it.
TEST(BassBand, LookupsKeptForTheNextShardAnswerAsMadeAnew) {
    const auto shard = [](std::uint32_t first, std::uint32_t count) {
        auto c = std::make_unique<CustomCatalog>();
        for (std::uint32_t i = first; i < first + count; ++i) {
            MediaItem item;
            item.set(std::string(MediaItem::recordingKey), "line" + std::to_string(i));
            c->addReference(SignatureGenerator::sign(bassLine(100 + i, 60)), item);
        }
        c->freeze();
        return c;
    };
    const auto small = shard(0, 3), large = shard(3, 17);
    const Session first(*small), second(*large);
    const auto query = SignatureGenerator::signQuery(slice(played(bassLine(113, 60), 1.04), 20, 12));
    Session::QueryWork work;
    const auto heardFirst = first.bassMatches(query, work, 2);
    const auto heardSecond = second.bassMatches(query, work, 2);
    const auto key = [](const std::vector<MatchedMediaItem>& heard) {
        std::vector<std::tuple<std::string, double, double, double>> out;
        for (const MatchedMediaItem& m : heard)
            out.emplace_back(m.properties.text(MediaItem::recordingKey).value_or(""), m.predictedCurrentMatchOffset,
                             m.timeScale, m.score);
        return out;
    };
    EXPECT_EQ(key(heardFirst), key(first.bassMatches(query, 2)));
    EXPECT_EQ(key(heardSecond), key(second.bassMatches(query, 2)));
    ASSERT_FALSE(heardSecond.empty());
    EXPECT_EQ(heardSecond[0].properties.text(MediaItem::recordingKey), "line13");
    EXPECT_GE(heardSecond[0].score, basspass::leastVotes);
}

// A table of `references` references with eight bass shapes of their own
// each (reference 0 forty, one at each of its first frames), and `common`
// shapes that `holding` references hold once each.
bassband::Table tableWithCommonShapes(std::uint32_t references, std::uint32_t common, std::uint32_t holding) {
    std::vector<std::uint64_t> entries;
    for (std::uint32_t r = 0; r < references; ++r)
        for (std::uint32_t k = 0; k < (r == 0 ? 40u : 8u); ++k)
            entries.push_back(std::uint64_t(r * 64 + k + 1) << 32 | std::uint64_t(r) << 16 | k);
    for (std::uint32_t j = 0; j < common; ++j)
        for (std::uint32_t r = 0; r < holding; ++r)
            entries.push_back(std::uint64_t(0xC0FFEEu + j) << 32 | std::uint64_t(r) << 16 | 100);
    return bassband::Table::build(references, entries);
}

// A bass shape most recordings hold (a held note on the beat) fills its
// bucket in proportion to the references a table holds. In a large table it
// stays readable until it passes half a posting a reference, where 32 times
// the mean load would empty it; in a small one that load is the mark.
TEST(BassTable, ACommonShapeIsKeptUntilHalfTheReferencesHoldIt) {
    struct Case {
        std::uint32_t references;
        std::uint32_t holding;
        bool kept;
    };
    for (const Case c : {Case{60, 20, true}, Case{60, 40, false}, Case{3000, 400, true}, Case{3000, 1400, true},
                         Case{3000, 1600, false}, Case{3000, 3000, false}}) {
        const auto table = tableWithCommonShapes(c.references, 1, c.holding);
        const std::uint32_t bucket = table.bucketOf(bassband::Table::hash(0xC0FFEEu));
        const std::uint32_t held = table.starts[bucket + 1] - table.starts[bucket];
        if (c.kept)
            EXPECT_GE(held, c.holding) << c.references << " " << c.holding;
        else
            EXPECT_EQ(held, 0u) << c.references << " " << c.holding;
    }
}

// Common shapes kept make chance lines stronger, so where they fill a tenth
// of a table a reference's line counts its votes at three quarters; a few
// kept, as a small catalog keeps them, change no vote.
TEST(BassTable, VotesCountForLessWhereCommonShapesFillTheTable) {
    std::vector<bassband::Probe> line;
    for (std::uint32_t k = 0; k < 40; ++k)
        line.push_back({bassband::Table::hash(k + 1), k, 0});
    struct Case {
        std::uint32_t common, holding, votes;
    };
    for (const Case c : {Case{0, 0, 40}, Case{1, 200, 40}, Case{4, 1000, 30}}) {
        const auto table = tableWithCommonShapes(3000, c.common, c.holding);
        const auto heard = bassband::strongest(table, line, 2);
        ASSERT_FALSE(heard.empty()) << c.common;
        EXPECT_EQ(heard[0].ref, 0u) << c.common;
        EXPECT_EQ(heard[0].votes, c.votes) << c.common << " common shapes held by " << c.holding;
    }
}

// Each reference's answer is its best cell, tallied as if every cell were
// counted alone: the votes of the cell and its two neighbouring offsets, on
// the first copy and then the earliest offset of a tie. Tables of planted
// lines in chance postings, checked against that count made plainly.
TEST(BassTable, EachReferenceAnswersWithItsBestCellCountedAlone) {
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 20; ++round) {
        const std::uint32_t references = 40 + next(60), keys = 300;
        std::vector<std::uint64_t> entries;
        std::vector<bassband::Probe> probes;
        const auto entry = [&](std::uint32_t key, std::uint32_t ref, std::uint32_t frame) {
            entries.push_back(std::uint64_t(key) << 32 | std::uint64_t(ref) << 16 | frame);
        };
        for (int i = 0; i < 3000; ++i)
            entry(next(keys), next(references), next(400));
        // Lines: a reference's shapes met by the query `shift` frames
        // earlier (some a frame off, so the neighbours count), on one copy
        // or several, some tied on purpose.
        for (int line = 0; line < 12; ++line) {
            const std::uint32_t ref = next(references), copy = next(5), shift = next(40), length = 2 + next(8);
            for (std::uint32_t k = 0; k < length; ++k) {
                const std::uint32_t key = next(keys), frame = 60 + next(300);
                entry(key, ref, frame);
                const std::uint32_t anchor = frame - shift + (next(4) == 0 ? 1 : 0);
                probes.push_back({bassband::Table::hash(key), anchor, copy});
                if (next(3) == 0)
                    probes.push_back({bassband::Table::hash(key), anchor, (copy + 1) % 5});
            }
        }
        for (int i = 0; i < 200; ++i)
            probes.push_back({bassband::Table::hash(next(keys)), next(400), next(5)});
        const auto table = bassband::Table::build(references, entries);

        // (copy, ref, offset) -> postings met.
        std::map<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>, std::uint32_t> cells;
        for (const bassband::Probe& p : probes)
            for (const std::uint64_t e : entries) {
                const std::uint32_t h = bassband::Table::hash(std::uint32_t(e >> 32));
                if (table.bucketOf(h) != table.bucketOf(p.hash) || table.tagOf(h) != table.tagOf(p.hash))
                    continue;
                const std::int32_t offset = std::int32_t(e & 0xFFFF) - std::int32_t(p.anchor);
                if (offset >= -256)
                    ++cells[{p.copy, std::uint32_t(e >> 16) & 0xFFFF, offset}];
            }
        std::map<std::uint32_t, bassband::Vote> best;
        for (const auto& [cell, count] : cells) {
            const auto [copy, ref, offset] = cell;
            const auto at = [&](std::int32_t o) {
                const auto it = cells.find({copy, ref, o});
                return it == cells.end() ? 0u : it->second;
            };
            const std::uint32_t votes = at(offset - 1) + count + at(offset + 1);
            if (votes >= 4 && (!best.count(ref) || votes > best[ref].votes))
                best[ref] = {ref, votes, offset, bassband::copyRates[copy]};
        }
        std::vector<bassband::Vote> expected;
        for (const auto& [ref, vote] : best)
            expected.push_back(vote);
        std::sort(expected.begin(), expected.end(), [](const bassband::Vote& a, const bassband::Vote& b) {
            return a.votes != b.votes ? a.votes > b.votes : a.ref < b.ref;
        });
        ASSERT_FALSE(expected.empty()) << round;

        const auto heard = bassband::strongest(table, probes, references);
        ASSERT_EQ(heard.size(), expected.size()) << round;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].ref, expected[i].ref) << round << " " << i;
            EXPECT_EQ(heard[i].votes, expected[i].votes) << round << " " << i;
            EXPECT_EQ(heard[i].offset, expected[i].offset) << round << " " << i;
            EXPECT_EQ(heard[i].rate, expected[i].rate) << round << " " << i;
        }
    }
}

MatchedMediaItem match(const std::string& recording, double offset, double votes, double rate = 1.0,
                       double copyRate = 1.0) {
    MatchedMediaItem m;
    m.properties.set(std::string(MediaItem::recordingKey), recording);
    if (copyRate != 1.0)
        m.properties.set(std::string(MediaItem::rateKey), copyRate);
    m.predictedCurrentMatchOffset = offset;
    m.timeScale = rate;
    m.score = votes;
    return m;
}

TEST(BassPass, AWindowCountsWhereItStandsOutAndANeighbourAgrees) {
    struct Win {
        std::optional<MatchedMediaItem> bass;
        double other = 0;
        std::vector<MatchedMediaItem> engine;
        double seconds = 12;
    };
    struct Case {
        const char* what;
        std::vector<Win> windows;
        std::vector<bool> counted;
    };
    // Votes for the window's track, for the next reference, and too few.
    const double strong = 3 * basspass::leastVotes, low = basspass::leastVotes / 3, few = basspass::leastVotes - 1;
    const double near = strong / basspass::overOthers + 1;
    const Case cases[] = {
        {"two windows on one line", {{match("a", 30, strong), low}, {match("a", 36, strong), low}}, {true, true}},
        {"a line played faster", {{match("a", 30, strong, 1.05), low}, {match("a", 36.3, strong, 1.05), low}},
         {true, true}},
        {"a window alone", {{match("a", 30, strong), low}, {}}, {false, false}},
        {"neighbours at other places", {{match("a", 30, strong), low}, {match("a", 90, strong), low}}, {false, false}},
        {"neighbours of other tracks", {{match("a", 30, strong), low}, {match("b", 36, strong), low}}, {false, false}},
        {"too few votes", {{match("a", 30, few), low}, {match("a", 36, few), 0}}, {false, false}},
        // A weak passage stands out in one window; a neighbour whose best
        // reference is the same track on its line confirms it, and is not
        // heard itself.
        {"a weaker neighbour on its line", {{match("a", 30, strong), low}, {match("a", 36, few), 0}}, {true, false}},
        {"a neighbour too weak to agree",
         {{match("a", 30, strong), low}, {match("a", 36, basspass::agreeingVotes - 1), 0}}, {false, false}},
        {"a weaker neighbour elsewhere", {{match("a", 30, strong), low}, {match("a", 80, few), 0}}, {false, false}},
        // The first does not stand out, but its best match still follows the
        // second's line.
        {"another reference nearly as strong", {{match("a", 30, strong), near}, {match("a", 36, strong), low}},
         {false, true}},
        {"another reference nearly as strong, off the line",
         {{match("a", 30, strong), near}, {match("a", 60, strong), low}}, {false, false}},
        {"the engine's match beside it, of its copy",
         {{match("a", 30, strong), low}, {std::nullopt, 0, {match("a", 36 / 1.08, 30, 1, 1.08)}}},
         {true, false}},
        {"the engine's match beside it, elsewhere",
         {{match("a", 30, strong), low}, {std::nullopt, 0, {match("a", 5, 30)}}}, {false, false}},
        {"a tail window inside the one before it",
         {{match("a", 30, strong), low}, {match("a", 36, strong), low, {}, 6}}, {false, false}},
        {"a tail window of its own", {{match("a", 30, strong), low}, {match("a", 36, strong), low, {}, 9}},
         {true, true}},
        {"three on a line",
         {{match("a", 30, strong), low}, {match("a", 36, strong), low}, {match("a", 42, strong), low}},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<basspass::Window> windows(c.windows.size());
        for (std::size_t k = 0; k < windows.size(); ++k) {
            windows[k].start = 6.0 * double(k);
            windows[k].seconds = c.windows[k].seconds;
            windows[k].matches = c.windows[k].engine;
            if (c.windows[k].bass) {
                MatchedMediaItem other = *c.windows[k].bass;
                other.properties.set(std::string(MediaItem::recordingKey), "other");
                other.score = c.windows[k].other;
                windows[k].add({*c.windows[k].bass, other});
            }
        }
        const auto found = basspass::accepted(windows);
        ASSERT_EQ(found.size(), c.counted.size()) << c.what;
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].has_value(), c.counted[k]) << c.what << ", window " << k;
            if (found[k]) {
                EXPECT_EQ(found[k]->score, 0) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace sonark
