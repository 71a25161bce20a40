/*
 * Keeps the system's connectivity in two atomics that any thread can read without waiting. The
 * first request for the shared object creates it and has it follow Qt's network information on the
 * application's thread, directly or through a queued call. From then on Qt's signals update the
 * atomics, and until then the initial values answer.
 */
#include "platform/NetworkPath.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QThread>

namespace sonark {

namespace {

// Copies the answers of Qt's one QNetworkInformation into atomics: its
// signals come on the application's thread, readers come from any thread.
class SystemNetworkPath final : public NetworkPath, public std::enable_shared_from_this<SystemNetworkPath> {
public:
    bool online() const override { return online_.load(); }
    bool metered() const override { return metered_.load(); }

    // Loads the backend and follows it; on the application's thread only.
    void follow() {
        if (!QNetworkInformation::loadDefaultBackend()) return;
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info) return;
        // The handlers hold only a weak pointer, so the connections do not keep the object alive.
        const std::weak_ptr<SystemNetworkPath> weak = weak_from_this();
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                         [weak](QNetworkInformation::Reachability r) {
                             if (const auto self = weak.lock()) self->online_.store(isOnline(r));
                         });
        QObject::connect(info, &QNetworkInformation::isMeteredChanged, info, [weak](bool metered) {
            if (const auto self = weak.lock()) self->metered_.store(metered);
        });
        // The signals report changes only, so the present state has to be read once as well.
        online_.store(isOnline(info->reachability()));
        // A backend without the metered feature leaves this false.
        metered_.store(info->supports(QNetworkInformation::Feature::Metered) && info->isMetered());
    }

private:
    static bool isOnline(QNetworkInformation::Reachability r) {
        using R = QNetworkInformation::Reachability;
        switch (r) {
        case R::Disconnected: return NetworkPath::isOnline(Reach::disconnected);
        case R::Local: return NetworkPath::isOnline(Reach::local);
        case R::Site: return NetworkPath::isOnline(Reach::site);
        case R::Online: return NetworkPath::isOnline(Reach::online);
        case R::Unknown: break;
        }
        return NetworkPath::isOnline(Reach::unknown);
    }

    // The answers before follow() has run, and for good when no backend loads.
    std::atomic<bool> online_{true};
    std::atomic<bool> metered_{false};
};

}  // namespace

std::shared_ptr<NetworkPath> NetworkPath::system() {
    // Initialised once, even when several threads ask together. The result is kept, so a first
    // call made without an application object leaves the defaults in place for the whole process.
    static const std::shared_ptr<SystemNetworkPath> path = [] {
        auto made = std::make_shared<SystemNetworkPath>();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return made;
        if (QThread::currentThread() == app->thread()) {
            made->follow();
        } else {
            // Runs once the application's event loop handles it; the captured pointer keeps the
            // object alive until then.
            QMetaObject::invokeMethod(app, [made] { made->follow(); }, Qt::QueuedConnection);
        }
        return made;
    }();
    return path;
}

}  // namespace sonark
