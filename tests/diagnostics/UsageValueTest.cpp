/*
 * Checks which property values and keys may travel in a usage event, and that they survive the way
 * through JSON. propValue judges one untyped value, cleanProps applies it to a map together with
 * the key rules and a limit of forty, and filterValues does similar work for values that already
 * have a type. Reading JSON back is more lenient than these: it shortens or replaces a value where
 * they would drop it.
 */
#include "diagnostics/UsageValue.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonark::usage {
namespace {

// An empty out means that the value must be dropped.
struct PropCase {
    const char* name;
    QVariant in;
    std::optional<Value> out;
};

TEST(UsageProps, ValuesThatTravelAndThoseThatDoNot) {
    const QString fortyNine(49, u'a');
    // 0.125 is exact in binary, so it is a true half: 12.5 hundredths become 13, and -12.5 become
    // -13. Dots are allowed, as "beta.3" shows, so IMG_0042.MOV is refused for looking like a
    // media file. A text of 49 characters is dropped whole, not cut to 48.
    const QList<PropCase> cases = {
        {"whole number", QVariant(3), Value::integer(3)},
        {"64-bit whole number", QVariant::fromValue<qint64>(1LL << 40), Value::integer(1LL << 40)},
        {"two decimals, half up", QVariant(0.125), Value::decimal(0.13)},
        {"two decimals, half away from zero", QVariant(-0.125), Value::decimal(-0.13)},
        {"a float widens", QVariant::fromValue(0.5f), Value::decimal(0.5)},
        {"true stays a bool", QVariant(true), Value::yesNo(true)},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
        {"not a number", QVariant(std::nan("")), std::nullopt},
        {"a date", QVariant(QDateTime::currentDateTimeUtc()), std::nullopt},
        {"a list", QVariant(QVariantList{1}), std::nullopt},
        {"a code", QVariant(QStringLiteral("avc1")), Value::token(QStringLiteral("avc1"))},
        {"a media file name", QVariant(QStringLiteral("IMG_0042.MOV")), std::nullopt},
        {"a version", QVariant(QStringLiteral("beta.3")), Value::token(QStringLiteral("beta.3"))},
        {"an event name", QVariant(QStringLiteral("scan.finish")), Value::token(QStringLiteral("scan.finish"))},
        {"a space", QVariant(QStringLiteral("two words")), std::nullopt},
        {"a slash", QVariant(QStringLiteral("a/b")), std::nullopt},
        {"48 characters", QVariant(QString(48, u'a')), Value::token(QString(48, u'a'))},
        {"49 characters", QVariant(fortyNine), std::nullopt},
        {"empty", QVariant(QString()), std::nullopt},
        {"own frame", QVariant(QStringLiteral("Sonark+0x1f3a")), Value::token(QStringLiteral("Sonark+0x1f3a"))},
    };
    for (const PropCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propValue(c.in), c.out);
    }
}

TEST(UsageProps, KeysAndTheFortyLimit) {
    // A key may have 32 characters but not 33, and may contain a dot but no space. A bad key drops
    // its entry without touching the others.
    const Props kept = cleanProps({{QStringLiteral("clips"), 3},
                                   {QStringLiteral("dropbox.kind"), QStringLiteral("link")},
                                   {QStringLiteral("a key"), 1},
                                   {QString(33, u'k'), 1},
                                   {QString(32, u'k'), 2}});
    EXPECT_EQ(kept.keys(), (QStringList{QStringLiteral("clips"), QStringLiteral("dropbox.kind"), QString(32, u'k')}));

    QVariantMap many;
    // The numbers are padded to two digits so that the sorted order of the keys is the numeric
    // one; without this "k10" would come before "k2". The first forty are then k00 to k39.
    for (int i = 0; i < 45; ++i) many.insert(QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0')), i);
    const Props forty = cleanProps(many);
    ASSERT_EQ(forty.size(), 40);
    EXPECT_EQ(forty.firstKey(), QStringLiteral("k00"));
    EXPECT_EQ(forty.lastKey(), QStringLiteral("k39"));

    // Unusable values do not count towards the forty.
    for (int i = 0; i < 10; ++i) many[QStringLiteral("k%1").arg(i * 4, 2, 10, QChar(u'0'))] = QStringLiteral("a b");
    // Ten of the 45 values, k00, k04 and so on up to k36, now contain a space. The 35 left are
    // below the limit, so k40 to k44 are kept this time.
    EXPECT_EQ(cleanProps(many).size(), 35);
}

TEST(UsageProps, TypedValuesPassKeyAndTokenRules) {
    Props typed{{QStringLiteral("avg"), Value::decimal(0.125)},
                {QStringLiteral("file"), Value::token(QStringLiteral("clip.mp4"))},
                {QStringLiteral("bad key"), Value::integer(1)},
                {QStringLiteral("ok"), Value::yesNo(false)}};
    // Numbers are not rounded here.
    EXPECT_EQ(filterValues(typed), (Props{{QStringLiteral("avg"), Value::decimal(0.125)},
                                          {QStringLiteral("ok"), Value::yesNo(false)}}));
    // Over forty, the plain values go through the rules of untyped properties.
    for (int i = 0; i < 45; ++i) typed.insert(QStringLiteral("n%1").arg(i, 2, 10, QChar(u'0')), Value::integer(i));
    // The map now holds 4 + 45 = 49 entries, which is over the limit. "avg" sorts first and so
    // stays among the forty, but it is now rounded from 0.125 to 0.13.
    const Props cut = filterValues(typed);
    EXPECT_EQ(cut.size(), 40);
    EXPECT_EQ(cut.value(QStringLiteral("avg")), Value::decimal(0.13));
}

TEST(UsageProps, JsonFormReadsBackInItsOrder) {
    // The big number is 2^53 + 1, the first whole number a double cannot hold, so it would change
    // if it passed through one on the way.
    const Props props{{QStringLiteral("i"), Value::integer(-7)},
                      {QStringLiteral("big"), Value::integer(9007199254740993LL)},
                      {QStringLiteral("d"), Value::decimal(0.13)},
                      {QStringLiteral("whole"), Value::decimal(2.0)},
                      {QStringLiteral("b"), Value::yesNo(true)},
                      {QStringLiteral("t"), Value::token(QString(60, u'x'))}};
    // Goes through real text, because the difference between 2.0 and 2 is lost only when the
    // number is written out.
    const QByteArray text = QJsonDocument(propsToJson(props).toObject()).toJson(QJsonDocument::Compact);
    const auto back = propsFromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(QStringLiteral("i")), Value::integer(-7));
    EXPECT_EQ(back->value(QStringLiteral("big")), Value::integer(9007199254740993LL));
    EXPECT_EQ(back->value(QStringLiteral("d")), Value::decimal(0.13));
    // A whole float written as a whole number reads back as an integer.
    EXPECT_EQ(back->value(QStringLiteral("whole")), Value::integer(2));
    EXPECT_EQ(back->value(QStringLiteral("b")), Value::yesNo(true));
    // The token of 60 characters was written in full and is cut to 48 on reading, where propValue
    // would refuse it.
    EXPECT_EQ(back->value(QStringLiteral("t")), Value::token(QString(48, u'x')));
    // Null and a list have no matching type. They come back as the token "?", so the key is kept
    // and the rest of the object still reads.
    const auto odd = propsFromJson(QJsonDocument::fromJson(R"({"n":null,"l":[1]})").object());
    EXPECT_EQ(odd->value(QStringLiteral("n")), Value::token(QStringLiteral("?")));
    EXPECT_EQ(odd->value(QStringLiteral("l")), Value::token(QStringLiteral("?")));
    // Keeps 1 and true apart. If they were equal, the checks above could not tell a bool from a
    // number.
    EXPECT_NE(Value::integer(1), Value::yesNo(true));
}

}  // namespace
}  // namespace sonark::usage
