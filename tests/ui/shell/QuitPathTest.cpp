// The quit path with a scripted runner: the model's runner and engine are set
// by the test, time is virtual, and the process's end is recorded instead of
// taken.
#include "screens/shell/QuitPath.h"

#include "model/FieldWrites.h"
#include "ui/ScreenKit.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <pthread.h>

namespace sonark {
namespace quitpathtest {

// A scan engine with a fixed count.
class CountedEngine final : public ScanEnginePort {
public:
    // What is left is total minus done, and both stay put: pausing, stopping and adding jobs
    // change nothing here.
    CountedEngine(qint64 total, qint64 done) : total_(total), done_(done) {}
    void pause(bool) override {}
    void stop() override {}
    bool add(const std::vector<ScanJob>&) override { return true; }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return total_; }
    qint64 done() const override { return done_; }

private:
    qint64 total_, done_;
};

// Counts the writes of everything pending (the end of a run must make one).
class FlushCountingSettings final : public MemorySettingsStore {
public:
    void flush() override { ++flushes; }
    int flushes = 0;
};

class QuitPathTest : public test::ScreenTest {
protected:
    // The counting store goes into the services before the model is made again, because the model
    // takes its services when it is built.
    QuitPathTest() {
        kit.services.settings = settings;
        model = std::make_unique<AppModel>(kit.services);
        window->setWindowTitle(QStringLiteral("Sonark"));
        window->resize(800, 600);
    }
    // The hooks and the exit step write to ended and steps, which are declared after path and so
    // would be destroyed before it. Resetting here ends the path while both still exist.
    ~QuitPathTest() override { path.reset(); }

    // Replaces any earlier path. The new one is built before the old one is destroyed, so the two
    // overlap for a moment.
    void makePath(QuitGuard::Facts facts = {}, bool quitsToUpdate = false) {
        QuitPath::Hooks hooks;
        hooks.facts = facts;
        hooks.quitsToUpdate = [quitsToUpdate] { return quitsToUpdate; };
        hooks.endProcess = [this] { ++ended; };
        path = std::make_unique<QuitPath>(*model, hooks);
        path->addExitStep([this] { steps << QStringLiteral("registered"); });
    }
    // Work under way as the runner shows it; none ends it.
    void runWork(std::optional<WorkUnderWay> work) {
        // Clears all three fields, whichever kind was set. The other branches set just what their
        // kind needs, so a change of kind has to pass through here first.
        if (!work) {
            writeField(model->runner).set(std::nullopt);
            writeField(model->runningJob).set(std::nullopt);
            model->engine.reset();
            return;
        }
        // A fresh state that nobody completes: the runner looks busy until runWork(std::nullopt).
        writeField(model->runner).set(TaskHandle(std::make_shared<TaskHandle::State>()));
        // Two more in total and two done leave the count asked for: 3 gives a total of 5 with 2
        // done, so 3 are left.
        if (work->kind == WorkUnderWay::Kind::scan && work->count) model->engine = std::make_shared<CountedEngine>(*work->count + 2, 2);
        if (work->kind == WorkUnderWay::Kind::rematch) writeField(model->runningJob).set(Job::rematch(false));
    }
    // The key shortcut needs an active window, so this waits for activation and not just for the
    // window to appear.
    void showWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    QStringList buttons(QMessageBox* box) const {
        QStringList texts;
        for (QAbstractButton* b : box->buttons()) texts << b->text();
        return texts;
    }

    // Typed as the counting class, so that a test can read flushes from the same object the model
    // uses.
    std::shared_ptr<FlushCountingSettings> settings = std::make_shared<FlushCountingSettings>();
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    std::unique_ptr<QuitPath> path;
    // A count and not a flag, so that a second end of the process would show.
    int ended = 0;
    QStringList steps;
};

TEST_F(QuitPathTest, CtrlQAsksWhileWorkRunsAndReturnKeeps) {
    makePath();
    auto* quit = new QAction(window.get());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With the path as the receiver, Qt drops the connection when the path is destroyed.
    QObject::connect(quit, &QAction::triggered, path.get(), &QuitPath::quit);
    window->addAction(quit);
    showWindow();

    runWork(WorkUnderWay{WorkUnderWay::Kind::scan, 3});
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    settle();
    QMessageBox* box = path->openQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "A scan is running: 3 videos left.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttons(box), (QStringList{"Keep Scanning", "Quit"}));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    checkPlainText(*window);
    expectTexts(*box, {"A scan is running: 3 videos left.", "Keep Scanning", "Quit"});
    shot(*box, "shell", "quit-question", "scan");
    setLook(Look::dark);
    settle();
    shot(*box, "shell", "quit-question", "scan");
    setLook(Look::light);

    // A second Ctrl+Q asks no second question.
    path->quit();
    EXPECT_EQ(path->openQuestion(), box);

    // Return presses the default button. The checks below show that it is the keeping one: the
    // question closes, the process goes on and no exit step has run.
    QTest::keyClick(box, Qt::Key_Return);
    settle();
    EXPECT_EQ(path->openQuestion(), nullptr);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(steps.isEmpty());

    // Asked again, the second button quits, running the exit steps once.
    runWork(std::nullopt);
    // A rematch sets no engine, so there is no count and the question's text carries no number.
    runWork(WorkUnderWay{WorkUnderWay::Kind::rematch, std::nullopt});
    path->quit();
    box = path->openQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Sonark is matching your tracks.");
    for (QAbstractButton* b : box->buttons())
        if (b->text() == u"Quit") b->click();
    settle();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(steps, QStringList{"registered"});
    EXPECT_EQ(settings->flushes, 1);
    // Once the end has been taken, neither way of quitting takes it again.
    path->quit();
    path->quitUnasked();
    EXPECT_EQ(ended, 1);
}

TEST_F(QuitPathTest, NoQuestionWhenIdleInTestRunsOrOnAStopSignal) {
    struct Row {
        const char* name;
        QuitGuard::Facts facts;
        std::optional<WorkUnderWay> work;
        bool signal;
        bool quitsToUpdate = false;
    };
    const std::vector<Row> rows{
        {"idle", {}, std::nullopt, false},
        {"test run", {.testRun = true}, WorkUnderWay{WorkUnderWay::Kind::scan, 3}, false},
        {"SIGTERM", {}, WorkUnderWay{WorkUnderWay::Kind::scan, 3}, true},
        // The work resumes in the new version.
        {"quitting to update", {}, WorkUnderWay{WorkUnderWay::Kind::scan, 3}, false, true},
    };
    showWindow();
    // Each row gets its own path and a count from zero. The steps list is not cleared between
    // rows, so it is not checked here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ended = 0;
        makePath(row.facts, row.quitsToUpdate);
        runWork(row.work);
        if (row.signal) {
            // Has to come before the signal is sent: SIGTERM that is neither blocked nor handled
            // ends the whole test process.
            path->listenForStopSignals();
            // Sent to this thread, where the path blocked it: it waits for the descriptor.
            pthread_kill(pthread_self(), SIGTERM);
            // The end arrives through the event loop, so the loop is turned for up to 50 rounds of
            // 10 ms, stopping as soon as the end is recorded.
            for (int i = 0; i < 50 && !ended; ++i) {
                QTest::qWait(10);
                settle();
            }
        } else {
            path->quit();
            settle();
        }
        EXPECT_EQ(path->openQuestion(), nullptr);
        EXPECT_EQ(ended, 1);
        runWork(std::nullopt);
    }
}

TEST_F(QuitPathTest, TheLastWindowClosedMidJobStaysUntilTheWorkEnds) {
    makePath();
    showWindow();
    runWork(WorkUnderWay{WorkUnderWay::Kind::scan, 3});
    window->close();
    path->lastWindowClosed();
    path->lastWindowClosed();  // one watch
    EXPECT_EQ(test::journaledCount(kit, "app.windowClosed"), 1);
    EXPECT_EQ(test::lastJournaled(kit, "app.windowClosed").value("busy"), QVariant(true));
    // Well past the step of 1 that is enough below once the work has gone, yet the path keeps
    // watching while the runner is busy.
    advance(0.4);
    advance(5);
    EXPECT_TRUE(path->watching());
    EXPECT_EQ(ended, 0);

    runWork(std::nullopt);
    advance(1);
    EXPECT_EQ(test::journaledCount(kit, "app.quitAfterWork"), 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(path->watching());
}

TEST_F(QuitPathTest, AWindowShownAgainEndsTheWatch) {
    makePath();
    showWindow();
    runWork(WorkUnderWay{WorkUnderWay::Kind::scan, 3});
    window->close();
    path->lastWindowClosed();
    advance(0.4);
    ASSERT_TRUE(path->watching());

    showWindow();
    path->windowShown();
    settle();
    EXPECT_FALSE(path->watching());
    // The same end of work that quits the program in the test above. With the watch over, nothing
    // comes of it.
    runWork(std::nullopt);
    advance(2);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(test::journaledCount(kit, "app.quitAfterWork"), 0);

    // Closed again idle: the program quits, asking nothing.
    window->close();
    path->lastWindowClosed();
    settle();
    EXPECT_EQ(ended, 1);
    // Still the one entry from the first closing, made while work ran: closing idle adds none.
    EXPECT_EQ(test::journaledCount(kit, "app.windowClosed"), 1);
}

}  // namespace quitpathtest
}  // namespace sonark
