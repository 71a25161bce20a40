/*
 * Checks the binary form in which a list of probes is stored: one count byte, then for each probe
 * its start as a 32-bit float, the signature length in 32 bits, and the signature bytes. Decoding
 * stops at the first probe that is not whole and keeps those before it. Encoding is compared with
 * bytes assembled by hand, so a mistake shared by both directions would still show.
 */
#include "BlobBytes.h"
#include "core/Probes.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace sonark;

namespace {

using test::u32;

// Builds one probe without calling encode. The float's bits are copied with memcpy because reading
// them through a quint32 pointer would be undefined behaviour.
QByteArray probe(float at, const QByteArray& signature) {
    quint32 raw;
    std::memcpy(&raw, &at, sizeof raw);
    return u32(raw) + u32(quint32(signature.size())) + signature;
}

}  // namespace

TEST(ProbesDecode, ReadsEveryProbe) {
    const QByteArray blob = QByteArray(1, 2) + probe(5.0f, "abc") + probe(61.5f, "defg");
    EXPECT_EQ(QByteArray(1, 1).append(probe(5.0f, "abc")).size(), 12);  // 1 + 4 + 4 + 3
    const QList<Probes::Probe> expected{{5.0, "abc"}, {61.5, "defg"}};
    EXPECT_EQ(Probes::decode(blob), expected);
}

TEST(ProbesDecode, MissingOrDamagedBlobsGiveFewerProbesOrNone) {
    const QByteArray one = probe(5.0f, "abc");
    struct Case {
        const char* name;
        std::optional<QByteArray> blob;
        qsizetype probes;
    };
    // A header takes 8 bytes, so 7 cut it short. The huge length guards the bounds check: the
    // signature would start at offset 9, and 9 + 0xFFFFFFFF wraps to 8 in 32 bits, which would
    // look like a valid end.
    const Case cases[] = {
        {"never made", std::nullopt, 0},
        {"empty", QByteArray(), 0},
        {"empty list", QByteArray(1, 0), 0},
        {"count 0 with data", QByteArray(1, 0) + one, 0},
        {"count 2, one whole probe", QByteArray(1, 2) + one, 1},
        {"second cut in its header", QByteArray(1, 2) + one + one.left(7), 1},
        {"signature cut short", QByteArray(1, 1) + one.chopped(1), 0},
        {"length near 4 GiB", QByteArray(1, 1) + u32(0) + u32(0xFFFFFFFFu) + "x", 0},
        {"empty signature is a probe", QByteArray(1, 1) + probe(1.0f, QByteArray()), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Probes::decode(c.blob).size(), c.probes) << c.name;
}

TEST(ProbesDecode, RandomBytesNeverReadOutside) {
    // The fixed seed gives the same blobs on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        QByteArray blob;
        const int size = int(rng() % 48);
        // Five bytes in six are 0, 1 or 2 on average, which keeps many counts and lengths small
        // enough for decoding to get past the first header.
        for (int i = 0; i < size; ++i) blob.append(char(rng() % 6 == 0 ? rng() : rng() % 3));
        EXPECT_LE(Probes::decode(blob).size(), 255);
    }
}

TEST(ProbesEncode, WritesTheCountThenEachProbe) {
    const QByteArray blob = Probes::encode({{5.0, "abc"}});
    EXPECT_EQ(blob.size(), 12);  // 1 + 4 + 4 + 3
    EXPECT_EQ(blob, QByteArray(1, 1) + probe(5.0f, "abc"));
    EXPECT_EQ(Probes::encode({}), QByteArray(1, 0));
}

TEST(ProbesEncode, RoundTripsSixProbes) {
    QList<Probes::Probe> probes;
    // The starts 5, 15 up to 55 are exact in a 32-bit float, so plain equality holds after the
    // round trip.
    for (int i = 0; i < 6; ++i) probes.append({5.0 + 10 * i, QByteArray(40 + i, char('a' + i))});
    EXPECT_EQ(Probes::decode(Probes::encode(probes)), probes);
    // A start that a 32-bit float cannot hold comes back narrowed.
    const QList<Probes::Probe> narrowed = Probes::decode(Probes::encode({{0.1, "x"}}));
    ASSERT_EQ(narrowed.size(), 1);
    EXPECT_EQ(narrowed[0].at, double(0.1f));
}

TEST(ProbesEncode, WritesAtMost255Probes) {
    // The count is a single byte, and 300 would wrap to 44. Each probe here takes 4 + 4 + 1 = 9
    // bytes.
    const QList<Probes::Probe> probes(300, Probes::Probe{1.0, "s"});
    const QByteArray blob = Probes::encode(probes);
    EXPECT_EQ(quint8(blob[0]), 255);
    EXPECT_EQ(blob.size(), 1 + 255 * 9);
    EXPECT_EQ(Probes::decode(blob).size(), 255);
}

TEST(ProbesRelation, TextsRoundTrip) {
    EXPECT_EQ(Probes::toText(Probes::Relation::same), QStringLiteral("same"));
    EXPECT_EQ(Probes::toText(Probes::Relation::version), QStringLiteral("version"));
    for (Probes::Relation relation : {Probes::Relation::same, Probes::Relation::version})
        EXPECT_EQ(Probes::relationFromText(Probes::toText(relation)), relation);
    // Matching is case-sensitive, and unknown text gives no relation instead of a default.
    EXPECT_EQ(Probes::relationFromText(QStringLiteral("Same")), std::nullopt);
}
