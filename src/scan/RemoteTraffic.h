#pragma once

#include <QtGlobal>

#include <memory>

namespace sonark {

// What the scan's bookkeeping reads of the shared remote traffic: for now the
// request window's running counts. Read-only; each reading takes the owner's
// own lock, so a caller may hold the progress tracker's lock around it, never
// the reverse. Until remote reading lands, none() answers zeros.
class RemoteTraffic {
public:
    // Running totals of the shared request window.
    struct Counts {
        qint64 answered = 0;
        qint64 refused = 0;
        qint64 timeouts = 0;

        bool operator==(const Counts&) const = default;
    };

    virtual ~RemoteTraffic() = default;
    virtual Counts windowCounts() const = 0;

    // The port while no remote reading exists: every count 0.
    static std::shared_ptr<RemoteTraffic> none();
};

}  // namespace sonark
