#pragma once

// What the reading commands show: the scan's progress line, and the end
// message of the scan the process ran.

#include "model/AppModel.h"
#include "tool/Host.h"
#include "tool/HostProgress.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace sonark::tool {

// The scan's progress line on standard error (the pacing and texts of
// Host::showProgress), for commands that draw only the scan's.
class ProgressLine {
public:
    ProgressLine(AppModel& model, QTextStream& err)
        : err_(err), pacer_(isatty(fileno(stderr)) == 1, 0) {
        clock_.start();
        connection_ = QObject::connect(&model, &AppModel::changed, [this, &model](AppField field) {
            if (field != AppField::scanProgress) return;
            const ScanProgress& p = model.scanState().progress();
            const bool news = phase_ != p.phase;
            phase_ = p.phase;
            const std::optional<ProgressFigures> figures = scanFigures(p);
            write(figures ? pacer_.show(progressText(*figures), double(clock_.elapsed()) / 1000, news) : pacer_.clear());
        });
    }
    ~ProgressLine() {
        QObject::disconnect(connection_);
        write(pacer_.clear());
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void write(const QString& text) {
        if (text.isEmpty()) return;
        err_ << text;
        err_.flush();
    }

    QTextStream& err_;
    ProgressPacer pacer_;
    QMetaObject::Connection connection_;
    QElapsedTimer clock_;
    std::optional<ScanProgress::Phase> phase_;
};

// Prints the end message of the scan this process ran, if any; the exit code.
inline int ended(Host& host, std::optional<int> stopped, QTextStream& out) {
    const AppModel& model = host.model();
    const QString& message = model.scanState().progress().message;
    if (model.scansSinceLaunch() > 0 && !message.isEmpty()) out << message << "\n";
    out.flush();
    if (stopped) return *stopped;
    return host.noticeCode();
}

}  // namespace sonark::tool
