#pragma once

#include <atomic>
#include <memory>

namespace sonark {

// The machine's network path as the system reports it: whether it is online
// and whether the connection is metered (a phone's hotspot, a mobile
// network). Linux has no low-data mode, so that is all there is to ask.
//
// Threads: any thread may ask; answers never block.
class NetworkPath {
public:
    virtual ~NetworkPath() = default;

    // Whether the path reaches anything now; unknown, or no backend to ask,
    // counts as online (the reads themselves find out otherwise).
    virtual bool online() const = 0;
    // Whether the connection is metered; false when unknown.
    virtual bool metered() const = 0;

    // How far the system says the machine reaches, as Qt's network
    // information words it.
    enum class Reach { unknown, disconnected, local, site, online };
    // Whether a reach counts as online: only a disconnected machine is
    // offline. A local-only or site-only network may still reach Dropbox
    // through a proxy, and an unknown one is tried; a read that cannot get
    // through fails on its own.
    static bool isOnline(Reach reach) { return reach != Reach::disconnected; }

    // The process's path over Qt's network information, made on first use.
    // It is loaded on the application's thread (posted there when asked from
    // another); until it is, and without an application object or a backend,
    // it answers online and not metered.
    static std::shared_ptr<NetworkPath> system();
};

// A path that answers what it is told (tests, and tools that plan offline).
class FakeNetworkPath final : public NetworkPath {
public:
    explicit FakeNetworkPath(bool online = true, bool metered = false) : online_(online), metered_(metered) {}

    bool online() const override { return online_.load(); }
    bool metered() const override { return metered_.load(); }
    void setOnline(bool online) { online_.store(online); }
    void setMetered(bool metered) { metered_.store(metered); }

private:
    std::atomic<bool> online_;
    std::atomic<bool> metered_;
};

}  // namespace sonark
