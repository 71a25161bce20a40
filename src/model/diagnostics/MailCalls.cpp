/*
 * Brings crash reports or a feedback text to the support address, through a mail composer or,
 * failing that, through a mailto link with the files shown in their folder. Each mail takes the
 * same path: a start that gathers texts and files, the composer or the link, and a finish that
 * journals the channel and fills the MailOutcome. These steps are plain functions shared by the
 * coroutines, which move the file work off the main thread, and by the Now variants, which run
 * everything on the caller's thread. sendReport() and openFeedbackMail() build the host from the
 * model and let one mail of each kind run at a time.
 */
#include "model/diagnostics/MailCalls.h"

#include "diagnostics/CrashWorker.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/ReportMail.h"
#include "foundation/BuildIdentity.h"
#include "foundation/MacPaths.h"
#include "model/AppModel.h"
#include "model/diagnostics/Analytics.h"
#include "model/diagnostics/CrashReports.h"
#include "platform/DesktopHandoff.h"

#include <QPointer>

namespace sonark::MailCalls {

namespace mailcalls {

// What the off-main start of a report mail found.
struct ReportStart {
    QList<CrashSummary> chosen;
    // Counts every report offered, while `chosen` may hold fewer; the summary is given both.
    int total = 0;
    QStringList copied;
    QString summary;
    // Asked once at the start. False sends the mail down the mailto road without trying the
    // composer.
    bool composer = false;
};

// What the off-main start of a feedback mail found.
struct FeedbackStart {
    QStringList lines;
    QString facts;
    bool composer = false;
};

// The mailto road of a feedback mail: the file written, and the link.
struct FeedbackRoad {
    // Empty when the text could not be written; then nothing is revealed and the link carries no
    // hint about a file.
    std::optional<QString> file;
    std::optional<QString> link;
};

ReportStart startReport(const MailHost& host, const QList<CrashSummary>& reports) {
    ReportStart start;
    // The choice comes first because the copied files and the summary are both made from it.
    start.chosen = reportMail::chooseReports(reports);
    start.total = int(reports.size());
    // The paths returned here are what the composer attaches and what the mailto road is planned
    // from, so both work from the report folder.
    start.copied = reportMail::copyReportFiles(start.chosen, host.crashFolder(), host.reportFolder(), host.bundleID);
    start.summary = reportMail::summaryText(start.chosen, start.total, host.facts(), host.zone);
    start.composer = host.desktop->mailTakesAttachments();
    return start;
}

// The composer with the files attached; true when it started.
bool composeReport(const MailHost& host, const ReportStart& start) {
    // The body is given the number of files copied, not of reports: three chosen reports with two
    // files between them give 2.
    return host.desktop->composeMail(host.address, reportMail::subject,
                                     reportMail::composerBody(start.summary, int(start.copied.size())), start.copied);
}

reportMail::MailtoRoad reportRoad(const MailHost& host, const ReportStart& start) {
    return reportMail::mailtoRoad(start.summary, start.copied, host.address, host.reportFolder());
}

// Shows the files and opens the link; the channel taken, "none" when no
// link could be opened.
QString handOverRoad(const MailHost& host, const reportMail::MailtoRoad& road) {
    // Revealed before the link is tried, so the files are on view even when no program takes the
    // link.
    if (!road.shown.isEmpty()) host.desktop->reveal(road.shown);
    // A road without a link and a link that nothing opens end alike, in "none", which makes the
    // callers keep the full report on disk.
    if (road.link && host.desktop->openMailto(*road.link)) return road.channel;
    return reportMail::channelNone;
}

// With no mail program the report must still be somewhere the user can mail
// it from: the full report, unless the road wrote it already.
void keepFullReport(const MailHost& host, const ReportStart& start, const reportMail::MailtoRoad& road) {
    if (!road.fullReportWritten) reportMail::writeFullReport(start.summary, host.reportFolder());
}

// Builds the outcome for both roads; the composer road passes no link and nothing shown. The
// journal entry is written for "none" as well, so a failed attempt leaves a trace.
MailOutcome finishReport(const MailHost& host, const ReportStart& start, const QString& from, const QString& channel,
                         const std::optional<QString>& link, const QStringList& shown) {
    MailOutcome outcome;
    outcome.channel = channel;
    outcome.reports = int(start.chosen.size());
    outcome.files = int(start.copied.size());
    outcome.link = link;
    outcome.shown = shown;
    if (host.journal)
        host.journal(QStringLiteral("diag.send"), {{QStringLiteral("from"), from},
                                                    {QStringLiteral("reports"), outcome.reports},
                                                    {QStringLiteral("files"), outcome.files},
                                                    {QStringLiteral("channel"), channel}});
    // Returning here leaves `answered` empty, so the reports stay pending and can be sent again.
    if (channel == reportMail::channelNone) {
        if (host.notice) host.notice(noMailProgram(host.reportFolder(), host.address, false));
        return outcome;
    }
    // Only the chosen reports count as answered: with 8 offered and 5 chosen, the other 3 keep
    // waiting.
    for (const CrashSummary& s : start.chosen) outcome.answered.insert(s.id);
    return outcome;
}

FeedbackStart startFeedback(const MailHost& host) {
    FeedbackStart start;
    // Read once; the full text, the link and the count in the journal all use these same lines.
    start.lines = feedbackMail::feedbackJournalLines(host.journalPath, feedbackMail::fileLines);
    start.facts = host.facts();
    start.composer = host.desktop->mailTakesAttachments();
    return start;
}

// The composer's body and the file of the mailto road are this same text, so the user sends the
// same content by either.
QString feedbackFullText(const FeedbackStart& start, const feedbackMail::Facts& facts, const QString& code) {
    return feedbackMail::feedbackText(start.facts, code, feedbackMail::feedbackSummary(facts), start.lines);
}

bool composeFeedback(const MailHost& host, const FeedbackStart& start, const feedbackMail::Facts& facts,
                     const QString& code) {
    // The text travels whole in the body and nothing is attached, yet this is reached only when
    // the mail program takes attachments, as for reports.
    return host.desktop->composeMail(host.address, feedbackMail::feedbackSubject(code),
                                     feedbackFullText(start, facts, code), {});
}

FeedbackRoad feedbackRoad(const MailHost& host, const FeedbackStart& start, const feedbackMail::Facts& facts,
                          const QString& code) {
    FeedbackRoad road;
    if (diagnosticsFiles::write(host.reportFolder(), feedbackMail::fileName,
                                feedbackFullText(start, facts, code).toUtf8()))
        road.file = host.reportFolder() + u'/' + feedbackMail::fileName;
    std::optional<QString> hint;
    // The hint points to the file, so it needs one that was written. The limit is inclusive:
    // exactly hintFrom lines already bring the hint.
    if (road.file && start.lines.size() >= feedbackMail::hintFrom) hint = feedbackMail::fileHint();
    road.link = feedbackMail::feedbackLink(host.address, host.facts(), code, feedbackMail::feedbackSummary(facts),
                                           start.lines, hint);
    return road;
}

QString handOverFeedback(const MailHost& host, const FeedbackRoad& road) {
    if (road.file) host.desktop->reveal({*road.file});
    // The channel depends on the link alone: a file revealed without an opened link still gives
    // "none".
    if (road.link && host.desktop->openMailto(*road.link)) return reportMail::channelMailto;
    return reportMail::channelNone;
}

MailOutcome finishFeedback(const MailHost& host, const FeedbackStart& start, const QString& from,
                           const QString& channel, const FeedbackRoad& road) {
    MailOutcome outcome;
    outcome.channel = channel;
    outcome.journalLines = int(start.lines.size());
    outcome.link = road.link;
    if (road.file) outcome.shown = {*road.file};
    if (host.journal)
        host.journal(QStringLiteral("feedback.open"), {{QStringLiteral("channel"), channel},
                                                        {QStringLiteral("from"), from},
                                                        {QStringLiteral("journal"), outcome.journalLines}});
    // The usage event leaves out the number of journal lines; that goes to the journal only.
    if (host.usage)
        host.usage(QStringLiteral("feedback.open"), {{QStringLiteral("channel"), channel}, {QStringLiteral("from"), from}});
    if (channel == reportMail::channelNone && host.notice) host.notice(noMailProgram(host.reportFolder(), host.address, true));
    return outcome;
}

QString channelMail() { return reportMail::channelMail; }

// GCC 12: coroutine bodies take everything as parameters and build no
// temporaries inside their awaits.
QCoro::Task<void> sendReportsTask(TaskGuard guard, MailHost host, QList<CrashSummary> reports, QString from,
                                  std::function<void(const QSet<QString>&)> markAnswered,
                                  std::function<void(MailOutcome)> done) {
    // The lambda copies host and reports, so the pool works on data of its own whatever becomes of
    // this coroutine while it waits.
    QFuture<ReportStart> starting = offMain([host, reports] { return startReport(host, reports); });
    const ReportStart start = co_await guard(std::move(starting));
    MailOutcome outcome;
    // A composer that fails to start falls through to the mailto road, which reuses the same
    // start, so the files are not copied a second time.
    if (start.composer && composeReport(host, start)) {
        outcome = finishReport(host, start, from, channelMail(), std::nullopt, {});
    } else {
        // Only the planning goes off the main thread; revealing the files and opening the link
        // happen back here.
        QFuture<reportMail::MailtoRoad> planning = offMain([host, start] { return reportRoad(host, start); });
        const reportMail::MailtoRoad road = co_await guard(std::move(planning));
        const QString channel = handOverRoad(host, road);
        if (channel == reportMail::channelNone) {
            QFuture<void> keeping = offMain([host, start, road] { keepFullReport(host, start, road); });
            // Awaited before the finish, because the notice shown there sends the user to the
            // folder this report is written to.
            co_await guard(std::move(keeping));
        }
        outcome = finishReport(host, start, from, channel, road.link, road.shown);
    }
    // Runs before `done`, so the reports are already marked when the caller hears of the outcome.
    // After channel "none" the set is empty and nothing is marked.
    if (!outcome.answered.isEmpty() && markAnswered) markAnswered(outcome.answered);
    if (done) done(outcome);
}

QCoro::Task<void> openFeedbackTask(TaskGuard guard, MailHost host, feedbackMail::Facts facts, QString code,
                                   QString from, std::function<void(MailOutcome)> done) {
    QFuture<FeedbackStart> starting = offMain([host] { return startFeedback(host); });
    const FeedbackStart start = co_await guard(std::move(starting));
    MailOutcome outcome;
    if (start.composer && composeFeedback(host, start, facts, code)) {
        // The empty road leaves the outcome without a link or shown files, since nothing was
        // written.
        outcome = finishFeedback(host, start, from, channelMail(), FeedbackRoad{});
    } else {
        QFuture<FeedbackRoad> planning = offMain([host, start, facts, code] { return feedbackRoad(host, start, facts, code); });
        const FeedbackRoad road = co_await guard(std::move(planning));
        // No further writing follows when this gives "none": feedbackRoad() has already tried to
        // put the text in the folder.
        const QString channel = handOverFeedback(host, road);
        outcome = finishFeedback(host, start, from, channel, road);
    }
    if (done) done(outcome);
}

// The one running send and feedback (main thread).
TaskHandle& runningSend() {
    // Lives as long as the program and is returned by reference, so sendReport() can both test the
    // running task and replace it.
    static TaskHandle handle;
    return handle;
}
TaskHandle& runningFeedback() {
    static TaskHandle handle;
    return handle;
}

}  // namespace mailcalls

QString MailHost::crashFolder() const { return diagnosticsFolder + u'/' + CrashWorker::crashFolderName; }
QString MailHost::reportFolder() const { return diagnosticsFolder + u'/' + CrashWorker::reportFolderName; }

Notice noMailProgram(const QString& folder, const QString& address, bool feedback) {
    const QString what = feedback ? QStringLiteral("The feedback text is") : QStringLiteral("The report is");
    return Notice::problem(QStringLiteral("No mail program could be opened. ") + what +
                           QStringLiteral(" in the folder \u201c") + folder + QStringLiteral("\u201d: please mail it to ") +
                           address + u'.');
}

TaskHandle sendReports(QObject* owner, MailHost host, QList<CrashSummary> reports, QString from,
                       std::function<void(const QSet<QString>&)> markAnswered, std::function<void(MailOutcome)> done) {
    // The lambda owns the arguments, and the coroutine takes them as parameters by value, so its
    // frame has its own copies and does not lean on the lambda once it is suspended.
    return spawnMain(owner, [host = std::move(host), reports = std::move(reports), from = std::move(from),
                             markAnswered = std::move(markAnswered), done = std::move(done)](TaskGuard guard) {
        return mailcalls::sendReportsTask(std::move(guard), host, reports, from, markAnswered, done);
    });
}

TaskHandle openFeedback(QObject* owner, MailHost host, feedbackMail::Facts facts, QString installCode, QString from,
                        std::function<void(MailOutcome)> done) {
    return spawnMain(owner, [host = std::move(host), facts = std::move(facts), code = std::move(installCode),
                             from = std::move(from), done = std::move(done)](TaskGuard guard) {
        return mailcalls::openFeedbackTask(std::move(guard), host, facts, code, from, done);
    });
}

// Blocks the caller through all file work and awaits nothing. It marks no report itself: the ids
// come back in `answered`, and marking them is up to the caller.
MailOutcome sendReportsNow(const MailHost& host, const QList<CrashSummary>& reports, const QString& from) {
    const mailcalls::ReportStart start = mailcalls::startReport(host, reports);
    if (start.composer && mailcalls::composeReport(host, start))
        return mailcalls::finishReport(host, start, from, reportMail::channelMail, std::nullopt, {});
    const reportMail::MailtoRoad road = mailcalls::reportRoad(host, start);
    const QString channel = mailcalls::handOverRoad(host, road);
    // Same order as in the coroutine: the full report is written before the finish shows its
    // notice.
    if (channel == reportMail::channelNone) mailcalls::keepFullReport(host, start, road);
    return mailcalls::finishReport(host, start, from, channel, road.link, road.shown);
}

MailOutcome openFeedbackNow(const MailHost& host, const feedbackMail::Facts& facts, const QString& installCode,
                            const QString& from) {
    const mailcalls::FeedbackStart start = mailcalls::startFeedback(host);
    if (start.composer && mailcalls::composeFeedback(host, start, facts, installCode))
        return mailcalls::finishFeedback(host, start, from, reportMail::channelMail, mailcalls::FeedbackRoad{});
    const mailcalls::FeedbackRoad road = mailcalls::feedbackRoad(host, start, facts, installCode);
    // The hand-over runs while the arguments are evaluated, so the finish receives a channel that
    // is already settled.
    return mailcalls::finishFeedback(host, start, from, mailcalls::handOverFeedback(host, road), road);
}

feedbackMail::Facts feedbackFacts(const AppModel& model, qint64 reports, bool dropboxConnected) {
    feedbackMail::Facts f;
    f.tracks = model.tracks().size();
    f.releases = model.releases().size();
    const IndexTotals& counts = model.counts();
    f.videos = counts.videos;
    f.indexed = counts.indexed;
    f.pending = counts.pending;
    f.skipped = counts.skipped;
    f.withMatch = counts.withMatch;
    // Only confirmed clips count; every other state adds 0.
    for (const Clip& clip : model.clips()) f.yes += clip.state == ClipState::confirmed ? 1 : 0;
    f.toReview = model.toReviewCount();
    for (const SourceRow& source : model.sources()) {
        // Each source raises exactly one counter, and dropbox folders and dropbox links are
        // counted apart. There is no default case, so a compiler that checks enum switches can
        // point out a kind added later.
        switch (source.kind) {
        case SourceRow::Kind::videoFolder: ++f.footageFolders; break;
        case SourceRow::Kind::photos: ++f.photosSources; break;
        case SourceRow::Kind::dropbox: ++f.dropboxFolders; break;
        case SourceRow::Kind::dropboxLink: ++f.links; break;
        case SourceRow::Kind::trackFolder: ++f.trackFolders; break;
        }
    }
    f.dropboxConnected = dropboxConnected;
    switch (model.photosStatus()) {
    case PhotosStatus::notDetermined: f.photos = feedbackMail::Facts::Photos::notAsked; break;
    case PhotosStatus::authorized: f.photos = feedbackMail::Facts::Photos::allowed; break;
    case PhotosStatus::limited: f.photos = feedbackMail::Facts::Photos::limited; break;
    case PhotosStatus::denied: f.photos = feedbackMail::Facts::Photos::notAllowed; break;
    }
    f.lanes = model.scanLaneCount();
    f.lastScanLine = model.lastScanLine();
    f.reports = reports;
    return f;
}

MailHost mailHost(const AppModel& model) {
    MailHost host;
    host.desktop = model.services().desktop;
    // A model with no folder of its own falls back to the program's base folder; the Diagnostics
    // folder and the journal then both follow from that one choice.
    const QString data = model.dataFolder.isEmpty() ? MacPaths::base() : model.dataFolder;
    host.diagnosticsFolder = data + QStringLiteral("/Diagnostics");
    host.journalPath = data + QStringLiteral("/journal.log");
    host.bundleID = BuildIdentity::bundleID();
    host.address = reportMail::supportAddress();
    host.facts = [] { return reportMail::factsLine(); };
    host.journal = model.services().journal;
    // The mail can outlast the model, so the notice is dropped when the model is gone. The cast is
    // needed because showNotice() is called on a model received as const.
    host.notice = [model = QPointer<AppModel>(const_cast<AppModel*>(&model))](Notice notice) {
        if (model) model->showNotice(std::move(notice));
    };
    // `usage` stays unset here: openFeedbackMail() fills it in when it has analytics, and
    // finishFeedback() tests for it.
    return host;
}

TaskHandle sendReport(AppModel& model, CrashReports& reports, const QList<CrashSummary>& which, const QString& from) {
    TaskHandle& running = mailcalls::runningSend();
    // While a send runs, a further call gets the handle of that one, and its own `which` and
    // `from` are not used.
    if (!running.isFinished()) return running;
    MailHost host = mailHost(model);
    // The folder the worker uses wins over the one derived from the model, so the crash files are
    // looked for where they were written. It is empty while crash reports are off.
    if (!reports.folder().isEmpty()) host.diagnosticsFolder = reports.folder();
    running = sendReports(&model, std::move(host), which, from,
                          [target = QPointer<CrashReports>(&reports)](const QSet<QString>& ids) {
                              // With the reports object gone the mail still goes out; only the
                              // marking is dropped.
                              if (target) target->markAnswered(ids);
                          });
    return running;
}

TaskHandle openFeedbackMail(AppModel& model, CrashReports* reports, Analytics* analytics, const QString& from) {
    TaskHandle& running = mailcalls::runningFeedback();
    if (!running.isFinished()) return running;
    MailHost host = mailHost(model);
    if (reports && !reports->folder().isEmpty()) host.diagnosticsFolder = reports->folder();
    QString code;
    if (analytics) {
        host.usage = [target = QPointer<Analytics>(analytics)](const QString& name, const QVariantMap& props) {
            if (target) target->log(name, props);
        };
        // The flag is true while the gate is closed. Without analytics the code stays an empty
        // string and no usage event is logged.
        code = feedbackMail::installCode(analytics->state().installID, !analytics->gate().open());
    }
    const std::shared_ptr<DropboxPort>& dropbox = model.services().dropbox;
    // Each test guards the next, so a missing or unavailable port simply counts as not connected.
    const bool connected = dropbox && dropbox->available() && dropbox->isConnected();
    // Counts every listed report, answered or not, and 0 when there is no reports object.
    const feedbackMail::Facts facts = feedbackFacts(model, reports ? reports->reports().size() : 0, connected);
    // No `done` is passed, so the outcome shows only in the journal, the usage event and the
    // notice.
    running = openFeedback(&model, std::move(host), facts, code, from);
    return running;
}

}  // namespace sonark::MailCalls
