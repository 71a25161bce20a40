/*
 * Pins the byte layout of stored fingerprint lists and how the decoder treats old, cut and damaged
 * values. A current value is "SNK1", the window and the hop as 16-bit little-endian numbers, then
 * one length-prefixed record per fingerprint; a legacy value is the records alone. The small
 * builders at the top assemble expected bytes without using the encoder, so a mistake in the
 * encoder can't hide itself. Decoding stops at the first record that doesn't fit and keeps those
 * before it.
 */
#include "core/SignatureBlob.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <random>

using namespace sonark;

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// One legacy record: little-endian length, then the bytes.
QByteArray record(const QByteArray& body) {
    // The unsigned type keeps the shifts free of sign bits. A body of 300 bytes gets the prefix
    // 0x2c, 1, 0, 0, since 300 is 1 * 256 + 44.
    const quint32 n = quint32(body.size());
    return bytes({int(n & 0xff), int((n >> 8) & 0xff), int((n >> 16) & 0xff), int(n >> 24)}) + body;
}

// Eight bytes in all: the tag, then window 12 and hop 6, low byte first.
QByteArray header() { return QByteArray("SNK1") + bytes({12, 0, 6, 0}); }

QList<QByteArray> randomFingerprints(std::mt19937& rng) {
    QList<QByteArray> out;
    const int count = int(rng() % 12);
    for (int i = 0; i < count; ++i) {
        // About one record in five is forced to be empty. The uninitialised buffer is filled on
        // the next line before anything reads it.
        QByteArray f(qsizetype(rng() % 5 == 0 ? 0 : rng() % 600), Qt::Uninitialized);
        for (char& c : f) c = char(rng());
        out.append(f);
    }
    return out;
}

}  // namespace

TEST(SignatureBlob, EncodesTheCurrentLayout) {
    EXPECT_EQ(encodeSignatures({}, 12, 6), header());
    EXPECT_EQ(encodeSignatures({QByteArray("ab"), QByteArray()}, 12, 6),
              header() + bytes({2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}));
    EXPECT_EQ(encodeSignatures({}, 65535, 0), QByteArray("SNK1") + bytes({0xff, 0xff, 0, 0}));
}

TEST(SignatureBlob, EncodeThenDecodeGivesTheListBack) {
    // A fixed seed gives the same lists on every run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 rng(20240607);
    for (int round = 0; round < 200; ++round) {
        const QList<QByteArray> fingerprints = randomFingerprints(rng);
        EXPECT_EQ(decodeSignatures(encodeSignatures(fingerprints, 12, 6)), fingerprints) << "round " << round;
    }
    // A record longer than 16 bits of length.
    const QList<QByteArray> big = {QByteArray(70000, 'x'), QByteArray(), QByteArray("y")};
    // 70000 is 0x11170, so its length needs the third prefix byte.
    EXPECT_EQ(decodeSignatures(encodeSignatures(big, 12, 6)), big);
}

TEST(SignatureBlob, DecodesEdgeValues) {
    struct Row {
        const char* what;
        QByteArray blob;
        QList<QByteArray> expected;
    };
    const QByteArray two = record("abc") + record("de");
    // In the row cut short, the last record announces 3 bytes and only 2 follow, so it is dropped
    // and the two before it stay. The 0xffffffff length must be checked against the bytes left
    // without overflowing. The six-byte "SNK1" value is too short to hold a header, so its tag is
    // read as a record length of over 800 million, which can't fit, and the result is empty.
    const QList<Row> rows = {
        {"empty value", QByteArray(), {}},
        {"header alone", header(), {}},
        {"legacy records", two, {"abc", "de"}},
        {"same records with the header", header() + two, {"abc", "de"}},
        {"empty record keeps its place", header() + record("a") + record("") + record("b"), {"a", "", "b"}},
        {"last record cut short", header() + two + record("fgh").left(6), {"abc", "de"}},
        {"one trailing byte", header() + two + bytes({1}), {"abc", "de"}},
        {"three trailing bytes", header() + two + bytes({1, 2, 3}), {"abc", "de"}},
        {"length reaching past the end", header() + bytes({0xff, 0xff, 0xff, 0xff, 1, 2}), {}},
        {"length just past the end", record("abc").left(6), {}},
        {"short value read as legacy though it says SNK1", QByteArray("SNK1") + bytes({0, 0}), {}},
        {"short legacy value with one record", record("xyz"), {"xyz"}},
        {"four zero bytes are one empty record", bytes({0, 0, 0, 0}), {""}},
        // A legacy value of 8 bytes or more that happens to begin with "SNK1"
        // is taken as the current layout: bytes 4 to 7 are skipped.
        {"legacy that spells SNK1", QByteArray("SNK1") + bytes({9, 9, 9, 9}) + record("q"), {"q"}},
    };
    for (const Row& r : rows) EXPECT_EQ(decodeSignatures(r.blob), r.expected) << r.what;
}

// Every cut of a good value, and random damage, decodes without reading outside
// the value; a cut gives a prefix of the original list.
TEST(SignatureBlob, DamagedValuesNeverCrash) {
    std::mt19937 rng(7);
    const QList<QByteArray> fingerprints = {"first", "", "third record", QByteArray(300, 'z')};
    const QByteArray good = encodeSignatures(fingerprints, 12, 6);
    // For example, a cut at 17 keeps the 8-byte header and the 9 bytes of "first", giving one
    // record; a cut at 20 gives the same, and 21 adds the empty record. Cuts below 8 leave no full
    // header and take the legacy path.
    for (qsizetype cut = 0; cut <= good.size(); ++cut) {
        const QList<QByteArray> got = decodeSignatures(good.left(cut));
        ASSERT_LE(got.size(), fingerprints.size());
        EXPECT_EQ(got, fingerprints.mid(0, got.size())) << "cut at " << cut;
    }
    for (int round = 0; round < 500; ++round) {
        QByteArray damaged = good;
        for (int flips = 0; flips < 4; ++flips) damaged[qsizetype(rng() % damaged.size())] = char(rng());
        qsizetype total = 0;
        // Each decoded record accounts for its own bytes plus a 4-byte length. If the sum exceeded
        // the value's size, records would overlap or reach past its end.
        for (const QByteArray& f : decodeSignatures(damaged)) total += f.size() + 4;
        EXPECT_LE(total, damaged.size());
    }
}

TEST(SignatureBlobDeathTest, WindowOutsideSixteenBitsStops) {
    // In this style GoogleTest runs the binary again for the death check instead of only forking,
    // which matters when other threads may exist. The second argument of EXPECT_DEATH is matched
    // against what the dying process writes to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(encodeSignatures({}, 70000, 6), "window");
    EXPECT_DEATH(encodeSignatures({}, 12, -1), "hop");
}
