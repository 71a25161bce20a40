/*
 * Checks how a song title is reduced to its base name, and the memo that remembers the results.
 * Version suffixes are stripped, white space is tidied, and a leading artist is dropped when it is
 * the track's own. The memo tests use a Names object of their own, so its size and its count of
 * computed titles start from zero; the thread test also calls the process-wide memo. The last test
 * compares the tidying with an equivalent chain of regular expressions.
 */
#include "core/SongTitle.h"

#include "core/Regex.h"
#include "core/Text.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QList>

#include <thread>
#include <vector>

using namespace sonark;

TEST(StripVersionSuffixes, Table) {
    struct Row {
        const char* title;
        const char* base;
    };
    // Suffixes come off one at a time from the end, at most four: of the five groups after "Kite",
    // "(Mix)" survives. Stripping stops at the first group that isn't version words, so "(V3)"
    // stays after "(Dub)" and "(Final Master)" are gone. Opening and closing brackets need not
    // match. An en dash works as a separator, an em dash doesn't. A title that is nothing but a
    // suffix, such as "(Radio Edit)", is kept, so the base is never emptied that way.
    const QList<Row> rows = {
        {"Night Drive (Extended Mix)", "Night Drive"},
        {"Harbour Lights ( Club Mix )", "Harbour Lights"},
        {"Glass  Town  ( Dub )", "Glass Town"},
        {"Paper Boats - Radio Edit [24 bit]", "Paper Boats"},
        {"Paper Boats [24bit]", "Paper Boats [24bit]"},
        {"Kite [WAV 44.1]", "Kite"},
        {"Kite (24-bit)", "Kite"},
        {"Kite (2024)", "Kite (2024)"},
        {"Kite (New!)", "Kite"},
        {"Paper Boats (feat. Ann Vale)", "Paper Boats (feat. Ann Vale)"},
        {"Paper Boats (Instrumental) - Remastered 2019", "Paper Boats"},
        {"Kite (V3) (Final Master) (Dub)", "Kite (V3)"},
        {"Kite - V2 - Final", "Kite - V2"},
        {"Kite (Mix) (Edit) (Dub) (Club) (Radio)", "Kite (Mix)"},
        {"Kite (Extended Mix]", "Kite"},
        {"Kite – Clean", "Kite"},
        {"Kite — Clean", "Kite — Clean"},
        {"Harbour Lights - Part Two", "Harbour Lights - Part Two"},
        {"(Radio Edit)", "(Radio Edit)"},
        {"Extended Mix", "Extended Mix"},
        {"  Kite  ", "Kite"},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(stripVersionSuffixes(u8(r.title)), u8(r.base)) << r.title;
}

TEST(IsVersionWords, NumbersAloneNameNoVersion) {
    // One word that isn't a version word spoils the whole text, as "Part" does in "Radio Edit
    // Part". Numbers and tokens like "V2" or "24bit" are not enough by themselves.
    for (const char* s : {"", "2024", "V2", "24bit", "v2 24bit", "feat. Ann", "Radio Edit Part"})
        EXPECT_FALSE(isVersionWords(u8(s))) << s;
    // A number is accepted beside a real version word: "V2 Final" passes because of "Final". "24
    // bit" passes where "24bit" fails, since the space makes "bit" a word of its own.
    for (const char* s : {"Radio Edit", "V2 Final", "mp3 128", "RADIO-EDIT", "24 bit", "120bpm kick"})
        EXPECT_TRUE(isVersionWords(u8(s))) << s;
}

TEST(TidySpaces, BracketsAndRuns) {
    struct Row {
        const char* in;
        const char* out;
    };
    const QList<Row> rows = {
        {"( Club Mix )", "(Club Mix)"},
        {"[ Dub ]", "[ Dub ]"},  // square brackets are left alone
        {"a \t b", "a b"},
        {"a\tb", "a\tb"},  // one white-space character stays as it is
        {"\t a ", "a"},
        {"( )", "()"},
        {"Kite", "Kite"},
    };
    for (const Row& r : rows) EXPECT_EQ(tidySpaces(u8(r.in)), u8(r.out)) << r.in;
}

TEST(SongTitle, DropsTheArtistOnlyWhenItIsTheTracksArtist) {
    Grouping::Names names;
    // The artist matches without regard to case. With another artist, as in the next check, the
    // prefix stays but the version suffix still goes.
    EXPECT_EQ(names.songTitle(u8("Silver Lake - Night Drive (Radio Edit)"), u8("silver lake")), u8("Night Drive"));
    EXPECT_EQ(names.songTitle(u8("Silver Lake - Night Drive (Radio Edit)"), u8("Ann Vale")),
              u8("Silver Lake - Night Drive"));
}

TEST(SongTitleMemo, ARepeatedPairIsFoundAndArtistsAreKeptApart) {
    Grouping::Names names;
    const QString title = u8("Kite (Dub)");
    EXPECT_EQ(names.songTitle(title, u8("Ann Vale")), u8("Kite"));
    // computed() counts titles worked out and size() counts entries held, so a repeated question
    // must leave both unchanged.
    EXPECT_EQ(names.computed(), 1u);
    EXPECT_EQ(names.songTitle(title, u8("Ann Vale")), u8("Kite"));
    EXPECT_EQ(names.computed(), 1u);
    EXPECT_EQ(names.size(), 1);
    // The same title with another artist is its own entry.
    names.songTitle(title, u8("Kestrel"));
    EXPECT_EQ(names.computed(), 2u);
    EXPECT_EQ(names.size(), 2);
    // The separator keeps «a» + «b|c» apart from «a|b» + «c».
    names.songTitle(u8("Kite|"), u8("x"));
    names.songTitle(u8("Kite"), u8("|x"));
    // Joined directly, both pairs would read "Kite|x", and with a "|" between them both would read
    // "Kite||x". Either key would merge them and leave 3 entries.
    EXPECT_EQ(names.size(), 4);
}

TEST(SongTitleMemo, TheNextNewPairAfterTheCapEmptiesTheMemo) {
    Grouping::Names names;
    // The loop runs to cap inclusive, so it stores cap + 1 pairs. The memo may exceed the cap by
    // one, because the size is tested only when the next new pair arrives.
    for (int i = 0; i <= Grouping::Names::cap; ++i) names.songTitle(QString::number(i), QString());
    EXPECT_EQ(names.size(), Grouping::Names::cap + 1);
    // A pair already held is found without emptying anything.
    names.songTitle(QStringLiteral("7"), QString());
    EXPECT_EQ(names.size(), Grouping::Names::cap + 1);
    EXPECT_EQ(names.songTitle(u8("Kite (Dub)"), QString()), u8("Kite"));
    EXPECT_EQ(names.size(), 1);
    // cap + 1 pairs from the loop and one for "Kite (Dub)". The repeated "7" adds nothing, and
    // emptying the memo doesn't reset the count.
    EXPECT_EQ(names.computed(), quint64(Grouping::Names::cap) + 2);
}

// Run under ThreadSanitizer too (scripts/test): the lock must cover every
// read and write of the map, and the work outside it must share nothing.
TEST(SongTitleMemo, EightThreadsAskingAtOnce) {
    Grouping::Names names;
    constexpr int threads = 8;
    constexpr int pairs = 400;
    std::vector<std::thread> workers;
    // One counter per thread, each written by its own thread alone, so the counting needs no lock.
    std::vector<int> wrong(threads, 0);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < pairs; ++i) {
                    // Each thread starts 37 places further on than the one before but still visits
                    // all 400 numbers in a round. The threads therefore ask for the same pairs at
                    // different moments, which mixes hits with misses.
                    const int n = (i + t * 37) % pairs;
                    const QString artist = QStringLiteral("Artist %1").arg(n % 7);
                    const QString title = artist + QStringLiteral(" - Song %1 (Extended Mix)").arg(n);
                    if (names.songTitle(title, artist) != QStringLiteral("Song %1").arg(n)) ++wrong[t];
                    // The process-wide memo is shared the same way.
                    if (Grouping::songTitle(title, artist) != QStringLiteral("Song %1").arg(n)) ++wrong[t];
                }
        });
    // Joining comes before the counters are read: it makes the workers' writes visible here.
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(names.size(), pairs);
    // Two threads may both work out a title they both missed, never more often.
    EXPECT_GE(names.computed(), quint64(pairs));
    // The range is 400 to 3200. The three rounds don't raise the upper bound, since a thread finds
    // in later rounds what it asked for in the first.
    EXPECT_LE(names.computed(), quint64(pairs) * threads);
}

// The spacing clean-up is written by hand for speed; it must agree with its
// definition by patterns on every short text over the characters that matter.
TEST(TidySpaces, AgreesWithItsPatternsOnEveryShortText) {
    const Regex openRun(uR"(\(\s+)");
    const Regex closeRun(uR"(\s+\))");
    const Regex manyRun(uR"(\s{2,})");
    const QString alphabet = u8(" \t\n(a)[\u00a0");
    QList<QString> texts = {QString()};
    // Each pass extends the texts of the previous length by each of the 8 characters, giving 1 + 8
    // + 64 + 512 + 4096 = 4681 texts. The new ones are collected apart because appending to the
    // list being walked would invalidate the loop.
    for (int length = 1; length <= 4; ++length) {
        QList<QString> longer;
        for (const QString& t : texts)
            if (t.size() == length - 1)
                for (const QChar c : alphabet) longer.append(t + c);
        texts += longer;
    }
    int wrong = 0;
    for (const QString& t : texts) {
        // Runs are collapsed before trimming, and the order shows: "a \n" becomes "a " and then
        // "a". Trimming first would stop at the line break and leave a trailing space.
        QString expected = openRun.replaceAll(t, u8("("));
        expected = closeRun.replaceAll(expected, u8(")"));
        expected = text::trimmed(manyRun.replaceAll(expected, u8(" ")));
        // The counter rises only on a mismatch. The first four are printed and the rest just
        // counted, so a broken rule doesn't flood the output.
        if (tidySpaces(t) != expected && ++wrong < 5) ADD_FAILURE() << "text: " << t.toStdString();
    }
    EXPECT_EQ(wrong, 0);
}
