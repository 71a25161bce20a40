/*
 * Asks the kit for text fonts at four pixel sizes and for its display font, and checks what Qt
 * makes of them.
 */
#include "ui/ScreenKit.h"
#include "screens/kit/Fonts.h"

#include <QFontInfo>

namespace sonark {
namespace {

using FontsTest = test::ScreenTest;

TEST_F(FontsTest, InterfaceTextIsTheKitsFaceAtExactPixelSizes) {
    for (int px : {11, 13, 17, 28}) {
        const QFont f = kit::font(px, QFont::DemiBold);
        // QFontInfo names the face Qt matched, not the one requested, so a fallback font fails
        // here.
        EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(f.pixelSize(), px);
        EXPECT_EQ(f.weight(), QFont::DemiBold);
    }
    const QFont display = kit::displayFont(28);
    EXPECT_EQ(display.pixelSize(), 28);
    EXPECT_GE(display.weight(), QFont::ExtraBold);
}

}  // namespace
}  // namespace sonark
