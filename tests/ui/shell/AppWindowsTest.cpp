// The window program's own parts: where the main window opens, and the
// socket through which a later copy asks the first to show itself.
#include "app/MainWindow.h"
#include "app/OtherCopy.h"

#include "support/TempDir.h"
#include "ui/ScreenKit.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <future>

namespace sonark {
namespace appwindowstest {

class AppWindows : public test::ScreenTest {};

TEST_F(AppWindows, TheMainWindowOpensCentredAtItsSizeAndWhereItWasLeft) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    {
        MainWindow window(*model);
        window.placeOnScreen();
        EXPECT_EQ(window.size(), MainWindow::defaultSize);
        EXPECT_EQ(window.geometry().center(), room.center());
        EXPECT_EQ(window.minimumSize(), MainWindow::leastSize);
        expectTexts(window, {"Home"});
        checkPlainText(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        shot(window, "shell", "shell", "empty");
        setLook(Look::dark);
        settle();
        shot(window, "shell", "shell", "empty");
        setLook(Look::light);

        window.resize(1250, 700);
        window.move(room.topLeft() + QPoint(40, 30));
        settle();
        window.close();  // keeps where it was
    }
    ASSERT_TRUE(kit.settings->contains(MainWindow::geometryKey));
    MainWindow again(*model);
    again.placeOnScreen();
    EXPECT_EQ(again.size(), QSize(1250, 700));
    EXPECT_TRUE(room.contains(again.geometry()));

    // A kept size below the least, or beyond the screen, is brought back in.
    again.resize(2400, 300);
    again.keepGeometry();
    MainWindow third(*model);
    third.placeOnScreen();
    EXPECT_EQ(third.size(), QSize(room.width(), MainWindow::leastSize.height()));
    EXPECT_TRUE(room.contains(third.geometry()));
}

TEST_F(AppWindows, ALaterCopyAsksTheFirstToShowItself) {
    test::TempDir dir;
    const QString folder = dir.file("data");
    // Nobody listens yet.
    EXPECT_FALSE(othercopy::activate(folder, 200));

    othercopy::Listener listener;
    ASSERT_TRUE(listener.listen(folder));
    QSignalSpy shown(&listener, &othercopy::Listener::shown);
    // The asking copy blocks on its answer: here it asks from another thread
    // while this one serves.
    auto asking = std::async(std::launch::async, [folder] { return othercopy::activate(folder); });
    while (asking.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QTest::qWait(5);
    EXPECT_TRUE(asking.get());
    EXPECT_EQ(shown.size(), 1);

    // Anything but the request is dropped unanswered.
    QLocalSocket stranger;
    stranger.connectToServer(othercopy::serverName(folder));
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("open /etc/passwd\n");
    stranger.flush();
    for (int i = 0; i < 50 && stranger.state() == QLocalSocket::ConnectedState; ++i) QTest::qWait(10);
    EXPECT_EQ(stranger.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(shown.size(), 1);

    // Another data folder is another socket.
    EXPECT_NE(othercopy::serverName(folder), othercopy::serverName(dir.file("other")));
}

}  // namespace appwindowstest
}  // namespace sonark
