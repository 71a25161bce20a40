// A find dragged out of the clip table into another program's window, under a
// real X server: the other program takes the find's title at once and, once
// the handout is made, its file. The drag is the X server's own: xdotool
// presses, moves and lets go of the pointer from a thread of the test while
// the main thread runs the drag. Skipped without an X server or xdotool.
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "model/exports/HandoutBoard.h"
#include "screens/finds/ClipTable.h"
#include "screens/finds/logic/ClipRows.h"
#include "support/TempDir.h"
#include "ui/finds/FakeHandoutRunner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <thread>

namespace sonark {
namespace clip_drag_out_test {

// The receiver's window, away from the table's.
constexpr int receiverX = 1200, receiverY = 200, receiverW = 420, receiverH = 300;

ThumbnailSource dragNoPictures() {
    return [](const Clip&) {
        auto state = std::make_shared<PictureTicket::State>();
        PictureTicket::deliver(state, std::nullopt);
        return PictureTicket(state);
    };
}

Clip dragFind() {
    Clip c;
    c.videoID = QStringLiteral("v1");
    c.trackID = QStringLiteral("t1");
    c.windows = 3;
    c.filmed = 10;
    c.sourceID = QStringLiteral("shows");
    c.sourcePath = QStringLiteral("/footage/Shows");
    c.relPath = QStringLiteral("Tour/v1.mov");
    c.fileName = QStringLiteral("v1.mov");
    c.title = QStringLiteral("Night Drive");
    c.artist = QStringLiteral("Ann");
    c.clipStart = 65;
    c.trackOffset = 30;
    c.duration = 200;
    return c;
}

QStringList logLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

int countOf(const QStringList& lines, const QString& line) { return int(lines.count(line)); }

// Runs one xdotool command to its end; false when it failed or took over 10 s.
bool xdotool(const QString& program, const QStringList& args) {
    QProcess run;
    run.start(program, args);
    if (!run.waitForFinished(10000)) {
        run.kill();
        run.waitForFinished(2000);
        return false;
    }
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// One drag by the X server's pointer from `from` to `to`, where the receiver
// writes its log to `log`. Runs on a thread of its own while the main thread
// runs the drag's loop; whatever happens, the button is let go at the end, so
// the drag always ends. Empty when the receiver took a drop, else what failed.
QString dragByPointer(const QString& program, QPoint from, QPoint to, const QString& log, int dropsBefore) {
    const auto at = [&](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    if (!xdotool(program, QStringList{"mousemove"} + at(from))) return "xdotool could not move the pointer";
    QThread::msleep(100);
    if (!xdotool(program, {"mousedown", "1"})) return "xdotool could not press";
    QString failure;
    // Past the drag distance in small steps: the table starts its drag on a move.
    for (int dx : {3, 8, 16, 30, 50}) xdotool(program, QStringList{"mousemove"} + at(from + QPoint(dx, 0)));
    // Over the receiver until it has seen the drag move on it twice; each move
    // brings a new position, which it answers.
    const int movesBefore = countOf(logLines(log), "move");
    QDeadlineTimer over(12000);
    for (int i = 0; countOf(logLines(log), "move") < movesBefore + 2; ++i) {
        if (over.hasExpired()) {
            failure = "the drag never reached the receiver";
            break;
        }
        xdotool(program, QStringList{"mousemove"} + at(to + QPoint(i % 2 ? 4 : -4, 0)));
        QThread::msleep(100);
    }
    // Its answer to the last position is sent as soon as it has logged the
    // move: a moment lets it reach the server before the button goes up.
    QThread::msleep(250);
    xdotool(program, {"mouseup", "1"});
    if (!failure.isEmpty()) return failure;
    QDeadlineTimer dropped(10000);
    while (countOf(logLines(log), "dropped") <= dropsBefore) {
        if (dropped.hasExpired()) return "the receiver took no drop";
        QThread::msleep(50);
    }
    return {};
}

class ClipDragAcrossProcesses : public test::ScreenTest {
protected:
    ClipDragAcrossProcesses() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        HandoutBoard::install(*model, fake->runner());
        SourceRow shows;
        shows.id = QStringLiteral("shows");
        shows.name = QStringLiteral("Shows");
        shows.kind = SourceRow::Kind::videoFolder;
        writeField(model->sources).set({shows});
        SongGroup song;
        song.id = QStringLiteral("night");
        song.title = QStringLiteral("Night Drive");
        song.artist = QStringLiteral("Ann");
        song.trackIDs = {QStringLiteral("t1")};
        song.clips = {dragFind()};
        ++model->songsGen;
        writeField(model->songs).set({song});
        writeField(model->selectedSongID).set(QStringLiteral("night"));
    }
    ~ClipDragAcrossProcesses() override {
        fake->cancelAll();
        if (receiver.state() != QProcess::NotRunning) {
            receiver.kill();
            receiver.waitForFinished(5000);
        }
    }

    // Runs the main thread's events (the drag's own loop among them) while a
    // thread drags; the thread's answer.
    QString drag(QPoint from, QPoint to, int dropsBefore) {
        std::atomic<bool> done = false;
        QString failure;
        std::thread pointer([&] {
            failure = dragByPointer(xdotoolPath, from, to, receiverLog, dropsBefore);
            done = true;
        });
        QDeadlineTimer limit(40000);
        while (!done && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pointer.join();  // the thread's own waits are bounded
        settle();
        return failure;
    }

    std::shared_ptr<test::FakeHandoutRunner> fake = std::make_shared<test::FakeHandoutRunner>();
    test::TempDir dir;
    QString xdotoolPath;
    QString receiverLog = dir.file("receiver.log");
    QProcess receiver;
};

TEST_F(ClipDragAcrossProcesses, AnotherProgramTakesTheTitleAtOnceAndTheMadeHandoutOnTheNextDrag) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    xdotoolPath = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotoolPath.isEmpty()) GTEST_SKIP() << "needs xdotool";

    receiver.setStandardOutputFile(receiverLog);
    receiver.setStandardErrorFile(dir.file("receiver.err"));
    receiver.start(QStringLiteral(SONARK_DROP_RECEIVER),
                   {QString::number(receiverX), QString::number(receiverY), QString::number(receiverW),
                    QString::number(receiverH)});
    ASSERT_TRUE(receiver.waitForStarted(10000)) << receiver.errorString().toStdString();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Clips"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new ClipTable(*model, &window, dragNoPictures());
    layout->addWidget(table);
    window.move(80, 120);
    window.resize(900, 360);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    settle();
    ASSERT_EQ(table->rowsModel()->rowCount(), 1);
    // The row is chosen first, as a user's drag of the row they look at.
    const QRect cell = table->visualRect(table->rowsModel()->index(0, ClipRows::filmed));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    settle();
    ASSERT_TRUE(table->currentIndex().isValid());
    const QPoint from = table->viewport()->mapToGlobal(cell.center());

    QStringList ready;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QString& line : logLines(receiverLog))
            if (line.startsWith(QLatin1String("ready "))) ready = line.split(u' ');
        return ready.size() == 5;
    })) << "the receiver never showed its window";
    const QPoint to(ready[1].toInt() + ready[3].toInt() / 2, ready[2].toInt() + ready[4].toInt() / 2);

    // The first drag starts the making: the drop gets the title, and no file
    // yet, without the drag waiting for one.
    const QString first = drag(from, to, 0);
    ASSERT_TRUE(first.isEmpty()) << first.toStdString() << "\n" << logLines(receiverLog).join('\n').toStdString();
    EXPECT_TRUE(logLines(receiverLog).contains("text: Ann - Night Drive - 1970-01-01 - v1.mov"))
        << logLines(receiverLog).join('\n').toStdString();
    ASSERT_TRUE(fake->waitStarted(1));
    EXPECT_FALSE(logLines(receiverLog).join('\n').contains("file: ")) << "no file is ready before the making ends";

    const QString made = dir.file("Ann - Night Drive - v1.mov");
    {
        QFile out(made);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("made handout");
    }
    fake->finish(0, made);
    ASSERT_TRUE(test::waitUntil([&] { return HandoutBoard::of(*model).readyFile("v1#t1").has_value(); }));

    // The next drag drops the made file into the other program.
    const QString second = drag(from, to, 1);
    ASSERT_TRUE(second.isEmpty()) << second.toStdString() << "\n" << logLines(receiverLog).join('\n').toStdString();
    QString got;
    for (const QString& line : logLines(receiverLog))
        if (line.startsWith(QLatin1String("file: "))) got = line.mid(6);
    EXPECT_EQ(got, made) << logLines(receiverLog).join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(got));
    EXPECT_EQ(fake->started(), 1) << "a ready handout is dropped, not made again";
}

}  // namespace clip_drag_out_test
}  // namespace sonark
