#pragma once

// The one check of the pasted-link fuzzing, shared by the libFuzzer target and
// its seeded GoogleTest twin. Whatever the text: every address found is http
// or https with a host; a parse answers with a kind whose text reads back, a
// hash of 8 lower-case hex digits and, for a Dropbox link, a canonical form
// that rebuilding leaves alone and that hashes like the link. Aborts on a
// broken rule, so libFuzzer reports it.

#include "links/SharedLink.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstdlib>

namespace sonark::test::fuzzcheck {

inline void require(bool rule) {
    if (!rule) std::abort();
}

// True when the text parsed to a link.
inline bool checkPastedText(const QByteArray& bytes) {
    using links::SharedLink;
    const QString text = QString::fromUtf8(bytes);
    for (const QUrl& url : SharedLink::detectLinks(text)) {
        const QString scheme = url.scheme().toLower();
        require((scheme == u"http" || scheme == u"https") && !url.host().isEmpty());
    }
    const auto parsed = SharedLink::parse(text);
    if (!parsed) return false;
    require(SharedLink::fromText(SharedLink::toText(parsed->kind)) == parsed->kind);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8}$"));
    const QString hash = SharedLink::hash(parsed->url);
    require(hex.match(hash).hasMatch());
    if (parsed->kind != SharedLink::Kind::notDropbox) {
        require(SharedLink::canonical(parsed->url) == parsed->url);
        require(SharedLink::directURL(parsed->url).query().endsWith(QStringLiteral("dl=1")));
    }
    return true;
}

}  // namespace sonark::test::fuzzcheck
