#pragma once

#include "core/DropboxEntry.h"

#include <QString>

#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// The two folder-listing calls of the Dropbox client, as the listing run uses
// them. Each call is one request and gives one page; failures are thrown as
// the client's (DropboxFailure, NetworkFailure, a cancellation when stopped).
class DropboxFolders {
public:
    // One page of a listing: its entries in Dropbox's order (at most 2,000),
    // the cursor to continue from, and whether more pages follow.
    struct Page {
        std::vector<DropboxEntry> entries;
        QString cursor;
        bool hasMore = false;

        bool operator==(const Page&) const = default;
    };

    virtual ~DropboxFolders() = default;
    // The first page of a folder ("" for the whole Dropbox).
    virtual Page listFolder(const QString& path, bool recursive, std::stop_token stop) = 0;
    // The page after a cursor.
    virtual Page listFolderContinue(const QString& cursor, std::stop_token stop) = 0;
};

}  // namespace sonark::dropbox
