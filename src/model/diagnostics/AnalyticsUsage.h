#pragma once

// The model's usage port over the usage store: tallies of answers,
// corrections and screen visits go to its counts.

#include "model/Ports.h"
#include "model/diagnostics/Analytics.h"

#include <functional>
#include <memory>

namespace sonark {

class AnalyticsUsage final : public UsagePort {
public:
    explicit AnalyticsUsage(std::shared_ptr<Analytics> analytics) : analytics_(std::move(analytics)) {}

    bool available() const override { return true; }
    void tally(const QString& name, qint64 number) override { analytics_->countUsage(name, number); }
    // The end of a scan reaches the usage pulse once it exists (main thread).
    void scanEnded(double) override {
        if (onScanEnded) onScanEnded();
    }
    std::function<void()> onScanEnded;
    // The store behind the port (the test report reads its gate and answer).
    const std::shared_ptr<Analytics>& analytics() const { return analytics_; }

private:
    std::shared_ptr<Analytics> analytics_;
};

}  // namespace sonark
