#pragma once

#include "footage/FolderWalker.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace sonark::test {

// A folder tree made by a test inside its own scratch folder. Files hold small
// fake contents: the walk looks only at names, sizes and times.
class Tree {
public:
    const QString& root() const { return dir_.path(); }
    QString path(const QString& rel) const { return dir_.file(rel); }

    // Makes the file, and its folders, holding `content`.
    QString file(const QString& rel, const QByteArray& content = QByteArray("data")) const {
        const QString p = path(rel);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(p).path())) << p.toStdString();
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(content);
        return p;
    }
    QString folder(const QString& rel) const {
        const QString p = path(rel);
        EXPECT_TRUE(QDir().mkpath(p));
        return p;
    }

private:
    TempDir dir_;
};

// Refuses to open the folders whose path ends with one of the given names,
// with the given errno; opens the rest for real. Tests run as root, who may
// read any folder, so refusals are made here.
inline FolderWalker::OpenFolder refusing(QStringList names, int error) {
    return [names, error, real = FolderWalker::systemOpenFolder()](int at, const char* name, int flags,
                                                                   const QString& path) {
        for (const QString& n : names)
            if (path.endsWith(u'/' + n)) return -error;
        return real(at, name, flags, path);
    };
}

}  // namespace sonark::test
