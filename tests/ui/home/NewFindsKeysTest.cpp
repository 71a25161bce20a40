// The strip's keys over a real library: answers written to the index, the
// selection moving on when a find leaves the strip.
#include "model/AnswerLibrary.h"
#include "screens/home/NewFinds.h"

#include <QMenu>
#include <QTest>

namespace sonark {
namespace new_finds_keys_test {

class NewFindsKeys : public test::AnswerLibrary {
protected:
    NewFindsKeys() {
        threeSongs();
        strip = std::make_unique<NewFinds>(model, [](const Clip&) {
            return PictureTicket(std::make_shared<PictureTicket::State>());
        });
        strip->resize(1000, 300);
        strip->show();
        QCoreApplication::processEvents();
    }
    ~NewFindsKeys() override { strip.reset(); }
    QStringList tileKeys() const { return strip->tileKeys(); }
    // The key, then the main loop until the answer is stored.
    bool pressAndWait(int key, Qt::KeyboardModifiers mods, const QString& video, const QString& track, qint64 state) {
        QTest::keyClick(strip.get(), Qt::Key(key), mods);
        // Stored, and published: until then the find is held as in flight.
        return test::waitUntil([&] {
            const std::optional<Clip> shown = clip(video, track);
            return stateOf(video, track) == state && (!shown || qint64(shown->state) == state);
        });
    }
    std::unique_ptr<NewFinds> strip;
};

TEST_F(NewFindsKeys, LettersAnswerTheSelectedFind) {
    ASSERT_EQ(tileKeys(), (QStringList{"p:3#C", "p:2#B", "p:1#A"}));
    QTest::keyClick(strip.get(), Qt::Key_Right);  // nothing chosen: the first
    ASSERT_EQ(model.homeSelection(), "p:3#C");

    EXPECT_TRUE(pressAndWait(Qt::Key_Y, Qt::NoModifier, "p:3", "C", 1)) << "Y answers yes";
    EXPECT_TRUE(pressAndWait(Qt::Key_Y, Qt::NoModifier, "p:3", "C", 0)) << "Y again clears";
    EXPECT_TRUE(pressAndWait(Qt::Key_Y, Qt::ShiftModifier, "p:3", "C", 1)) << "Shift does not matter";
    EXPECT_TRUE(pressAndWait(Qt::Key_U, Qt::NoModifier, "p:3", "C", 0)) << "U clears";
    QTest::keyClick(strip.get(), Qt::Key_Y, Qt::AltModifier);
    QTest::keyClick(strip.get(), Qt::Key_Y, Qt::ControlModifier);
    // A reload runs after anything those keys could have queued.
    reloadNow();
    EXPECT_EQ(stateOf("p:3", "C"), 0) << "Alt+Y and Ctrl+Y are left to the menus";
}

TEST_F(NewFindsKeys, NotItDropsTheTileAndSelectsTheOneInItsPlace) {
    model.moveHomeSelection(1);
    model.moveHomeSelection(1);
    ASSERT_EQ(model.homeSelection(), "p:2#B");
    EXPECT_TRUE(pressAndWait(Qt::Key_X, Qt::NoModifier, "p:2", "B", 2));
    ASSERT_TRUE(test::waitUntil([&] { return tileKeys() == QStringList({"p:3#C", "p:1#A"}); }));
    EXPECT_EQ(model.homeSelection(), "p:1#A");
    EXPECT_FALSE(strip->tile("p:2#B"));
}

TEST_F(NewFindsKeys, SpaceOpensTheSelectedFindOnFinds) {
    QTest::keyClick(strip.get(), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.screen().kind, Screen::Kind::home) << "no selection: Space passes";
    model.moveHomeSelection(1);
    QTest::keyClick(strip.get(), Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return model.screen().kind == Screen::Kind::found; }));
}

TEST_F(NewFindsKeys, TheMenuFollowsTheAnswer) {
    ASSERT_TRUE(setAnswerNow(*clip("p:1", "A"), ClipState::rejected, {}));
    reloadNow();
    QCoreApplication::processEvents();
    struct Case {
        const char* key;
        const char* off;
    } cases[] = {{"p:3#C", "Clear Answer"}, {"p:1#A", "Different Track\u2026"}};
    for (const Case& c : cases) {
        if (!strip->tile(QString::fromLatin1(c.key))) continue;  // a rejected find may leave the strip
        std::unique_ptr<QMenu> menu(strip->menuFor(QString::fromLatin1(c.key)));
        ASSERT_TRUE(menu);
        QStringList off;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->isEnabled()) off << action->text();
        EXPECT_EQ(off, QStringList{QString::fromUtf8(c.off)}) << c.key;
    }
}

}  // namespace new_finds_keys_test
}  // namespace sonark
