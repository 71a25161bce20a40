#include "foundation/concurrency/KeepAwake.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/LogindInhibitor.h"
#include "foundation/concurrency/PortalInhibitor.h"

#include <optional>

namespace sonark {

KeepAwake& KeepAwake::shared() {
    static auto* keepAwake = new KeepAwake(
        std::make_unique<InhibitorPair>(std::make_unique<LogindInhibitor>(), std::make_unique<PortalInhibitor>()));
    return *keepAwake;
}

KeepAwake::KeepAwake(std::unique_ptr<Inhibitor> inhibitor) : inhibitor_(std::move(inhibitor)) {}

KeepAwake::~KeepAwake() {
    std::lock_guard guard(lock_);
    if (held_)
        inhibitor_->end();
}

void KeepAwake::set(bool on) {
    std::optional<QString> unavailable;
    {
        std::lock_guard guard(lock_);
        if (on == on_)
            return;
        on_ = on;
        if (on) {
            QString problem;
            held_ = inhibitor_->begin(reason(), problem);
            // Where nothing can hold the machine awake (no system bus, as in
            // CI) the switch still works as a flag; say so once, not at every
            // scan.
            if (!held_ && !toldUnavailable_) {
                toldUnavailable_ = true;
                unavailable = problem;
            }
        } else if (held_) {
            inhibitor_->end();
            held_ = false;
        }
    }
    if (unavailable)
        journal(QStringLiteral("app.awake.unavailable"), {{QStringLiteral("why"), *unavailable}});
    journal(QStringLiteral("app.awake"), {{QStringLiteral("on"), on}});
}

bool KeepAwake::isOn() const {
    std::lock_guard guard(lock_);
    return on_;
}

}  // namespace sonark
