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

class Tool : public ::testing::Test {
protected:
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        return env;
    }

    Outcome tool(const QStringList& args, const QString& dataFolder = {}) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        // Standard input is no terminal: nothing can be asked.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL),
                      QStringList{QStringLiteral("-dataDir"), dataFolder.isEmpty() ? data() : dataFolder} + args);
        EXPECT_TRUE(process.waitForFinished(120'000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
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
