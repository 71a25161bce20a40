#pragma once

#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

}  // namespace sonark::test
