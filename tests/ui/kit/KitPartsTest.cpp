/*
 * Checks the smaller parts of the kit one behaviour at a time, from symbols, menus and sheets to
 * keyed cards, empty states, look changes and scroll areas. Tests that read positions or laid-out
 * sizes show the widget and call settle() first, because layouts and deferred deletions need the
 * event loop to run. The look and Qt's message handler belong to the whole process, so a change to
 * either reaches beyond the widget under test. The message collector and the page of paragraphs
 * are helpers for one test each.
 */
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Sheet.h"
#include "screens/kit/ScrollFit.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "ui/ScreenKit.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace sonark {
namespace {

using KitPartsTest = test::ScreenTest;

TEST_F(KitPartsTest, EverySymbolHasItsFileAndDrawsInTheAskedColour) {
    for (const QString& name : kit::symbols::names()) {
        EXPECT_TRUE(kit::symbols::exists(name)) << name.toStdString() << " has no file in src/screens/kit/symbols";
        const QImage image = kit::symbols::pixmap(name, QColor(0x12, 0x34, 0x56), 24).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Two thresholds: alpha above 64 counts as ink, soft edges included, but the
                // colour is compared only from 250 up, since the colour of a translucent pixel can
                // come back rounded. A pixel of alpha 100 is therefore ink whose colour is not
                // judged.
                if (pixel.alpha() > 64) ++inked;
                if (pixel.alpha() < 250) continue;
                EXPECT_EQ(pixel.rgb(), QColor(0x12, 0x34, 0x56).rgb()) << name.toStdString();
                // Leaves the current row only, so a symbol in the wrong colour reports at most one
                // failure per row instead of one per pixel.
                if (pixel.rgb() != QColor(0x12, 0x34, 0x56).rgb()) break;
            }
        // Catches a file that loads but renders blank, which the null check above lets through.
        EXPECT_GT(inked, 10) << name.toStdString() << " draws nothing";
    }
    // And the other way: every file is a listed symbol.
    QDirIterator files(QStringLiteral(":/symbols"));
    while (files.hasNext()) {
        // Symbol names contain dots. completeBaseName cuts only the last suffix and keeps
        // "music.note" whole, where baseName would return "music".
        const QString name = files.nextFileInfo().completeBaseName();
        EXPECT_TRUE(kit::symbols::names().contains(name)) << name.toStdString() << " is not listed";
    }
    // An unknown name yields a null pixmap, not a substitute drawing.
    EXPECT_FALSE(kit::symbols::exists(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(kit::symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 24).isNull());
}

TEST_F(KitPartsTest, ALongMenuScrollsInOneColumn) {
    QMenu menu;
    // The menu has no actions yet; the callback adds them when it is about to open.
    kit::fillOnShow(&menu, [](QMenu* m) {
        for (int i = 0; i < 200; ++i) kit::addPlainAction(m, QStringLiteral("Folder %1").arg(i));
    });
    menu.popup(QPoint(10, 10));
    settle();
    ASSERT_EQ(menu.actions().size(), 200);
    const QRect screen = menu.screen()->availableGeometry();
    EXPECT_LE(menu.height(), screen.height());
    EXPECT_LT(menu.width(), 600) << "wrapped into columns";
    // A menu too tall for the screen can be split into columns, which would put the last action to
    // the right of the first.
    EXPECT_EQ(menu.actionGeometry(menu.actions().constLast()).x(), menu.actionGeometry(menu.actions().constFirst()).x());
    menu.close();
    // Filled afresh each time it opens.
    menu.popup(QPoint(10, 10));
    settle();
    // Adding to the old actions instead of replacing them would give 400.
    EXPECT_EQ(menu.actions().size(), 200);
    menu.close();
}

TEST_F(KitPartsTest, ASheetOwnsReturnAndBackspace) {
    QMainWindow window;
    int windowReturn = 0, windowBackspace = 0;
    // Two window commands on the same keys the sheet uses. The application-wide context ties them
    // to the whole program rather than to the focused window, so their counters show whether a key
    // pressed in the sheet got through.
    auto* returnCommand = new QAction(&window);
    returnCommand->setShortcut(Qt::Key_Return);
    returnCommand->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(returnCommand, &QAction::triggered, [&] { ++windowReturn; });
    auto* deleteCommand = new QAction(&window);
    deleteCommand->setShortcut(Qt::Key_Backspace);
    deleteCommand->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(deleteCommand, &QAction::triggered, [&] { ++windowBackspace; });
    window.addAction(returnCommand);
    window.addAction(deleteCommand);
    window.resize(600, 400);
    window.show();

    auto* sheet = new kit::Sheet(&window);
    auto* field = new QLineEdit(QStringLiteral("abc"), sheet);
    auto* cancel = new kit::KitButton(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, sheet);
    auto* save = new kit::KitButton(QStringLiteral("Save"), kit::PrimaryButtonStyle{}, sheet);
    cancel->move(0, 40);
    save->move(100, 40);
    int saved = 0, cancelled = 0;
    QObject::connect(save, &QPushButton::clicked, [&] { ++saved; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelled; });
    sheet->setDefaultButton(save);
    sheet->open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->activateWindow();
    // Keyboard focus takes effect only in an active window, so the keys below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, 1000));
    field->setFocus();
    settle();

    // The cursor stands at the end of the initial text, so one Backspace turns "abc" into "ab".
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("ab")) << "the field edits";
    cancel->setFocus();
    // The focus is on Cancel now, which has no use for Backspace: the key must end in the sheet.
    // Return must go to Save, the default button, and not to the button with the focus.
    QTest::keyClick(cancel, Qt::Key_Backspace);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(windowBackspace, 0);
    EXPECT_EQ(windowReturn, 0);
    EXPECT_EQ(cancelled, 0) << "a focused button is not the default";
    EXPECT_EQ(saved, 1);
    // With autoDefault on, a focused push button in a dialog becomes the default, and Return would
    // click Cancel.
    EXPECT_FALSE(cancel->autoDefault());

    save->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(saved, 1) << "a disabled default does nothing";
    int returned = 0;
    // The return action works while the default button is still disabled, so Return no longer
    // depends on Save.
    sheet->setReturnAction([&] { ++returned; });
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returned, 1);
    sheet->close();
}

TEST_F(KitPartsTest, KeyedCardsKeepTheCardOfEveryKeySeenBefore) {
    kit::KeyedCards cards;
    QStringList made;
    // Records each call, so the list shows for which keys a card was really built.
    const auto make = [&](const QString& key) {
        made << key;
        return new QLabel(key);
    };
    cards.setKeys({"a", "b", "c"}, make);
    // A QPointer turns null when its widget is destroyed. It serves both to compare identity and
    // to see that a card was deleted.
    QPointer<QWidget> a = cards.card("a"), b = cards.card("b"), c = cards.card("c");
    // Covers four cases at once: c and a change places and keep their cards, d is new, b is gone,
    // and the second a is ignored. Only d calls make, so the record ends as a, b, c, d.
    cards.setKeys({"c", "a", "d", "a"}, make);
    // Gives a deferred deletion of b's card the chance to run before the pointer is read.
    settle();
    EXPECT_EQ(made, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(cards.keys(), (QStringList{"c", "a", "d"}));
    EXPECT_EQ(cards.card("a"), a.data());
    EXPECT_EQ(cards.card("c"), c.data());
    EXPECT_TRUE(b.isNull()) << "the card of a key gone is gone";
    EXPECT_EQ(cards.card("b"), nullptr);
    cards.resize(200, 400);
    cards.show();
    settle();
    // The cards stand in the order of the last key list, not in the order they were made.
    EXPECT_LT(cards.card("c")->y(), cards.card("a")->y());
    EXPECT_LT(cards.card("a")->y(), cards.card("d")->y());
}

TEST_F(KitPartsTest, ButtonsFadeWhenDisabledByStyle) {
    struct Case {
        const char* what;
        kit::ButtonStyle style;
        double disabled;
        QSizePolicy::Policy horizontal;
    };
    // The primary and secondary styles fade when disabled and keep a fixed width. The two answer
    // styles stay fully opaque and expand to fill their row.
    const Case cases[] = {
        {"primary", kit::PrimaryButtonStyle{}, 0.4, QSizePolicy::Fixed},
        {"secondary", kit::SecondaryButtonStyle{}, 0.45, QSizePolicy::Fixed},
        {"confirm", kit::ConfirmButtonStyle{true}, 1.0, QSizePolicy::Expanding},
        {"reject", kit::RejectButtonStyle{false}, 1.0, QSizePolicy::Expanding},
    };
    for (const Case& c : cases) {
        kit::KitButton button(QStringLiteral("Yes"), c.style);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0) << c.what;
        button.setEnabled(false);
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), c.disabled) << c.what;
        EXPECT_EQ(button.sizePolicy().horizontalPolicy(), c.horizontal) << c.what;
    }
}

TEST_F(KitPartsTest, SmallViewsShowTheirInputs) {
    kit::Eyebrow eyebrow(QStringLiteral("Needs you"));
    EXPECT_EQ(eyebrow.text(), QStringLiteral("NEEDS YOU"));
    kit::Stat stat(QStringLiteral("1,204"), QStringLiteral("finds"));
    // The accessible name joins number and caption, so a screen reader speaks them as one phrase.
    EXPECT_EQ(stat.accessibleName(), QStringLiteral("1,204 finds"));
    kit::NewBadge badge;
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("New"));
    kit::ConfidencePill pill(Confidence::likely, 3);
    // Three windows are told as about 24 seconds, which is 8 seconds for each window.
    EXPECT_EQ(pill.accessibleName(), QStringLiteral("Likely, heard for about 24 seconds"));
    kit::ConfidencePill bare(Confidence::maybe, std::nullopt);
    EXPECT_EQ(bare.accessibleName(), QStringLiteral("Maybe"));
    EXPECT_LT(bare.sizeHint().width(), pill.sizeHint().width());
}

// Qt takes a plain function as its message handler, which cannot capture a local list; this
// pointer tells it where to write. While it is null, nothing is collected.
QStringList* kitPartsWarnings = nullptr;
// Keeps warnings only. The handler replaces the one before it and passes nothing on, so other
// messages are not printed while it is installed.
void kitPartsCollect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && kitPartsWarnings) kitPartsWarnings->append(message);
}

TEST_F(KitPartsTest, AnEmptyStateFirstLaidOutNarrowTakesOneLineWhenWidened) {
    // A screen's empty state is often laid out before its window has its
    // size: the heights found at that width must not stay.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* empty = new kit::EmptyState(QStringLiteral("music.note"), QStringLiteral("Add footage to look for your music"),
                                      QStringLiteral("Sonark listens to the sound of your videos."), &window);
    column->addWidget(empty);
    // At 150 pixels the title has to wrap; at the 1100 set later it fits on one line.
    window.resize(150, 600);
    window.show();
    settle();
    QLabel* title = nullptr;
    // The title is found by its text among the child labels, since the empty state also holds its
    // line and its symbol.
    for (QLabel* label : empty->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Add footage to look for your music")) title = label;
    ASSERT_NE(title, nullptr);
    const int narrowHeight = title->height();
    window.resize(1100, 600);
    settle();
    const int oneLine = title->fontMetrics().lineSpacing();
    EXPECT_LT(title->height(), narrowHeight);
    // A few pixels of slack over the line spacing, still far less than a second line would need.
    EXPECT_LE(title->height(), oneLine + 4);
}

TEST_F(KitPartsTest, AnEmptyStateWithoutALineLaysOutWithoutComplaint) {
    QStringList warnings;
    kitPartsWarnings = &warnings;
    // Installed before the widgets exist, so that warnings from construction and from the first
    // layout are caught too.
    const QtMessageHandler before = qInstallMessageHandler(kitPartsCollect);
    QWidget window;
    window.resize(500, 400);
    auto* empty = new kit::EmptyState(QStringLiteral("music.note"), QStringLiteral("Nothing here"), QString(), &window);
    empty->resize(500, 400);
    window.show();
    settle();
    // Setting a line and clearing it again takes the layout through both states after it has been
    // shown.
    empty->setLine(QStringLiteral("Now a line"));
    empty->setLine(QString());
    settle();
    // The old handler must be back and the pointer cleared before the local list is destroyed, or
    // a later warning would be written to a dead object.
    qInstallMessageHandler(before);
    kitPartsWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // An empty line must leave no visible label behind, so the title is the only text.
    EXPECT_EQ(visibleTexts(window), QStringList{QStringLiteral("Nothing here")});
}

TEST_F(KitPartsTest, ALookRecoloursTheApplication) {
    setLook(Look::dark);
    EXPECT_EQ(kit::currentLook(), Look::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x13, 0x10, 0x19));
    EXPECT_EQ(kit::colour(Palette::hairline), QColor(0x2F, 0x27, 0x40));
    setLook(Look::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF6, 0xF3, 0xFB));
    // The hairline is opaque in the dark look but a translucent ink in the light one: alpha 26 of
    // 255, about a tenth.
    EXPECT_EQ(kit::colour(Palette::hairline), QColor(0x1A, 0x15, 0x23, 26));
    // A tinted label follows the look.
    QLabel label;
    // This label has no parent and is not shown, so the new colour has to reach it without any
    // window.
    kit::tint(&label, Palette::ink);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0x1A, 0x15, 0x23));
    setLook(Look::dark);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0xFA, 0xFA, 0xFC));
    // So does one inside an open window, which Qt reaches only through its
    // window, and the symbol of an empty state drawn in the look's accent.
    setLook(Look::light);
    QWidget window;
    auto* inner = kit::plainLabel(QStringLiteral("Inner"), QFont(), Palette::ink, &window);
    auto* empty = new kit::EmptyState(QStringLiteral("music.note"), QStringLiteral("Nothing"), QString(), &window);
    window.show();
    settle();
    // Kept as an image of its own, to be compared once the look has changed and the symbol is
    // drawn again.
    const QImage lightSymbol = empty->findChild<QLabel*>()->pixmap().toImage();
    setLook(Look::dark);
    settle();
    EXPECT_EQ(inner->palette().color(QPalette::WindowText), QColor(0xFA, 0xFA, 0xFC));
    EXPECT_NE(empty->findChild<QLabel*>()->pixmap().toImage(), lightSymbol);
    setLook(Look::light);
    // No desktop portal in the tests: the system look is light.
    kit::applyLook(Look::system);
    // The expected look is worked out from the portal's answer: no answer counts as not dark,
    // hence light. The check also holds where a portal does answer.
    EXPECT_EQ(kit::currentLook(), kit::desktopPrefersDark().value_or(false) ? Look::dark : Look::light);
}

// A page of wrapped paragraphs, the shape of a screen of cards.
QWidget* scrollFitPage(int paragraphs) {
    // Made without a parent: the scroll area takes ownership in setWidget.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    for (int i = 0; i < paragraphs; ++i) {
        auto* text = new QLabel(QStringLiteral("A paragraph long enough to wrap onto a second line in a narrow view, "
                                               "number %1.")
                                    .arg(i));
        // Wrapping makes the page's height depend on its width. A scroll bar narrows the page,
        // which can make it taller, and this is the case the fitting has to get right.
        text->setWordWrap(true);
        column->addWidget(text);
    }
    // Takes the spare height in a tall view, so the paragraphs are not spread apart.
    column->addStretch(1);
    return page;
}

TEST_F(KitPartsTest, AFittedScrollAreaShowsItsBarOnlyForAPageTallerThanTheView) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setWidget(scrollFitPage(2));
    // Called once, with the short page in place. The page is replaced below without another call,
    // so the fitting must follow the area and not its first page.
    kit::fitScrollBar(&area);
    area.resize(400, 300);
    area.show();
    settle();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());

    // Taller than the view: the bar shows and the page takes the width beside it,
    // with its whole height reachable.
    auto* tall = scrollFitPage(60);
    // The scroll area deletes the short page here.
    area.setWidget(tall);
    settle();
    ASSERT_TRUE(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(tall->width(), area.viewport()->width());
    // The height must be the one needed at the width beside the bar. A height measured at the full
    // width could be too small and cut off the last paragraphs.
    EXPECT_GE(tall->height(), tall->heightForWidth(tall->width()));

    // A view tall enough for it all drops the bar again.
    area.resize(400, 20000);
    settle();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());
    // The page gets back the width the bar had taken.
    EXPECT_EQ(tall->width(), area.viewport()->width());
}

TEST_F(KitPartsTest, AWrappedCardLabelMeasuresItsNewTextAfterAChange) {
    QLabel* label = footage::wrappingLabel(QStringLiteral("short"), 12, Palette::inkMuted);
    std::unique_ptr<QLabel> owner(label);
    const int oneLine = label->heightForWidth(200);
    // Asked twice at the same width, the label must give the same answer.
    EXPECT_EQ(label->heightForWidth(200), oneLine);
    label->setText(QStringLiteral("a much longer line of words that cannot fit in two hundred pixels, so it wraps "
                                  "onto several lines"));
    // A height remembered from "short" would fail here: a new text needs a new measurement even at
    // an unchanged width.
    EXPECT_GT(label->heightForWidth(200), oneLine);
    EXPECT_GT(label->heightForWidth(100), label->heightForWidth(200));
    // The same for the font. The height at size 24 must not survive the return to size 12, where
    // the text needs less room.
    label->setFont(kit::font(24));
    const int bigger = label->heightForWidth(200);
    label->setFont(kit::font(12));
    EXPECT_LT(label->heightForWidth(200), bigger);
}

}  // namespace
}  // namespace sonark
