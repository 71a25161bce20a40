#include "dropbox/listing/DropboxListingEvents.h"

namespace sonark::dropbox {

DropboxListingEvents& DropboxListingEvents::shared() {
    // Made on first use and never destroyed: jobs may emit while the process ends.
    static DropboxListingEvents* events = new DropboxListingEvents;
    return *events;
}

}  // namespace sonark::dropbox
