/*
 * Tests the two steps that group song titles into families. makeFamilyKey reduces one title to a
 * key by dropping track numbers, version words and punctuation, and foldFamilyKeys then takes a
 * whole set of keys and maps each to the key that stands for it. The first tests compare titles
 * with exact keys, also under several locales and from several threads; the later ones check the
 * folding rules and that a target always maps to itself.
 */
#include "core/FamilyKey.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QList>

#include <atomic>
#include <thread>
#include <vector>

using namespace sonark;

namespace {

struct KeyRow {
    QString title;
    QString key;
};

// Uses EXPECT, so a wrong row doesn't hide the rows after it, and callers can still clean up after
// a failure.
void expectKeys(const QList<KeyRow>& rows) {
    for (const KeyRow& r : rows) EXPECT_EQ(makeFamilyKey(r.title), r.key) << "title: " << r.title.toStdString();
}

}  // namespace

TEST(MakeFamilyKey, Examples) {
    // Of several pieces split by a spaced dash, the second gives the key, so "Alpha - Beta -
    // Gamma" becomes "beta"; an empty second piece falls back to the first, as in "Kite - ". Where
    // trimming would leave nothing, the title is kept in lower case with its punctuation, as
    // "(Demo)" and "Mix" show. A straight apostrophe stays, but a curly one is blanked and leaves
    // "don t".
    expectKeys({
        {QStringLiteral("0107__Golden Harbour (Extended Mix)"), QStringLiteral("golden harbour")},
        {QStringLiteral("Silver Lake - Golden Harbour [Radio Edit]"), QStringLiteral("golden harbour")},
        {QStringLiteral("Golden_Harbour-V2 FINAL"), QStringLiteral("golden harbour")},
        {QStringLiteral("Golden Harbour (master 3"), QStringLiteral("golden harbour")},
        {QStringLiteral("Blue Hour v 3 (alt) premaster"), QStringLiteral("blue hour")},
        {QStringLiteral("Sunrise Mastered3 wav"), QStringLiteral("sunrise")},
        {QStringLiteral("Alpha - Beta - Gamma"), QStringLiteral("beta")},
        {QStringLiteral("Kite - "), QStringLiteral("kite")},
        {QStringLiteral("Kite--Flight"), QStringLiteral("kite flight")},
        {QStringLiteral("Rock & Roll Tonight!"), QStringLiteral("rock & roll tonight")},
        {QStringLiteral("Don't Stop"), QStringLiteral("don't stop")},
        {QStringLiteral("Don’t Stop"), QStringLiteral("don t stop")},
        {QStringLiteral("Paper Boats (feat. Someone) - Club Mix"),
         QStringLiteral("paper boats (feat. someone) - club mix")},
        {QStringLiteral("2024"), QStringLiteral("2024")},
        {QStringLiteral("Mix"), QStringLiteral("mix")},
        {QStringLiteral("  "), QStringLiteral("  ")},
        {QStringLiteral("Harbour__"), QStringLiteral("harbour__")},
        {QStringLiteral("(Demo)"), QStringLiteral("(demo)")},
        {QStringLiteral("Harbour 2 (Radio Edit) - Silver Lake"), QStringLiteral("silver lake")},
    });
}

TEST(MakeFamilyKey, WholeVersionWordsOnly) {
    // A version word counts only when it stands alone, so "Mixtape" and "versions" stay whole and
    // the 2 in "2night" isn't taken for a number. Such words are dropped at both ends: "Night
    // Drive Version 2" loses "night" in front and "version 2" behind.
    expectKeys({
        {QStringLiteral("Mixtape"), QStringLiteral("mixtape")},
        {QStringLiteral("2night"), QStringLiteral("2night")},
        {QStringLiteral("versions"), QStringLiteral("versions")},
        {QStringLiteral("Day Dream"), QStringLiteral("dream")},
        {QStringLiteral("Night Drive Version 2"), QStringLiteral("drive")},
        {QStringLiteral("Pre Master Harbour"), QStringLiteral("harbour")},
        // An em dash is no separator: it is blanked like other punctuation.
        {QStringLiteral("Silver Lake — Golden Harbour"), QStringLiteral("silver lake golden harbour")},
        // An en dash with spaces on both sides separates pieces.
        {QStringLiteral("Silver Lake – Golden Harbour"), QStringLiteral("golden harbour")},
        {QStringLiteral("Line\nBreak"), QStringLiteral("line break")},
    });
}

// Keys of non-ASCII titles must not change with the process locale (a Turkish
// locale lowercases I to dotless ı, for one) and must not depend on how an
// accent was typed.
TEST(MakeFamilyKey, NonAsciiTitlesGiveOneKeyUnderEveryLocale) {
    // A combining accent is composed, so both spellings of "Café" share one key, but full-width
    // letters are only lowercased and not turned into ASCII. A capital sigma becomes ς at the end
    // of a word and σ elsewhere, which a letter-by-letter lowercasing would miss.
    const QList<KeyRow> rows = {
        {QStringLiteral("Café del Mar (Remix)"), QStringLiteral("café del mar")},
        {QStringLiteral("Cafe\u0301 del Mar (Remix)"), QStringLiteral("café del mar")},
        {QStringLiteral("Ｇｏｌｄｅｎ Ｈａｒｂｏｕｒ"), QStringLiteral("ｇｏｌｄｅｎ ｈａｒｂｏｕｒ")},
        {QStringLiteral("İstanbul Nights"), QStringLiteral("i\u0307stanbul nights")},
        {QStringLiteral("KIRMIZI"), QStringLiteral("kirmizi")},
        {QStringLiteral("ΧΟΡΟΣ (Radio Edit)"), QStringLiteral("\u03c7\u03bf\u03c1\u03bf\u03c2")},
        {QStringLiteral("ΟΔΟΣ ΣΑΣ"), QStringLiteral("\u03bf\u03b4\u03bf\u03c2 \u03c3\u03b1\u03c2")},
        {QStringLiteral("Sunrise 🌅 (Live)"), QStringLiteral("sunrise")},
        {QStringLiteral("🔥 Fire 🔥"), QStringLiteral("fire")},
        // ICU's \w holds the zero-width joiner, so the joiners of an emoji
        // sequence stay while its pictures are blanked.
        {QStringLiteral("👩\u200d👧 Family"), QStringLiteral("\u200d family")},
        {QStringLiteral("🌅🌅"), QStringLiteral("🌅🌅")},
        {QStringLiteral("Ünïcödé_Tïtlé-V2"), QStringLiteral("ünïcödé tïtlé")},
        {QStringLiteral("２０２４"), QStringLiteral("２０２４")},  // full-width digits are digits too
    };
    // ICU's default locale belongs to the whole process, so it is saved here and put back at the
    // end; otherwise later tests would run under the last locale of the list.
    const icu::Locale old = icu::Locale::getDefault();
    for (const char* locale : {"en_US", "tr_TR", "az_AZ", "el_GR", "lt_LT", "ja_JP"}) {
        // Starts fresh in each round, because ICU functions do nothing when they are handed a
        // status that already holds an error.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        SCOPED_TRACE(locale);
        expectKeys(rows);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(old, status);
}

TEST(MakeFamilyKey, SafeFromManyThreadsAtOnce) {
    // The threads only count mismatches, and the result is checked once on the main thread after
    // they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The number makes each title different, from v0 to v49, yet it is dropped with the
            // version words, so all of them share one key.
            for (int i = 0; i < 50; ++i)
                if (makeFamilyKey(QStringLiteral("Silver Lake - Golden Harbour [Radio Edit] v%1").arg(i)) !=
                    QStringLiteral("golden harbour"))
                    ++wrong;
        });
    // Must come before the count is read, and before wrong goes out of scope, since the threads
    // hold it by reference.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FoldFamilyKeys, Examples) {
    struct Row {
        QString key;
        QString into;
    };
    // Keys that differ only in spaces fold to the shorter one, and a key may also fold to another
    // that begins or ends it. Ending is enough for a short word where beginning isn't: "the
    // harbour" folds to "harbour", but "harbour lights" stays. The ending needs some length, so "x
    // cab" folds to "cab" while "x ab" stays, and a long key such as "old town by the harbour"
    // isn't folded by its ending.
    const QList<Row> rows = {
        {QStringLiteral("goldenharbour"), QStringLiteral("goldenharbour")},
        {QStringLiteral("golden harbour"), QStringLiteral("goldenharbour")},
        {QStringLiteral("golden harbour reprise"), QStringLiteral("goldenharbour")},
        {QStringLiteral("harbour"), QStringLiteral("harbour")},
        {QStringLiteral("the harbour"), QStringLiteral("harbour")},
        {QStringLiteral("old town by the harbour"), QStringLiteral("old town by the harbour")},
        {QStringLiteral("harbour lights"), QStringLiteral("harbour lights")},
        {QStringLiteral("cab"), QStringLiteral("cab")},
        {QStringLiteral("x cab"), QStringLiteral("cab")},
        {QStringLiteral("ab"), QStringLiteral("ab")},
        {QStringLiteral("x ab"), QStringLiteral("x ab")},
        {QStringLiteral("paper boats"), QStringLiteral("paper boats")},
        {QStringLiteral("paper boats#2"), QStringLiteral("paper boats#2")},
        {QStringLiteral("harbour #2"), QStringLiteral("harbour #2")},
        {QStringLiteral("harbour #2 live"), QStringLiteral("harbour #2 live")},
        {QStringLiteral("alpha beta"), QStringLiteral("alpha beta")},
        {QStringLiteral("alpha beta #1"), QStringLiteral("alpha beta")},
    };
    // All rows go in as one set, because the target of a key depends on which other keys are
    // present. A new row can therefore change the result of an old one.
    QSet<QString> keys;
    for (const Row& r : rows) keys.insert(r.key);
    const QHash<QString, QString> fold = foldFamilyKeys(keys);
    // Keys that fold into nothing else are still in the map, pointing to themselves, so a lookup
    // of a known key never yields an empty string.
    EXPECT_EQ(fold.size(), keys.size());
    for (const Row& r : rows) EXPECT_EQ(fold.value(r.key), r.into) << "key: " << r.key.toStdString();
}

TEST(FoldFamilyKeys, SmallSetsAndTies) {
    EXPECT_TRUE(foldFamilyKeys({}).isEmpty());
    const auto one = foldFamilyKeys({QStringLiteral("harbour")});
    EXPECT_EQ(one, (QHash<QString, QString>{{"harbour", "harbour"}}));

    // Equal length and equal squash form: one is the other's target, and the
    // map still never needs following twice.
    const auto tie = foldFamilyKeys({QStringLiteral("ab c"), QStringLiteral("a bc")});
    // Which of the two keys wins is left open; they only have to share a target that maps to
    // itself.
    const QString target = tie.value(QStringLiteral("ab c"));
    EXPECT_EQ(tie.value(QStringLiteral("a bc")), target);
    EXPECT_EQ(tie.value(target), target);

    // Prefix rule with a suffix candidate ignored for a long key.
    const auto longKey = foldFamilyKeys({QStringLiteral("night drive"), QStringLiteral("night drive at the harbour"),
                                         QStringLiteral("harbour")});
    EXPECT_EQ(longKey.value(QStringLiteral("night drive at the harbour")), QStringLiteral("night drive"));
}

TEST(FoldFamilyKeys, EveryValueIsItsOwnTarget) {
    QSet<QString> keys;
    const QStringList words = {"harbour", "golden", "the", "lights", "reprise", "x", "old town"};
    // Joining each pair of words with and without a space yields many keys that begin, end or
    // equal one another once spaces are ignored, such as "golden harbour" and "goldenharbour".
    // That gives chains of possible targets a chance to form.
    for (const QString& a : words)
        for (const QString& b : words) {
            keys.insert(a);
            keys.insert(a + u' ' + b);
            keys.insert(a + b);
        }
    const auto fold = foldFamilyKeys(keys);
    EXPECT_EQ(fold.size(), keys.size());
    // Looking up a target must return the target itself, so callers need one lookup and never have
    // to follow a chain.
    for (auto it = fold.cbegin(); it != fold.cend(); ++it)
        EXPECT_EQ(fold.value(it.value()), it.value()) << it.key().toStdString();
}
