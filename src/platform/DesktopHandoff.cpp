#include "platform/DesktopHandoff.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace sonark {

namespace DesktopHandoffRules {

QStringList showItemsURIs(const QStringList& paths) {
    QStringList uris;
    for (const QString& path : paths)
        if (QDir::isAbsolutePath(path)) uris << QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded);
    return uris;
}

std::optional<QString> fallbackFolder(const QStringList& paths) {
    for (const QString& path : paths) {
        if (!QDir::isAbsolutePath(path)) continue;
        const QString clean = QDir::cleanPath(path);
        if (QFileInfo(clean).isDir()) return clean;
        return QFileInfo(clean).absolutePath();
    }
    return std::nullopt;
}

std::optional<QStringList> openArguments(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    return QStringList{QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded)};
}

std::optional<QStringList> openArguments(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return std::nullopt;
    return QStringList{url.toString(QUrl::FullyEncoded)};
}

}  // namespace DesktopHandoffRules

namespace {

// xdg-open is started with an argument list, never through a shell.
bool startXdgOpen(const QStringList& arguments) { return QProcess::startDetached(QStringLiteral("xdg-open"), arguments); }

class SystemHandoff final : public DesktopHandoff {
public:
    void reveal(const QStringList& paths) override {
        const QStringList uris = DesktopHandoffRules::showItemsURIs(paths);
        if (uris.isEmpty()) return;
        const auto folder = DesktopHandoffRules::fallbackFolder(paths);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        // Asynchronous: the main thread never waits for the file manager.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
            if (w->isError()) openFolder(folder);
            w->deleteLater();
        });
    }

    bool openPath(const QString& path) override {
        const auto arguments = DesktopHandoffRules::openArguments(path);
        return arguments && startXdgOpen(*arguments);
    }

    bool openWebAddress(const QUrl& url) override {
        const auto arguments = DesktopHandoffRules::openArguments(url);
        return arguments && startXdgOpen(*arguments);
    }

private:
    static void openFolder(const std::optional<QString>& folder) {
        if (!folder) return;
        if (const auto arguments = DesktopHandoffRules::openArguments(*folder)) startXdgOpen(*arguments);
    }
};

}  // namespace

std::shared_ptr<DesktopHandoff> DesktopHandoff::system() { return std::make_shared<SystemHandoff>(); }

}  // namespace sonark
