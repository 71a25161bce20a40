/*
 * Creates and deletes a folder named by a fresh UUID.
 */
#include "support/TempDir.h"

#include "foundation/MacPaths.h"

#include <QDir>
#include <QUuid>

namespace sonark::test {

TempDir::TempDir() {
    path_ = MacPaths::folder(QStringLiteral("tmp")) + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkpath also creates a missing tmp parent.
    QDir().mkpath(path_);
}

TempDir::~TempDir() { QDir(path_).removeRecursively(); }

}  // namespace sonark::test
