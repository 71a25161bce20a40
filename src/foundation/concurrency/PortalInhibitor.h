#pragma once

#include "foundation/concurrency/KeepAwake.h"

#include <memory>

namespace sonark {

// Holds the desktop portal's inhibitor (org.freedesktop.portal.Inhibit over the
// session bus) with the idle and suspend flags: desktop power daemons that do
// not heed the login manager's idle inhibitor heed this one. It lasts until the
// request it answered is closed, or the connection ends.
class PortalInhibitor final : public KeepAwake::Inhibitor {
public:
    PortalInhibitor();
    ~PortalInhibitor() override;

    bool begin(const QString& why, QString& problem) override;
    void end() override;

private:
    struct Hold;  // keeps Qt DBus out of this header
    std::unique_ptr<Hold> hold_;
};

// Both the login manager's inhibitor and the desktop portal's, each where it
// can be had: holds when at least one does; the problem texts of both when
// neither does.
class InhibitorPair final : public KeepAwake::Inhibitor {
public:
    InhibitorPair(std::unique_ptr<KeepAwake::Inhibitor> first, std::unique_ptr<KeepAwake::Inhibitor> second);

    bool begin(const QString& why, QString& problem) override;
    void end() override;

private:
    std::unique_ptr<KeepAwake::Inhibitor> first_, second_;
    bool firstHeld_ = false, secondHeld_ = false;
};

}  // namespace sonark
