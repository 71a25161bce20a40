/*
 * Checks that text from outside, such as a file name with tags or an ampersand in it, reaches the
 * user letter for letter in labels, buttons, window titles, tooltips, menus and message boxes.
 * Each test builds widgets through the kit's helpers and reads back what Qt would display. The
 * last test turns to the checker itself and feeds it widgets that it must report.
 */
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Messages.h"
#include "screens/kit/logic/Texts.h"
#include "ui/ScreenKit.h"

#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QWindow>

namespace sonark {
namespace {

using PlainTextTest = test::ScreenTest;

// As rich text the tags would vanish, and in a button or menu text Qt takes a single ampersand as
// a shortcut mark, so either misreading changes what is read back.
const QString plainTextTricky = QStringLiteral("<b>x</b> & y.mov");

TEST_F(PlainTextTest, OutsideTextShowsLiterallyEverywhere) {
    QWidget window;
    auto* label = kit::plainLabel(plainTextTricky, kit::font(13), Palette::ink, &window);
    auto* button = new kit::KitButton(plainTextTricky, kit::PrimaryButtonStyle{}, &window);
    button->move(0, 40);
    window.setWindowTitle(kit::windowTitle(plainTextTricky));
    window.show();
    settle();
    expectTexts(window, {plainTextTricky});
    EXPECT_EQ(visibleTexts(window).count(plainTextTricky), 2) << "the label and the button";
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(button->title(), plainTextTricky);
    // text() is what Qt itself parses for shortcuts, while title() above gives the text as it was
    // passed in.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << "no letter of it is a shortcut";
    ASSERT_TRUE(window.windowHandle());
    // The native window's title is read because it is the one left after Qt has handled its
    // placeholder. The handle exists once the window has been shown.
    EXPECT_EQ(window.windowHandle()->title(), plainTextTricky);
    checkPlainText(window);

    // The tooltip, read back as the tooltip's rich text engine reads it.
    QTextDocument tip;
    tip.setHtml(kit::tooltip(plainTextTricky + QStringLiteral("\n  second line")));
    EXPECT_EQ(tip.toPlainText(), plainTextTricky + QStringLiteral("\n  second line"));

    // A menu item.
    QMenu menu;
    QAction* item = kit::addPlainAction(&menu, plainTextTricky);
    // Qt derives an unset icon text from the item's text by removing shortcut marks, so an
    // unescaped ampersand would be missing here.
    EXPECT_EQ(item->iconText(), plainTextTricky);
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
}

TEST_F(PlainTextTest, AModifiedMarkInATitleIsKept) {
    QWidget window;
    window.setWindowTitle(kit::windowTitle(QStringLiteral("Mix [*]")));
    // Qt turns a lone [*] in a title into the modified mark, or into nothing for an unmodified
    // window. With the flag set, the three characters survive only if the title was escaped.
    window.setWindowModified(true);
    window.show();
    settle();
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("Mix [*]"));
}

TEST_F(PlainTextTest, MessageBoxTextsArePlain) {
    QWidget window;
    QMessageBox* box = kit::plainMessageBox(&window, QMessageBox::Warning, plainTextTricky, plainTextTricky,
                                            QStringLiteral("Couldn't read ") + plainTextTricky + QStringLiteral("."));
    kit::addPlainButton(box, QStringLiteral("Keep & Go"), QMessageBox::AcceptRole);
    box->show();
    settle();
    expectTexts(*box, {plainTextTricky, QStringLiteral("Couldn't read ") + plainTextTricky + QStringLiteral("."),
                       QStringLiteral("Keep & Go")});
    checkPlainText(*box);
    box->close();
}

TEST_F(PlainTextTest, TheCheckFindsTextsThatWouldBeReadAsRichText) {
    QWidget window;
    // A QLabel starts as Qt::AutoText and decides from its content, so this one would show a bold
    // x.
    auto* guessing = new QLabel(QStringLiteral("<b>x</b>"), &window);
    guessing->setObjectName(QStringLiteral("guessing"));
    auto* plain = kit::plainLabel(QStringLiteral("fine"), kit::font(13), Palette::ink, &window);
    plain->move(0, 30);
    // One offender out of two labels: the plain one isn't reported. value(0) gives an empty string
    // for an empty list, so the next check would fail rather than read past the end.
    EXPECT_EQ(richTextOffenders(window).size(), 1);
    EXPECT_TRUE(richTextOffenders(window).value(0).contains(QStringLiteral("guessing")));

    // A box whose informative text guesses its format, as QMessageBox leaves it.
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("a"));
    box.setInformativeText(QStringLiteral("<i>b</i>"));
    // setTextFormat reaches the box's main text but not its informative text, which leaves that
    // one to be reported.
    EXPECT_EQ(richTextOffenders(box).size(), 1);
    QMessageBox guessingBox;
    // This text has no tags and is reported all the same: what counts is that the format is
    // guessed, not what the text holds today.
    guessingBox.setText(QStringLiteral("a"));
    EXPECT_FALSE(richTextOffenders(guessingBox).isEmpty());
}

}  // namespace
}  // namespace sonark
