/*
 * Checks how undo entries added through the registrar behave on a window's QUndoStack. An entry
 * goes on the stack with a text and a handler, Ctrl+Z reaches it through the window's undo action,
 * and the token from add lets it be retired early. The tests cover use once, retiring in and out
 * of a handler, the model retiring an entry together with its notice, and a registrar that goes
 * before its stack.
 */
#include "model/FieldWrites.h"
#include "screens/kit/UndoStackRegistrar.h"
#include "ui/ScreenKit.h"

#include <QAction>
#include <QMainWindow>
#include <QUndoStack>
#include <QtTest/QTest>

namespace sonark {
namespace {

class UndoStackTest : public test::ScreenTest {
protected:
    UndoStackTest() : registrar(std::make_shared<kit::UndoStackRegistrar>(&stack)) {
        undoAction = stack.createUndoAction(&window);
        undoAction->setShortcut(QKeySequence::Undo);
        // A shortcut works only while its action belongs to a widget in the active window, hence
        // adding it here and waiting for activation below.
        window.addAction(undoAction);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 1000));
    }
    void pressUndo() {
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        settle();
    }

    QMainWindow window;
    // Declared before the registrar, which holds its address: the stack is built first and
    // destroyed last of the two.
    QUndoStack stack;
    std::shared_ptr<kit::UndoStackRegistrar> registrar;
    QAction* undoAction = nullptr;
};

TEST_F(UndoStackTest, CtrlZRunsARegisteredUndoOnce) {
    int undone = 0;
    // QUndoStack runs a command's redo as soon as it is pushed, so the handler must not be tied to
    // redo. The zero below checks that.
    registrar->add(QStringLiteral("Different Track"), [&] { ++undone; });
    EXPECT_EQ(undone, 0) << "adding does the work again";
    EXPECT_TRUE(undoAction->isEnabled());
    EXPECT_EQ(undoAction->text(), "Undo Different Track");
    pressUndo();
    EXPECT_EQ(undone, 1);
    pressUndo();
    EXPECT_EQ(undone, 1) << "an entry is used once";
    EXPECT_FALSE(stack.canRedo()) << "there is nothing to redo";
    EXPECT_FALSE(undoAction->isEnabled());
}

TEST_F(UndoStackTest, EntriesUndoNewestFirstAndARetiredOneLeavesTheStack) {
    QStringList undone;
    const qint64 first = registrar->add(QStringLiteral("Rock & Roll"), [&] { undone << "first"; });
    registrar->add(QStringLiteral("Second"), [&] { undone << "second"; });
    const qint64 third = registrar->add(QStringLiteral("Third"), [&] { undone << "third"; });
    registrar->retire(third);
    registrar->retire(third);  // twice, and an unknown token: nothing
    registrar->retire(999);
    // Three were added and one retired. The repeated token and the unknown one removed nothing
    // more.
    EXPECT_EQ(stack.count(), 2);
    pressUndo();
    EXPECT_EQ(undone, QStringList{"second"}) << "the retired entry costs no press";
    EXPECT_EQ(undoAction->text(), "Undo Rock && Roll") << "the ampersand is shown, not a mnemonic";
    registrar->retire(first);
    EXPECT_EQ(stack.count(), 0);
    pressUndo();
    EXPECT_EQ(undone, QStringList{"second"});
}

TEST_F(UndoStackTest, AnUndoThatRetiresOrAddsEntriesLeavesTheStackSound) {
    QStringList undone;
    qint64 other = 0;
    other = registrar->add(QStringLiteral("Other"), [&] { undone << "other"; });
    // Declared ahead of the handler, which captures it by reference and reads it when it runs. By
    // then add has returned and the token is in place.
    qint64 self = 0;
    self = registrar->add(QStringLiteral("Self"), [&] {
        undone << "self";
        // The model retires the entry being undone and another one, and
        // registers a new one, all from inside the handler.
        registrar->retire(self);
        registrar->retire(other);
        registrar->add(QStringLiteral("Later"), [&] { undone << "later"; });
    });
    pressUndo();
    EXPECT_EQ(undone, QStringList{"self"});
    // Self was used up, Other was retired from inside it, and Later was added, so one entry is
    // left. The registrar's count and the stack's must both say so.
    EXPECT_EQ(registrar->entries(), 1u);
    EXPECT_EQ(stack.count(), 1);
    pressUndo();
    EXPECT_EQ(undone, (QStringList{"self", "later"}));
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(UndoStackTest, TheModelsRetireTakesTheWindowEntryAndTheNoticeTogether) {
    model->undoRegistrar = registrar;
    int undone = 0;
    const QList<CorrectionUndo> undo{{QStringLiteral("v-1"), QStringLiteral("t-1")}};
    const qint64 token = registrar->add(QStringLiteral("Different Track"), [&] { ++undone; });
    // Pairs the undo list with the token of the window's entry. The model is later given just the
    // list and has to find the entry through this pair.
    model->correctionEntries.append({undo, token});
    writeField(model->notice).set(Notice::info("Moved 1 find.", NoticeAction{NoticeAction::UndoCorrection{undo}}));
    // What the notice's Undo does first: the window's entry and the notice go.
    model->retireCorrectionUndo(undo);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(model->notice().has_value());
    pressUndo();
    EXPECT_EQ(undone, 0);
    // The model belongs to the base fixture and outlives this class's stack, so it lets go of the
    // registrar that points at that stack.
    model->undoRegistrar.reset();
}

TEST_F(UndoStackTest, ARegistrarGoneFirstLeavesHarmlessEntries) {
    int undone = 0;
    registrar->add(QStringLiteral("Gone"), [&] { ++undone; });
    // The stack may still hold the entry, and a press can reach it, but with the registrar gone
    // its handler must not run.
    registrar.reset();
    pressUndo();
    EXPECT_EQ(undone, 0);
}

}  // namespace
}  // namespace sonark
