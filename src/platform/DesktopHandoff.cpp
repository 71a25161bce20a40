/*
 * Hands files, folders, web addresses and mail drafts to the desktop's own programs. The functions
 * in DesktopHandoffRules start nothing: they turn input into an argument list, or into none when
 * it is refused. SystemHandoff passes its input through them and starts a program only when a list
 * comes back. Showing files goes over the session bus first, and opening their folder with
 * xdg-open is the fallback.
 */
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

// The first absolute path decides and later ones are not looked at. A directory is returned
// itself; "/music/a.flac" gives "/music", even when no such file exists, because the parent is
// taken from the text of the path.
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

// A web address needs a host as well as the right scheme, so "file:" and "mailto:" addresses give
// none.
std::optional<QStringList> openArguments(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return std::nullopt;
    return QStringList{url.toString(QUrl::FullyEncoded)};
}

bool takesAttachments(const QString& desktopFile) {
    const QString id = desktopFile.trimmed().toLower();
    // The query's output ends in a newline, which would defeat this suffix test without the
    // trimming above. "org.kde.kmail2.desktop" passes and then matches "kmail", as the names are
    // searched for anywhere in the id.
    if (!id.endsWith(QStringLiteral(".desktop"))) return false;
    for (const char* name : {"thunderbird", "evolution", "kmail"})
        if (id.contains(QLatin1String(name))) return true;
    return false;
}

std::optional<QStringList> composeArguments(const QString& to, const QString& subject, const QString& body,
                                            const QStringList& files) {
    // A leading '-' would make xdg-email read the address as an option.
    if (to.isEmpty() || to.startsWith(u'-') || !to.contains(u'@')) return std::nullopt;
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body};
    for (const QString& file : files) {
        // One relative path refuses the whole draft, so a mail never opens with an attachment
        // silently left out.
        if (!QDir::isAbsolutePath(file)) return std::nullopt;
        arguments << QStringLiteral("--attach") << QDir::cleanPath(file);
    }
    // The address last: xdg-email reads everything after the options as
    // recipients.
    arguments << to;
    return arguments;
}

std::optional<QStringList> mailtoArguments(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // QUrl lower-cases the scheme it parsed, so the test on the original text is what turns away
    // "MAILTO:a@b". The text is passed on as given, not re-encoded.
    if (!parsed.isValid() || parsed.scheme() != u"mailto" || !url.startsWith(QStringLiteral("mailto:")))
        return std::nullopt;
    return QStringList{url};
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
        // Worked out before the call because the reply arrives after this method has returned; the
        // lambda keeps its own copy.
        const auto folder = DesktopHandoffRules::fallbackFolder(paths);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id, so the second argument must be sent
        // even when empty.
        call << uris << QString();
        // Asynchronous: the main thread never waits for the file manager.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
            // A missing file manager and a reply that takes over 5 s both arrive here as errors.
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

    bool mailTakesAttachments() override {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
        // Blocks the caller for up to 5 s. It is also false when xdg-mime could not be started,
        // which therefore counts as no attachments.
        if (!query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished(1000);
            return false;
        }
        if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
        return DesktopHandoffRules::takesAttachments(QString::fromUtf8(query.readAllStandardOutput()));
    }

    bool composeMail(const QString& to, const QString& subject, const QString& body,
                     const QStringList& files) override {
        const auto arguments = DesktopHandoffRules::composeArguments(to, subject, body, files);
        // True means that xdg-email was started, not that a draft was opened or sent.
        return arguments && QProcess::startDetached(QStringLiteral("xdg-email"), *arguments);
    }

    bool openMailto(const QString& url) override {
        const auto arguments = DesktopHandoffRules::mailtoArguments(url);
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
