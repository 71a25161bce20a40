#pragma once

#include <memory>

namespace sonark {

// Whether the Dropbox connection answers now: the scan asks it before it
// holds a source's fetches. The Dropbox client answers it (one account
// request within the given seconds); until that client exists the
// unavailable port answers no.
class RemoteProbe {
public:
    virtual ~RemoteProbe() = default;
    // True when any answer below HTTP 500 came back within `seconds`;
    // false on a server error, a failed request or no answer in time.
    // Blocks; never throws.
    virtual bool answers(double seconds) = 0;

    static std::shared_ptr<RemoteProbe> unavailable();
};

}  // namespace sonark
