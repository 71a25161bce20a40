// "System" follows the desktop's colour scheme as its settings portal tells
// it, at the choice and whenever the desktop changes it, against a portal of
// the test's own on a private bus.

#include "screens/kit/Theme.h"
#include "ui/ScreenKit.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

namespace sonark {
namespace {

// Answers Read as the portal does (the value wrapped twice) and announces
// changes with SettingChanged.
class DesktopLookPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Set by the test, read on the portal's thread.
    std::atomic<uint> scheme{0};
    std::atomic<int> reads{0};

    // Sent from the portal's thread, where the bus relays its signals.
    void change(const QString& group, const QString& key, uint value) {
        if (key == QLatin1String("color-scheme")) scheme = value;
        QMetaObject::invokeMethod(
            this, [=, this] { emit SettingChanged(group, key, QDBusVariant(QVariant::fromValue(value))); },
            Qt::BlockingQueuedConnection);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme.load()))));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class DesktopLookTest : public test::ScreenTest {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon (scripts/install-deps installs it)";
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000));
        QDeadlineTimer limit(5000);
        while (!daemon.canReadLine() && !limit.hasExpired()) daemon.waitForReadyRead(100);
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop-look-portal"));
        QDBusConnection program = QDBusConnection::connectToBus(address, QStringLiteral("desktop-look-program"));
        ASSERT_TRUE(desktop.isConnected() && program.isConnected());
        // The portal answers on a thread of its own, as a desktop's does in a
        // process of its own: the program asks it with a blocking call.
        // Registered there too, so that what the bus hangs on it lives there.
        portal = new DesktopLookPortal;
        portal->moveToThread(&portalThread);
        QObject::connect(&portalThread, &QThread::finished, portal, &QObject::deleteLater);
        portalThread.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            portal,
            [&] {
                registered = desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
        kit::useDesktopBus(program);
    }
    void TearDown() override {
        kit::useDesktopBus(QDBusConnection::sessionBus());
        kit::applyLook(Look::light);
        if (portalThread.isRunning()) {
            QMetaObject::invokeMethod(
                portal,
                [] {
                    QDBusConnection(QStringLiteral("desktop-look-portal"))
                        .unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
                },
                Qt::BlockingQueuedConnection);
        }
        portalThread.quit();
        portalThread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-look-program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-look-portal"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    // The portal takes its well-known name, as the desktop's does.
    void portalRuns() {
        ASSERT_TRUE(QDBusConnection(QStringLiteral("desktop-look-portal"))
                        .registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    // Waits (bounded) for the look the signal brings.
    bool showsSoon(Look look) {
        QDeadlineTimer limit(5000);
        while (kit::currentLook() != look && !limit.hasExpired()) settle();
        return kit::currentLook() == look;
    }

    QProcess daemon;
    QThread portalThread;
    // Lives on its thread and goes with it (the bus relays its signals there).
    DesktopLookPortal* portal = nullptr;
};

TEST_F(DesktopLookTest, SystemShowsTheSchemeTheDesktopPrefers) {
    portalRuns();
    struct Case {
        uint scheme;
        Look shown;
    };
    for (const Case& c : {Case{1, Look::dark}, Case{2, Look::light}, Case{0, Look::light}, Case{7, Look::light},
                          Case{1, Look::dark}}) {
        SCOPED_TRACE(c.scheme);
        portal->scheme = c.scheme;
        kit::applyLook(Look::system);
        EXPECT_EQ(kit::currentLook(), c.shown);
        EXPECT_EQ(kit::colour(Palette::ink), kit::colour(c.shown == Look::dark ? Palette::ink.dark : Palette::ink.light));
    }
    EXPECT_EQ(portal->reads, 5);
}

TEST_F(DesktopLookTest, WithoutAPortalSystemIsLight) {
    kit::applyLook(Look::dark);
    kit::applyLook(Look::system);
    EXPECT_EQ(kit::currentLook(), Look::light);
    EXPECT_EQ(portal->reads, 0);
}

TEST_F(DesktopLookTest, SystemFollowsTheDesktopWhenItChangesAndAChosenLookDoesNot) {
    portalRuns();
    portal->scheme = 2;
    kit::applyLook(Look::system);
    ASSERT_EQ(kit::currentLook(), Look::light);

    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    EXPECT_TRUE(showsSoon(Look::dark));
    EXPECT_EQ(kit::colour(Palette::ink), kit::colour(Palette::ink.dark));

    // Another setting changing leaves the look alone.
    portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), 0);
    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2);
    EXPECT_EQ(kit::desktopPrefersDark(), std::optional<bool>(true));
    settle();
    EXPECT_EQ(kit::currentLook(), Look::dark);

    // Light chosen by the user: the desktop turning dark changes nothing.
    kit::applyLook(Look::light);
    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    // A call answered after the signals: they are queued here by then.
    EXPECT_EQ(kit::desktopPrefersDark(), std::optional<bool>(true));
    settle();
    EXPECT_EQ(kit::currentLook(), Look::light);

    // System again: the desktop's scheme now, and its changes after.
    kit::applyLook(Look::system);
    EXPECT_EQ(kit::currentLook(), Look::dark);
    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    EXPECT_TRUE(showsSoon(Look::light));
}

}  // namespace
}  // namespace sonark

#include "DesktopLookTest.moc"
