/*
 * Pins the behaviour of the ICU-based regular expressions and text helpers, from case mapping,
 * folding and normal forms to trimming, character counts, word splitting and sort orders. Many
 * expected values depend on Unicode rules, so the tables mix scripts, combining marks and
 * characters outside the 16-bit range. Tests of case mapping and folding switch ICU's process-wide
 * default locale through a scoped object, to show that the result doesn't follow it. The ordering
 * tests separate a plain order by code point from the locale-aware orders, which take their locale
 * as an argument.
 */
#include "core/Regex.h"
#include "core/Text.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QList>

using namespace sonark;

namespace {

// Sets ICU's default locale for one test and puts the old one back.
class DefaultLocale {
public:
    // The old default is copied in the initialiser list, before the body replaces it.
    explicit DefaultLocale(const char* id) : old_(icu::Locale::getDefault()) {
        // ICU calls do nothing when handed a status that already holds a failure, so it has to
        // start at U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    // The destructor also runs when a failed assertion leaves the test early, so later tests don't
    // inherit the changed locale.
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(old_, status);
    }

private:
    icu::Locale old_;
};

}  // namespace

TEST(Regex, ReplacementIsLiteral) {
    const Regex digits(uR"((\d+))");
    // ICU's own replacement syntax would read "$1" as the captured group and the backslash as an
    // escape. The pattern has a group so that a reference would have something to pick up.
    EXPECT_EQ(digits.replaceAll(QStringLiteral("a1b22"), QStringLiteral("$1\\")), QStringLiteral("a$1\\b$1\\"));
}

// After an empty match the search has to move on by itself or it would never end. "abc" has four
// such matches, at offsets 0, 1, 2 and 3, and an empty text still has one.
TEST(Regex, EmptyMatchesAdvanceAndEnd) {
    const Regex anyX(uR"(x*)");
    // An empty match at every position that holds no x, as ICU finds them.
    EXPECT_EQ(anyX.replaceAll(QStringLiteral("abc"), QStringLiteral("-")), QStringLiteral("-a-b-c-"));
    EXPECT_EQ(anyX.allMatches(QString()).size(), 1);
}

TEST(Regex, PositionsAreUtf16Offsets) {
    const Regex dash(uR"(\s+-\s+)");
    const QString s = QStringLiteral("😀 - x");
    const auto m = dash.firstMatch(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, 2);  // the emoji is two UTF-16 units
    EXPECT_EQ(m->end, 5);
    EXPECT_EQ(s.mid(m->end), QStringLiteral("x"));
}

TEST(Regex, OptionsGroupsAndLookaround) {
    const Regex ci(uR"(\bmaster(ed)?\d*\b)", Regex::caseInsensitive);
    const QString s = QStringLiteral("Song MASTERED3");
    const auto m = ci.firstMatch(s);
    ASSERT_TRUE(m);
    // The match is read together with the subject, so text() and group() need the same string that
    // was searched.
    EXPECT_EQ(m->text(s), QStringLiteral("MASTERED3"));
    EXPECT_EQ(m->group(s, 1), QStringLiteral("ED"));
    EXPECT_FALSE(Regex(uR"(\bmaster\b)").contains(s));

    const Regex behind(uR"((?<=\S)-+)");
    // The two dashes after "a" are one match and become one space. The dash before "b" follows a
    // space, so the lookbehind rejects it and it stays.
    EXPECT_EQ(behind.replaceAll(QStringLiteral("a-- -b"), QStringLiteral(" ")), QStringLiteral("a  -b"));

    EXPECT_TRUE(Regex(uR"(^\s*masters?\s*$)", Regex::caseInsensitive).matchesWhole(QStringLiteral(" Masters ")));
    // The pattern is found in "masters" but leaves the "s" over, which is not a whole match.
    EXPECT_FALSE(Regex(uR"(master)").matchesWhole(QStringLiteral("masters")));
    EXPECT_EQ(Regex(uR"(a)").firstMatch(QStringLiteral("aa"), 1)->start, 1);
    // A start offset past the end gives no match instead of an error.
    EXPECT_FALSE(Regex(uR"(a)").firstMatch(QStringLiteral("aa"), 3));
}

// The accent mark, the Arabic digit and the underscore all count as word characters, so only "!"
// is replaced.
TEST(Regex, WordClassesFollowIcu) {
    // \w holds letters, marks and digits of every script; \s holds line breaks.
    EXPECT_EQ(Regex(uR"([^\w\s])").replaceAll(QStringLiteral("é\u0301ß٣_!\n"), QStringLiteral("#")),
              QStringLiteral("é\u0301ß٣_#\n"));
}

TEST(Regex, OutsidePatternsMayFailToCompile) {
    // A bad pattern yields an empty result that the caller can test, which suits patterns that
    // aren't fixed in the code.
    EXPECT_FALSE(Regex::tryCompile(QStringLiteral("(")));
    const auto ok = Regex::tryCompile(QStringLiteral("b+"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->removeAll(QStringLiteral("abba")), QStringLiteral("aa"));
}

TEST(Text, LowercaseIsTheDefaultMappingUnderEveryLocale) {
    struct Row {
        QString in;
        QString out;
    };
    const QList<Row> rows = {
        {QStringLiteral("İstanbul"), QStringLiteral("i\u0307stanbul")},
        {QStringLiteral("KIRMIZI"), QStringLiteral("kirmizi")},
        {QStringLiteral("ΧΟΡΟΣ ΣΑΣ"), QStringLiteral("\u03c7\u03bf\u03c1\u03bf\u03c2 \u03c3\u03b1\u03c2")},  // final sigma at each word's end
        {QStringLiteral("ΣΑ"), QStringLiteral("\u03c3\u03b1")},
        {QStringLiteral("ＡＢＣ"), QStringLiteral("ａｂｃ")},
        {QStringLiteral("Ǆ"), QStringLiteral("ǆ")},
        {QString(), QString()},
    };
    // Turkish rules would lowercase "I" to a dotless letter, so "KIRMIZI" would differ under tr_TR
    // if the default locale were consulted. Each pass restores the previous locale before the next
    // one sets its own.
    for (const char* locale : {"en_US", "tr_TR", "el_GR", "lt_LT"}) {
        DefaultLocale scoped(locale);
        for (const Row& r : rows) EXPECT_EQ(text::lowercased(r.in), r.out) << locale << " " << r.in.toStdString();
    }
}

TEST(Text, FoldingDropsCaseDiacriticsAndWidth) {
    struct Row {
        QString in;
        QString out;
    };
    // Folding can change the length: "ß" becomes "ss". The dotted capital "İ" lowercases to "i"
    // plus a combining dot, which is then dropped like any other mark, leaving "istanbul".
    const QList<Row> rows = {
        {QStringLiteral("Beyoncé"), QStringLiteral("beyonce")},
        {QStringLiteral("Beyonce\u0301"), QStringLiteral("beyonce")},
        {QStringLiteral("ＡＢＣ１２３"), QStringLiteral("abc123")},
        {QStringLiteral("ｶﾀｶﾅ"), QStringLiteral("カタカナ")},
        {QStringLiteral("Straße"), QStringLiteral("strasse")},
        {QStringLiteral("İstanbul"), QStringLiteral("istanbul")},
        {QStringLiteral("Ñandú"), QStringLiteral("nandu")},
        {QStringLiteral("ﬁ²"), QStringLiteral("fi²")},  // ligature folds by case; the superscript is no width form
    };
    for (const char* locale : {"en_US", "tr_TR"}) {
        DefaultLocale scoped(locale);
        for (const Row& r : rows)
            EXPECT_EQ(text::foldedForComparison(r.in), r.out) << locale << " " << r.in.toStdString();
    }
}

TEST(Text, NormalFormsAndCaseFolding) {
    EXPECT_EQ(text::nfc(QStringLiteral("e\u0301")), QStringLiteral("é"));
    EXPECT_EQ(text::nfd(QStringLiteral("é")), QStringLiteral("e\u0301"));
    EXPECT_EQ(text::nfkc(QStringLiteral("ﬁ")), QStringLiteral("fi"));
    // Latin-1 and plain ASCII texts, which skip the normaliser where that is
    // safe, next to the first combining mark and Latin-1's compatibility forms.
    const struct {
        QString in, nfc, nfd, nfkc;
    } forms[] = {
        {QStringLiteral("Day 1/clip.mov"), QStringLiteral("Day 1/clip.mov"), QStringLiteral("Day 1/clip.mov"),
         QStringLiteral("Day 1/clip.mov")},
        {QStringLiteral("café"), QStringLiteral("café"), QStringLiteral("cafe\u0301"), QStringLiteral("café")},
        {QStringLiteral("a\u00a0\u00aa\u02ff"), QStringLiteral("a\u00a0\u00aa\u02ff"),
         QStringLiteral("a\u00a0\u00aa\u02ff"), QStringLiteral("a a\u02ff")},
        {QStringLiteral("A\u030a"), QStringLiteral("\u00c5"), QStringLiteral("A\u030a"), QStringLiteral("\u00c5")},
        {QStringLiteral("\u1100\u1161"), QStringLiteral("\uac00"), QStringLiteral("\u1100\u1161"), QStringLiteral("\uac00")},
    };
    // "café" fits in Latin-1 and is already composed, yet its NFD differs, so a shortcut that
    // holds for NFC can't be reused for every form. In the same way the no-break space and "ª"
    // change only under NFKC.
    for (const auto& form : forms) {
        EXPECT_EQ(text::nfc(form.in), form.nfc) << form.in.toStdString();
        EXPECT_EQ(text::nfd(form.in), form.nfd) << form.in.toStdString();
        EXPECT_EQ(text::nfkc(form.in), form.nfkc) << form.in.toStdString();
    }
    EXPECT_EQ(text::caseFolded(QStringLiteral("Maße")), QStringLiteral("masse"));
    EXPECT_TRUE(text::equalsIgnoringCase(QStringLiteral("VANTA MODE"), QStringLiteral("vanta mode")));
    // Composed and decomposed spellings are equal here, but a missing accent still makes a
    // difference, as the next line shows. foldedForComparison is looser and drops accents.
    EXPECT_TRUE(text::equalsIgnoringCase(QStringLiteral("CAFE\u0301"), QStringLiteral("café")));
    EXPECT_FALSE(text::equalsIgnoringCase(QStringLiteral("cafe"), QStringLiteral("café")));
}

TEST(Text, TrimmingKeepsLineBreaks) {
    EXPECT_EQ(text::trimmed(QStringLiteral("\t\u00a0\u3000 a b \t")), QStringLiteral("a b"));
    // A line break isn't trimmed and also shields whatever lies behind it.
    EXPECT_EQ(text::trimmed(QStringLiteral("\na\n")), QStringLiteral("\na\n"));
    EXPECT_EQ(text::trimmed(QStringLiteral("  ")), QString());
    // The second argument is the set of characters to strip from both ends; the dash inside "a-b"
    // is left alone.
    EXPECT_EQ(text::trimmedOf(QStringLiteral("-_ a-b –"), u" -–_"), QStringLiteral("a-b"));
}

TEST(Text, CharactersAreGraphemeClusters) {
    struct Row {
        QString in;
        qsizetype count;
    };
    // Counts follow what a reader sees, not code units. CR and LF together are one character, the
    // family joined by zero width joiners is one, and four regional indicators pair up into two
    // flags.
    const QList<Row> rows = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("a\r\nb"), 3},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("👩\u200d👩\u200d👧x"), 2},
        {QStringLiteral("🇫🇷🇩🇪"), 2},
    };
    for (const Row& r : rows) EXPECT_EQ(text::characterCount(r.in), r.count) << r.in.toStdString();

    // Two characters here take three UTF-16 units. Cutting by units would give just "e" with its
    // accent.
    EXPECT_EQ(text::leftCharacters(QStringLiteral("e\u0301tat"), 2), QStringLiteral("e\u0301t"));
    EXPECT_EQ(text::leftCharacters(QStringLiteral("👩\u200d👩\u200d👧x"), 1), QStringLiteral("👩\u200d👩\u200d👧"));
    EXPECT_EQ(text::leftCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(text::leftCharacters(QStringLiteral("ab"), 0), QString());
}

TEST(Text, LettersAndUppercase) {
    EXPECT_FALSE(text::hasLetter(QStringLiteral("123 - !")));
    EXPECT_TRUE(text::hasLetter(QStringLiteral("1\u0301")));  // a mark counts
    EXPECT_TRUE(text::hasLetter(QStringLiteral("42 海")));
    // "V", the four letters of "MODE" and the bold "𝐀" make 6. The last is a surrogate pair, so
    // counting has to go by code point.
    EXPECT_EQ(text::uppercaseCount(QStringLiteral("Vanta MODE 𝐀")), 6);
}

TEST(SplitWords, SplitsAtEveryUnicodeWhiteSpace) {
    // Leading, trailing and repeated white space produce no empty words.
    EXPECT_EQ(splitWords(QStringLiteral("  a\tb\n\nc\u00a0d\u2028e\u3000f  ")),
              (QStringList{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(splitWords(QString()), QStringList());
    EXPECT_EQ(splitWords(QStringLiteral(" \n ")), QStringList());
    EXPECT_EQ(splitWords(QStringLiteral("a\u200bb")), (QStringList{"a\u200bb"}));  // zero width space is no white space
}

TEST(Text, PlainOrderIsByCodePointOfNormalisedText) {
    EXPECT_LT(text::comparePlain(QStringLiteral("B"), QStringLiteral("a")), 0);  // case-sensitive
    EXPECT_EQ(text::comparePlain(QStringLiteral("e\u0301"), QStringLiteral("é")), 0);
    // U+FF5E sorts before U+1F600 by code point, though its UTF-16 unit is larger.
    EXPECT_LT(text::comparePlain(QStringLiteral("～"), QStringLiteral("😀")), 0);
    EXPECT_TRUE(text::plainLess(QStringLiteral("ab"), QStringLiteral("abc")));
    // Either side of the surrogates and the private use area, past a common start.
    const QString ordered[] = {QStringLiteral("x\uD7FF"), QStringLiteral("x\uE000"), QStringLiteral("x\uFFFF"),
                               QStringLiteral("x\U00010000"), QStringLiteral("x\U0010FFFF")};
    // Compared by UTF-16 unit, U+10000 would come before U+E000, because its first surrogate is
    // 0xD800. Both directions are checked so that the sign is right either way round.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(text::comparePlain(ordered[i], ordered[i + 1]), 0) << i;
        EXPECT_GT(text::comparePlain(ordered[i + 1], ordered[i]), 0) << i;
    }
    // A long list sorted with each text normalised once: the same order as the
    // comparison, equal texts in their first order.
    QStringList names = {QStringLiteral("b"), QStringLiteral("e\u0301 2"), QStringLiteral("B"), QStringLiteral("é 1"),
                         QStringLiteral("😀"), QStringLiteral("é 2"), QStringLiteral("～")};
    // The function picks the text to sort by. Its return type is written out because a lambda
    // would otherwise return a copy of the name.
    text::stableSortPlain(names, [](const QString& name) -> const QString& { return name; });
    // The two spellings of "é 2" compare equal, so the decomposed one stays first, as in the
    // input.
    EXPECT_EQ(names, (QStringList{QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("é 1"),
                                  QStringLiteral("e\u0301 2"), QStringLiteral("é 2"), QStringLiteral("～"),
                                  QStringLiteral("😀")}));
}

TEST(Text, FileManagerOrder) {
    const char* en = "en_US";
    // Digit runs compare as numbers, so 2 comes before 10.
    EXPECT_LT(text::compareFileManagerOrder(QStringLiteral("Track 2"), QStringLiteral("Track 10"), en), 0);
    EXPECT_LT(text::compareFileManagerOrder(QStringLiteral("apple"), QStringLiteral("Banana"), en), 0);
    // Equal but for case: still a fixed order, never equal.
    const int ab = text::compareFileManagerOrder(QStringLiteral("abc"), QStringLiteral("ABC"), en);
    EXPECT_NE(ab, 0);
    // The tie-break on case must be antisymmetric: swapping the arguments flips the sign. A sort
    // given an inconsistent comparison has no defined result.
    EXPECT_EQ(text::compareFileManagerOrder(QStringLiteral("ABC"), QStringLiteral("abc"), en), -ab);
    EXPECT_EQ(text::compareFileManagerOrder(QStringLiteral("abc"), QStringLiteral("abc"), en), 0);

    EXPECT_EQ(text::compareLocalizedCaseInsensitive(QStringLiteral("abc"), QStringLiteral("ABC"), en), 0);
    // A machine in the C/POSIX locale still sorts without regard to case.
    for (const char* posix : {"en_US_POSIX", "c"}) {
        // Plain code order would put "Track 2" before "apple", since "T" is 0x54 and "a" is 0x61.
        EXPECT_LT(text::compareFileManagerOrder(QStringLiteral("apple"), QStringLiteral("Track 2"), posix), 0) << posix;
        EXPECT_LT(text::compareFileManagerOrder(QStringLiteral("Track 2"), QStringLiteral("track 10"), posix), 0) << posix;
    }
    // This comparison has no number handling: the digit "2" is larger than the "1" of "10", so the
    // result is the reverse of the file manager order. It ignores case but, as the next line
    // shows, not accents.
    EXPECT_GT(text::compareLocalizedCaseInsensitive(QStringLiteral("Track 2"), QStringLiteral("Track 10"), en), 0);
    EXPECT_NE(text::compareLocalizedCaseInsensitive(QStringLiteral("resume"), QStringLiteral("résumé"), en), 0);
}
