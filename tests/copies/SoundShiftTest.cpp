/*
 * Tests how the shift between a copy's sound and its original is found, first from hand-written
 * probe answers and then from synthesized songs. The scripted tests give soundShift a window
 * count, a duration and a callback that answers for one window; the others give it two lists of
 * signatures and the copy's duration. storedWindows turns samples into those signatures, and
 * throughAac adds a lossy round trip, so a clean and a squeezed copy can be held against the same
 * references. The last test works directly on WindowMatch, which holds references and returns the
 * shifts at which one probe signature matches them.
 */
#include "copies/SoundShift.h"
#include "copies/WindowMatch.h"
#include "media/AudioReader.h"
#include "media/EncodedWriter.h"
#include "media/testing/MusicSynth.h"
#include "recognition/WindowCutter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace sonark {
namespace {

using NearCopies::ProbeAnswer;

// The window signatures a scan would store for this sound.
QList<QByteArray> storedWindows(const std::vector<float>& sound) {
    // The length in seconds comes from the sample count, so 2 * kRate samples count as 2.0, and
    // the same value goes to the constructor and to finish.
    WindowCutter cutter(double(sound.size()) / test::kRate);
    cutter.append(sound);
    return cutter.finish(double(sound.size()) / test::kRate).signatures;
}

// The sound after a round trip through AAC at `bitRate`, as a phone's
// messenger re-encodes it.
std::vector<float> throughAac(const std::vector<float>& sound, std::int64_t bitRate) {
    // Declared first and so destroyed last, after the writer and the reader that use a file in it.
    test::TempDir dir;
    const std::string path = dir.file("copy.m4a").toStdString();
    {
        // The inner scope destroys the writer before the reader opens the same path.
        EncodedWriter::Layout layout;
        layout.container = "ipod";
        layout.audio = {{"aac", int(test::kRate), 1, bitRate}};
        EncodedWriter writer(path, layout);
        writer.writeAudio(0, sound);
        writer.finish();
    }
    AudioReader reader(path, 0, OutputSettings{});
    std::vector<float> out;
    // An empty block ends the loop but doesn't say why the reader stopped; the status check below
    // does.
    for (auto block = reader.next(); !block.empty(); block = reader.next())
        out.insert(out.end(), block.begin(), block.end());
    // gtest's fatal ASSERT macros only compile in functions returning void, so a failure here is
    // recorded and the caller still gets the samples read so far.
    EXPECT_EQ(reader.status(), AudioReader::Status::completed);
    return out;
}

// The expected lists fit floor(i * (count - 1) / 11) for i from 0 to 11, which keeps the first and
// last window. With 30 windows, i = 3 gives 87 / 11 = 7.9, so 7; with 13, i = 10 gives 10.9, so
// 10, and i = 11 gives 12, which skips 11. Three windows are too few to spread and are all taken.
TEST(SoundShift, SpreadsTwelveProbesOverLongVideos) {
    EXPECT_EQ(NearCopies::spreadIndices(30), (std::vector<int>{0, 2, 5, 7, 10, 13, 15, 18, 21, 23, 26, 29}));
    EXPECT_EQ(NearCopies::spreadIndices(13), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    EXPECT_EQ(NearCopies::spreadIndices(3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(NearCopies::spreadIndices(0), std::vector<int>{});

    // The windows asked are exactly those.
    std::vector<int> asked;
    // Each probe is answered as readable but matching nothing, and the full spread must still be
    // asked for, in ascending order.
    NearCopies::soundShift(30, 180, [&](int i) -> ProbeAnswer {
        asked.push_back(i);
        return std::vector<double>{};
    });
    EXPECT_EQ(asked, NearCopies::spreadIndices(30));
}

TEST(SoundShift, VotesOnTheScriptedAnswers) {
    // The two kinds of empty answer count differently: an unreadable window drops out of the
    // number of probes asked, while a readable one without matches counts as a vote against. With
    // 2.0 and 2.1 at 20 seconds, adding the first still gives 2.05, but adding the second gives no
    // shift.
    const ProbeAnswer unreadable = std::nullopt;
    const ProbeAnswer nothing = std::vector<double>{};
    auto at = [](std::initializer_list<double> shifts) { return ProbeAnswer(std::vector<double>(shifts)); };
    struct Case {
        const char* name;
        double duration;
        std::vector<ProbeAnswer> answers;  // one per window
        std::optional<double> shift;
    };
    // In the 10 and 20 second rows, one dissenting probe is enough to refuse; at 30 seconds three
    // agreeing of five suffice, but two of five or one of two don't. Support is counted per
    // window, so 1.0, 1.2 and 1.4 from a single window are one vote, yet the mean runs over the
    // individual shifts: 1.0, 2.0, 1.0 and 1.0 give 5.0 / 4 = 1.25.
    const Case cases[] = {
        // The first of the three best-supported candidates stands; the mean
        // takes every shift near it.
        {"first best stands", 30, {at({10.0}), at({10.5}), at({11.2}), at({40.0})}, (10.0 + 10.5 + 11.2) / 3},
        {"short: one probe matching nothing refuses", 20, {at({2.0}), at({2.1}), nothing}, std::nullopt},
        {"short: an unreadable probe is not asked", 20, {at({2.0}), at({2.1}), unreadable}, 2.05},
        {"short: one probe, one match", 10, {at({-1.0})}, -1.0},
        {"three agreeing of five", 30, {at({5.0}), nothing, at({5.2}), nothing, at({4.9})}, (5.0 + 5.2 + 4.9) / 3},
        {"two agreeing of five", 30, {at({5.0}), nothing, at({5.2}), nothing, nothing}, std::nullopt},
        {"two asked, both agree", 30, {at({3.0}), at({3.4}), unreadable, unreadable}, 3.2},
        {"two asked, one agrees", 30, {at({3.0}), nothing, unreadable}, std::nullopt},
        {"several matches in one window count once", 30, {at({1.0, 1.2, 1.4}), nothing, nothing}, std::nullopt},
        {"repeats enter the mean", 30, {at({1.0, 2.0}), at({1.0}), at({1.0})}, (1.0 + 2.0 + 1.0 + 1.0) / 4},
        {"no match at all", 60, {nothing, nothing, nothing}, std::nullopt},
        {"nothing readable", 60, {unreadable, unreadable}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The window count is the number of scripted answers, at most five here and so below the
        // twelve-probe limit.
        const auto shift = NearCopies::soundShift(int(c.answers.size()), c.duration,
                                                  [&](int i) { return c.answers[std::size_t(i)]; });
        // Must stop the test on a mismatch, because the block below checks only shift before it
        // dereferences c.shift too.
        ASSERT_EQ(shift.has_value(), c.shift.has_value()) << c.name;
        if (shift) {
            EXPECT_NEAR(*shift, *c.shift, 1e-9) << c.name;
        }
    }
}

// The empty and the unreadable list each take both places, as probes and as references, since
// either side without a usable signature must lead to no shift.
TEST(SoundShift, NoneForEmptyOrUnreadableWindows) {
    const QList<QByteArray> junk = {"not a signature", QByteArray()};
    const QList<QByteArray> some = storedWindows(test::render(test::makeSong(5, 20)));
    EXPECT_FALSE(NearCopies::soundShift({}, some, 20));
    EXPECT_FALSE(NearCopies::soundShift(some, {}, 20));
    EXPECT_FALSE(NearCopies::soundShift(some, junk, 20));
    EXPECT_FALSE(NearCopies::soundShift(junk, some, 20));
}

// A copy that lost the first 2.4 s of the original, as a trimmed share does.
TEST(SoundShift, FindsTheTrimOfACopy) {
    constexpr double trim = 2.4;
    const std::map<double, std::uint64_t> seeds = {{30, 11}, {60, 12}, {300, 13}};
    for (const auto& [seconds, seed] : seeds) {
        // Rendering the extra 2.4 seconds leaves the copy its full length after the cut: 32.4
        // seconds of song give a 30-second copy.
        const std::vector<float> original = test::render(test::makeSong(seed, seconds + trim));
        const std::vector<float> copy = test::excerpt(original, trim, seconds);
        const QList<QByteArray> references = storedWindows(original);

        // The shift is what must be added to a time in the copy to get the time in the original,
        // so a lost beginning gives a positive value.
        const auto shift = NearCopies::soundShift(storedWindows(copy), references, seconds);
        ASSERT_TRUE(shift) << seconds;
        EXPECT_NEAR(*shift, trim, 0.05) << seconds;

        const auto squeezed = NearCopies::soundShift(storedWindows(throughAac(copy, 48000)), references, seconds);
        ASSERT_TRUE(squeezed) << "AAC " << seconds;
        EXPECT_NEAR(*squeezed, trim, 0.05) << "AAC " << seconds;
    }
}

TEST(SoundShift, NoneBetweenUnrelatedSongs) {
    for (const double seconds : {20.0, 60.0}) {
        const auto a = storedWindows(test::render(test::makeSong(21, seconds)));
        const auto b = storedWindows(test::render(test::makeSong(22, seconds + 10)));
        EXPECT_FALSE(NearCopies::soundShift(a, b, seconds)) << seconds;
    }
}

TEST(WindowMatch, TagsOnlyTheChosenReferences) {
    const std::vector<float> song = test::render(test::makeSong(31, 40));
    const QList<QByteArray> windows = storedWindows(song);
    // The checks below index windows 3 and 4 directly, so a shorter list has to end the test here.
    ASSERT_GE(windows.size(), 6);

    NearCopies::WindowMatch all(windows);
    EXPECT_EQ(all.references(), windows.size());
    // A window matches itself at shift 0 (first, as the best match).
    const auto self = all.shifts(3, windows[3]);
    ASSERT_TRUE(self);
    ASSERT_FALSE(self->empty());
    EXPECT_NEAR(self->front(), 0, 0.05);

    // Out-of-range and unreadable references are left out.
    QList<QByteArray> damaged = windows;
    damaged[1] = "junk";
    // Of the five chosen indices, 1 now holds junk and 99 and -1 lie outside the list, which
    // leaves 0 and 4.
    NearCopies::WindowMatch some(damaged, std::vector<int>{0, 1, 4, 99, -1});
    EXPECT_EQ(some.references(), 2);
    // Window 4 is only the second reference kept. A shift of 0 shows that it is still placed by
    // its index in the full list and not by its position among the kept ones.
    const auto four = some.shifts(4, windows[4]);
    ASSERT_TRUE(four);
    ASSERT_FALSE(four->empty());
    EXPECT_NEAR(four->front(), 0, 0.05);
    // An unreadable probe gives no answer at all, which differs from an empty list of shifts.
    EXPECT_FALSE(some.shifts(0, "junk"));
}

}  // namespace
}  // namespace sonark
