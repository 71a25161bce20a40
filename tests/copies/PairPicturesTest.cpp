#include "copies/PairCompare.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace sonark {
namespace {

using NearCopies::CropRect;
using NearCopies::FrameDistance;
using NearCopies::Picture;
using NearCopies::PictureCall;

// A scene: grey value at (u, v), both 0 ... 1 across the shown area.
using Scene = std::function<double(double u, double v)>;

// Smooth shapes at the scale the hash sees, different across and down.
double someScene(double u, double v) {
    return 128 + 70 * std::sin(6.1 * u + 1.3) * std::cos(4.3 * v - 0.4) + 40 * std::sin(9.7 * u * v + 2.0);
}
double otherScene(double u, double v) {
    return 128 + 70 * std::cos(5.3 * u - 2.1) * std::sin(7.9 * v + 0.8) + 40 * std::cos(3.1 * u + 8.3 * v);
}

// A width × height grey picture of `value` with the scene drawn into the
// rectangle `where` (the rest of the picture stays `value`). Rows are padded
// to show that the stride, not the width, steps between them.
Picture draw(int width, int height, const Scene& scene, std::optional<CropRect> where = std::nullopt,
             std::uint8_t value = 0) {
    Picture p;
    p.width = width;
    p.height = height;
    p.stride = width + 7;
    p.pixels = VideoFrames::Pixels::grey;
    p.data.assign(std::size_t(p.stride) * std::size_t(height), value);
    const CropRect r = where.value_or(CropRect{0, 0, double(width), double(height)});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5 - r.x) / r.width;
            const double v = (y + 0.5 - r.y) / r.height;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            p.data[std::size_t(y) * std::size_t(p.stride) + std::size_t(x)] =
                std::uint8_t(std::clamp(std::lround(scene(u, v)), 0L, 255L));
        }
    }
    return p;
}

Picture flat(int width, int height, std::uint8_t value) {
    return draw(width, height, [value](double, double) { return double(value); });
}

TEST(PairFrameTimes, QuartersOfTheOverlap) {
    using Times = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        double shorter, longer, shift;
        Times times;
    };
    const Case cases[] = {
        {"later in the longer", 60, 61, 0.4, {{15, 15.4}, {30, 30.4}, {45, 45.4}}},
        {"earlier in the longer", 30, 30, -2, {{9, 7}, {16, 14}, {23, 21}}},
        {"the longer one ends first", 20, 22, 5, {{4.25, 9.25}, {8.5, 13.5}, {12.75, 17.75}}},
        {"overlap of exactly half a second", 10, 10, 9.5, {}},
        {"overlap of less", 10, 10, -9.8, {}},
        {"no overlap", 10, 10, 30, {}},
        {"no number", 10, std::nan(""), 0, {}},
    };
    for (const Case& c : cases) {
        const Times times = NearCopies::frameTimes(c.shorter, c.longer, c.shift);
        ASSERT_EQ(times.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i].first, c.times[i].first, 1e-9) << c.name << " " << i;
            EXPECT_NEAR(times[i].second, c.times[i].second, 1e-9) << c.name << " " << i;
        }
    }
}

TEST(PairPictureHash, BitsFollowRowsInMemoryOrder) {
    // Brighter on the left: every pixel brighter than its right neighbour.
    const Picture falling = draw(200, 120, [](double u, double) { return 250 - 200 * u; });
    EXPECT_EQ(NearCopies::pictureHash(falling), ~std::uint64_t(0));
    const Picture rising = draw(200, 120, [](double u, double) { return 50 + 200 * u; });
    EXPECT_EQ(NearCopies::pictureHash(rising), std::uint64_t(0));
    // Falling in the top half only: rows 0 ... 3 are the low 32 bits.
    const Picture topFalls = draw(200, 120, [](double u, double v) { return v < 0.5 ? 250 - 200 * u : 50 + 200 * u; });
    EXPECT_EQ(NearCopies::pictureHash(topFalls), std::uint64_t(0xFFFF'FFFF));
    // Pictures smaller than the first reduction are enlarged, not refused.
    const Picture tiny = draw(12, 8, [](double u, double) { return 250 - 200 * u; });
    EXPECT_EQ(NearCopies::pictureHash(tiny), ~std::uint64_t(0));
}

TEST(PairPictureHash, NoneForBlackOrUndrawablePictures) {
    EXPECT_FALSE(NearCopies::pictureHash(flat(64, 36, 12)));
    EXPECT_FALSE(NearCopies::pictureHash(flat(64, 36, 0)));
    EXPECT_TRUE(NearCopies::pictureHash(flat(64, 36, 13)));
    // A small bright spot that survives the reduction to 32 × 32 counts.
    Picture spot = flat(64, 64, 0);
    for (int y = 30; y < 34; ++y)
        for (int x = 30; x < 34; ++x) spot.data[std::size_t(y * spot.stride + x)] = 200;
    EXPECT_TRUE(NearCopies::pictureHash(spot));

    Picture empty;
    EXPECT_FALSE(NearCopies::pictureHash(empty));
    Picture shortData = flat(64, 36, 100);
    shortData.data.resize(shortData.data.size() - 10);
    EXPECT_FALSE(NearCopies::pictureHash(shortData));
    Picture narrowStride = flat(64, 36, 100);
    narrowStride.stride = 63;
    EXPECT_FALSE(NearCopies::pictureHash(narrowStride));
}

TEST(PairPictureHash, CropsRoundOutwardAndFallBackToTheWhole) {
    // The left half falls, the right half is flat at 0.
    const Picture half = draw(200, 100, [](double u, double) { return u < 0.5 ? 250 - 400 * u : 0.0; });
    EXPECT_EQ(NearCopies::pictureHash(half, CropRect{0, 0, 100, 100}), ~std::uint64_t(0));
    // A cut of fractional pixels covers the pixels it touches: 99.2 wide
    // takes all 100 falling columns and none of the flat ones.
    EXPECT_EQ(NearCopies::pictureHash(half, CropRect{0.4, 0.3, 99.2, 99.0}), ~std::uint64_t(0));
    // A cut outside the picture, or of nothing, is the whole picture.
    const auto whole = NearCopies::pictureHash(half);
    ASSERT_TRUE(whole);
    EXPECT_NE(*whole, ~std::uint64_t(0));
    EXPECT_EQ(NearCopies::pictureHash(half, CropRect{300, 0, 50, 50}), whole);
    EXPECT_EQ(NearCopies::pictureHash(half, CropRect{10, 10, 0, 0}), whole);
    // Only the black part: none.
    EXPECT_FALSE(NearCopies::pictureHash(half, CropRect{120, 0, 80, 100}));
}

TEST(PairPictureHash, GreyOfColourPictures) {
    const Picture grey = draw(96, 54, someScene);
    Picture colour;
    colour.width = grey.width;
    colour.height = grey.height;
    colour.stride = grey.width * 4;
    colour.pixels = VideoFrames::Pixels::bgra;
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) {
            const std::uint8_t g = grey.data[std::size_t(y * grey.stride + x)];
            colour.data.insert(colour.data.end(), {g, g, g, 255});
        }
    EXPECT_EQ(NearCopies::pictureHash(colour), NearCopies::pictureHash(grey));
}

TEST(PairPictureDistance, ComparesWholeOrCutPictures) {
    struct Case {
        const char* name;
        Picture shorter;
        Picture longer;
        int how;
        int atMost;  // bits apart
        int atLeast = 0;
    };
    const Case cases[] = {
        {"one scene at two sizes", draw(360, 202, someScene), draw(640, 360, someScene), 0, 2},
        // Within 4 % of each other the shapes are one: whole hashes only.
        {"shapes 1.2 % apart", draw(316, 180, someScene), draw(320, 180, someScene), 0, 3},
        {"other scenes", draw(320, 180, someScene), draw(320, 180, otherScene), 0, 64, 13},
        // A 9:16 phone picture shown inside a 16:9 frame: the longer one's
        // picture is cut to 9:16.
        {"9:16 inside 16:9", draw(90, 160, someScene), draw(320, 180, someScene, CropRect{109.375, 0, 101.25, 180}),
         1, 3},
        // A 16:9 picture padded into a tall screen, as in a screen recording.
        {"16:9 inside a phone screen", draw(360, 202, someScene),
         draw(166, 360, someScene, CropRect{0, 133.3, 166, 93.4}), 1, 3},
        // The shorter one holds the longer one's picture inside bars.
        {"the shorter one holds the longer", draw(320, 180, someScene, CropRect{109.375, 0, 101.25, 180}),
         draw(90, 160, someScene), 0, 3},
        {"the shorter one is black", flat(320, 180, 5), draw(320, 180, someScene), 2, 0},
        {"the longer one is black", draw(320, 180, someScene), flat(90, 160, 0), 2, 0},
        {"an empty picture", Picture{}, draw(90, 160, someScene), 2, 0},
    };
    for (const Case& c : cases) {
        const FrameDistance d = NearCopies::pictureDistance(c.shorter, c.longer);
        EXPECT_EQ(d.how, c.how) << c.name;
        EXPECT_LE(d.distance, c.atMost) << c.name;
        EXPECT_GE(d.distance, c.atLeast) << c.name;
    }
}

TEST(PairPictureDistance, WholeHashesDifferWhereOnlyTheCutMatches) {
    // The recording's bars are black but its middle is not: its whole hash
    // exists and is far from the phone picture's; only its cut matches.
    const Picture a = draw(90, 160, someScene);
    const Picture b = draw(320, 180, someScene, CropRect{109.375, 0, 101.25, 180});
    const auto whole = NearCopies::pictureHash(b);
    ASSERT_TRUE(whole);
    const auto own = NearCopies::pictureHash(a);
    ASSERT_TRUE(own);
    EXPECT_GT(std::popcount(*whole ^ *own), 12);
    EXPECT_EQ(NearCopies::pictureDistance(a, b).how, 1);
}

TEST(PairPictureVerdict, TwoCloseOfTwoUsable) {
    const FrameDistance missing{0, 2};
    struct Case {
        const char* name;
        std::vector<FrameDistance> results;
        PictureCall call;
    };
    const Case cases[] = {
        {"two close", {{5, 0}, {9, 0}, {30, 0}}, PictureCall::copies},
        {"one close, one far, one missing", {{5, 0}, {30, 0}, missing}, PictureCall::notCopies},
        {"two missing", {{5, 0}, missing, missing}, PictureCall::undecided},
        {"nothing", {}, PictureCall::undecided},
        {"twelve bits is close", {{12, 0}, {12, 0}}, PictureCall::copies},
        {"thirteen is not", {{13, 0}, {12, 0}, {40, 1}}, PictureCall::notCopies},
        {"most close ones cut", {{3, 1}, {4, 1}, {2, 0}}, PictureCall::copiesCropped},
        {"half the close ones cut is not most", {{3, 1}, {4, 0}, missing}, PictureCall::copies},
        {"far cut ones do not count", {{3, 0}, {4, 0}, {30, 1}}, PictureCall::copies},
    };
    for (const Case& c : cases) EXPECT_EQ(NearCopies::pictureVerdict(c.results), c.call) << c.name;
}

}  // namespace
}  // namespace sonark
