#include "foundation/concurrency/LogindInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

namespace sonark {

struct LogindInhibitor::Hold {
    QDBusUnixFileDescriptor fd;  // our own copy; closing it ends the inhibitor
};

LogindInhibitor::LogindInhibitor() = default;
LogindInhibitor::~LogindInhibitor() = default;

namespace {
// A login manager that does not answer within this long is treated as absent:
// set() may be called on the main thread and must not hang it.
constexpr int callTimeoutMs = 3000;
}  // namespace

bool LogindInhibitor::begin(const QString& why, QString& problem) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        problem = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Sonark") << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        problem = reply.errorName().isEmpty() ? QStringLiteral("no answer from the login manager") : reply.errorName();
        return false;
    }
    const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!fd.isValid()) {
        problem = QStringLiteral("the login manager gave no inhibitor");
        return false;
    }
    hold_ = std::make_unique<Hold>(Hold{fd});
    return true;
}

void LogindInhibitor::end() {
    hold_.reset();
}

}  // namespace sonark
