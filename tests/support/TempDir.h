#pragma once

#include "support/QtPrint.h"

#include <QString>

namespace sonark::test {

// A fresh folder for one test inside the test run's own data folder; removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

private:
    QString path_;
};

}  // namespace sonark::test
