/*
 * Finds web addresses in pasted text, sorts them into kinds by host and path, and rewrites Dropbox
 * links to one standard form. parse ties this together: detectLinks gathers the addresses, the
 * first one on a Dropbox host wins, kind classifies it and canonical rewrites it. hash uses the
 * same standard form, so different spellings of a link share a tag. Nothing is fetched and no
 * state is kept; the host names come from the `hosts` argument.
 */
#include "links/SharedLink.h"

#include "core/Text.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <array>

namespace sonark::links {

namespace {

using LinkKind = SharedLink::Kind;

// toText and fromText both search this table, which keeps them inverse to each other. A new kind
// needs a row here and a larger array size; without a row toText returns an empty string for it.
constexpr std::array<std::pair<LinkKind, const char*>, 8> kindNames{{
    {LinkKind::folder, "folder"},
    {LinkKind::file, "file"},
    {LinkKind::shortLink, "short"},
    {LinkKind::transfer, "transfer"},
    {LinkKind::home, "home"},
    {LinkKind::paper, "paper"},
    {LinkKind::other, "other"},
    {LinkKind::notDropbox, "notDropbox"},
}};

// The quotation marks and angle brackets that surround pasted links.
constexpr std::array<char16_t, 7> pastedQuotes{u'<', u'>', u'\u201C', u'\u201D', u'"', u'\u00AB', u'\u00BB'};

// The label must be lower case and end in its dot, because the result is compared with a
// lower-cased host.
QString withPrefix(const char* label, const QString& domain) { return QLatin1String(label) + domain.toLower(); }

// Path components without the empty ones (what a run of slashes leaves).
QStringList segmentsOf(const QUrl& url) {
    // Decoding comes before the split, so an escaped letter in a segment compares equal to the
    // plain one.
    return url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
}

// Needs at least one segment; kind checks the count before it calls. Only the last segment's
// extension matters: "Notes.paper" is a paper, while "clip.mp4" and a name without a dot are
// files.
LinkKind fileKind(const QStringList& segments) {
    const QString& last = segments.back();
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : last.mid(dot + 1).toLower();
    return extension == u"paper" || extension == u"papert" ? LinkKind::paper : LinkKind::file;
}

// --- the finder ------------------------------------------------------------

bool isAsciiLetterOrDigit(QChar c) {
    // Letters of other scripts don't count, so an address written straight after Japanese text,
    // without a space, is still found by openingAt.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Where an address ends: white space, control characters and the characters
// no address holds unescaped.
bool endsAddress(QChar c) {
    if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    switch (c.unicode()) {
    case u'<': case u'>': case u'"': case u'`': case u'{': case u'}': case u'|': case u'\\': case u'^':
        return true;
    default:
        return false;
    }
}

bool startsWithAt(QStringView text, qsizetype at, QLatin1StringView word) {
    return text.size() - at >= word.size() && text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// How long the scheme or "www." opening at `at` is, or 0.
qsizetype openingAt(QStringView text, qsizetype at) {
    if (at > 0) {
        const QChar before = text[at - 1];
        // Inside a word or another scheme ("xhttp://", "a.www.") no address starts.
        if (isAsciiLetterOrDigit(before) || before == u'.' || before == u'-' || before == u'+' || before == u'_' ||
            before == u'@' || before == u'/')
            return 0;
    }
    for (const auto word : {QLatin1StringView("https://"), QLatin1StringView("http://"), QLatin1StringView("www.")})
        if (startsWithAt(text, at, word)) return word.size();
    return 0;
}

// Punctuation that closes the sentence around an address rather than the
// address itself; a closing bracket stays when the address opened it.
qsizetype trimmedEnd(QStringView token) {
    // Works backwards one character at a time, since removing one may expose another. A token
    // ending in "a)." loses the dot and then the bracket that nothing opened, while "a_(b)." loses
    // only the dot.
    qsizetype end = token.size();
    while (end > 0) {
        const QChar c = token[end - 1];
        if (QStringView(u".,;:!?'\u2019\u2026").contains(c)) {
            --end;
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            const QStringView part = token.first(end);
            // The counts cover only what is still kept, including the bracket under test, so they
            // stay right as `end` shrinks.
            return c == close && part.count(open) < part.count(close);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']')) {
            --end;
            continue;
        }
        break;
    }
    return end;
}

}  // namespace

QString SharedLink::toText(Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind) return QString::fromLatin1(name);
    return {};
}

std::optional<SharedLink::Kind> SharedLink::fromText(const QString& text) {
    for (const auto& [k, name] : kindNames)
        if (text == QLatin1StringView(name)) return k;
    return std::nullopt;
}

std::vector<QUrl> SharedLink::detectLinks(QStringView input) {
    QString text = input.toString();
    // Each mark becomes exactly one space, which ends an address. Curly quotes and guillemets are
    // not in endsAddress, so without this step a closing one would become part of the link.
    for (char16_t quote : pastedQuotes) text.replace(QChar(quote), QChar(u' '));
    std::vector<QUrl> found;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype opening = openingAt(text, i);
        if (opening == 0) {
            ++i;
            continue;
        }
        // The token runs to the next end of an address; every position is
        // looked at once, whether the token makes a link or not.
        qsizetype end = i + opening;
        while (end < n && !endsAddress(text[end])) ++end;
        const QStringView token = QStringView(text).sliced(i, end - i);
        // Moving on before the checks below means that a rejected token can't be scanned again and
        // the loop always advances.
        i = end;
        const qsizetype kept = trimmedEnd(token);
        // Drops a token with nothing after its opening, such as a scheme followed only by dots.
        if (kept <= opening) continue;
        const bool bare = token.first(opening).compare(QLatin1StringView("www."), Qt::CaseInsensitive) == 0;
        const QString address = (bare ? QStringLiteral("http://") : QString()) + token.first(kept).toString();
        const QUrl url(address, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) continue;
        found.push_back(url);
    }
    return found;
}

std::optional<SharedLink::Parsed> SharedLink::parse(QStringView pasted, const dropbox::DropboxHosts& hosts) {
    QString text = pasted.toString();
    // More UTF-8 bytes than the limit is no cut unless there are also more
    // characters than it, and those need more UTF-16 units.
    if (text.size() > textLimit) text = text::leftCharacters(text, textLimit);
    const std::vector<QUrl> links = detectLinks(text);
    if (links.empty()) return std::nullopt;
    // The first address stands in case none is on a Dropbox host. The pointer refers into `links`,
    // which must not change while it is in use.
    const QUrl* chosen = &links.front();
    for (const QUrl& link : links)
        if (isDropboxHost(link, hosts)) {
            chosen = &link;
            break;
        }
    const Kind k = kind(*chosen, hosts);
    // An address elsewhere is returned as found, because canonical would put the Dropbox web host
    // in place of its own.
    return Parsed{k == Kind::notDropbox ? *chosen : canonical(*chosen, hosts), k};
}

bool SharedLink::isDropboxHost(const QUrl& url, const dropbox::DropboxHosts& hosts) {
    // The client's rule, and the bare web domain, which links also name.
    const QString h = url.host().toLower();
    // The test for an empty host keeps an address without one from matching should the web domain
    // be empty too.
    return hosts.isDropboxHost(h) || (!h.isEmpty() && h == hosts.webDomain.toLower());
}

// The host is judged first, then the path. A paper host settles the kind alone, and a Dropbox host
// that is neither a web nor a download host is `other` whatever its path. For the rest the first
// segments decide: /scl/fo/x is a folder, /scl/fi/x/clip.mp4 a file, and /scl/fo alone is `other`
// because it names no item.
SharedLink::Kind SharedLink::kind(const QUrl& url, const dropbox::DropboxHosts& hosts) {
    const QString h = url.host().toLower();
    if (!isDropboxHost(url, hosts)) return Kind::notDropbox;
    const QStringList segments = segmentsOf(url);
    if (h == withPrefix("paper.", hosts.webDomain)) return Kind::paper;
    const bool web = h == hosts.webDomain.toLower() || h == hosts.web.toLower() || h == withPrefix("m.", hosts.webDomain);
    const bool download = h == withPrefix("dl.", hosts.contentDomain) || h == withPrefix("dl.", hosts.webDomain);
    if (!web && !download) return Kind::other;
    if (segments.isEmpty()) return Kind::other;
    const QString first = segments.front().toLower();
    const qsizetype count = segments.size();
    if (first == u"scl") {
        if (count < 3) return Kind::other;
        const QString second = segments[1].toLower();
        if (second == u"fo") return Kind::folder;
        if (second == u"fi") return fileKind(segments);
        return Kind::other;
    }
    if (first == u"sh") return count >= 2 ? Kind::folder : Kind::other;
    // Older file links also end in the file's name, so they get the same check of the extension.
    if (first == u"s") return count >= 2 ? fileKind(segments) : Kind::other;
    if (first == u"l") return count >= 2 ? Kind::shortLink : Kind::other;
    if (first == u"t" || first == u"transfer") return Kind::transfer;
    if (first == u"home" || first == u"work" || first == u"personal") return Kind::home;
    if (first == u"paper") return Kind::paper;
    return Kind::other;
}

// Builds the address anew from the web host, the path and the `rlkey` parameter, so port, fragment
// and other parameters such as `dl` are dropped. It doesn't check the host itself; parse and hash
// ask kind first.
QUrl SharedLink::canonical(const QUrl& url, const dropbox::DropboxHosts& hosts) {
    if (!url.isValid()) return url;
    QUrl made;
    made.setScheme(QStringLiteral("https"));
    made.setHost(hosts.web);
    // The path is taken encoded and set strictly, so its escapes survive unchanged. Trailing
    // slashes go, but a lone "/" stays.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    made.setPath(path, QUrl::StrictMode);
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (name != u"rlkey") continue;
        if (!value.isEmpty()) made.setQuery(QStringLiteral("rlkey=") + value, QUrl::StrictMode);
        // The first `rlkey` settles it, even when it is empty; a later one is not looked at.
        break;
    }
    return made.isValid() ? made : url;
}

QString SharedLink::hash(const QUrl& url, const dropbox::DropboxHosts& hosts) {
    if (!url.isValid() || url.isEmpty()) return QStringLiteral("none");
    // Without the standard form, the same link with dl=0 and with dl=1 would get two tags.
    const QUrl u = kind(url, hosts) == Kind::notDropbox ? url : canonical(url, hosts);
    const QByteArray digest = QCryptographicHash::hash(u.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256);
    // Four bytes of the digest give eight hex digits, a tag too short to serve as a unique key.
    return QString::fromLatin1(digest.first(4).toHex());
}

QString SharedLink::hash(const QString& linkText, const dropbox::DropboxHosts& hosts) {
    // Strict parsing makes malformed text an invalid URL, which the other overload turns into
    // "none".
    return hash(QUrl(linkText, QUrl::StrictMode), hosts);
}

QUrl SharedLink::directURL(const QUrl& url) {
    if (!url.isValid()) return url;
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    QStringList items;
    // Removes any earlier `dl` and `raw`, so the `dl=1` added below is the only say on the matter:
    // "rlkey=abc&dl=0" becomes "rlkey=abc&dl=1". Host, path and the order of the other parameters
    // stay.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded))
        if (name != u"dl" && name != u"raw") items << (name + u'=' + value);
    items << QStringLiteral("dl=1");
    QUrl made = url;
    made.setQuery(items.join(u'&'), QUrl::StrictMode);
    return made.isValid() ? made : url;
}

bool SharedLink::follows(const QUrl& url, const dropbox::DropboxHosts& hosts) {
    if (url.scheme().toLower() != u"https") return false;
    const Kind k = kind(url, hosts);
    // Folders and files need no further step, while other Dropbox kinds, such as short links, do.
    // The host test is still needed, since `notDropbox` passes both comparisons before it.
    return k != Kind::folder && k != Kind::file && isDropboxHost(url, hosts);
}

}  // namespace sonark::links
