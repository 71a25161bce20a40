#include "core/TrackSearch.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QList>

using namespace sonark;

TEST(TrackSearchFold, Examples) {
    struct Row {
        QString in;
        QString out;
    };
    const QList<Row> rows = {
        {QStringLiteral("Beyoncé"), QStringLiteral("beyonce")},
        {QStringLiteral("Beyoncé – Halo (Live)"), QStringLiteral("beyonce halo live")},
        {QStringLiteral("AC/DC"), QStringLiteral("ac dc")},
        {QStringLiteral("!?…"), QString()},
        {QString(), QString()},
        {QStringLiteral("  Hello,   World!  "), QStringLiteral("hello world")},
        {QStringLiteral("Ｇｏｌｄｅｎ　Ｈａｒｂｏｕｒ１"), QStringLiteral("golden harbour1")},
        {QStringLiteral("İSTANBUL"), QStringLiteral("istanbul")},
        {QStringLiteral("KIRMIZI"), QStringLiteral("kirmizi")},
        {QStringLiteral("Straße"), QStringLiteral("strasse")},
        {QStringLiteral("🌅 Sunrise 🌅"), QStringLiteral("sunrise")},
        {QStringLiteral("Don’t_Stop"), QStringLiteral("don t stop")},
        {QStringLiteral("Track ٣"), QStringLiteral("track ٣")},
        {QStringLiteral("海の歌"), QStringLiteral("海の歌")},
    };
    const icu::Locale old = icu::Locale::getDefault();
    for (const char* locale : {"en_US", "tr_TR", "el_GR"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        for (const Row& r : rows) EXPECT_EQ(TrackSearch::fold(r.in), r.out) << locale << " " << r.in.toStdString();
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(old, status);
}

TEST(TrackSearchFold, SpellingsOfOneNameFoldTogether) {
    const QStringList same = {QStringLiteral("Beyonce\u0301 HALO"), QStringLiteral("beyoncé halo"),
                              QStringLiteral("ＢＥＹＯＮＣＥ – halo"), QStringLiteral("Beyoncé/Halo!")};
    for (const QString& s : same) EXPECT_EQ(TrackSearch::fold(s), QStringLiteral("beyonce halo")) << s.toStdString();
    // Final and medial sigma fold alike.
    EXPECT_EQ(TrackSearch::fold(QStringLiteral("ΧΟΡΟΣ")), TrackSearch::fold(QStringLiteral("\u03c7\u03bf\u03c1\u03bf\u03c2")));
}

namespace {

// An entry made the way the calling screen makes it: folded titles, fields
// and their distinct words.
TrackSearch::Entry entry(const QString& id, const QString& title, const QString& artist,
                         std::optional<qint64> recency = std::nullopt, qint64 clips = 0,
                         const QStringList& releases = {}, const QStringList& fileNames = {}) {
    TrackSearch::Entry e;
    e.id = id;
    e.title = title;
    e.artist = artist;
    e.recency = recency;
    e.clips = clips;
    const QString t = TrackSearch::fold(title);
    const QString a = TrackSearch::fold(artist);
    e.titles = {t, a.isEmpty() ? t : a + u' ' + t};
    for (const QString& field : QStringList{title, artist} + releases + fileNames) {
        const QString folded = TrackSearch::fold(field);
        if (folded.isEmpty()) continue;
        e.fields << folded;
        for (const QString& w : folded.split(u' '))
            if (!e.words.contains(w)) e.words << w;
    }
    return e;
}

QStringList ids(const QList<TrackSearch::Entry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.id;
    return out;
}

}  // namespace

TEST(TrackSearch, TiersOfOneSong) {
    const TrackSearch::Entry halo = entry(QStringLiteral("h"), QStringLiteral("Halo"), QStringLiteral("Beyoncé"));
    struct Row {
        const char* query;
        std::optional<int> tier;
    };
    const Row rows[] = {
        {"Beyonce halo", 6}, {"HALO", 6},  {"hal", 5},       {"beyonce ha", 5}, {"halo bey", 4},
        {"bey", 5},          {"alo", 3},   {"yonc", 3},      {"hallo", 2},      {"beyonse", 2},
        {"hlao", {}},        {"xyz", {}},  {"halo zzz", {}},
    };
    for (const Row& r : rows) {
        const QString q = TrackSearch::fold(QString::fromUtf8(r.query));
        EXPECT_EQ(TrackSearch::tier(q, halo), r.tier) << r.query;
        EXPECT_EQ(TrackSearch::search(QString::fromUtf8(r.query), {halo}).size(), r.tier ? 1 : 0) << r.query;
    }
}

TEST(TrackSearch, FieldsBeyondTitleAndArtist) {
    const TrackSearch::Entry e = entry(QStringLiteral("1"), QStringLiteral("Intro"), QStringLiteral("Nadia"), {}, 0,
                                       {QStringLiteral("Summer EP")}, {QStringLiteral("NAD_001_master")});
    EXPECT_EQ(TrackSearch::tier(QStringLiteral("summer"), e), 4);
    EXPECT_EQ(TrackSearch::tier(QStringLiteral("mer ep"), e), 3);  // a field contains the whole query
    EXPECT_EQ(TrackSearch::tier(QStringLiteral("nad 001"), e), 4);
    EXPECT_EQ(TrackSearch::tier(QStringLiteral("ntro mast"), e), 3);  // each word inside some field
}

TEST(TrackSearch, NearMisses) {
    struct Row {
        const char* query;
        const char* word;
        bool near;
    };
    const Row rows[] = {
        {"danse", "dance", true},      // one substitution
        {"dance", "dancing", true},    // "danci" is one substitution away
        {"hallo", "halo", true},       // one deletion
        {"halo", "hallo", true},       // one insertion
        {"dancing", "dance", false},   // the word is too short for the query
        {"abcde", "vwxyz", false},
        {"sunrise", "sunrsie", false}, // a swap is two edits
        {"sunrise", "sunrises", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TrackSearch::isNear(QString::fromUtf8(r.query), QString::fromUtf8(r.word)), r.near)
            << r.query << " " << r.word;
    // Nearness is only tried for words of 5 characters or more.
    const TrackSearch::Entry love = entry(QStringLiteral("l"), QStringLiteral("Love"), QString());
    EXPECT_FALSE(TrackSearch::tier(QStringLiteral("lvoe"), love));
    // Characters are user-perceived: "ñ" written with a combining mark is one.
    EXPECT_TRUE(TrackSearch::isNear(QStringLiteral("man\u0303ana"), QStringLiteral("mañanas")));
}

TEST(TrackSearch, RankOrder) {
    const QList<TrackSearch::Entry> entries = {
        entry(QStringLiteral("a"), QStringLiteral("Night Drive"), QStringLiteral("Zed"), {}, 9),
        entry(QStringLiteral("b"), QStringLiteral("Night"), QStringLiteral("Zed"), {}, 0),
        entry(QStringLiteral("c"), QStringLiteral("Nightfall"), QStringLiteral("Amy"), 3, 0),
        entry(QStringLiteral("d"), QStringLiteral("Nightingale"), QStringLiteral("Bo"), 1, 0),
        entry(QStringLiteral("e"), QStringLiteral("Midnight"), QStringLiteral("Cy"), {}, 5),
        entry(QStringLiteral("f"), QStringLiteral("Other"), QStringLiteral("Cy"), {}, 50),
        entry(QStringLiteral("g"), QStringLiteral("night drive"), QStringLiteral("Ann"), {}, 9),
    };
    // "b" is exact (tier 6); then tier 5 by recency (d before c), then without
    // recency by clips and title (a and g tie on clips: "night drive" twice, id
    // decides); "e" contains it (tier 3); "f" is not found.
    EXPECT_EQ(ids(TrackSearch::search(QStringLiteral("night"), entries)),
              (QStringList{"b", "d", "c", "a", "g", "e"}));
    // Empty and punctuation-only queries list everything by artist, title, id.
    const QStringList all = {"c", "g", "d", "e", "f", "b", "a"};
    EXPECT_EQ(ids(TrackSearch::search(QString(), entries)), all);
    EXPECT_EQ(ids(TrackSearch::search(QStringLiteral(" ?! "), entries)), all);

    // Titles are ordered as the same text whatever their Unicode form: a
    // decomposed "É" ties with a precomposed one (the id decides), and both
    // follow a plain "E".
    const QList<TrackSearch::Entry> accents = {
        entry(QStringLiteral("z"), QString::fromUtf8("E\u0301clair"), QStringLiteral("Bo")),
        entry(QStringLiteral("y"), QString::fromUtf8("\u00c9clair"), QStringLiteral("Bo")),
        entry(QStringLiteral("x"), QStringLiteral("Eclair"), QStringLiteral("Bo")),
    };
    EXPECT_EQ(ids(TrackSearch::search(QStringLiteral("clair"), accents)), (QStringList{"x", "y", "z"}));
    TrackSearch::Ranker ranker(accents);
    EXPECT_EQ(ranker.rank(QStringLiteral("clair")), (std::vector<qsizetype>{2, 1, 0}));
    EXPECT_EQ(ranker.rank(QStringLiteral("clai")), (std::vector<qsizetype>{2, 1, 0}));
}

TEST(TrackSearch, ATypedTextExtendingTheLastIsSearchedAmongItsMatchesOnly) {
    struct Row {
        const char* previous;
        const char* next;
        bool narrows;
    };
    const Row rows[] = {
        {"ni", "nig", true},
        {"night", "nightf", true},      // past 5 characters on both sides
        {"night", "night d", true},     // a new word
        {"night d", "night dr", true},
        {"nigh", "nigh dr", true},      // the short word stays short
        {"nigh", "night", false},       // 4 to 5: the typo test now applies
        {"nig", "night drive", false},
        {"night", "nigh", false},       // deleting
        {"ab", "ac", false},
        {"", "a", false},
        {"ab", "ab", true},
        {"cafe", "cafe\u00df", false},  // beyond ASCII, a character may be several units
    };
    for (const Row& r : rows)
        EXPECT_EQ(TrackSearch::narrows(QString::fromUtf8(r.previous), QString::fromUtf8(r.next)), r.narrows)
            << r.previous << " → " << r.next;

    // Keystroke by keystroke the ranker gives what a search from scratch
    // gives: "nigt" finds nothing, "nigth" finds Night by one typo.
    const QList<TrackSearch::Entry> entries = {
        entry(QStringLiteral("a"), QStringLiteral("Night"), QStringLiteral("Zed")),
        entry(QStringLiteral("b"), QStringLiteral("Nightfall"), QStringLiteral("Amy"), 0),
        entry(QStringLiteral("c"), QStringLiteral("Drive"), QStringLiteral("Nina")),
        entry(QStringLiteral("d"), QStringLiteral("Night Drive"), QStringLiteral("Bo"), {}, 4),
        entry(QStringLiteral("e"), QStringLiteral("Other"), QStringLiteral("Cy")),
    };
    TrackSearch::Ranker ranker(entries);
    struct Step {
        const char* query;
        qsizetype tested;  // all 5, or the matches before
    };
    const Step steps[] = {{"n", 5},        {"ni", 4},     {"nig", 4},     {"nigt", 3},     {"nigth", 5},
                          {"", 0},         {"night", 5},  {"night ", 3},  {"night d", 3},  {"night dr", 2},
                          {"night", 5},    {"Nightf", 3}, {"nightfx", 3}};
    for (const Step& step : steps) {
        const QString query = QString::fromUtf8(step.query);
        EXPECT_EQ(ranker.rank(query), TrackSearch::rank(query, entries)) << step.query;
        EXPECT_EQ(ranker.lastTested(), step.tested) << step.query;
    }
    EXPECT_EQ(TrackSearch::rank(QStringLiteral("nigth"), entries), (std::vector<qsizetype>{1, 3, 0}));
    EXPECT_TRUE(TrackSearch::rank(QStringLiteral("nigt"), entries).empty());
}
