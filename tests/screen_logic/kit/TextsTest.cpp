#include "screens/kit/logic/Texts.h"

#include <gtest/gtest.h>

namespace sonark::kit {
namespace {

TEST(KitTextsTest, OutsideTextIsMadeSafeForEachKindOfField) {
    struct Case {
        QString plain;
        QString menu;
        QString title;
        QString message;
    };
    const QString pre = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    const Case cases[] = {
        {"<b>x</b> & y.mov", "<b>x</b> && y.mov", "<b>x</b> & y.mov", pre + "&lt;b&gt;x&lt;/b&gt; &amp; y.mov</p>"},
        {"Mix [*]", "Mix [*]", "Mix [*][*]", pre + "Mix [*]</p>"},
        {"A&&B\tC", "A&&&&B C", "A&&B\tC", pre + "A&amp;&amp;B\tC</p>"},
        {"\"Q\" 'R'", "\"Q\" 'R'", "\"Q\" 'R'", pre + "&quot;Q&quot; 'R'</p>"},
        {"", "", "", pre + "</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuText(c.plain), c.menu) << c.plain.toStdString();
        EXPECT_EQ(windowTitle(c.plain), c.title) << c.plain.toStdString();
        EXPECT_EQ(message(c.plain), c.message) << c.plain.toStdString();
        EXPECT_EQ(tooltip(c.plain), c.message) << c.plain.toStdString();
    }
}

TEST(KitTextsTest, AMenuShowsItsPlainTextBack) {
    for (const QString& plain : {QStringLiteral("<b>x</b> & y.mov"), QStringLiteral("&&&"), QStringLiteral("R&B & Soul")})
        EXPECT_EQ(shownMenuText(menuText(plain)), plain) << plain.toStdString();
    // A mnemonic of our own menus is only a mark.
    EXPECT_EQ(shownMenuText(QStringLiteral("&Open")), QStringLiteral("Open"));
}

}  // namespace
}  // namespace sonark::kit
