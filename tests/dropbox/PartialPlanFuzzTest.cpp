// The plan and partial-read file decoders on mutated files, with a fixed seed
// so that a failure repeats: the seeded twin of partial_plan_fuzzer.
#include "PartialPlanFuzzCheck.h"
#include "RemoteTestKit.h"

#include <gtest/gtest.h>

#include <random>

namespace sonark::test {
namespace {

// The cuts fit the layout that fastStart() builds: 20 bytes off the front and 208 off the back
// leave the moov, so a change to that movie has to be carried over here.
QByteArray seedPlan() {
    const Bytes file = fastStart();
    const Bytes ftyp = ftypBox();
    return *fuzzcheck::Plans::encodeKept({qint64(file.size()), 8, ftyp, Bytes(file.begin() + 20, file.end() - 208)});
}

// A count, three lower/upper pairs, then bodies of 4, 2 and 3 bytes back to back. At 65 bytes in
// all, wantedFrom reads the pairs at 8, 24 and 40 and stops at 56, where no full pair fits.
QByteArray seedPartial() {
    QByteArray out;
    auto put = [&](std::uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char(v >> shift));
    };
    put(3);
    for (auto [lower, upper] : {std::pair{0, 4}, {10, 12}, {20, 23}}) {
        put(lower);
        put(upper);
    }
    return out + "AAAABBCCC";
}

TEST(PartialPlanFuzz, MutatedFilesNeverBreakTheDecoders) {
    const QByteArray seeds[] = {seedPlan(), seedPartial()};
    ASSERT_TRUE(fuzzcheck::checkPlanAndPartialBytes(seeds[0]));
    std::mt19937 random(20261215);
    // The explicit lengths keep the zero bytes, at which a plain literal would end.
    const QByteArray pieces[] = {QByteArray(8, '\xff'), QByteArray(8, '\0'), QByteArray("\x40\0\0\0\0\0\0\0", 8),
                                 "SNKP", "moov", "trak", "stco", "cmov", QByteArray("\0\0\0\x08", 4)};
    int accepted = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray bytes = seeds[round % 2];
        const int edits = 1 + int(random() % 4);
        // A truncation at 0 empties the input, and the modulo below would then divide by zero.
        for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
            const qsizetype at = qsizetype(random() % bytes.size());
            switch (random() % 5) {
            case 0: bytes[at] = char(random() % 256); break;
            case 1: bytes.remove(at, 1 + qsizetype(random() % 8)); break;
            case 2: bytes.insert(at, pieces[random() % std::size(pieces)]); break;
            // A four-byte piece over eight bytes also shifts the tail.
            case 3: bytes.replace(at, 8, pieces[random() % std::size(pieces)]); break;
            default: bytes.truncate(at); break;
            }
        }
        accepted += fuzzcheck::checkPlanAndPartialBytes(bytes) ? 1 : 0;
    }
    EXPECT_GT(accepted, 0);  // the mutations do reach the accepting paths
}

}  // namespace
}  // namespace sonark::test
