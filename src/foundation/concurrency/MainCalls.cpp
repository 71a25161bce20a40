#include "foundation/concurrency/MainCalls.h"

#include "foundation/concurrency/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace sonark {

namespace {

// A call posted to the main thread. Its address is the hand-over mark: the
// posting thread releases it after its last write, the main thread acquires
// it before running the call.
class MainCall : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    explicit MainCall(std::function<void()> call) : QEvent(kind()), call_(std::move(call)) {}
    void run() {
        if (call_) call_();
    }

private:
    std::function<void()> call_;
};

// Receives the posted calls on the main thread; kept for the program's life.
class MainCalls : public QObject {
public:
    bool event(QEvent* event) override {
        // Before the first read of the event, its type included.
        handOverAcquire(event);
        if (event->type() != MainCall::kind()) return QObject::event(event);
        static_cast<MainCall*>(event)->run();
        return true;
    }
};

MainCalls& mainCalls() {
    static MainCalls* const calls = [] {
        auto* made = new MainCalls;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *calls;
}

}  // namespace

void postToMain(std::function<void()> call) {
    if (!QCoreApplication::instance()) return;  // the program is ending
    auto* posted = new MainCall(std::move(call));
    handOverRelease(posted);
    QCoreApplication::postEvent(&mainCalls(), posted);
}

}  // namespace sonark
