/*
 * Checks how the parts of a crew card turn into JSON and back. A Ref is encoded with the length of
 * its signature instead of the bytes, so decoding has to make a buffer of a size the card states.
 * Two limits guard that size: a fixed one for a decode without a budget, and a ByteBudget that
 * several refs share through the UserInfo. A size out of bounds ends in FormatError, a missing key
 * or wrong type in CodingError.
 */
#include "exports/CrewCard.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <optional>

using namespace sonark;
using Ref = CrewCard::Ref;
using Case = CrewCard::FormatError::Case;

namespace {

// bytes is a double, as JSON numbers are, so a row can pass 0, a negative or a very large count
// without building a signature.
QJsonObject coded(double bytes) {
    return {{"family", "speed"}, {"rate", 1.04}, {"pitch", 1.04}, {"bytes", bytes}};
}

// The map holds a shared pointer, so maps made from one budget all draw on the same remainder.
CrewCard::UserInfo withBudget(const std::shared_ptr<CrewCard::ByteBudget>& budget) {
    return {{CrewCard::tailBytesKey(), budget}};
}

// The size a ref decodes to, or none when it fails as truncated.
std::optional<qsizetype> decodedSize(const QJsonObject& object, const CrewCard::UserInfo& info) {
    try {
        return Ref::decode(object, info).signature.size();
    } catch (const CrewCard::FormatError& e) {
        // Any other case is reported as a test failure, though none is still returned. A
        // CodingError isn't caught here and would end the test.
        EXPECT_EQ(e.which(), Case::truncated);
        return std::nullopt;
    }
}

}  // namespace

TEST(CrewCardRef, ByteLimits) {
    const CrewCard::UserInfo none;
    const CrewCard::UserInfo otherType{{CrewCard::tailBytesKey(), QString("not a budget")}};
    // Makes a new budget at each call, so one row can't use up what another needs.
    const auto big = [] { return withBudget(std::make_shared<CrewCard::ByteBudget>(CrewCard::ByteBudget{1'000'000'000})); };
    struct Row {
        const char* name;
        double bytes;
        CrewCard::UserInfo info;
        std::optional<qsizetype> expected;
    };
    // 16,777,216 is 2 to the 24th, or 16 MiB, and is the largest size allowed without a budget;
    // one byte more is refused. Sizes below 1 are refused even when a large budget is there.
    const std::vector<Row> rows{
        {"0 without a budget", 0, none, std::nullopt},
        {"-1 without a budget", -1, none, std::nullopt},
        {"0 with a budget", 0, big(), std::nullopt},
        {"-1 with a budget", -1, big(), std::nullopt},
        {"16,777,216 without a budget", 16'777'216, none, 16'777'216},
        {"16,777,217 without a budget", 16'777'217, none, std::nullopt},
        {"a value of another type is no budget", 16'777'217, otherType, std::nullopt},
        {"1 with another type", 1, otherType, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(decodedSize(coded(r.bytes), r.info), r.expected) << r.name;

    // One budget for the whole card, drawn in decoding order.
    const auto budget = std::make_shared<CrewCard::ByteBudget>(CrewCard::ByteBudget{100});
    // 100 less 60 leaves 40, and the second ref takes exactly that. With 0 left, even 1 byte is
    // refused.
    EXPECT_EQ(decodedSize(coded(60), withBudget(budget)), 60);
    EXPECT_EQ(decodedSize(coded(40), withBudget(budget)), 40);
    EXPECT_EQ(budget->left, 0);
    EXPECT_EQ(decodedSize(coded(1), withBudget(budget)), std::nullopt);
}

TEST(CrewCardRef, EncodesTheCountNotTheBytes) {
    const Ref ref{"pitch", 1.0f, 1.0594631f, QByteArray("abcde")};
    const QJsonObject object = ref.encode();
    EXPECT_EQ(object.value("bytes").toInteger(), 5);
    // QJsonObject returns its keys sorted, whatever order they were put in.
    EXPECT_EQ(object.keys(), QStringList({"bytes", "family", "pitch", "rate"}));
    const Ref back = Ref::decode(object);
    // The content "abcde" is lost on purpose of the format: only the count 5 travels, and decoding
    // fills that many zero bytes.
    EXPECT_EQ(back.signature, QByteArray(5, '\0'));
    EXPECT_EQ(back.family, "pitch");
    EXPECT_EQ(back.pitch, 1.0594631f);  // 32-bit values come back exactly

    const CrewCard::Song song{"Low Tide", true, {ref, ref}};
    const CrewCard::Song decoded = CrewCard::Song::decode(song.encode());
    EXPECT_EQ(decoded.label, "Low Tide");
    EXPECT_TRUE(decoded.hidden);
    ASSERT_EQ(decoded.refs.size(), 2);
    EXPECT_EQ(decoded.refs[1].signature.size(), 5);
}

TEST(CrewCardRef, MissingKeysAndWrongTypesAreTheCodersErrors) {
    const std::vector<QJsonObject> bad{
        {{"family", "speed"}, {"rate", 1}, {"pitch", 1}},                   // no bytes
        {{"family", 3}, {"rate", 1}, {"pitch", 1}, {"bytes", 4}},           // family not a text
        {{"family", "speed"}, {"rate", "1"}, {"pitch", 1}, {"bytes", 4}},   // rate not a number
        {{"family", "speed"}, {"rate", 1}, {"pitch", 1}, {"bytes", 4.5}},   // bytes not whole
        {{"family", "speed"}, {"rate", 1e300}, {"pitch", 1}, {"bytes", 4}}, // rate beyond a 32-bit float
    };
    for (const QJsonObject& object : bad) EXPECT_THROW(Ref::decode(object), CrewCard::CodingError);
    // hidden must be a real JSON boolean; the number 1 doesn't count as true.
    EXPECT_THROW(CrewCard::Song::decode({{"label", "x"}, {"hidden", 1}, {"refs", QJsonArray()}}), CrewCard::CodingError);

    for (const CrewCard::Kind kind : {CrewCard::Kind::crew, CrewCard::Kind::wanted, CrewCard::Kind::night})
        EXPECT_EQ(CrewCard::kindFromText(CrewCard::toText(kind)), kind);
    // The texts are matched with their case, so "Crew" isn't accepted for crew.
    EXPECT_THROW(CrewCard::kindFromText("Crew"), CrewCard::CodingError);
    EXPECT_EQ(CrewCard::FormatError(Case::truncated).userText(), "This card is damaged. Ask for it again.");
    EXPECT_EQ(CrewCard::FormatError::text(Case::notACard), "This isn't an Sonark card.");
}
