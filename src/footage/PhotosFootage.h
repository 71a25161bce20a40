#pragma once

#include "footage/FootageSource.h"
#include "footage/PhotosSource.h"

#include <memory>

namespace sonark {

// The Photos library as a footage source: its videos are the library's video
// assets, named "p:" + local identifier, with no path of their own.
class PhotosFootage final : public FootageSource {
public:
    PhotosFootage(SourceRow row, std::shared_ptr<PhotosSource> photos);

    // Every video of the library, newest first, with its cloud identifier.
    // Throws PhotosSource::Failure noAccess when the library may not be read
    // (also when there is none): an empty listing would mark every video of a
    // library brought from another computer missing.
    FootageListing list(std::stop_token stop) override;
    // The job's video, downloaded from iCloud when `allowNetwork`; a stop
    // cancels the request. A job of another kind of source is notFound.
    OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                     const FetchContext* fetch = nullptr) override;

    const SourceRow& row() const { return row_; }

private:
    SourceRow row_;
    std::shared_ptr<PhotosSource> photos_;
};

}  // namespace sonark
