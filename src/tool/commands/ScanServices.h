#pragma once

#include "core/Rows.h"
#include "foundation/MacPaths.h"
#include "index/SQLiteDB.h"
#include "index/SourceKindPeek.h"
#include "model/AppServices.h"
#include "tool/commands/DropboxModelServices.h"

#include <QFileInfo>

namespace sonark::tool {

// Whether the library in the data folder has a Dropbox folder or a shared
// link among its sources, read before the model opens it. No library yet:
// none. One that cannot be read here counts as having one: the model's own
// opening says what is wrong, and a scan must not pass a Dropbox folder or a
// link by for want of the client.
inline bool libraryHoldsDropboxFolder() {
    const QString file = MacPaths::base() + QStringLiteral("/index.sqlite");
    if (!QFileInfo(file).isFile()) return false;
    try {
        return sourcepeek::holdsKind(file, SourceRow::Kind::dropbox) ||
               sourcepeek::holdsKind(file, SourceRow::Kind::dropboxLink);
    } catch (const SQLiteDB::Failure&) {
        return true;
    }
}

// The services of a command that scans: a library with a Dropbox folder or a
// shared link gets the process's Dropbox client, its port and the footage
// sources over it (dropboxModelServices()); any other is scanned as before,
// without the client, its keyring read or its health check.
inline AppServices scanServices() {
    if (libraryHoldsDropboxFolder()) return dropboxModelServices();
    return {};
}

}  // namespace sonark::tool
