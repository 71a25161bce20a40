#pragma once

// The maker's web site and signing key, as this build knows them: the site
// serves the version feed, the package and the download page; the key signs
// every package and the manifest inside it. Both are build values
// (SONARK_SITE, SONARK_UPDATE_PUBLIC_KEY); no key is ever made or kept here.
//
// A build with test hooks reads SONARK_TEST_SITE, a JSON object naming the
// project's loopback fake site: {"port": N, "ca": "<CA file>",
// "publicKey": "<minisign key line>", "installFolder": "<folder>"}; when it
// is set, the site is "localhost" on that port, trusted through that CA
// file, packages are checked against that key, and a program lying directly
// in the install folder may replace itself there. A release build never
// reads it.

#include <QString>
#include <QUrl>

namespace sonark {

struct UpdateSite {
    QString host;       // the site name shown in messages
    int port = -1;      // -1: the HTTPS default
    QString caFile;     // empty: the system's certificate authorities
    QString publicKey;  // the minisign key line; empty refuses every package
    QString installFolder;  // the test site's install folder (none in a real build)

    bool operator==(const UpdateSite&) const = default;

    // An HTTPS address on the site.
    QUrl address(const QString& path) const;

    // This build's site (with the test site in a build with test hooks).
    static UpdateSite current();
    // The values compiled into this build.
    static UpdateSite built();
};

}  // namespace sonark
