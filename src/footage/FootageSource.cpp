/*
 * Picks the reader for a source row by its kind and opens a scan job's video through it. A kind
 * whose service is not supplied still gets an object, so the failure shows only when list or open
 * is called, as SourceUnavailable. Opening a job builds a source for that one call and drops it
 * afterwards.
 */
#include "footage/FootageSource.h"

#include "footage/FileError.h"
#include "footage/FolderFootage.h"
#include "footage/PhotosFootage.h"
#include "index/IndexSources.h"

namespace sonark {

namespace {

QString kindWords(SourceRow::Kind kind) {
    switch (kind) {
    case SourceRow::Kind::photos: return QStringLiteral("The Photos library");
    case SourceRow::Kind::dropbox: return QStringLiteral("Dropbox folders");
    case SourceRow::Kind::dropboxLink: return QStringLiteral("Shared Dropbox links");
    case SourceRow::Kind::videoFolder:
    case SourceRow::Kind::trackFolder: break;
    }
    // Reached for the two folder kinds, which make gives to FolderFootage instead.
    return QStringLiteral("This kind of source");
}

}  // namespace

FootageListing UnavailableFootage::list(std::stop_token) { throw SourceUnavailable(kindWords(kind_)); }

OpenedVideo UnavailableFootage::open(const ScanJob&, bool, std::stop_token, const FetchContext*) {
    throw SourceUnavailable(kindWords(kind_));
}

std::unique_ptr<FootageSource> FootageSource::make(const SourceRow& row, const std::vector<SourceRow>& others,
                                                   bool dropboxWait, const FootageServices& services) {
    // Calling an empty std::function would throw std::bad_function_call, so the maker is tested
    // first. With default services a dropbox row thus gets UnavailableFootage, whose list throws
    // with "Dropbox folders".
    const auto made = [&](const SourceMaker& maker) -> std::unique_ptr<FootageSource> {
        if (maker) return maker(row, others, dropboxWait);
        return std::make_unique<UnavailableFootage>(row.kind);
    };
    switch (row.kind) {
    case SourceRow::Kind::photos:
        // The default services hold a non-null photos, so the fallback below serves callers that
        // cleared it.
        if (services.photos) return std::make_unique<PhotosFootage>(row, services.photos);
        return std::make_unique<UnavailableFootage>(row.kind);
    case SourceRow::Kind::dropbox: return made(services.dropboxFolder);
    case SourceRow::Kind::dropboxLink: return made(services.link);
    case SourceRow::Kind::videoFolder:
    case SourceRow::Kind::trackFolder: break;
    }
    return std::make_unique<FolderFootage>(row, FolderFootage::nestedSources(row, others), others, services,
                                           dropboxWait);
}

OpenedVideo FootageSource::openJob(const ScanJob& job, bool allowNetwork, const IndexSources& index,
                                   const FootageServices& services, std::stop_token stop,
                                   const FetchContext* fetch) {
    const auto row = index.source(job.sourceID);
    if (!row) throw FileError(FileError::Code::fileNoSuchFile);
    // The source is a temporary destroyed once open has returned, so the OpenedVideo must not
    // refer back to it.
    return make(*row, {}, true, services)->open(job, allowNetwork, stop, fetch);
}

}  // namespace sonark
