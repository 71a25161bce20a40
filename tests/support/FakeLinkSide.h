#pragma once

// The shared-link side of the Dropbox client as a test sets it: link
// sources with their link and password and the videos of their saved
// listings, an in-memory route registry, the endpoint-route set and the
// direct-URL records, and the traffic counted. Its URL rules are small
// stand-ins of the shared-link layer's: https on the host as given, the path
// without trailing slashes, only a non-empty "rlkey" kept. Header-only.

#include "dropbox/client/LinkSide.h"
#include "support/FakeDropbox.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace sonark::test {

class FakeLinkSide final : public dropbox::LinkSide {
public:
    // A link source: its stored link (none: the keyring lost it), its
    // password, and its listed videos by key.
    struct Source {
        std::optional<QString> url;
        std::optional<QString> password;
        std::map<QString, dropbox::LinkFile> files;
    };

    void addSource(const QString& sourceID, std::optional<QString> url, std::optional<QString> password = {}) {
        std::lock_guard guard(lock_);
        sources_[sourceID] = {std::move(url), std::move(password), {}};
    }
    // A video of the source's listing (its link and password are the source's).
    dropbox::LinkFile addFile(const QString& sourceID, const QString& key, const QString& path, QString id,
                              qint64 size, QString rev = QStringLiteral("015a1")) {
        std::lock_guard guard(lock_);
        Source& source = sources_[sourceID];
        dropbox::LinkFile file{source.url.value_or(QString()), source.password, sourceID, std::move(id),
                               path.mid(path.lastIndexOf(u'/') + 1), path, std::move(rev), size};
        source.files[key] = file;
        return file;
    }

    std::optional<QString> linkURL(const QString& sourceID) override {
        std::lock_guard guard(lock_);
        const auto it = sources_.find(sourceID);
        return it == sources_.end() ? std::nullopt : it->second.url;
    }
    std::optional<dropbox::LinkFile> file(const QString& sourceID, const QString& key) override {
        std::lock_guard guard(lock_);
        const auto it = sources_.find(sourceID);
        if (it == sources_.end() || !it->second.url) return std::nullopt;
        const auto found = it->second.files.find(key);
        if (found == it->second.files.end()) return std::nullopt;
        return found->second;
    }

    QUrl registerRoute(const dropbox::LinkRoute& via) override {
        std::lock_guard guard(lock_);
        const QString name = via.link + u'\n' + via.path + u'\n' + via.password.value_or(QStringLiteral("\x01")) +
                             u'\n' + via.sourceID;
        auto [it, added] = routeNames_.emplace(name, routes_.size());
        if (added) routes_.push_back(via);
        QUrl url = via.endpoint;
        url.setFragment(QStringLiteral("sonark-b-") + QString::number(it->second));
        return url;
    }
    std::optional<dropbox::LinkRoute> route(const QUrl& url) override {
        std::lock_guard guard(lock_);
        const QString fragment = url.fragment();
        if (!fragment.startsWith(u"sonark-b-")) return std::nullopt;
        bool ok = false;
        const std::size_t n = fragment.mid(9).toULongLong(&ok);
        if (!ok || n >= routes_.size()) return std::nullopt;
        return routes_[n];
    }
    bool usesEndpoint(const QString& link) override {
        std::lock_guard guard(lock_);
        return endpointLinks_.contains(link);
    }
    void useEndpoint(const QString& link) override {
        std::lock_guard guard(lock_);
        endpointLinks_.insert(link);
    }
    void directWorked(const QUrl& url, const QString& sourceID, const QString& link) override {
        std::lock_guard guard(lock_);
        direct_[url.toString()] = sourceID;
        endpointLinks_.erase(link);
    }
    LinkTraffic& traffic() override { return counted; }

    QUrl directURL(const QUrl& link) override {
        QUrl url = link;
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("dl"));
        query.removeAllQueryItems(QStringLiteral("raw"));
        query.addQueryItem(QStringLiteral("dl"), QStringLiteral("1"));
        url.setQuery(query);
        return url;
    }
    QUrl canonical(const QUrl& link) override {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(link.host().toLower());
        QString path = link.path();
        while (path.endsWith(u'/')) path.chop(1);
        url.setPath(path);
        const QString rlkey = QUrlQuery(link).queryItemValue(QStringLiteral("rlkey"));
        if (!rlkey.isEmpty()) url.setQuery(QStringLiteral("rlkey=") + rlkey);
        return url;
    }
    QString journalTag(const QUrl& link) override {
        const QByteArray digest = QCryptographicHash::hash(canonical(link).toString(QUrl::FullyEncoded).toUtf8(),
                                                           QCryptographicHash::Sha256);
        return QString::fromLatin1(digest.left(4).toHex());
    }

    std::set<QString> endpointLinks() const {
        std::lock_guard guard(lock_);
        return endpointLinks_;
    }
    std::map<QString, QString> directRecords() const {
        std::lock_guard guard(lock_);
        return direct_;
    }
    std::size_t routeCount() const {
        std::lock_guard guard(lock_);
        return routes_.size();
    }

    FakeLinkTraffic counted;

private:
    mutable std::mutex lock_;
    std::map<QString, Source> sources_;
    std::map<QString, std::size_t> routeNames_;
    std::vector<dropbox::LinkRoute> routes_;
    std::set<QString> endpointLinks_;
    std::map<QString, QString> direct_;
};

}  // namespace sonark::test
