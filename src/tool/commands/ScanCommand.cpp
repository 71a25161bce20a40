// Reading footage from the command line: `scan` runs one scan to its end
// through the model, as the Scan button does.

#include "model/IndexUse.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>

namespace sonark::tool {
namespace {

// A progress line on standard error while a person watches: done of total
// and the finds, redrawn in place at most four times a second.
class ProgressLine {
public:
    ProgressLine(AppModel& model, QTextStream& err) : err_(err) {
        if (isatty(fileno(stderr)) != 1) return;
        connection_ = QObject::connect(&model, &AppModel::changed, [this, &model](AppField field) {
            if (field != AppField::scanProgress) return;
            const ScanProgress& p = model.scanState().progress();
            if (p.phase != ScanProgress::Phase::scanning) return;
            if (clock_.isValid() && clock_.elapsed() < 250) return;
            clock_.start();
            err_ << "\r\033[K" << p.done << "/" << p.total << "  " << p.found << (p.found == 1 ? " find" : " finds");
            err_.flush();
            drawn_ = true;
        });
    }
    ~ProgressLine() {
        QObject::disconnect(connection_);
        if (drawn_) {
            err_ << "\r\033[K";
            err_.flush();
        }
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    QTextStream& err_;
    QMetaObject::Connection connection_;
    QElapsedTimer clock_;
    bool drawn_ = false;
};

// Lets the runner go and waits until no job runs or waits; 128 + the signal
// when one stopped the work.
std::optional<int> runJobs(Host& host) {
    AppModel& model = host.model();
    model.runnerHeld = false;
    model.startRunner();
    return host.runUntil([&] { return !model.runner() && model.jobs().isEmpty(); });
}

// Runs the scans the model has queued, with the progress line, and prints
// the last scan's end message.
int readQueued(Host& host, QTextStream& out, QTextStream& err) {
    AppModel& model = host.model();
    std::optional<int> stopped;
    {
        ProgressLine line(model, err);
        stopped = runJobs(host);
    }
    const QString& message = model.scanState().progress().message;
    if (!message.isEmpty()) out << message << "\n";
    out.flush();
    if (stopped) return *stopped;
    return host.noticeCode();
}

int scan(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool scan\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    // A scan start-up queued is the one this asks for: the ask joins it.
    host.model().enqueue(Job::scan(), ScanAsk::button);
    return readQueued(host, out, err);
}

const ToolCommand::Register registered{
    {QStringLiteral("scan"), QStringLiteral("scan"),
     QStringLiteral("read the new and changed videos of every footage source to the end, as the Scan button does"), scan}};

}  // namespace
}  // namespace sonark::tool
