// Files dragged onto the window: the highlight's text by screen, drags that
// carry no file refused, and the drop handed to the model with the screen's hint.
#include "screens/commands/WindowDropTarget.h"

#include "app/MainWindow.h"
#include "model/FieldWrites.h"
#include "screens/commands/TrackDragging.h"
#include "screens/window/Sidebar.h"
#include "ui/ScreenKit.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QSplitter>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace sonark {
namespace window_drop_test {

class WindowDropTest : public test::ScreenTest {
protected:
    // The window is not activated here, since these tests send their drag events straight to a
    // widget and need no keyboard focus.
    std::unique_ptr<MainWindow> openWindow() {
        auto window = std::make_unique<MainWindow>(*model);
        window->resize(MainWindow::defaultSize);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return window;
    }
    // Sends a drag of `data` into the split view; whether it was taken.
    static bool enter(MainWindow& window, QMimeData& data) {
        // The event goes to the splitter itself, without the platform's drag machinery. A drop
        // event starts out ignored, so the result is true only if a handler accepted it. The event
        // keeps just a pointer to the data, which the caller must keep alive.
        QWidget* area = window.splitter();
        QDragEnterEvent event(area->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &event);
        return event.isAccepted();
    }
};

TEST_F(WindowDropTest, HighlightSaysWhatADropAddsHere) {
    struct Case {
        Screen screen;
        const char* text;
    };
    const Case cases[] = {
        {Screen(Screen::Kind::catalog), "Drop to add tracks"},
        {Screen(Screen::Kind::footage), "Drop to add footage"},
        {Screen(Screen::Kind::home), "Drop tracks or footage"},
    };
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        for (const Case& c : cases) {
            // The screen is set before the window is made, and each case gets a new window, so no
            // highlight is carried over from the case before.
            model->setScreen(c.screen);
            auto window = openWindow();
            QMimeData files;
            // The test does not create this file: a local file URL is enough for the drag to be
            // taken.
            files.setUrls({QUrl::fromLocalFile("/tmp/one.wav")});
            ASSERT_TRUE(enter(*window, files));
            settle();
            DropHighlight* highlight = window->dropTarget()->highlight();
            EXPECT_TRUE(highlight->isVisible());
            EXPECT_EQ(highlight->text(), QString::fromUtf8(c.text));
            // Qt passes over a widget with this attribute when it looks for the one under the
            // pointer, so the highlight does not come between the drag and the splitter it covers.
            EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
            if (c.screen.kind == Screen::Kind::catalog) shot(*window, "commands", "drop", "tracks");
            // There is no settle after the leave event, so the highlight has to be hidden by the
            // time sendEvent returns.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window->splitter(), &leave);
            EXPECT_FALSE(highlight->isVisible());
        }
    }
}

TEST_F(WindowDropTest, OnlyFileDragsAreTaken) {
    auto window = openWindow();
    QMimeData text;
    text.setText("Harbour Song");
    EXPECT_FALSE(enter(*window, text));
    QMimeData web;
    // This drag does carry a URL, but not one of a local file, so having URLs is not enough to be
    // taken.
    web.setUrls({QUrl("https://example.com/a.wav")});
    EXPECT_FALSE(enter(*window, web));
    EXPECT_FALSE(window->dropTarget()->highlight()->isVisible());
}

TEST_F(WindowDropTest, DropGoesToTheModelWithTheScreensHint) {
    QTemporaryDir dir;
    // The folder has to exist on disk, because the question this test listens for is the one asked
    // about folders.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Drop"));
    const QString folder = dir.filePath("Drop");
    // The model asks before it adds dropped folders: the kind it asks about
    // is the screen's hint.
    QStringList askedKinds;
    // The hook records the word and answers no, so the test learns the hint without agreeing to an
    // add.
    model->confirmBroad = [&askedKinds](QStringList, QString word, FolderWalker::Kind) -> QCoro::Task<bool> {
        askedKinds << word;
        co_return false;
    };
    struct Case {
        Screen::Kind screen;
        const char* kindWord;
    };
    for (const Case& c : {Case{Screen::Kind::catalog, "audio file"}, Case{Screen::Kind::footage, "video"}}) {
        // The list is emptied for each case because the check below compares it whole: one word
        // and no more, so a second question would fail it too.
        askedKinds.clear();
        model->setScreen(Screen(c.screen));
        auto window = openWindow();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(folder)});
        ASSERT_TRUE(enter(*window, files));
        // The drop follows an enter on the same widget with the same data, as in a real drag.
        QDropEvent drop(QPointF(window->splitter()->rect().center()), Qt::CopyAction, &files, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(window->splitter(), &drop);
        EXPECT_TRUE(drop.isAccepted()) << "taken at once";
        EXPECT_FALSE(window->dropTarget()->highlight()->isVisible());
        // The drop is accepted inside sendEvent, but the model's question may come later from its
        // own task, so it is waited for.
        ASSERT_TRUE(test::waitUntil([&] { return !askedKinds.isEmpty(); }));
        EXPECT_EQ(askedKinds, QStringList{QString::fromUtf8(c.kindWord)});
    }
}

}  // namespace window_drop_test
}  // namespace sonark

namespace sonark {
namespace window_drop_test {

TEST_F(WindowDropTest, TrackDragOverAReleaseRowHighlightsItAndARemovedReleaseRefuses) {
    ReleaseGroup release;
    release.id = "r1";
    release.name = "Harbour Songs";
    release.videos = 1;
    // The release is in the model before the window opens, so the sidebar has a row for it. Rows
    // are looked up by a key made of the kind and the id, here "release:r1".
    writeField(model->releases).set({release});
    auto window = openWindow();
    auto* drop = window->sidebar()->list()->viewport()->findChild<QWidget*>("releaseDropHighlight");
    ASSERT_TRUE(drop);
    const int row = window->sidebar()->rows()->rowOf("release:r1");
    ASSERT_GE(row, 0);
    const QRect rect = window->sidebar()->list()->visualRect(window->sidebar()->rows()->index(row, 0));
    // Both the enter and the drop event point at this data, so it is held here until the end of
    // the test.
    std::unique_ptr<QMimeData> data(TrackDragging::mimeData({"t1", "t2"}));
    QDragEnterEvent enter(rect.center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The row's rectangle is in viewport coordinates, so the event is sent to the viewport and not
    // to the list.
    QCoreApplication::sendEvent(window->sidebar()->list()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(drop->isVisible());
    // The highlight is a descendant of the viewport and reaches 6 pixels past the row at each side
    // and 2 above and below. A row at 0,40 of 200 by 24 gives -6,38 and 212 by 28.
    EXPECT_EQ(drop->geometry(), rect.adjusted(-6, -2, 6, 2));
    EXPECT_FALSE(window->dropTarget()->highlight()->isVisible()) << "a track drag is not a file drop";
    // The release went meanwhile: the drop is refused.
    writeField(model->releases).set({});
    // No settle comes between emptying the releases and the drop, so the refusal cannot count on
    // queued updates having run first.
    QDropEvent dropped(QPointF(rect.center()), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->sidebar()->list()->viewport(), &dropped);
    EXPECT_FALSE(dropped.isAccepted());
    // A refused drop ends the drag as well, so the highlight has to go just as after an accepted
    // one.
    EXPECT_FALSE(drop->isVisible());
}

}  // namespace window_drop_test
}  // namespace sonark
