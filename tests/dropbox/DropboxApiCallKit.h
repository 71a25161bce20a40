#pragma once

// A client talking to the virtual Dropbox behind the loopback fake server,
// on a fake clock that a driver moves on whenever the call sleeps.

#include "ClientTestKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxCounters.h"
#include "support/TestHttp.h"
#include "support/VirtualDropbox.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <thread>

namespace sonark::test {

inline const QString apiKitAppKey = QStringLiteral("k7t0appkey00015");
inline const QString apiKitAccount = QStringLiteral("dbid:AAH4f99T0taONIb");

struct ApiCallKit {
    FakeHttpsServer server;
    VirtualDropbox dropbox{server, apiKitAppKey};
    ClientKit kit;
    VirtualDropbox::Issued issued;

    std::mutex lock;
    std::vector<std::optional<double>> refusals;  // what the request window was told
    int cursorDrops = 0;

    explicit ApiCallKit(bool signIn = true) {
        kit.transport = TestHttp::transport(server);
        kit.hosts.api = QStringLiteral("api.dropboxapi.test");
        kit.hosts.content = QStringLiteral("content.dropboxapi.test");
        kit.hosts.web = QStringLiteral("www.dropbox.test");
        kit.appKey = apiKitAppKey;
        kit.rateRefusals = [this](std::optional<double> after, bool) {
            std::lock_guard guard(lock);
            refusals.push_back(after);
        };
        kit.dropCursors = [this] {
            std::lock_guard guard(lock);
            ++cursorDrops;
        };
        kit.client = kit.make();
        dropbox.addAccount({apiKitAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        if (signIn) storeSignIn();
    }

    db::DropboxClient& client() { return *kit.client; }

    // Stores a sign-in the virtual Dropbox issued, valid for four hours
    // (already expired with `expired`), with `scope`.
    db::Tokens storeSignIn(bool expired = false, const QString& scope = VirtualDropbox::scope) {
        issued = dropbox.signIn(apiKitAccount);
        db::Tokens t;
        t.access = issued.access;
        t.refresh = issued.refresh;
        t.account = apiKitAccount;
        t.name = QStringLiteral("Morva Records");
        t.scope = scope;
        t.expires = (kit.clock ? kit.clock->wall() : Clock::system()->wall()) + (expired ? -10 : 14'000);
        client().save(t);
        return t;
    }

    std::vector<FakeRequest> requests(const std::string& path) {
        std::vector<FakeRequest> found;
        for (FakeRequest& r : server.log())
            if (r.path == path) found.push_back(std::move(r));
        return found;
    }
    qint64 counted(db::Counter counter) { return db::readCounts(*kit.settings).value(db::counterName(counter), 0); }

    // Runs `call` on a thread of its own, moving the clock on by each sleep
    // it asks for; returns its failure (none when it succeeded). A plain
    // thread rather than std::async: under ThreadSanitizer the async task
    // crashed on a null callable inside the future's once-only result step.
    template <class F>
    std::exception_ptr drive(F call) {
        std::exception_ptr failure;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
            finished.store(true, std::memory_order_release);
        });
        while (!finished.load(std::memory_order_acquire))
            if (kit.clock->waitForSleepers(1, std::chrono::milliseconds(10))) kit.clock->advance(kit.clock->sleepLog().back());
        worker.join();
        return failure;
    }
};

// A scripted answer of the server.
inline FakeFault answer(int status, const QJsonObject& body = {},
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeFault fault;
    fault.response = body.isEmpty() ? FakeResponse{status, {}, ""} : VirtualDropbox::json(status, body);
    for (auto& h : headers) fault.response.headers.push_back(h);
    return fault;
}
inline FakeFault dropped() {
    FakeFault fault;
    fault.drop = true;
    return fault;
}
inline FakeFault refusedToken(const QString& tag) {
    FakeFault fault;
    fault.response = VirtualDropbox::refused(tag);
    return fault;
}

// The DropboxFailure in `failure`, or none.
inline std::optional<DropboxFailure> dropboxFailure(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const DropboxFailure& f) {
        return f;
    } catch (...) {
    }
    return std::nullopt;
}

inline std::optional<int> networkCode(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkFailure& f) {
        return int(f.networkCode());
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace sonark::test
