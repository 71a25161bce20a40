#pragma once

#include "foundation/concurrency/KeepAwake.h"

#include <memory>

namespace sonark {

// Holds an "idle" block inhibitor of systemd-logind over the system bus: the
// machine does not go to sleep for being idle, while a user can still put it
// to sleep by hand. The inhibitor lasts while its file descriptor is open.
class LogindInhibitor final : public KeepAwake::Inhibitor {
public:
    LogindInhibitor();
    ~LogindInhibitor() override;

    bool begin(const QString& why, QString& problem) override;
    void end() override;

private:
    struct Hold;  // keeps Qt DBus out of this header
    std::unique_ptr<Hold> hold_;
};

}  // namespace sonark
