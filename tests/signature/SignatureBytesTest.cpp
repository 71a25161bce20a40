/*
 * Checks the byte form of Signature from both sides: what dataRepresentation writes must read back
 * equal through fromData, and damaged or inconsistent bytes must end in SignatureFailure. Damage
 * tests come in two kinds. Bytes changed and left alone are stopped by a stale CRC, while bytes
 * passed through resealed carry a matching one, so a refusal has to come from the checks on the
 * content. Several tests share one music signature, and the crafted cases edit fixed byte offsets,
 * so a change of layout means revising those offsets.
 */
#include "signature/Signature.h"
#include "signature/SignatureFailure.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <array>

namespace sonark {
namespace {

using test::excerpt;
using test::makeSong;
using test::render;

// Works bit by bit without a table: the register starts as all ones, takes each byte into its low
// end, shifts right eight times and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int j = 0; j < 8; ++j)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Replaces the trailing CRC so a crafted body reaches the structural checks.
std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> bytes) {
    // The input must hold at least four bytes, as the unsigned subtraction would wrap below that.
    const std::size_t body = bytes.size() - 4;
    const std::uint32_t c = crc32(bytes.data(), body);
    // Stored low byte first: a CRC of 0x11223344 ends the data as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[body + i] = std::uint8_t(c >> (8 * i));
    return bytes;
}

const Signature& musicSignature() {
    // Built on the first call and kept, so the tests that use it render and sign the song once per
    // process.
    static const Signature s = SignatureGenerator::sign(excerpt(render(makeSong(7, 20)), 2, 12));
    return s;
}

TEST(SignatureBytes, RoundTripIsExact) {
    const Signature& s = musicSignature();
    // Keeps the round trip from passing on a signature with few or no peaks.
    ASSERT_GT(s.peaks().size(), 50u);
    const auto bytes = s.dataRepresentation();
    const Signature back = Signature::fromData(bytes);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.dataRepresentation(), bytes);
    EXPECT_DOUBLE_EQ(back.duration(), 12.0);
}

TEST(SignatureBytes, LayoutStartsWithMagicAndVersion) {
    const auto bytes = musicSignature().dataRepresentation();
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SNKS");
    EXPECT_EQ(bytes[4], Signature::formatVersion);
}

TEST(SignatureBytes, SizesOfSilenceAndMusic) {
    for (double seconds : {0.5, 3.0, 60.0}) {
        // At 16000 samples a second, the 0.5 s case is 8000 zeros.
        const std::vector<float> silence(std::size_t(seconds * 16000), 0.0f);
        const Signature s = SignatureGenerator::sign(silence);
        EXPECT_TRUE(s.peaks().empty()) << seconds;
        EXPECT_LE(s.dataRepresentation().size(), 100u) << seconds;
    }
    const auto song = render(makeSong(3, 25));
    const auto three = SignatureGenerator::sign(excerpt(song, 10, 3)).dataRepresentation();
    EXPECT_GT(three.size(), 100u);
    const auto twenty = SignatureGenerator::sign(excerpt(song, 0, 20)).dataRepresentation();
    // An average over 20 s, so the whole signature must stay under 6000 bytes.
    EXPECT_LT(twenty.size() / 20.0, 300.0);
}

TEST(SignatureBytes, EmptySignatureRoundTrips) {
    const Signature empty;
    EXPECT_EQ(Signature::fromData(empty.dataRepresentation()), empty);
    EXPECT_DOUBLE_EQ(empty.duration(), 0.0);
}

TEST(SignatureBytes, RefusesEveryTruncationAndFlip) {
    const auto bytes = musicSignature().dataRepresentation();
    // Stops one short of the full size, since the complete bytes are valid; n = 0 covers empty
    // input.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(Signature::fromData(std::span(bytes.data(), n)), SignatureFailure) << n;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        auto flipped = bytes;
        // Flips a single bit and leaves the stored CRC as it was, or damages the CRC itself when i
        // falls in the last four bytes.
        flipped[i] ^= 0x10;
        EXPECT_THROW(Signature::fromData(flipped), SignatureFailure) << i;
    }
}

TEST(SignatureBytes, RefusesWellSealedButInconsistentBodies) {
    const Signature s(16000 * 2, {Peak{3, 4000, 9}, Peak{10, 8000, 20}});
    const auto good = s.dataRepresentation();
    // Every case below is a small edit of these bytes, so their refusals mean something only if
    // the unedited bytes are accepted.
    ASSERT_EQ(Signature::fromData(good), s);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"newer version", 4, Signature::formatVersion + 1},
        {"no version", 4, 0},
        {"unknown flags", 5, 1},
        {"other hop", 6, 0x80},
        {"other rate", 8, 0x81},
        {"more peaks than bytes", 16, 200},
        {"peak past the end", 20, 0xFF},
        {"frequency above Nyquist", 21, 0xFF},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        if (std::string(c.what) == "frequency above Nyquist")
            bytes[c.at + 1] = 0xFF;
        if (std::string(c.what) == "peak past the end") {
            // 2 s hold 194 frames; a step of 5 x 127 lands past them.
            bytes[c.at] = 0xFF;
            // The step now takes two bytes and the body is one longer, so the seal has to be made
            // after this.
            bytes.insert(bytes.begin() + std::ptrdiff_t(c.at) + 1, 0x05);
        }
        EXPECT_THROW(Signature::fromData(resealed(bytes)), SignatureFailure) << c.what;
    }
    // An older version is told apart from damage: its sound is signed again.
    auto older = good;
    older[4] = Signature::formatVersion - 1;
    // EXPECT_THROW would show only the type, and here the failure's code must be read as well.
    try {
        Signature::fromData(resealed(older));
        ADD_FAILURE() << "older version read";
    } catch (const SignatureFailure& failure) {
        EXPECT_EQ(failure.code(), Signature::outdatedCode);
    }
    auto longer = good;
    // Goes in ahead of the four CRC bytes, so the extra zero belongs to the sealed body.
    longer.insert(longer.end() - 4, std::uint8_t(0));
    EXPECT_THROW(Signature::fromData(resealed(longer)), SignatureFailure) << "trailing bytes";
    auto overlong = good;
    overlong[20] = 0xFF;
    // With the byte set above, five 0xFF bytes in a row stand where the first peak's step begins.
    overlong.insert(overlong.begin() + 21, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(Signature::fromData(resealed(overlong)), SignatureFailure) << "endless step";
}

TEST(SignatureBytes, BassPeaksRoundTripAndDamageIsRefused) {
    // 2 s hold 12 bass frames.
    const Signature s(16000 * 2, {Peak{3, 4000, 9}, Peak{10, 8000, 20}}, {BassPeak{2, 40, 9}, BassPeak{5, 60, 12}});
    const auto good = s.dataRepresentation();
    ASSERT_EQ(Signature::fromData(good), s);
    ASSERT_EQ(Signature::fromData(good).bassPeaks().size(), 2u);
    // Header (20 bytes), two peaks of 4 bytes, the bass count at 28, then the
    // bass peaks: frame step, bin, strength.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // The first bass peak starts at 32 and the second at 35. A first step of 12 gives frame 12,
    // one past the last valid frame, 11.
    const Case cases[] = {
        {"more bass peaks than bytes", 28, 200},
        {"bass peak past the end", 32, 12},
        {"bin under the band", 33, 18},
        {"bin over the band", 33, 129},
        {"bass peaks out of order", 35, 0},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        // The zero step at 35 puts the second peak in frame 2 with the first, and its bin of 30
        // then follows 40.
        if (std::string(c.what) == "bass peaks out of order")
            bytes[36] = 30;  // the same frame, a lower bin
        EXPECT_THROW(Signature::fromData(resealed(bytes)), SignatureFailure) << c.what;
    }
    // Made without them, a signature keeps none; peaks outside the band or the
    // sound are dropped as the constellation's are.
    EXPECT_TRUE(Signature(16000 * 2, {Peak{3, 4000, 9}}).bassPeaks().empty());
    // The constructor drops what fromData refuses: frame 12 is past the end and bin 10 is under
    // the band, which leaves only the last peak.
    const Signature trimmed(16000 * 2, {}, {BassPeak{12, 40, 1}, BassPeak{1, 10, 1}, BassPeak{1, 50, 1}});
    EXPECT_EQ(trimmed.bassPeaks(), (std::vector<BassPeak>{BassPeak{1, 50, 1}}));
}

// A short fuzz pass (the longer one is the fuzz benchmark): random bytes,
// random bytes behind a good header, and good bytes with random damage,
// each resealed so the structural checks are what is exercised.
TEST(SignatureBytes, FuzzedBytesNeverCrash) {
    // The fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
    test::Rng rng(99);
    const auto good = musicSignature().dataRepresentation();
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes;
        switch (round % 3) {
        case 0:
            // These bytes stay unsealed, and there may be fewer than the four a seal needs.
            bytes.resize(rng.below(64));
            for (auto& b : bytes)
                b = std::uint8_t(rng.next());
            break;
        case 1:
            bytes.assign(good.begin(), good.begin() + 20);
            bytes.resize(20 + rng.below(200));
            for (std::size_t i = 20; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t(rng.next());
            // Room for the CRC, which would otherwise overwrite the last four random bytes.
            bytes.resize(bytes.size() + 4);
            bytes = resealed(bytes);
            break;
        default:
            bytes = good;
            // The bound is drawn again before each pass; one to four writes result, all ahead of
            // the CRC.
            for (int k = 0; k < 1 + rng.below(4); ++k)
                bytes[rng.below(int(bytes.size()) - 4)] = std::uint8_t(rng.next());
            bytes = resealed(bytes);
        }
        try {
            const Signature s = Signature::fromData(bytes);
            // Damaged bytes may still be valid, and then what was read must survive another round
            // trip. An exception of another type is not caught below and fails the test.
            EXPECT_EQ(Signature::fromData(s.dataRepresentation()), s);
        } catch (const SignatureFailure&) {
            ++refused;
        }
    }
    // Each kind of input gets 1000 of the 3000 rounds, so passing takes refusals from at least two
    // kinds.
    EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace sonark
