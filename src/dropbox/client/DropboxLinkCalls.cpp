// The client's calls for shared links: the permission check they all make,
// a link's metadata, the listing of a shared folder, and the two read routes
// of a link's video (its direct-download URL, or Dropbox's shared-link file
// endpoint) with the first-byte peek that chooses between them.
//
// A link, its password and the URLs made from them open the sender's files to
// anyone who has them: none of them reaches the journal or a failure's text;
// journal lines name a link by its 8-digit tag only.

#include "core/RemoteAudioFailure.h"
#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "foundation/concurrency/CurrentStop.h"
#include "platform/http/HttpPeek.h"
#include "platform/ranges/ContentRange.h"

#include <QJsonDocument>

#include <cstdio>

namespace sonark::dropbox {

namespace {

using LinkCallKind = DropboxFailure::Kind;

const QString linkMetadataCall = QStringLiteral("sharing/get_shared_link_metadata");
const QString linkFileEndpointPath = QStringLiteral("/2/sharing/get_shared_link_file");
// A direct-download URL is used this long, like a temporary link.
constexpr double fileLinkLife = 10'800;
// Above this many kept URLs the old ones are dropped.
constexpr std::size_t fileLinkMost = 2000;
// Each peek may stay silent this long.
constexpr double peekSeconds = 12;
// Body bytes of an endpoint answer kept for its error text.
constexpr std::size_t endpointKeep = 4096;

// An empty text counts as not given, so an empty path or password is left out of a request, and an
// empty password doesn't make a link guarded.
bool givenText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// JSON for an HTTP header: every character outside printable ASCII escaped.
std::string apiArgHeader(const QJsonObject& object) {
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    std::string out;
    out.reserve(std::size_t(json.size()));
    for (const QChar c : json) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            // An escape takes six characters and the closing zero, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
            out += escaped;
        }
    }
    return out;
}

// A one-byte request still tells the full size: "bytes 0-0/5000" gives 5000. Without a readable
// header or a total the result is empty, and callers use a size they already have.
std::optional<std::int64_t> contentTotal(const HttpReply& reply) {
    const std::optional<ContentRange> range =
        parseContentRange(QString::fromStdString(reply.header("content-range")));
    return range ? range->total : std::nullopt;
}

// Both sides of a comparison go through this one form, so a different spelling of the same link
// doesn't look like another link.
QString canonicalLinkText(LinkSide& side, const QUrl& url) { return side.canonical(url).toString(QUrl::FullyEncoded); }

}  // namespace

std::shared_ptr<LinkSide> DropboxClient::linkSide() const {
    return parts_.linkSide ? parts_.linkSide : LinkSide::current();
}

void DropboxClient::requireLinkScope() {
    // Checked before a link request, so a missing sign-in or permission fails with its own kind
    // without asking Dropbox about the link.
    const std::optional<Tokens> stored = loadTokens();
    if (!stored) throw DropboxFailure(LinkCallKind::notConnected);
    if (!scopeAllowsLinks(stored->scope)) throw DropboxFailure(LinkCallKind::needsPermission);
}

LinkMeta DropboxClient::sharedLinkMeta(const QString& url, const std::optional<QString>& path,
                                       const std::optional<QString>& password, bool patient, std::stop_token stop) {
    requireLinkScope();
    QJsonObject body{{QStringLiteral("url"), url}};
    if (givenText(path)) body.insert(QStringLiteral("path"), *path);
    if (givenText(password)) body.insert(QStringLiteral("link_password"), *password);
    // A patient ask may take 30 s, any other 15 s.
    return LinkMeta::parse(rpc(linkMetadataCall, body, patient, patient ? 30 : 15, stop));
}

DropboxFolders::Page DropboxClient::listSharedFolder(const QString& url, const std::optional<QString>& password,
                                                     const QString& path, std::stop_token stop) {
    requireLinkScope();
    QJsonObject link{{QStringLiteral("url"), url}};
    // Here the password sits inside the shared_link object as "password"; the metadata call has it
    // at the top level as "link_password".
    if (givenText(password)) link.insert(QStringLiteral("password"), *password);
    // Recursion is off, so each subfolder needs a call of its own.
    QJsonObject body = listFolderBody(path, false);
    body.insert(QStringLiteral("shared_link"), link);
    return parsePage(rpc(QStringLiteral("files/list_folder"), body, true, 90, stop));
}

// Tells whether a failure of the direct URL is one the endpoint may get round. Others, such as a
// lost network, would not be helped by a second route.
bool DropboxClient::switchesRoute(const std::exception& error) {
    if (const auto* remote = dynamic_cast<const RemoteAudio::Failure*>(&error)) {
        using Case = RemoteAudio::Failure::Case;
        switch (remote->kind()) {
        // 404 switches to the endpoint. 429 and 500 do not, since they speak of load or server
        // trouble and not of this URL.
        case Case::http: return remote->number() >= 400 && remote->number() <= 499 && remote->number() != 429;
        case Case::rangeIgnored:
        case Case::multiRangeUnsupported: return true;
        default: return false;
        }
    }
    if (const auto* failure = dynamic_cast<const DropboxFailure*>(&error))
        return failure->kind() == LinkCallKind::badResponse || failure->kind() == LinkCallKind::linkUnsupported;
    return false;
}

Dropbox::Link DropboxClient::linkFile(const QString& sourceID, const QString& key, bool fresh, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    requireLinkScope();
    const std::shared_ptr<LinkSide> side = linkSide();
    // A source without a link is linkLost, while a known link without this file is notFound, so
    // callers can tell the two apart.
    if (!side->linkURL(sourceID)) throw DropboxFailure(LinkCallKind::linkLost);
    const std::optional<LinkFile> file = side->file(sourceID, key);
    if (!file) throw DropboxFailure(LinkCallKind::notFound);
    // The direct route has no place for a password, so a guarded link goes straight to the
    // endpoint, as does a link already marked for it.
    const bool guarded = givenText(file->password);
    if (guarded || side->usesEndpoint(file->url)) return peekEndpoint(*file, stop);
    try {
        return peekDirect(*file, fresh, stop);
    } catch (const std::exception& error) {
        // After a stop the failure goes on as it is, so a cancelled read doesn't start a second
        // request.
        if (stop.stop_requested() || !switchesRoute(error)) throw;
        const QUrl link(file->url, QUrl::StrictMode);
        // Link text that doesn't parse has no tag and is journaled as "none".
        const QString tag = link.isValid() && !link.host().isEmpty() ? side->journalTag(link) : QStringLiteral("none");
        journalLine(QStringLiteral("dropbox.routeB"), {{QStringLiteral("why"), failureWhy(error)}, {QStringLiteral("link"), tag}});
    }
    const Link got = peekEndpoint(*file, stop);
    // Marked only after the endpoint has answered. If both routes fail, the link stays unmarked
    // and the next call tries the direct URL again.
    side->useEndpoint(file->url);
    return got;
}

void DropboxClient::keepFileLink(const QString& key, const Link& link) {
    const double at = clock()->wall();
    std::lock_guard guard(stateLock_);
    fileLinks_[key] = CachedLink{link.url, link.size, at};
    // As with temporary links, only expired entries go, so the map can stay above the limit while
    // its entries are young.
    if (fileLinks_.size() > fileLinkMost)
        std::erase_if(fileLinks_, [&](const auto& item) { return at - item.second.at >= fileLinkLife; });
}

std::size_t DropboxClient::fileLinkCount() const {
    std::lock_guard guard(stateLock_);
    return fileLinks_.size();
}

Dropbox::Link DropboxClient::directFileURL(const LinkFile& file, bool fresh, std::stop_token stop) {
    // The revision is part of the key, so a changed file misses the URL kept for its older
    // content.
    const QString key = file.url + u'|' + file.id + u'|' + file.rev;
    if (!fresh) {
        const double now = clock()->wall();
        std::lock_guard guard(stateLock_);
        const auto it = fileLinks_.find(key);
        if (it != fileLinks_.end() && now - it->second.at < fileLinkLife) return {it->second.url, it->second.size};
    }
    const QUrl linkURL(file.url, QUrl::StrictMode);
    if (!linkURL.isValid() || linkURL.host().isEmpty()) throw DropboxFailure(LinkCallKind::badResponse);
    const std::shared_ptr<LinkSide> side = linkSide();
    // Without a path the link is the file itself, so its download URL follows from the link and no
    // request is needed. The size 0 means unknown; peekDirect() then looks elsewhere for it.
    if (file.path.isEmpty()) {
        const Link link{side->directURL(linkURL), 0};
        keepFileLink(key, link);
        return link;
    }
    requireLinkScope();
    // Dropbox answers these asks through the link: they count against it,
    // as the walk's do.
    LinkMeta meta;
    try {
        // Counted before the call, so an ask that fails is counted too.
        side->traffic().count(file.sourceID, 1, 0);
        meta = LinkMeta::parse(rpc(linkMetadataCall, QJsonObject{{QStringLiteral("url"), file.url}, {QStringLiteral("path"), file.path}},
                                   true, 30, stop));
    } catch (const DropboxFailure& failure) {
        if (failure.kind() != LinkCallKind::linkGone) throw;
        // The file or the whole link: a link that still answers lost the file.
        requireLinkScope();
        side->traffic().count(file.sourceID, 1, 0);
        // The answer itself is dropped. If the whole link is gone, this call throws and the two
        // lines below are not reached, so notFound is left for a link that still answers.
        LinkMeta::parse(rpc(linkMetadataCall, QJsonObject{{QStringLiteral("url"), file.url}}, true, 30, stop));
        journalLine(QStringLiteral("link.fileGone"), {});
        throw DropboxFailure(LinkCallKind::notFound);
    }
    const QUrl metaURL(meta.url, QUrl::StrictMode);
    // The URL comes from the answer, so it must be https on a Dropbox host before a download URL
    // is made from it. A folder has no bytes to read.
    if (meta.isFolder || !metaURL.isValid() || metaURL.scheme() != u"https" ||
        !parts_.hosts.isDropboxHost(metaURL.host()))
        throw DropboxFailure(LinkCallKind::badResponse);
    // An answer naming the link itself gives no download URL of the file.
    if (canonicalLinkText(*side, metaURL) == canonicalLinkText(*side, linkURL)) throw DropboxFailure(LinkCallKind::badResponse);
    const Link link{side->directURL(metaURL), meta.size};
    keepFileLink(key, link);
    return link;
}

Dropbox::Link DropboxClient::peekDirect(const LinkFile& file, bool fresh, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    // This may come from the kept URLs. The peek below still runs, so a kept URL that has stopped
    // working is noticed here.
    const Link direct = directFileURL(file, fresh, stop);
    HttpRequest request = byteRequest(direct.url, peekSeconds);
    request.headers.emplace_back("Range", "bytes=0-0");
    // Copied for the redirect check, which is asked about a redirect's target before it is
    // followed.
    const DropboxHosts hosts = parts_.hosts;
    const HttpReply result = HttpPeek::run(
        *parts_.transport, std::move(request), 0,
        [hosts](const std::string& url) { return followsRedirect(QUrl(QString::fromStdString(url), QUrl::StrictMode), hosts); },
        stop);
    const std::shared_ptr<LinkSide> side = linkSide();
    // Requests sent: every followed redirect and the final one (a redirect
    // that was not followed is that final answer).
    const bool unfollowed = result.status >= 300 && result.status <= 399 && !result.hops.empty();
    // Two followed redirects and a 206 count as 2 + 1 = 3 requests. If the last answer is a
    // redirect that was not followed, it is among the hops already and nothing is added.
    side->traffic().count(file.sourceID, qint64(result.hops.size()) + (unfollowed ? 0 : 1), 0);
    const int status = result.status;
    // Tested before the other statuses, so a busy server is reported as busy and not as a failure
    // of this URL.
    if (isBusyAnswer(status)) throw DropboxFailure::http(status);
    if (status == 206) {
        const QUrl final(QString::fromStdString(result.url), QUrl::StrictMode);
        if (!final.isValid() || final.scheme() != u"https") throw DropboxFailure(LinkCallKind::badResponse);
        const std::optional<std::int64_t> total = contentTotal(result);
        side->directWorked(final, file.sourceID, file.url);
        // Returns the address after the redirects, so later reads can go there directly. The size
        // comes from the answer's total, else from the metadata, else from the file's own record.
        return {final, total ? *total : direct.size > 0 ? direct.size : file.size};
    }
    // A 200 would send the whole file, which is no use for range reads. rangeIgnored is one of the
    // failures that make linkFile() try the endpoint.
    if (status == 200 || (status >= 300 && status <= 399))
        throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::rangeIgnored);
    throw RemoteAudio::Failure::http(status);
}

std::string DropboxClient::argumentHeader(const QJsonObject& arguments) { return apiArgHeader(arguments); }

HttpRequest DropboxClient::endpointRequest(const LinkRoute& via, double timeout) {
    QUrl endpoint = via.endpoint;
    // A fragment is not part of what a server is sent, so it is cleared from the request's
    // address.
    endpoint.setFragment(QString());
    QJsonObject arg{{QStringLiteral("url"), via.link}};
    if (!via.path.isEmpty()) arg.insert(QStringLiteral("path"), via.path);
    if (givenText(via.password)) arg.insert(QStringLiteral("link_password"), *via.password);
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint.toString(QUrl::FullyEncoded).toStdString();
    // Read each time a request is built, so a retry after a 401 picks up the renewed token.
    const QString token = via.token ? via.token() : QString();
    request.headers = {{"Authorization", "Bearer " + token.toStdString()}, {"Dropbox-API-Arg", apiArgHeader(arg)}};
    request.silenceLimit = timeout;
    return request;
}

Dropbox::Link DropboxClient::peekEndpoint(const LinkFile& file, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    // The returned token is not used here; the requests read theirs from the bearer box through
    // `via.token`.
    accessToken(std::nullopt, stop);
    const std::shared_ptr<LinkSide> side = linkSide();
    LinkRoute via{parts_.hosts.contentURL(linkFileEndpointPath), file.url, file.path, file.password,
                  TokenBox::source(bearerBox_), file.sourceID};
    // The link returned below holds this registered URL and not the endpoint's address, because a
    // read there also needs the POST and headers of endpointRequest().
    const QUrl routeURL = side->registerRoute(via);
    bool retried = false;
    // Runs at most twice: a second round follows just from the first 401, and every other answer
    // returns or throws.
    for (;;) {
        HttpRequest request = endpointRequest(via, peekSeconds);
        request.headers.emplace_back("Range", "bytes=0-0");
        const HttpReply result = HttpPeek::run(*parts_.transport, std::move(request), endpointKeep, {}, stop);
        side->traffic().count(file.sourceID, 1, 0);
        // The start of the body is kept on this route because the error text in it decides between
        // the cases below.
        const QString text = errorText(QByteArray::fromStdString(result.body));
        const int status = result.status;
        if (status == 409) {
            const DropboxFailure failure = conflictFailure(text);
            // A conflict of no particular kind is thrown as a plain 409, without the answer's
            // text.
            if (failure.kind() == LinkCallKind::http) throw DropboxFailure::http(409);
            throw failure;
        }
        if (status == 401) {
            // Comes before the retry, since a renewed token would have the same permissions.
            if (text.startsWith(u"missing_scope")) throw DropboxFailure(LinkCallKind::needsPermission);
            if (!retried) {
                // The current token is passed along, unlike the nullopt before the loop, and the
                // next round builds the request anew.
                accessToken(bearer(), stop);
                retried = true;
                continue;
            }
            // Reached on the second 401. The sign-in is forgotten only when the answer names the
            // token as invalid or expired; any other 401 leaves it in place.
            if (text.startsWith(u"invalid_access_token") || text.startsWith(u"expired_access_token")) {
                forget(QStringLiteral("401"), true);
                throw DropboxFailure(LinkCallKind::notConnected);
            }
            throw DropboxFailure::http(401, text);
        }
        if (status == 206) {
            const std::optional<std::int64_t> total = contentTotal(result);
            return {routeURL, total ? *total : file.size};
        }
        if (isBusyAnswer(status)) throw DropboxFailure::http(status);
        // The endpoint sent the whole file in place of one byte. There is no further route, so
        // this failure goes to the caller.
        if (status == 200) throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::rangeIgnored);
        throw RemoteAudio::Failure::http(status);
    }
}

}  // namespace sonark::dropbox
