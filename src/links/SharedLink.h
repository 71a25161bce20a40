#pragma once

// Pasted Dropbox shared links as values: finding them in running text, what
// they point at, one canonical form and the short hash that names a link in
// the index, its listing and the journal. Pure and safe from any thread, but
// for resolve, which asks Dropbox where a short link leads.

#include "dropbox/client/DropboxHosts.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {
class HttpTransport;
}

namespace sonark::links {

class SharedLink {
public:
    // What a link points at; stored by the raw text (the case name, "short"
    // for shortLink).
    enum class Kind { folder, file, shortLink, transfer, home, paper, other, notDropbox };
    static QString toText(Kind kind);
    // Exactly one of the eight raw texts (case-sensitive); else none.
    static std::optional<Kind> fromText(const QString& text);

    struct Parsed {
        QUrl url;  // canonical for every kind but notDropbox, which keeps the found URL
        Kind kind = Kind::notDropbox;
        bool operator==(const Parsed&) const = default;
    };

    // Pasted text looked at, in characters (grapheme clusters).
    static constexpr qsizetype textLimit = 20'000;
    // The short-link resolution: time-out and redirects followed at most.
    static constexpr double resolveTimeout = 20.0;
    static constexpr int maxRedirects = 10;

    // The link of a paste: the first Dropbox link found, else the first link
    // of any host; none when the text holds none within its first 20,000
    // characters.
    static std::optional<Parsed> parse(QStringView text, const dropbox::DropboxHosts& hosts = {});
    // Every http or https address in the text, in order. The quotation marks
    // and angle brackets pasted around links count as spaces; a bare "www."
    // host reads as http. One pass over the text.
    static std::vector<QUrl> detectLinks(QStringView text);

    static Kind kind(const QUrl& url, const dropbox::DropboxHosts& hosts = {});
    // https on the web host, the path without trailing slashes, only a
    // non-empty "rlkey" kept; the URL unchanged when it cannot be rebuilt.
    static QUrl canonical(const QUrl& url, const dropbox::DropboxHosts& hosts = {});
    // The first 4 bytes of SHA-256 of the canonical link (the link itself when
    // not on Dropbox) as 8 lower-case hex digits; "none" when the text makes
    // no URL.
    static QString hash(const QUrl& url, const dropbox::DropboxHosts& hosts = {});
    static QString hash(const QString& linkText, const dropbox::DropboxHosts& hosts = {});
    // The direct-download form: "dl" and "raw" dropped, "dl=1" appended.
    static QUrl directURL(const QUrl& url);
    static bool isDropboxHost(const QUrl& url, const dropbox::DropboxHosts& hosts = {});
    // Whether the short-link resolution follows a redirect there: https, on a
    // Dropbox host, and not yet a folder or file link.
    static bool follows(const QUrl& url, const dropbox::DropboxHosts& hosts = {});

    // The canonical folder or file link a canonical short link leads to.
    // Throws NetworkFailure (cancelled on `stop`) or DropboxFailure
    // linkUnsupported when no redirect and no final answer is one (also past
    // 10 redirects).
    static QUrl resolve(HttpTransport& transport, const QUrl& shortLink, std::stop_token stop = {},
                        const dropbox::DropboxHosts& hosts = {});
};

}  // namespace sonark::links
