#pragma once

// "Save a Test Report" as the window and the tool start it: the text is put
// together on the main thread from the model (the library's numbers the
// usage watch sends, the watched settings, the usage gate and the user's
// answer), the journal is read and the file written off the main thread into
// the data folder's "Diagnostics", and the file is then shown in the file
// manager. One notice says where it is, or why it could not be saved.

#include "diagnostics/TestReport.h"
#include "diagnostics/UsageGate.h"
#include "model/Notice.h"
#include "model/Runtime.h"

#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace sonark {

class AppModel;
class Analytics;

namespace TestReportCalls {

// What the report reads beside the model, and where it writes.
struct ReportSetup {
    // The process's usage store (its gate, install identifier and the user's
    // answer); none where the process keeps none, as in the tool: then `gate`.
    std::shared_ptr<const Analytics> analytics;
    usage::Gate gate{QStringLiteral("unavailable")};
    // "screenW" and "screenH" of the main screen; unset or empty: no screen.
    std::function<QVariantMap()> screen;
    // Whether Dropbox is connected.
    std::function<bool()> dropboxConnected;
    // The facts line of the running build (any thread).
    std::function<QString()> facts;
    std::function<double()> now;  // wall seconds
    QTimeZone zone = QTimeZone::systemTimeZone();
    QString folder;       // the data folder's "Diagnostics"
    QString journalPath;  // "journal.log" in the data folder
    std::function<void()> flushJournal;
    QString address;  // the support address
};

// The model's: its usage port's store when it has one (the window's), else
// the closed gate of this kind of process ("tool" in the tool); the data
// folder's paths, the program's journal, clock and facts line; the screen of
// screenSource().
ReportSetup reportSetup(const AppModel& model);

// The main screen's size as the usage watch sends it: the window sets it at
// start-up (main thread); unset in the tool, which has no screen.
std::function<QVariantMap()>& screenSource();

// What a report made now says beside its facts line and events, and its
// file's name (main thread).
struct ReportPlan {
    testReport::Contents contents;
    QString name;
    QString folder;
    testReport::Writing writing;
};
ReportPlan planTestReport(const AppModel& model, const ReportSetup& setup);

// Plans on the main thread, writes off it (awaited), journals
// "diag.testReport" with the report's lines and, when `reveal`, shows the
// file in the file manager. Answers the file's path; a folder or file that
// cannot be written throws Failure (nothing journaled, nothing shown).
QCoro::Task<QString> makeTestReport(TaskGuard guard, QPointer<AppModel> model, bool reveal, ReportSetup setup);

// "Saved …, shown in the file manager. …" and the problem notice.
Notice savedNotice(const QString& fileName, const QString& address);
Notice failedNotice(const QString& why);

// The Help menu's and the settings row's "Save a Test Report": makes the
// report, shows it and sets the model's notice. Never fails towards the
// caller.
TaskHandle saveTestReport(AppModel& model, ReportSetup setup);
TaskHandle saveTestReport(AppModel& model);

}  // namespace TestReportCalls
}  // namespace sonark
