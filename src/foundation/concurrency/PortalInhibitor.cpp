/*
 * Asks the desktop portal over the session bus to hold off idling and suspending, and pairs two
 * inhibitors so that one is enough. PortalInhibitor::begin() checks the bus, then the service,
 * then makes the call and keeps the object path it answers; end() sends Close to that path.
 * InhibitorPair starts both halves, remembers which of them hold, and ends just those.
 */
#include "foundation/concurrency/PortalInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace sonark {

namespace {
// As for the login manager: set() may run on the main thread and must not hang.
constexpr int portalTimeoutMs = 3000;
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's Inhibit flags.
constexpr uint suspendFlag = 4;
constexpr uint idleFlag = 8;
}  // namespace

struct PortalInhibitor::Hold {
    QString request;  // the object path of the request that holds the inhibitor
};

PortalInhibitor::PortalInhibitor() = default;
PortalInhibitor::~PortalInhibitor() { end(); }

bool PortalInhibitor::begin(const QString& why, QString& problem) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        problem = QStringLiteral("no session bus");
        return false;
    }
    // Offered when running or startable on demand.
    const QDBusConnectionInterface* names = bus.interface();
    if (!names || (!names->isServiceRegistered(portalService).value() &&
                   !names->activatableServiceNames().value().contains(portalService))) {
        problem = QStringLiteral("no desktop portal");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    // The flags combine to 12 and stay unsigned, as the portal's method expects; a signed int
    // would be marshalled as another D-Bus type.
    call << QString() << (suspendFlag | idleFlag) << QVariantMap{{QStringLiteral("reason"), why}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    // An error, including a time-out, carries a name that becomes the problem text; an ordinary
    // reply without arguments has none, hence the fallback wording.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        problem = reply.errorName().isEmpty() ? QStringLiteral("no answer from the desktop portal") : reply.errorName();
        return false;
    }
    const QString request = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    // A first argument of another type casts to an empty path, refused here because end() would
    // have nothing to close.
    if (request.isEmpty()) {
        problem = QStringLiteral("the desktop portal gave no inhibitor");
        return false;
    }
    hold_ = std::make_unique<Hold>(Hold{request});
    return true;
}

void PortalInhibitor::end() {
    // Makes a repeated call harmless, such as the destructor's after an explicit end().
    if (!hold_)
        return;
    const QDBusMessage close = QDBusMessage::createMethodCall(
        portalService, hold_->request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    // No answer is awaited: a portal gone away has ended the inhibitor with it.
    QDBusConnection::sessionBus().send(close);
    hold_.reset();
}

InhibitorPair::InhibitorPair(std::unique_ptr<KeepAwake::Inhibitor> first, std::unique_ptr<KeepAwake::Inhibitor> second)
    : first_(std::move(first)), second_(std::move(second)) {}

bool InhibitorPair::begin(const QString& why, QString& problem) {
    QString firstProblem, secondProblem;
    // Both are tried even when the first succeeds. If either holds, problem is left untouched and
    // the other's text is dropped.
    firstHeld_ = first_->begin(why, firstProblem);
    secondHeld_ = second_->begin(why, secondProblem);
    if (firstHeld_ || secondHeld_)
        return true;
    problem = firstProblem + QStringLiteral("; ") + secondProblem;
    return false;
}

void InhibitorPair::end() {
    if (firstHeld_)
        first_->end();
    if (secondHeld_)
        second_->end();
    firstHeld_ = secondHeld_ = false;
}

}  // namespace sonark
