#pragma once

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>

namespace sonark {

// The cancellation hub of a scan, of one read, or of any other work that waits
// on several things at once: firing it runs every handler
// registered on it exactly once. A hub fires once and stays fired; a handler
// added after that is not stored: add() answers true and the caller runs the
// handler's work itself. Handlers run on the thread that fires the hub, after
// the hub's lock was released, in no particular order.
//
// Hubs are shared: make them with std::make_shared (link() needs it).
class CancelHub : public std::enable_shared_from_this<CancelHub> {
public:
    using Handler = std::function<void()>;

    void cancel();
    bool isCancelled() const;

    // Stores the handler under the token and answers false; when the hub has
    // already fired, stores nothing and answers true.
    bool add(const QUuid& token, Handler handler);
    // Drops the handler stored under the token, if it is still there.
    void remove(const QUuid& token);

    // Makes this hub a child of `parent`: when the parent fires, this hub fires
    // (the parent holds it weakly; a child that is gone is skipped). A parent
    // that has already fired fires this hub at once. Returns the action that
    // undoes the link.
    std::function<void()> link(const std::shared_ptr<CancelHub>& parent);

    // Handlers waiting for the hub to fire (tests, diagnostics).
    int handlerCount() const;

private:
    // Guards flag_ and handlers_. A leaf lock: handlers run, and a dropped
    // handler is destroyed, after it is released.
    mutable std::mutex lock_;
    bool flag_ = false;
    QHash<QUuid, Handler> handlers_;
};

}  // namespace sonark
