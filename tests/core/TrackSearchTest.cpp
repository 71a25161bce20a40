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
