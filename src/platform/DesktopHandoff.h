#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace sonark {

// Hands files, folders and web addresses to the desktop: shows items selected
// in the file manager and opens things with the user's default application.
// Called on the Qt main thread; returns at once.
class DesktopHandoff {
public:
    virtual ~DesktopHandoff() = default;

    // Shows the items (absolute paths) selected in the file manager. Relative
    // paths are refused.
    virtual void reveal(const QStringList& paths) = 0;
    // Opens a local file or folder (an absolute path) with its default
    // application. False when refused.
    virtual bool openPath(const QString& path) = 0;
    // Opens a web address (http or https only) in the browser. False when
    // refused.
    virtual bool openWebAddress(const QUrl& url) = 0;

    // Mail. None of these sends anything: the user's mail program opens a
    // new message that the user reads and sends.
    // Whether the default mail program takes files through xdg-email
    // (Thunderbird, Evolution, KMail). Asks xdg-mime and waits for it (at
    // most a few seconds): call off the main thread.
    virtual bool mailTakesAttachments() { return false; }
    // A new message with the files (absolute paths) attached, through
    // xdg-email. True when the program started.
    virtual bool composeMail(const QString& /*to*/, const QString& /*subject*/, const QString& /*body*/,
                             const QStringList& /*files*/) {
        return false;
    }
    // Opens a mailto: link (that scheme only) with the default mail program.
    // True when the program started.
    virtual bool openMailto(const QString& /*url*/) { return false; }

    // The desktop's own: the file manager's ShowItems over the session bus,
    // else xdg-open on the folder; xdg-open for opening.
    static std::shared_ptr<DesktopHandoff> system();
};

namespace DesktopHandoffRules {

// The file: URIs ShowItems takes for the paths; absolute paths only.
QStringList showItemsURIs(const QStringList& paths);
// The folder xdg-open shows when ShowItems is not there: a folder's own path,
// else the folder that holds the first item. None without an absolute path.
std::optional<QString> fallbackFolder(const QStringList& paths);
// The argument list of xdg-open for a local path: the path as a file: URL, so
// that a name that starts with "-" cannot pass for an option. None for a
// relative path.
std::optional<QStringList> openArguments(const QString& path);
// The argument list of xdg-open for a web address; none unless http or https.
std::optional<QStringList> openArguments(const QUrl& url);
// Whether the desktop file of the default mail handler (as xdg-mime names
// it) is a program that xdg-email hands attachments to.
bool takesAttachments(const QString& desktopFile);
// The argument list of xdg-email for a message: none for an address that is
// empty or could pass for an option, or a file that is not an absolute path.
std::optional<QStringList> composeArguments(const QString& to, const QString& subject, const QString& body,
                                            const QStringList& files);
// The argument list of xdg-open for a mail link; none unless a valid mailto: URL.
std::optional<QStringList> mailtoArguments(const QString& url);

}  // namespace DesktopHandoffRules

}  // namespace sonark
