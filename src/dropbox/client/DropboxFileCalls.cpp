// The client's calls on files: folder listings page by page, temporary links
// and their cache, and the notes of range reads made outside the windowed
// reader.

#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "index/LinkFootage.h"

#include <QJsonArray>
#include <QJsonValue>

namespace sonark::dropbox {

namespace {

using FileCallKind = DropboxFailure::Kind;

// Dropbox's listing time limit for one request.
constexpr double listingSeconds = 90;
// Dropbox's largest page.
constexpr int pageLimit = 2000;
// A temporary link lives four hours at Dropbox: use it for three.
constexpr double linkLife = 10'800;
// Above this many cached links the old ones are dropped.
constexpr std::size_t linkCacheMost = 500;
constexpr double temporaryLinkSeconds = 30;

// toLongLong() would also convert text and fractions, so the type is checked first: the string
// "429" and the double 429.0 are not whole numbers here.
bool isWholeNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
    }
}

bool wholeEquals(const QVariant& value, qlonglong n) { return isWholeNumber(value) && value.toLongLong() == n; }

}  // namespace

// --- listings ------------------------------------------------------------------

QJsonObject DropboxClient::listFolderBody(const QString& path, bool recursive) {
    // Also the base of a shared folder's listing, which adds its link to this body.
    return {{QStringLiteral("path"), path},
            {QStringLiteral("recursive"), recursive},
            {QStringLiteral("limit"), pageLimit},
            {QStringLiteral("include_non_downloadable_files"), false}};
}

// The first page, the following pages and shared-folder listings all end here. One entry that is
// not an object fails the whole page, so a caller gets a complete page or an exception, never a
// part of one.
DropboxFolders::Page DropboxClient::parsePage(const QJsonObject& answer) {
    const QJsonValue entries = answer.value(QLatin1String("entries"));
    const QJsonValue cursor = answer.value(QLatin1String("cursor"));
    if (!entries.isArray() || !cursor.isString()) throw DropboxFailure(FileCallKind::badResponse);
    const QJsonArray list = entries.toArray();
    Page page;
    page.cursor = cursor.toString();
    const QJsonValue more = answer.value(QLatin1String("has_more"));
    // A missing or non-boolean has_more reads as no further page.
    page.hasMore = more.isBool() && more.toBool();
    page.entries.reserve(std::size_t(list.size()));
    for (const QJsonValue& value : list) {
        if (!value.isObject()) throw DropboxFailure(FileCallKind::badResponse);
        page.entries.push_back(DropboxEntry::parse(value.toObject()));
    }
    return page;
}

DropboxFolders::Page DropboxClient::listFolder(const QString& path, bool recursive, std::stop_token stop) {
    return parsePage(rpc(QStringLiteral("files/list_folder"), listFolderBody(path, recursive), true, listingSeconds, stop));
}

DropboxFolders::Page DropboxClient::listFolderContinue(const QString& cursor, std::stop_token stop) {
    // The cursor alone is sent, because it stands for the path and options of the first request.
    return parsePage(rpc(QStringLiteral("files/list_folder/continue"), QJsonObject{{QStringLiteral("cursor"), cursor}},
                         true, listingSeconds, stop));
}

// --- temporary links -------------------------------------------------------------

Dropbox::Link DropboxClient::temporaryLink(const QString& path, bool fresh, std::stop_token stop) {
    // Only the shared-link route keeps links of its own, so only it is told.
    if (const auto split = LinkFootage::splitVideoID(path)) return linkFile(split->first, split->second, fresh, stop);
    // `fresh` plays no part from here on: the request goes out either way.
    const QJsonObject answer = rpc(QStringLiteral("files/get_temporary_link"), QJsonObject{{QStringLiteral("path"), path}},
                                   true, temporaryLinkSeconds, stop);
    const QJsonValue text = answer.value(QLatin1String("link"));
    if (!text.isString()) throw DropboxFailure(FileCallKind::badResponse);
    const QUrl url(text.toString(), QUrl::StrictMode);
    // Only a valid https address with a host is handed on; an http or relative one counts as a bad
    // answer.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) throw DropboxFailure(FileCallKind::badResponse);
    const QJsonValue metadata = answer.value(QLatin1String("metadata"));
    // The size is an extra: without a metadata object it is 0 and the link is still returned.
    const qint64 size =
        metadata.isObject() ? DropboxEntry::wholeNumber(metadata.toObject().value(QLatin1String("size"))) : 0;
    return {url, size};
}

Dropbox::Link DropboxClient::link(const QString& path, bool fresh, std::stop_token stop) {
    if (!fresh)
        if (std::optional<Link> cached = cachedLink(path)) return *cached;
    const std::shared_ptr<Clock> clk = clock();
    // No lock is held during the request, so other threads can use the cache meanwhile. Two of
    // them may fetch the same path, and the later store replaces the earlier one.
    const Link got = temporaryLink(path, fresh, stop);
    std::lock_guard guard(stateLock_);
    // Age is counted from after the answer, a little later than the link was made. The hour
    // between the three used here and Dropbox's four covers that gap.
    const double at = clk->wall();
    playLinks_[path] = CachedLink{got.url, got.size, at};
    // Drops just the entries that are three hours old or more. If all 501 are younger, they all
    // stay, so the limit starts a cleanup and does not cap the map.
    if (playLinks_.size() > linkCacheMost) std::erase_if(playLinks_, [&](const auto& item) { return at - item.second.at >= linkLife; });
    return got;
}

// The LinkCache argument only picks this overload; a cached link is used when there is a live one.
Dropbox::Link DropboxClient::link(const QString& pathOrVideoID, LinkCache) { return link(pathOrVideoID, false); }

std::optional<Dropbox::Link> DropboxClient::cachedLink(const QString& path) const {
    const double now = clock()->wall();
    std::lock_guard guard(stateLock_);
    const auto it = playLinks_.find(path);
    // An entry aged 10,799 s is served and one aged 10,800 s is not. An expired entry stays in the
    // map until a new link replaces it or a cleanup in link() drops it.
    if (it == playLinks_.end() || now - it->second.at >= linkLife) return std::nullopt;
    return Link{it->second.url, it->second.size};
}

std::size_t DropboxClient::cachedLinkCount() const {
    std::lock_guard guard(stateLock_);
    return playLinks_.size();
}

// --- event notes -------------------------------------------------------------------

void DropboxClient::noteEvent(const QString& name, const QVariantMap& fields) {
    // Only range notes can reach the rate handlers below; other events are journaled and nothing
    // more.
    if (name != u"dropbox.range") {
        journalLine(name, fields);
        return;
    }
    // Playback reads never shape the scan's request window.
    if (countsAsPlayback()) {
        // Journaled under its own name, so playback reads can be told from the others.
        journalLine(QStringLiteral("dropbox.playRange"), fields);
        return;
    }
    journalLine(name, fields);
    // A note without a status gives an invalid QVariant, which equals no number. A 429 returns
    // even without a handler, so one note is never taken as both a refusal and a time-out.
    if (wholeEquals(fields.value(QStringLiteral("status")), 429)) {
        if (parts_.rateRefusals) parts_.rateRefusals(std::nullopt, false);
        return;
    }
    if (wholeEquals(fields.value(QStringLiteral("net")), int(NetworkFailure::Code::timedOut)) && parts_.rateTimeOuts) parts_.rateTimeOuts();
}

// For callers without a client at hand: the note goes to the shared client.
void noteDropboxEvent(const QString& name, const QVariantMap& fields) { DropboxClient::shared().noteEvent(name, fields); }

}  // namespace sonark::dropbox
