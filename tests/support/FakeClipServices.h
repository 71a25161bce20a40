#pragma once

// The services a find's place is read through, every one a fake: Dropbox, its
// listing, range fetchers, streams, cut moments, link traffic and a scripted
// photo library, with settings in memory. A test sets the moments' folder
// and what the fetcher serves.
#include "footage/ClipPlace.h"
#include "footage/PhotosSource.h"
#include "foundation/SettingsStore.h"
#include "support/FakeDropbox.h"
#include "support/FakePhotosLibrary.h"

#include <memory>

namespace sonark::test {

struct FakeClipServices {
    std::shared_ptr<FakeDropbox> dropbox = std::make_shared<FakeDropbox>();
    std::shared_ptr<FakeDropboxListing> listing = std::make_shared<FakeDropboxListing>();
    std::shared_ptr<FakeRangeFetchers> fetchers = std::make_shared<FakeRangeFetchers>();
    std::shared_ptr<FakeDropboxStreams> streams = std::make_shared<FakeDropboxStreams>();
    std::shared_ptr<FakeDropboxMoments> moments = std::make_shared<FakeDropboxMoments>();
    std::shared_ptr<FakeLinkTraffic> traffic = std::make_shared<FakeLinkTraffic>();
    std::shared_ptr<FakePhotosLibrary> library = std::make_shared<FakePhotosLibrary>();
    MemorySettingsStore settings;

    ClipServices services() {
        ClipServices s;
        s.dropbox = dropbox;
        s.listing = listing;
        s.fetchers = fetchers;
        s.playBytes = fakePlayBytes();
        s.streams = streams;
        s.moments = moments;
        s.traffic = traffic;
        s.photos = std::make_shared<PhotosSource>(library);
        s.settings = &settings;
        return s;
    }
};

}  // namespace sonark::test
