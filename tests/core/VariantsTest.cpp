/*
 * Builds the stored form of a track's copies by hand, byte by byte, and compares it with what
 * Variants::decode and Variants::encode make of it. A blob is a six-byte header (mark, version,
 * count) followed by the copies, and the helpers can write versions 1 and 2 as well as headers
 * that don't match their content. Decoding reports no errors: it gives the copies it could read
 * before the first bad one, so the tests for broken blobs count copies.
 */
#include "BlobBytes.h"
#include "core/Variants.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace sonark;
using Variants::Family;
using Variants::Stored;

namespace {

using test::u32;

// Copies the bits of the float into an integer of the same size, so the value is stored exactly
// and not rounded to a whole number.
QByteArray f32(float value) {
    quint32 raw;
    std::memcpy(&raw, &value, sizeof raw);
    return u32(raw);
}

// The count is a single byte, so it can't go above 255. Nothing ties it to the copies that follow,
// which lets tests claim too many or too few.
QByteArray header(int version, int count) {
    return QByteArray("SNKV") + char(version) + char(count);
}

// One copy as the given version writes it.
QByteArray copy(int version, int code, float rate, float pitch, const QByteArray& signature) {
    // A version 2 copy takes 1 + 4 + 4 + 4 = 13 bytes before its signature. Version 1 has no pitch
    // field, so there the pitch argument is ignored and the copy takes 9.
    QByteArray out(1, char(code));
    out += f32(rate);
    if (version == 2) out += f32(pitch);
    return out + u32(quint32(signature.size())) + signature;
}

}  // namespace

TEST(VariantsDecode, ReadsVersionTwoCopiesInOrder) {
    const QByteArray blob = header(2, 3) + copy(2, 0, 0.92f, 0.92f, "aaa") + copy(2, 1, 1.08f, 1.0f, "bb") +
                            copy(2, 2, 1.0f, 1.0595f, "c");
    const QList<Stored> expected{{Family::speed, 0.92f, 0.92f, "aaa"},
                                 {Family::stretch, 1.08f, 1.0f, "bb"},
                                 {Family::pitch, 1.0f, 1.0595f, "c"}};
    EXPECT_EQ(Variants::decode(blob), expected);
    // The count the track list reads is the sixth byte.
    EXPECT_EQ(blob[5], 3);
}

TEST(VariantsDecode, VersionOneTakesPitchFromFamily) {
    const QByteArray blob = header(1, 2) + copy(1, 0, 1.08f, 0, "s1") + copy(1, 1, 0.92f, 0, "s2");
    // With no pitch stored, speed takes its rate as the pitch (1.08 gives 1.08), while stretch
    // gets 1.0 whatever its rate.
    const QList<Stored> expected{{Family::speed, 1.08f, 1.08f, "s1"}, {Family::stretch, 0.92f, 1.0f, "s2"}};
    EXPECT_EQ(Variants::decode(blob), expected);
}

TEST(VariantsDecode, UnknownFamilyCodeReadsAsSpeed) {
    const QList<Stored> copies = Variants::decode(header(2, 1) + copy(2, 7, 1.0f, 1.0f, "x"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].family, Family::speed);
}

TEST(VariantsDecode, BadOrShortBlobsGiveFewerCopiesOrNone) {
    const QByteArray one = copy(2, 0, 1.0f, 1.0f, "sig");
    struct Case {
        const char* name;
        QByteArray blob;
        qsizetype copies;
    };
    // A whole copy here is 13 + 3 = 16 bytes, so the first 8 end inside the pitch field. Copies
    // before the damage are kept, but nothing after it is read: an empty signature also hides the
    // good copy behind it. The length of 0xFFFFFFFF would turn into -1 in a signed 32-bit number,
    // or wrap around when added to a position.
    const Case cases[] = {
        {"empty", QByteArray(), 0},
        {"header only", header(2, 1), 0},
        {"wrong magic", QByteArray("SNKW") + char(2) + char(1) + one, 0},
        {"version 3", header(3, 1) + one, 0},
        {"version 0", header(0, 1) + one, 0},
        {"count 0", header(2, 0) + one, 0},
        {"third copy cut in half", header(2, 3) + one + one + one.left(8), 2},
        {"signature cut short", header(2, 2) + one + one.chopped(1), 1},
        {"empty signature stops", header(2, 2) + copy(2, 0, 1, 1, QByteArray()) + one, 0},
        {"count below the copies held", header(2, 1) + one + one, 1},
        {"length near 4 GiB", header(2, 1) + QByteArray(1, 0) + f32(1) + f32(1) + u32(0xFFFFFFFFu) + "abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Variants::decode(c.blob).size(), c.copies) << c.name;
}

TEST(VariantsDecode, SliceOfLargerBufferReadsFromItsOwnStart) {
    const QByteArray whole = QByteArray("junk") + header(2, 1) + copy(2, 2, 1.0f, 0.94384146f, "zz");
    const QList<Stored> copies = Variants::decode(whole.mid(4));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].signature, QByteArray("zz"));
}

TEST(VariantsDecode, RandomBytesNeverReadOutside) {
    // The fixed seed gives the same blobs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray blob = header(1 + int(rng() % 2), int(rng() % 256));
        const int extra = int(rng() % 64);
        // Seven bytes in eight are 0 to 3 on average, which gives family codes and lengths a
        // chance to be small, so that some rounds get past the first copy's fields.
        for (int i = 0; i < extra; ++i) blob.append(char(rng() % 8 == 0 ? rng() : rng() % 4));
        for (const Stored& stored : Variants::decode(blob)) EXPECT_FALSE(stored.signature.isEmpty());
    }
}

TEST(VariantsFamily, TextsRoundTrip) {
    for (Family family : {Family::speed, Family::stretch, Family::pitch})
        EXPECT_EQ(Variants::familyFromText(Variants::toText(family)), family);
    // The match depends on case, and an unknown text gives no family here, unlike an unknown code
    // in a blob, which reads as speed.
    EXPECT_EQ(Variants::familyFromText(QStringLiteral("Speed")), std::nullopt);
}

TEST(VariantsEncode, SixCopiesRoundTrip) {
    const QList<Stored> copies{{Family::speed, 0.92f, 0.92f, "s092"},
                               {Family::speed, 1.08f, 1.08f, "s108"},
                               {Family::stretch, 0.92f, 1.0f, "t092"},
                               {Family::stretch, 1.08f, 1.0f, QByteArray(300, 'x')},
                               {Family::pitch, 1.0f, 1.0595f, "p+"},
                               {Family::pitch, 1.0f, 1.0f / 1.0595f, "p-"}};
    const QByteArray blob = Variants::encode(copies);
    EXPECT_TRUE(blob.startsWith("SNKV"));
    EXPECT_EQ(blob[4], 2);  // always written as version 2
    EXPECT_EQ(blob[5], 6);  // the count the track list reads
    // The header, six copies of 13 bytes and 316 bytes of signatures make 400. The signature of
    // 300 bytes needs more than one byte of its length field.
    EXPECT_EQ(blob.size(), 6 + 6 * 13 + 4 + 4 + 4 + 300 + 2 + 2);
    EXPECT_EQ(Variants::decode(blob), copies);
    // The same bytes as a copy written by hand.
    EXPECT_EQ(Variants::encode({copies[4]}), header(2, 1) + copy(2, 2, 1.0f, 1.0595f, "p+"));
}

TEST(VariantsEncode, NoCopiesIsTheHeaderAlone) {
    // An empty list still gives a valid blob of six bytes, not an empty one.
    const QByteArray blob = Variants::encode({});
    EXPECT_EQ(blob, header(2, 0));
    EXPECT_TRUE(Variants::decode(blob).isEmpty());
}
