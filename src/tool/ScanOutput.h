#pragma once

// What the reading commands show: a progress line while a person watches,
// and the end message of the scan the process ran.

#include "model/AppModel.h"
#include "tool/Host.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace sonark::tool {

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
