#pragma once

// sonark-tool run once in a process of its own, as a user runs it: its exit
// code and both outputs.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace sonark::test {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// What a started run gave once it ended (`waitMs` at most); code -1 when it
// did not exit on its own.
inline ToolRun finishedRun(QProcess& process, int waitMs = 60'000) {
    EXPECT_TRUE(process.waitForFinished(waitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

inline ToolRun runTool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(SONARK_TOOL), args);
    process.waitForFinished(60'000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace sonark::test
