#pragma once

// The report mail and the feedback mail as the window and the tool start
// them: the files are copied and written off the main thread, then the mail
// program gets the message (with the files attached when it takes them, else
// a mailto link beside the files shown in the file manager). Nothing is sent
// by the program. When no mail program could be started, the reports stay
// unanswered and a problem notice says where the report lies and whom to
// mail it to. Main thread.

#include "diagnostics/CrashSummary.h"
#include "diagnostics/FeedbackMail.h"
#include "model/Notice.h"
#include "model/Runtime.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class AppModel;
class Analytics;
class CrashReports;
class DesktopHandoff;

namespace MailCalls {

// Where the mails' files lie and what they are handed to.
struct MailHost {
    std::shared_ptr<DesktopHandoff> desktop;
    QString diagnosticsFolder;  // the data folder's "Diagnostics"
    QString journalPath;        // "journal.log" in the data folder
    QString bundleID;
    QString address;
    std::function<QString()> facts;  // the facts line (any thread)
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
    // A usage event (the feedback's); may stay unset.
    std::function<void(const QString& name, const QVariantMap& props)> usage;
    // The problem notice when no mail program could be started.
    std::function<void(Notice)> notice;

    QString crashFolder() const;
    QString reportFolder() const;
};

// What one mail came to.
struct MailOutcome {
    QString channel;              // "mail", "mailto", "mailtoShort" or "none"
    int reports = 0;              // chosen reports
    int files = 0;                // report copies written
    int journalLines = 0;         // the feedback's
    std::optional<QString> link;  // the mailto link handed over
    QStringList shown;            // the files shown in the file manager
    QSet<QString> answered;       // the reports to mark answered

    bool operator==(const MailOutcome&) const = default;
};

// The problem notice when no mail program could be started.
Notice noMailProgram(const QString& folder, const QString& address, bool feedback);

// The report mail of `reports` (newest first): "diag.send" with `from`,
// and the chosen reports marked answered through `markAnswered` unless no
// mail program started. `done` gets the outcome (may stay unset).
TaskHandle sendReports(QObject* owner, MailHost host, QList<CrashSummary> reports, QString from,
                       std::function<void(const QSet<QString>&)> markAnswered,
                       std::function<void(MailOutcome)> done = {});

// The feedback mail: "feedback.open" journaled and, through `host.usage`,
// recorded.
TaskHandle openFeedback(QObject* owner, MailHost host, feedbackMail::Facts facts, QString installCode, QString from,
                        std::function<void(MailOutcome)> done = {});

// The same synchronously, for the tool (no event loop needed: its hand-off
// prints). Call off the main thread in the window.
MailOutcome sendReportsNow(const MailHost& host, const QList<CrashSummary>& reports, const QString& from);
MailOutcome openFeedbackNow(const MailHost& host, const feedbackMail::Facts& facts, const QString& installCode,
                            const QString& from);

// The model's side: facts, paths and the crash reports' list.
feedbackMail::Facts feedbackFacts(const AppModel& model, qint64 reports, bool dropboxConnected);
MailHost mailHost(const AppModel& model);

// The Help menu's "Send a Report…" (from "help") and the banner's send
// (from "banner"), and "Send Feedback…" ("help" or "settings"). At most one
// of each runs at a time: asked again meanwhile, the running one's handle
// comes back. The command stays disabled until the handle has finished.
TaskHandle sendReport(AppModel& model, CrashReports& reports, const QList<CrashSummary>& which, const QString& from);
TaskHandle openFeedbackMail(AppModel& model, CrashReports* reports, Analytics* analytics, const QString& from);

}  // namespace MailCalls
}  // namespace sonark
