/*
 * Gathers a test report's data on the main thread, writes it on a worker, then journals the
 * result, can reveal the file and tells the user. reportSetup() turns the model's services into
 * callbacks and paths, planTestReport() reads these into a plain ReportPlan, and makeTestReport()
 * passes that plan to the worker, which adds the facts line, composes the text and writes it.
 * saveTestReport() wraps this in a task that turns a Failure into a notice. The model is held
 * through a QPointer and tested again after each wait, because it can go away while the file is
 * being written.
 */
#include "model/diagnostics/TestReportCalls.h"

#include "core/Failure.h"
#include "diagnostics/ReportMail.h"
#include "foundation/AppPaths.h"
#include "foundation/JournalWait.h"
#include "foundation/concurrency/Clock.h"
#include "model/AppModel.h"
#include "model/diagnostics/Analytics.h"
#include "model/diagnostics/AnalyticsUsage.h"
#include "model/diagnostics/MailCalls.h"
#include "model/diagnostics/UsageWatch.h"
#include "platform/DesktopHandoff.h"

namespace sonark::TestReportCalls {

namespace testreportcalls {

// How long the report waits for the journal's queued lines: a few lines take
// milliseconds.
constexpr std::chrono::seconds journalWait{2};

// The gate of a process that keeps no usage store: closed, for the reason
// its kind gives.
usage::Gate closedGate() {
    switch (AppPaths::currentContext().mode) {
    case AppPaths::Mode::tool: return {QStringLiteral("tool")};
    case AppPaths::Mode::tests: return {QStringLiteral("tests")};
    case AppPaths::Mode::app: break;
    }
    // Reached in app mode, where the process should have a store but reportSetup() found none.
    return {QStringLiteral("unavailable")};
}

QString linesField() { return QStringLiteral("lines"); }

// GCC 12: the body takes everything as parameters and names its futures.
QCoro::Task<void> saveTask(TaskGuard guard, QPointer<AppModel> model, ReportSetup setup) {
    // Copied first because `setup` is moved into makeTestReport() below, while the notice still
    // needs the address.
    const QString address = setup.address;
    QString path;
    QString why;
    try {
        QCoro::Task<QString> making = makeTestReport(guard, model, true, std::move(setup));
        path = co_await std::move(making);
    } catch (const Failure& failure) {
        // Just the text is kept here, so both outcomes go through the same checks below before a
        // notice is shown. Exceptions other than Failure, such as TaskEnded, pass through and show
        // no notice.
        why = QString::fromStdString(failure.userText());
    }
    guard.check();
    if (!model) co_return;
    // section(u'/', -1) keeps what follows the last slash: "/data/Diagnostics/a.txt" is shown as
    // "a.txt".
    if (why.isEmpty())
        model->showNotice(savedNotice(path.section(u'/', -1), address));
    else
        model->showNotice(failedNotice(why));
}

}  // namespace testreportcalls

std::function<QVariantMap()>& screenSource() {
    static std::function<QVariantMap()> source;
    return source;
}

ReportSetup reportSetup(const AppModel& model) {
    ReportSetup setup;
    // Copies the function held at this moment, so a source set later doesn't reach a setup already
    // made.
    setup.screen = screenSource();
    // A missing port and a port of another type both give null here; `analytics` then stays unset
    // and the next line picks a closed gate.
    if (const auto* port = dynamic_cast<const AnalyticsUsage*>(model.services().usage.get())) setup.analytics = port->analytics();
    if (!setup.analytics) setup.gate = testreportcalls::closedGate();
    // Captures the service rather than the model, and asks when the report is planned, so the
    // answer is the state at that time. No service counts as not connected.
    setup.dropboxConnected = [dropbox = model.services().dropbox] {
        return dropbox && dropbox->available() && dropbox->isConnected();
    };
    setup.facts = [] { return reportMail::factsLine(); };
    setup.now = [] { return Clock::shared()->wall(); };
    const MailCalls::MailHost paths = MailCalls::mailHost(model);
    setup.folder = paths.diagnosticsFolder;
    setup.journalPath = paths.journalPath;
    // Lines still queued after the limit are left out of the report rather
    // than holding it behind a stuck disk.
    setup.flushJournal = [] { journalFlushWithin(testreportcalls::journalWait); };
    setup.address = reportMail::supportAddress();
    return setup;
}

ReportPlan planTestReport(const AppModel& model, const ReportSetup& setup) {
    // Read once and used for the contents, the file name and the writing, so the three carry the
    // same time.
    const double now = setup.now ? setup.now() : Clock::shared()->wall();

    ReportPlan plan;
    testReport::Contents& contents = plan.contents;
    contents.made = now;
    contents.address = setup.address;
    contents.library = UsageWatch::facts(model);
    if (setup.screen) contents.library.insert(setup.screen());
    // "dropbox" says whether the account is connected; the "src_dropbox" already in the map counts
    // source rows of that kind.
    contents.library.insert(QStringLiteral("dropbox"), setup.dropboxConnected && setup.dropboxConnected());
    if (const std::shared_ptr<SettingsStore>& settings = model.services().settings) {
        // Settings that are not stored, or whose value reportedValue() withholds, get no entry at
        // all.
        for (const QString& key : UsageWatch::settingKeys())
            if (const std::optional<usage::Value> value = UsageWatch::reportedValue(key, *settings))
                contents.settings.insert(key, value->toVariant());
    }
    const usage::Gate gate = setup.analytics ? setup.analytics->gate() : setup.gate;
    // With a closed gate, the install code and `numbersOn` keep the defaults of Contents.
    if (gate.open()) {
        const QString installID = setup.analytics ? setup.analytics->state().installID : QString();
        // An identifier starting "A1B2C3D4" gives the code "a1b2c3"; without a store the code is
        // empty.
        contents.installCode = installID.left(6).toLower();
        // Only an answer of false turns this off; an open gate without a store counts as on.
        contents.numbersOn = !setup.analytics || setup.analytics->consent() != false;
    }

    plan.name = testReport::testReportFileName(now, setup.zone);
    plan.folder = setup.folder;
    plan.writing.journalPath = setup.journalPath;
    plan.writing.flushJournal = setup.flushJournal;
    plan.writing.now = now;
    return plan;
}

QCoro::Task<QString> makeTestReport(TaskGuard guard, QPointer<AppModel> model, bool reveal, ReportSetup setup) {
    guard.check();
    if (!model) throw TaskEnded();
    // Everything needed from the model is read before the first suspension, so the worker below
    // owns its plan and never touches the model.
    ReportPlan plan = planTestReport(*model, setup);
    std::function<QString()> facts = setup.facts;
    QFuture<testReport::Written> writing = offMain([plan = std::move(plan), facts = std::move(facts)] {
        // The facts line reads the system's files: not on the main thread.
        testReport::Contents contents = plan.contents;
        // Set on a copy, since the lambda's captured plan is const.
        if (facts) contents.factsLine = facts();
        return testReport::writeTestReport(testReport::composeTestReport(contents), plan.folder, plan.name, plan.writing);
    });
    // A Failure thrown by the worker comes out of this await, which skips the journal line and the
    // reveal.
    const testReport::Written written = co_await guard(std::move(writing));
    // The model may have been destroyed during the write. The file then stays on disk, but nothing
    // is journaled or shown.
    if (!model) throw TaskEnded();
    if (const AppServices::JournalFn& journalLine = model->services().journal)
        journalLine(testReport::journalEvent, {{testreportcalls::linesField(), written.lines}});
    if (reveal && model->services().desktop) model->services().desktop->reveal({written.path});
    co_return written.path;
}

Notice savedNotice(const QString& fileName, const QString& address) {
    return Notice::info(QStringLiteral("Saved ") + fileName +
                        QStringLiteral(", shown in the file manager. Attach it to an email to ") + address +
                        QStringLiteral(": nothing was sent."));
}

Notice failedNotice(const QString& why) {
    return Notice::problem(QStringLiteral("Couldn\u2019t save the test report: ") + why);
}

TaskHandle saveTestReport(AppModel& model, ReportSetup setup) {
    // saveTask() takes its arguments by value, so the running coroutine doesn't depend on this
    // lambda's captures.
    return spawnMain(&model, [model = QPointer<AppModel>(&model), setup = std::move(setup)](TaskGuard guard) {
        return testreportcalls::saveTask(std::move(guard), model, setup);
    });
}

TaskHandle saveTestReport(AppModel& model) { return saveTestReport(model, reportSetup(model)); }

}  // namespace sonark::TestReportCalls
