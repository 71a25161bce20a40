#pragma once

// Runs sonark-tool as a user runs it: a separate process on a data folder of
// its own, with a scratch home, and what it printed and returned.
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace sonark::test {

// Copies a closed library's data folder, as a person restores a backup: one
// slow import shared by the tests of a file, each reading into its own copy.
inline void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
    }
}

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// The caller's environment less the data folder it may name
// (SONARK_DATA_DIR), with home and user data both under the scratch `home`.
inline QProcessEnvironment toolEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SONARK_DATA_DIR"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    return env;
}

// One run of the tool on `dataFolder`, waited for at most `waitMs`; a crash
// answers code -1.
inline Outcome runTool(const QString& home, const QString& dataFolder, const QStringList& args,
                       int waitMs = 120'000) {
    QProcess process;
    process.setProcessEnvironment(toolEnvironment(home));
    // Standard input is no terminal: nothing can be asked.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), dataFolder} + args);
    EXPECT_TRUE(process.waitForFinished(waitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class Tool : public ::testing::Test {
protected:
    QProcessEnvironment environment() const { return toolEnvironment(home.path()); }

    Outcome tool(const QStringList& args, const QString& dataFolder = {}) const {
        return runTool(home.path(), dataFolder.isEmpty() ? data() : dataFolder, args);
    }

    QString data() const { return dir.file(QStringLiteral("data")); }
    QString indexFile() const { return data() + QStringLiteral("/index.sqlite"); }
    QByteArray digest(const QString& path) const {
        return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
    }
    QString journal() const { return QString::fromUtf8(fileBytes(data() + QStringLiteral("/journal.log"))); }

    TempDir dir;
    TempDir home;
};

}  // namespace sonark::test
