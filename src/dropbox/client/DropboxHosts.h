#pragma once

#include <QString>
#include <QUrl>

namespace sonark::dropbox {

// Where Dropbox lives: the real hosts by default; tests point them at the
// loopback fake server.
struct DropboxHosts {
    QString api = QStringLiteral("api.dropboxapi.com");          // the API calls and the token endpoint
    QString content = QStringLiteral("content.dropboxapi.com");  // file contents and shared-link files
    QString web = QStringLiteral("www.dropbox.com");             // the sign-in page and folder pages
    QString webDomain = QStringLiteral("dropbox.com");           // its subdomains are Dropbox's
    QString contentDomain = QStringLiteral("dropboxusercontent.com");  // downloads; it and its subdomains

    // The host (any case) is one of Dropbox's: one of the three hosts above,
    // a subdomain of the web domain, or the content domain or a subdomain of
    // it. An empty host is not.
    bool isDropboxHost(const QString& host) const;

    QUrl apiURL(const QString& path) const { return https(api, path); }
    QUrl contentURL(const QString& path) const { return https(content, path); }
    QUrl webURL(const QString& path) const { return https(web, path); }

    bool operator==(const DropboxHosts&) const = default;

private:
    static QUrl https(const QString& host, const QString& path);
};

}  // namespace sonark::dropbox
