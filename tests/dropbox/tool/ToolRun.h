#pragma once

// sonark-tool run in a process of its own, as a user runs it: its exit code
// and what it wrote to each stream.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace sonark::test {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(SONARK_TOOL), args);
    process.waitForFinished(60'000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace sonark::test
