#pragma once

#include "model/AppModel.h"
#include "model/AppServices.h"
#include "tool/HostProgress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTextStream>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace sonark::tool {

// The tool's host of the app model: one model over the program's services,
// start-up run as the window runs it, each notice printed ("notice: ...",
// "problem: ..." on standard error), and the stop signals read on the main
// loop. The host starts with the runner held: start-up decides, queues and
// journals, and nothing runs until a command lets the runner go.
//
// SIGINT and SIGTERM are blocked in the thread that makes the host (and in the
// threads started after it) and read through a signalfd. The first leaves as
// Stop does but keeps the resume (AppModel::stopKeepingResume): the job under
// way ends and the program exits with 128 + the signal. The second gives back
// the attempts of the videos in hand and exits at once.
//
// Commands that only read keep the runner held. Commands that change the
// library let it go once start-up has settled (runJobs): what start-up queued
// runs first, then the command's own work, as the window would run it.
class Host final : public QObject {
public:
    // Exit codes of the tool.
    enum Code { done = 0, badUse = 1, cannotOpen = 2, alreadyOpen = 3, failed = 4 };

    explicit Host(QTextStream& out, QTextStream& err, AppServices services = {}, bool holdRunner = true);
    ~Host() override;

    AppModel& model() { return *model_; }

    // Runs start-up and prints its notices. 0 with the library open; else the
    // exit code (2 cannot open, 3 another copy, 130/143 stopped).
    int open();
    // Runs the main loop until `finished` holds (nothing), or until a stop
    // signal was handled and no job runs (128 + the signal); tracks being
    // added when the signal came are then said as left for next time (a
    // scan says its videos left in its own end message).
    std::optional<int> runUntil(const std::function<bool()>& finished);
    // Waits for the start-up's own tasks to settle: the re-walk of folders
    // that lost videos and the resume of track imports.
    std::optional<int> settle();
    // For commands that change the library: lets the runner go (the jobs
    // queued before, start-up's first, run in their order) and runs the main
    // loop until no job runs or waits.
    std::optional<int> runJobs();
    // Runs the main loop until the task has ended.
    std::optional<int> waitFor(const TaskHandle& task);
    // Runs a change of the library: the jobs queued before it (start-up's)
    // first, then the operation, the task it hands back (a reload that may
    // queue more work) and every job that follows, to the end; progress on a
    // terminal. The exit code: 128 + a stop signal, else noticeCode().
    int change(const std::function<std::optional<TaskHandle>()>& operation);
    // A task that reloads the model: for operations that start their own
    // reload without handing it back, so the command ends on a settled model.
    TaskHandle reloading();
    // The running scan's, import's or re-match's progress on standard error:
    // on a terminal one line redrawn in place, elsewhere a plain line now and
    // then (ProgressPacer).
    void showProgress();
    // 4 when the last notice was a problem, else 0.
    int noticeCode() const;
    // Hands the stop signals back to their default (they end the program) in
    // the calling thread: for work that does not run on the model.
    static void defaultSignals();
    // Whether a notice with this text was printed in this run (the exit's
    // list of folders left alone leaves those out).
    static bool printedNotice(const QString& text);

private:
    void signalled();
    void printNotice();
    void drawProgress(const QString& line, bool news = false);
    double secondsSince(std::optional<double>& start) const;

    QTextStream& out_;
    QTextStream& err_;
    std::unique_ptr<AppModel> model_;
    int signalFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::optional<int> stopSignal_;
    std::optional<WorkUnderWay> stoppedWork_;  // what ran when the first stop signal came
    bool lastWasProblem_ = false;
    // The code of the library's last refused write (a scan's or a walk's
    // store), 0 none.
    int refusedWrite_ = 0;
    std::optional<ProgressPacer> pacer_;
    QElapsedTimer clock_;
    std::optional<double> importStart_;
    std::optional<double> rematchStart_;
    std::optional<ScanProgress::Phase> scanPhase_;
};

// Without -dataDir or SONARK_HOME the library lives in a scratch folder of
// this run only: says so on standard error, and how to keep one.
void sayScratchFolder(QTextStream& err);

// Runs start-up, then the body over the open library; the body blocks the
// main thread, so the stop signals end it as they would any program.
int withLibrary(QTextStream& out, QTextStream& err, const std::function<int(Index& index)>& body);

}  // namespace sonark::tool
