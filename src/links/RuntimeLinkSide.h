#pragma once

#include "dropbox/client/LinkSide.h"

#include <memory>

namespace sonark::links {

class LinkRuntime;

// The Dropbox client's port to the shared links of one runtime: the stored
// links and the videos of the saved listings with the link's secrets, the
// routes of link videos, the traffic counts and the link forms. A keyring
// that cannot answer is the client's `locked`, no verdict on the link.
std::shared_ptr<dropbox::LinkSide> linkSideOver(std::shared_ptr<LinkRuntime> runtime);

}  // namespace sonark::links
