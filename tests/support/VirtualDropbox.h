#pragma once

// A small Dropbox behind the loopback fake server: accounts, the tokens it
// issued (which expire or are revoked when the test says), the token
// endpoint with both grants, the signed-in account and the token revocation.
// Requests with a bearer token are checked as Dropbox checks them: missing,
// unknown or revoked → 401 "invalid_access_token", expired → 401
// "expired_access_token", a token without the scope → 401 "missing_scope".
// Scripted faults of the server still come first. Its files (below) answer
// the folder listings and temporary links. Header-only.

#include "support/FakeHttpsServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace sonark::test {

class VirtualDropbox {
public:
    struct Account {
        QString id;
        std::optional<QString> displayName;
        std::optional<QString> email;
    };

    // What a sign-in got: the tokens as the token endpoint gave them.
    struct Issued {
        QString access;
        QString refresh;
        QString account;
    };

    inline static const std::string tokenPath = "/oauth2/token";
    inline static const std::string accountPath = "/2/users/get_current_account";
    inline static const std::string revokePath = "/2/auth/token/revoke";
    inline static const QString scope = QStringLiteral("account_info.read files.metadata.read files.content.read");

    // `appKey`: the client id the token endpoint accepts (empty: any).
    explicit VirtualDropbox(FakeHttpsServer& server, QString appKey = {}) : appKey_(std::move(appKey)) {
        server.route("POST", tokenPath, [this](const FakeRequest& r) { return token(r); });
        server.route("POST", accountPath, [this](const FakeRequest& r) { return account(r); });
        server.route("POST", revokePath, [this](const FakeRequest& r) { return revoke(r); });
        server.route("GET", authorizePath, [this](const FakeRequest& r) { return authorizePage(r); });
        routeFiles(server);
    }

    void addAccount(Account account) {
        std::lock_guard guard(lock_);
        accounts_[account.id] = std::move(account);
    }
    void rename(const QString& id, const QString& displayName) {
        std::lock_guard guard(lock_);
        accounts_[id].displayName = displayName;
    }

    // A sign-in of the account as the code exchange would give it.
    Issued signIn(const QString& accountId) {
        std::lock_guard guard(lock_);
        Issued issued{newSecret("sl.access-"), newSecret("refresh-"), accountId};
        access_[issued.access] = {accountId, false, false, true};
        refresh_[issued.refresh] = accountId;
        return issued;
    }
    // An authorization code the code exchange accepts once.
    QString code(const QString& accountId) {
        std::lock_guard guard(lock_);
        const QString c = newSecret("code-");
        codes_[c] = accountId;
        return c;
    }

    void expire(const QString& access) {
        std::lock_guard guard(lock_);
        access_[access].expired = true;
    }
    void withoutScope(const QString& access) {
        std::lock_guard guard(lock_);
        access_[access].scoped = false;
    }
    // The refresh token no longer works ("invalid_grant").
    void revokeRefresh(const QString& refresh) {
        std::lock_guard guard(lock_);
        refresh_.erase(refresh);
    }
    bool revoked(const QString& access) const {
        std::lock_guard guard(lock_);
        const auto it = access_.find(access);
        return it != access_.end() && it->second.revoked;
    }
    // Every token and code handed out so far.
    std::vector<QString> secrets() const {
        std::lock_guard guard(lock_);
        return secrets_;
    }
    // Bearer tokens of the requests checked so far, in order.
    std::vector<QString> bearers() const {
        std::lock_guard guard(lock_);
        return bearers_;
    }

    static FakeResponse json(int status, const QJsonObject& body) {
        return {status, {{"Content-Type", "application/json"}},
                QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()};
    }
    // Dropbox's answer to a refused bearer token.
    static FakeResponse refused(const QString& tag) {
        return json(401, {{"error_summary", tag + "/"}, {"error", QJsonObject{{".tag", tag}}}});
    }


    // --- files: folder listings and temporary links ---------------------------
    // A tree of folders and files (ids, revs, content hashes, sizes and both
    // dates; the bytes are the file's own), listed in pages of `pageSize`
    // entries, parents before children. A removed file lists as a deletion.
    // Temporary links live on the content host and serve their file's bytes,
    // whole or one range; expireLinks() makes every link handed out so far
    // answer 410. A cursor can be continued from more than once;
    // staleCursors() makes every cursor handed out so far answer 409
    // "reset/…"; a missing path answers 409 "path/not_found/…".
    inline static const std::string listFolderPath = "/2/files/list_folder";
    inline static const std::string listContinuePath = "/2/files/list_folder/continue";
    inline static const std::string temporaryLinkPath = "/2/files/get_temporary_link";

    struct FileItem {
        bool isFolder = false;
        bool isDeleted = false;
        QString path;  // as displayed
        QString id;
        QString rev;
        QByteArray bytes;
        QString clientModified = QStringLiteral("2024-05-01T10:00:00Z");
        QString serverModified = QStringLiteral("2024-05-01T10:05:00Z");

        QJsonObject json() const {
            QJsonObject o{{".tag", isDeleted ? "deleted" : isFolder ? "folder" : "file"},
                          {"name", path.mid(path.lastIndexOf(u'/') + 1)},
                          {"path_lower", path.toLower()},
                          {"path_display", path}};
            if (isDeleted) return o;
            o.insert("id", id);
            if (isFolder) return o;
            o.insert("rev", rev);
            o.insert("size", qint64(bytes.size()));
            o.insert("content_hash", QStringLiteral("hash-") + id);
            o.insert("client_modified", clientModified);
            o.insert("server_modified", serverModified);
            o.insert("is_downloadable", true);
            return o;
        }
    };

    void addFolder(const QString& path) {
        std::lock_guard guard(lock_);
        FileItem item;
        item.isFolder = true;
        item.path = path;
        item.id = QStringLiteral("id:d") + QString::number(++serial_);
        files_[path.toLower()] = item;
    }
    void addFile(const QString& path, QByteArray bytes) {
        std::string linkPath;
        {
            std::lock_guard guard(lock_);
            FileItem item;
            item.path = path;
            item.id = QStringLiteral("id:f") + QString::number(++serial_);
            item.rev = QStringLiteral("0") + QString::number(serial_) + QStringLiteral("a1b2c3");
            item.bytes = std::move(bytes);
            files_[path.toLower()] = item;
            linkPath = linkPathOf(item);
        }
        // Routes are added outside the lock: the server holds its own lock
        // while a route answers, and the routes take this one.
        server_->route("GET", linkPath, [this, key = path.toLower()](const FakeRequest& r) { return linkBytes(r, key); });
    }
    void removeFile(const QString& path) {
        std::lock_guard guard(lock_);
        FileItem& item = files_[path.toLower()];
        item.path = path;
        item.isDeleted = true;
    }
    // The live entries (no deletions) under `folder` ("" for all), as listed.
    std::vector<FileItem> tree(const QString& folder = {}) const {
        std::lock_guard guard(lock_);
        std::vector<FileItem> found;
        for (const auto& [lower, item] : files_)
            if (!item.isDeleted && under(lower, folder.toLower(), true)) found.push_back(item);
        return found;
    }
    void setPageSize(std::size_t entries) {
        std::lock_guard guard(lock_);
        pageSize_ = std::max<std::size_t>(1, entries);
    }
    void staleCursors() {
        std::lock_guard guard(lock_);
        cursors_.clear();
    }
    void expireLinks() {
        std::lock_guard guard(lock_);
        links_.clear();
    }
    void setContentHost(QString host) {
        std::lock_guard guard(lock_);
        contentHost_ = std::move(host);
    }
    // Temporary links asked for so far.
    int linksAsked() const {
        std::lock_guard guard(lock_);
        return linksAsked_;
    }

private:
    static bool under(const QString& lower, const QString& folder, bool recursive) {
        if (folder.isEmpty() || folder == u"/") return recursive || lower.count(u'/') == 1;
        if (!lower.startsWith(folder + u'/')) return false;
        return recursive || !lower.mid(folder.size() + 1).contains(u'/');
    }

    void routeFiles(FakeHttpsServer& server) {
        server_ = &server;
        server.route("POST", listFolderPath, [this](const FakeRequest& r) { return listFolder(r); });
        server.route("POST", listContinuePath, [this](const FakeRequest& r) { return listContinue(r); });
        server.route("POST", temporaryLinkPath, [this](const FakeRequest& r) { return temporaryLink(r); });
        server.route("POST", linkMetadataPath, [this](const FakeRequest& r) { return linkMetadata(r); });
        server.route("POST", linkFilePath, [this](const FakeRequest& r) { return linkFileBytes(r); });
    }

    static QJsonObject argumentOf(const FakeRequest& request) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }
    static FakeResponse conflict(const QString& summary) {
        return json(409, {{"error_summary", summary}, {"error", QJsonObject{{".tag", summary.section(u'/', 0, 0)}}}});
    }

    // A cursor stays valid once used, as Dropbox's do: a client that saved
    // one and died before the next page came back continues from it.
    FakeResponse pageFrom(const QString& cursor) {
        const std::vector<QJsonObject>& from = cursors_[cursor];
        const std::size_t n = std::min(pageSize_, from.size());
        QJsonArray entries;
        for (std::size_t i = 0; i < n; ++i) entries.append(from[i]);
        std::vector<QJsonObject> rest(from.begin() + std::ptrdiff_t(n), from.end());
        const bool more = !rest.empty();
        const QString next = QStringLiteral("cursor-") + QString::number(++serial_);
        cursors_[next] = std::move(rest);
        return json(200, {{"entries", entries}, {"cursor", next}, {"has_more", more}});
    }

    FakeResponse listFolder(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        const QJsonObject arg = argumentOf(request);
        if (arg.contains("shared_link")) return linkFolderPage(arg);
        const QString folder = arg.value("path").toString().toLower();
        const bool recursive = arg.value("recursive").toBool();
        if (!folder.isEmpty() && folder != u"/") {
            const auto it = files_.find(folder);
            if (it == files_.end() || it->second.isDeleted || !it->second.isFolder)
                return conflict(QStringLiteral("path/not_found/.."));
        }
        const std::size_t asked = std::size_t(std::max(1, arg.value("limit").toInt(2000)));
        std::vector<QJsonObject> all;
        for (const auto& [lower, item] : files_)  // sorted: parents before children
            if (under(lower, folder, recursive)) all.push_back(item.json());
        const QString start = QStringLiteral("start-") + QString::number(++serial_);
        cursors_[start] = std::move(all);
        const std::size_t kept = pageSize_;
        pageSize_ = std::min(pageSize_, asked);
        FakeResponse page = pageFrom(start);
        pageSize_ = kept;
        return page;
    }

    // One folder of a shared folder link ("" or "/" its root), one level: its
    // files and the folders their paths pass through, in path order. A link
    // refused as its metadata would be; a folder holding nothing: not found.
    FakeResponse linkFolderPage(const QJsonObject& arg) {
        const QJsonObject shared = arg.value("shared_link").toObject();
        const auto it = sharedLinks_.find(linkKey(shared.value("url").toString()));
        if (it == sharedLinks_.end() || it->second.gone) return conflict(QStringLiteral("shared_link_not_found/.."));
        const SharedLinkItem& link = it->second;
        if (link.expires || (link.password && *link.password != shared.value("password").toString()))
            return conflict(QStringLiteral("shared_link_access_denied/.."));
        QString folder = arg.value("path").toString().toLower();
        if (folder == u"/") folder.clear();
        const QString prefix = folder + u'/';
        std::vector<QJsonObject> all;
        QString lastFolder;
        // The paths under a folder sit together in the sorted map.
        for (auto f = link.inside.lower_bound(prefix); f != link.inside.end() && f->first.startsWith(prefix); ++f) {
            const QString rest = f->first.mid(prefix.size());
            const qsizetype slash = rest.indexOf(u'/');
            if (slash < 0) {
                all.push_back(fileMeta(f->second, f->second.url));
                continue;
            }
            const QString sub = rest.left(slash);
            if (sub == lastFolder) continue;
            lastFolder = sub;
            all.push_back({{".tag", "folder"}, {"name", sub}, {"id", QStringLiteral("id:folder") + prefix + sub}});
        }
        if (!link.isFolder || (all.empty() && !folder.isEmpty())) return conflict(QStringLiteral("path/not_found/.."));
        const QString start = QStringLiteral("start-") + QString::number(++serial_);
        cursors_[start] = std::move(all);
        const std::size_t kept = pageSize_;
        pageSize_ = std::min(pageSize_, std::size_t(std::max(1, arg.value("limit").toInt(2000))));
        FakeResponse page = pageFrom(start);
        pageSize_ = kept;
        return page;
    }

    FakeResponse listContinue(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        const QString cursor = argumentOf(request).value("cursor").toString();
        if (!cursors_.contains(cursor)) return conflict(QStringLiteral("reset/.."));
        return pageFrom(cursor);
    }

    FakeResponse temporaryLink(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        ++linksAsked_;
        const QString path = argumentOf(request).value("path").toString();
        // A file is named by its path or, as Dropbox allows, by its "id:…".
        auto it = files_.find(path.toLower());
        if (path.startsWith(u"id:"))
            it = std::find_if(files_.begin(), files_.end(), [&](const auto& entry) { return entry.second.id == path; });
        if (it == files_.end() || it->second.isDeleted || it->second.isFolder)
            return conflict(QStringLiteral("path/not_found/.."));
        // Each link is its own: the ticket in its query expires with it.
        const std::string ticket = std::to_string(++serial_);
        links_.insert(ticket);
        const QString link = QStringLiteral("https://") + contentHost_ +
                             QString::fromStdString(linkPathOf(it->second) + "?t=" + ticket);
        return json(200, {{"link", link}, {"metadata", it->second.json()}});
    }

    static std::string linkPathOf(const FileItem& item) { return "/tl/" + item.id.mid(3).toStdString(); }

    FakeResponse linkBytes(const FakeRequest& request, const QString& key) {
        std::string whole;
        {
            std::lock_guard guard(lock_);
            const std::size_t mark = request.path.find("?t=");
            const auto it = files_.find(key);
            if (mark == std::string::npos || !links_.contains(request.path.substr(mark + 3)) || it == files_.end() ||
                it->second.isDeleted)
                return {410, {{"Content-Type", "text/plain"}}, "link expired"};
            whole = it->second.bytes.toStdString();
        }
        return bytesAnswer(whole, request.header("range"));
    }

    // The whole bytes for no range, or one range of them as Dropbox answers it.
    static FakeResponse bytesAnswer(const std::string& whole, const std::string& range) {
        if (range.empty()) return {200, {{"Content-Type", "application/octet-stream"}}, whole};
        long long first = -1, last = -1;
        char end = 0;
        if (std::sscanf(range.c_str(), "bytes=%lld-%lld%c", &first, &last, &end) != 2 || first < 0 || last < first)
            return {200, {{"Content-Type", "application/octet-stream"}}, whole};  // one range only
        const long long size = static_cast<long long>(whole.size());
        if (first >= size) return {416, {{"Content-Range", "bytes */" + std::to_string(size)}}, ""};
        last = std::min(last, size - 1);
        return {206,
                {{"Content-Type", "application/octet-stream"},
                 {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)}},
                whole.substr(std::size_t(first), std::size_t(last - first + 1))};
    }

public:
    // --- shared links ------------------------------------------------------------
    // Links on the web host: file links, and folder links with files of their
    // own inside (each with a link of its own), a password, the download
    // permission, expired and gone links. "sharing/get_shared_link_metadata"
    // describes them (a wrong or missing password: 409
    // "shared_link_access_denied"; a gone link or a path not in the folder:
    // 409 "shared_link_not_found"); the shared-link file endpoint on the
    // content host serves a file's bytes (Dropbox-API-Arg, bearer, Range →
    // 206, none → 200); a file's direct-download URL (its link with "dl=1")
    // redirects twice on Dropbox hosts to its bytes, or once elsewhere, or
    // serves them itself; a password-protected link answers its password
    // page (200) there.
    inline static const std::string linkMetadataPath = "/2/sharing/get_shared_link_metadata";
    inline static const std::string linkFilePath = "/2/sharing/get_shared_link_file";
    // A sign-in that may read shared links.
    inline static const QString linkScope = scope + QStringLiteral(" sharing.read");

    enum class Download { viaDropbox, elsewhere, itself };

    // A file link, with its bytes; returns the link.
    QString addFileLink(const QString& name, QByteArray bytes, std::optional<QString> password = {}) {
        QString url;
        std::string path;
        {
            std::lock_guard guard(lock_);
            SharedLinkItem link;
            link.token = QStringLiteral("f") + QString::number(++serial_);
            link.name = name;
            link.password = std::move(password);
            link.file = linkFile(link.token, name, std::move(bytes));
            path = ("/scl/fi/" + link.token + u'/' + name).toStdString();
            url = webLink(QString::fromStdString(path), link.token);
            sharedLinks_[QString::fromStdString(path)] = std::move(link);
        }
        routeDownload(path);
        return url;
    }
    // A folder link; returns the link.
    QString addFolderLink(const QString& name, std::optional<QString> password = {}) {
        std::lock_guard guard(lock_);
        SharedLinkItem link;
        link.token = QStringLiteral("d") + QString::number(++serial_);
        link.isFolder = true;
        link.name = name;
        link.password = std::move(password);
        const QString path = QStringLiteral("/scl/fo/") + link.token;
        sharedLinks_[path] = std::move(link);
        return webLink(path, sharedLinks_[path].token);
    }
    // A file at `inside` ("/a.mov") of a folder link; returns the file's own link.
    QString addLinkFile(const QString& folderLink, const QString& inside, QByteArray bytes) {
        QString url;
        std::string path;
        {
            std::lock_guard guard(lock_);
            SharedLinkItem& folder = sharedLinks_[linkKey(folderLink)];
            const QString token = QStringLiteral("f") + QString::number(++serial_);
            const QString name = inside.mid(inside.lastIndexOf(u'/') + 1);
            path = ("/scl/fi/" + token + u'/' + name).toStdString();
            SharedFile file = linkFile(token, name, std::move(bytes));
            file.url = webLink(QString::fromStdString(path), token);
            url = file.url;
            folder.inside[inside.toLower()] = file;
            innerFiles_[QString::fromStdString(path)] = {linkKey(folderLink), inside.toLower()};
        }
        routeDownload(path);
        return url;
    }
    // A file of a folder link listed as `size` bytes, whatever its bytes (a
    // video too large to hold in a test).
    void listLinkFileAs(const QString& folderLink, const QString& inside, qint64 size) {
        std::lock_guard guard(lock_);
        sharedLinks_[linkKey(folderLink)].inside[inside.toLower()].listedSize = size;
    }
    void removeLinkFile(const QString& folderLink, const QString& inside) {
        std::lock_guard guard(lock_);
        sharedLinks_[linkKey(folderLink)].inside.erase(inside.toLower());
    }
    void goneLink(const QString& link) {
        std::lock_guard guard(lock_);
        sharedLinks_[linkKey(link)].gone = true;
    }
    void expireLink(const QString& link) {
        std::lock_guard guard(lock_);
        sharedLinks_[linkKey(link)].expires = QStringLiteral("2024-01-01T00:00:00Z");
    }
    void noDownloads(const QString& link) {
        std::lock_guard guard(lock_);
        sharedLinks_[linkKey(link)].allowDownload = false;
    }
    // How the direct-download URL of a file (a file link, or a file's own
    // link inside a folder) answers.
    void setDownload(const QString& fileLink, Download download) {
        std::lock_guard guard(lock_);
        downloads_[linkKey(fileLink)] = download;
    }
    // The path of a link's direct-download URL, for scripted faults.
    static std::string downloadPath(const QString& fileLink) { return linkKey(fileLink).toStdString(); }
    // Every link and password known to the virtual Dropbox, for leak checks.
    std::vector<QString> linkSecrets() const {
        std::lock_guard guard(lock_);
        std::vector<QString> found;
        for (const auto& [path, link] : sharedLinks_) {
            found.push_back(webLink(path, link.token));
            if (link.password) found.push_back(*link.password);
            for (const auto& [inside, file] : link.inside) found.push_back(file.url);
        }
        return found;
    }

private:
    struct SharedFile {
        QString id;
        QString name;
        QString rev;
        QString url;  // of a file inside a folder link
        QByteArray bytes;
        qint64 listedSize = 0;  // above 0: the size its metadata tells instead
    };
    struct SharedLinkItem {
        QString token;
        bool isFolder = false;
        QString name;
        std::optional<QString> password;
        bool allowDownload = true;
        bool gone = false;
        std::optional<QString> expires;  // set: the link has expired
        SharedFile file;                             // a file link's own
        std::map<QString, SharedFile> inside;        // a folder link's, by lower-case path
    };

    static QString webLink(const QString& path, const QString& token) {
        return QStringLiteral("https://www.dropbox.test") + path + QStringLiteral("?rlkey=k") + token;
    }
    static QString linkKey(const QString& link) {
        QString path = QUrl(link).path();
        while (path.endsWith(u'/')) path.chop(1);
        return path;
    }
    SharedFile linkFile(const QString& token, const QString& name, QByteArray bytes) {
        return {QStringLiteral("id:") + token, name, QStringLiteral("0") + QString::number(++serial_) + QStringLiteral("c0ffee"),
                {}, std::move(bytes)};
    }
    static QJsonObject fileMeta(const SharedFile& file, const QString& url) {
        return {{".tag", "file"}, {"name", file.name}, {"id", file.id}, {"rev", file.rev}, {"url", url},
                {"size", file.listedSize > 0 ? file.listedSize : qint64(file.bytes.size())},
                {"client_modified", "2024-05-01T10:00:00Z"},
                {"server_modified", "2024-05-01T10:05:00Z"}, {"content_hash", QStringLiteral("hash-") + file.id}};
    }

    // The link's file named by a request (the link, a path in it, a
    // password), or the conflict answer.
    std::variant<SharedFile, FakeResponse> sharedFile(const QString& url, const QString& path, const QString& password,
                                                      QJsonObject* meta) {
        const auto it = sharedLinks_.find(linkKey(url));
        if (it == sharedLinks_.end() || it->second.gone) return conflict(QStringLiteral("shared_link_not_found/.."));
        const SharedLinkItem& link = it->second;
        if (link.expires || (link.password && *link.password != password))
            return conflict(QStringLiteral("shared_link_access_denied/.."));
        const QString visibility = link.password ? QStringLiteral("password") : QStringLiteral("public");
        const QJsonObject permissions{{"allow_download", link.allowDownload},
                                      {"resolved_visibility", QJsonObject{{".tag", visibility}}}};
        if (path.isEmpty()) {
            if (meta) {
                *meta = link.isFolder ? QJsonObject{{".tag", "folder"}, {"name", link.name}, {"id", QStringLiteral("id:") + link.token},
                                                    {"url", webLink(it->first, link.token)}}
                                      : fileMeta(link.file, webLink(it->first, link.token));
                meta->insert("link_permissions", permissions);
                if (link.expires) meta->insert("expires", *link.expires);
            }
            if (link.isFolder) return conflict(QStringLiteral("shared_link_is_directory/.."));
            return link.file;
        }
        const auto file = link.inside.find(path.toLower());
        if (!link.isFolder || file == link.inside.end()) return conflict(QStringLiteral("shared_link_not_found/.."));
        if (meta) {
            *meta = fileMeta(file->second, file->second.url);
            meta->insert("link_permissions", permissions);
        }
        return file->second;
    }

    FakeResponse linkMetadata(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        const QJsonObject arg = argumentOf(request);
        QJsonObject meta;
        const auto found = sharedFile(arg.value("url").toString(), arg.value("path").toString(),
                                      arg.value("link_password").toString(), &meta);
        if (meta.isEmpty()) return std::get<FakeResponse>(found);
        return json(200, meta);
    }

    FakeResponse linkFileBytes(const FakeRequest& request) {
        std::string whole;
        {
            std::lock_guard guard(lock_);
            QString id;
            if (auto refusal = check(request, id)) return *refusal;
            const QJsonObject arg = QJsonDocument::fromJson(QByteArray::fromStdString(request.header("dropbox-api-arg"))).object();
            const auto found = sharedFile(arg.value("url").toString(), arg.value("path").toString(),
                                          arg.value("link_password").toString(), nullptr);
            if (const auto* refused = std::get_if<FakeResponse>(&found)) return *refused;
            whole = std::get<SharedFile>(found).bytes.toStdString();
        }
        return bytesAnswer(whole, request.header("range"));
    }

    void routeDownload(const std::string& path) {
        server_->route("GET", path, [this, path](const FakeRequest& r) { return download(r, QString::fromStdString(path)); });
        server_->route("GET", "/dl" + path, [this, path](const FakeRequest&) {
            return FakeResponse{302, {{"Location", "https://content.dropboxapi.test/cd" + path}}, ""};
        });
        server_->route("GET", "/cd" + path, [this, path](const FakeRequest& r) {
            std::string whole;
            {
                std::lock_guard guard(lock_);
                const std::optional<SharedFile> file = liveFile(QString::fromStdString(path));
                if (!file) return FakeResponse{404, {{"Content-Type", "text/plain"}}, "not found"};
                whole = file->bytes.toStdString();
            }
            return bytesAnswer(whole, r.header("range"));
        });
    }

    // The file a direct-download path names while its link lives.
    std::optional<SharedFile> liveFile(const QString& path) {
        if (const auto own = sharedLinks_.find(path); own != sharedLinks_.end()) {
            if (own->second.gone || own->second.expires) return std::nullopt;
            return own->second.file;
        }
        const auto inner = innerFiles_.find(path);
        if (inner == innerFiles_.end()) return std::nullopt;
        const SharedLinkItem& folder = sharedLinks_[inner->second.first];
        const auto file = folder.inside.find(inner->second.second);
        if (folder.gone || folder.expires || file == folder.inside.end()) return std::nullopt;
        return file->second;
    }

    FakeResponse download(const FakeRequest& request, const QString& path) {
        std::string whole;
        {
            std::lock_guard guard(lock_);
            const std::optional<SharedFile> file = liveFile(path);
            if (!file) return {404, {{"Content-Type", "text/plain"}}, "not found"};
            const auto own = sharedLinks_.find(path);
            if (own != sharedLinks_.end() && own->second.password)
                return {200, {{"Content-Type", "text/html"}}, "<html>This link is protected by a password.</html>"};
            const Download how = downloads_.contains(path) ? downloads_[path] : Download::viaDropbox;
            if (how == Download::viaDropbox)
                return {302, {{"Location", "https://www.dropbox.test/dl" + path.toStdString()}}, ""};
            if (how == Download::elsewhere) return {302, {{"Location", "https://elsewhere.test" + path.toStdString()}}, ""};
            whole = file->bytes.toStdString();
        }
        return bytesAnswer(whole, request.header("range"));
    }

    std::map<QString, SharedLinkItem> sharedLinks_;                    // by the link's path
    std::map<QString, std::pair<QString, QString>> innerFiles_;        // own link's path → (folder link's path, inside)
    std::map<QString, Download> downloads_;                            // by the file link's path

    FakeHttpsServer* server_ = nullptr;
    std::map<QString, FileItem> files_;  // by lower-case path
    std::map<QString, std::vector<QJsonObject>> cursors_;
    std::set<std::string> links_;
    std::size_t pageSize_ = 2000;
    QString contentHost_ = QStringLiteral("content.dropboxapi.test");
    int linksAsked_ = 0;

private:
    struct Access {
        QString account;
        bool expired = false;
        bool revoked = false;
        bool scoped = true;
    };

    QString newSecret(const char* prefix) {
        const QString s = QString::fromLatin1(prefix) + QString::number(++serial_) + QStringLiteral("x7Qv");
        secrets_.push_back(s);
        return s;
    }

    FakeResponse token(const FakeRequest& request) {
        const QUrlQuery form(QString::fromStdString(request.body));
        std::lock_guard guard(lock_);
        if (!appKey_.isEmpty() && form.queryItemValue("client_id") != appKey_)
            return json(400, {{"error", "invalid_client"}, {"error_description", "bad client id"}});
        const QString grant = form.queryItemValue("grant_type");
        QString accountId;
        bool exchange = false;
        if (grant == u"refresh_token") {
            const auto it = refresh_.find(form.queryItemValue("refresh_token", QUrl::FullyDecoded));
            if (it == refresh_.end()) return json(400, {{"error", "invalid_grant"}, {"error_description", "refresh token is invalid"}});
            accountId = it->second;
        } else if (grant == u"authorization_code") {
            const auto it = codes_.find(form.queryItemValue("code", QUrl::FullyDecoded));
            if (it == codes_.end()) return json(400, {{"error", "invalid_grant"}, {"error_description", "code doesn't exist"}});
            accountId = it->second;
            const QString code = it->first;
            codes_.erase(it);
            if (auto refusal = checkGrant(code, form)) return *refusal;
            exchange = true;
        } else {
            return json(400, {{"error", "unsupported_grant_type"}});
        }
        const QString access = newSecret("sl.access-");
        access_[access] = {accountId, false, false, true};
        QJsonObject answer{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 14400}};
        if (exchange) {
            const QString refresh = newSecret("refresh-");
            refresh_[refresh] = accountId;
            answer.insert("refresh_token", refresh);
            answer.insert("account_id", accountId);
            answer.insert("scope", grantedScope_.value_or(scope));
            grantedScope_.reset();
        }
        return json(200, answer);
    }

    // The account the bearer token stands for, or the refusal.
    std::optional<FakeResponse> check(const FakeRequest& request, QString& accountId) {
        const std::string header = request.header("authorization");
        const QString bearer = header.rfind("Bearer ", 0) == 0 ? QString::fromStdString(header.substr(7)) : QString();
        bearers_.push_back(bearer);
        const auto it = access_.find(bearer);
        if (bearer.isEmpty() || it == access_.end() || it->second.revoked) return refused("invalid_access_token");
        if (it->second.expired) return refused("expired_access_token");
        if (!it->second.scoped) return refused("missing_scope");
        accountId = it->second.account;
        return std::nullopt;
    }

    FakeResponse account(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        const Account& a = accounts_[id];
        QJsonObject body{{"account_id", id}};
        if (a.displayName) body.insert("name", QJsonObject{{"display_name", *a.displayName}});
        if (a.email) body.insert("email", *a.email);
        return json(200, body);
    }

    FakeResponse revoke(const FakeRequest& request) {
        std::lock_guard guard(lock_);
        QString id;
        if (auto refusal = check(request, id)) return *refusal;
        access_[QString::fromStdString(request.header("authorization").substr(7))].revoked = true;
        return {200, {{"Content-Type", "application/json"}}, "null"};
    }

    // --- the authorize page and the PKCE checks of the code exchange ---
public:
    inline static const std::string authorizePath = "/oauth2/authorize";

    // What the user does on the next authorize page (allow when none left).
    enum class Choice { allow, deny, tooManyUsers, invalidScope, basicOnly };
    void script(std::vector<Choice> choices, QString accountId) {
        std::lock_guard guard(lock_);
        choices_.insert(choices_.end(), choices.begin(), choices.end());
        signingIn_ = std::move(accountId);
    }
    // The account the page signs in (without a script: the first account).
    void signInAs(QString accountId) {
        std::lock_guard guard(lock_);
        signingIn_ = std::move(accountId);
    }
    int pagesShown() const {
        std::lock_guard guard(lock_);
        return pages_;
    }

private:
    struct Grant {
        QString challenge;
        QString redirect;
        QString clientId;
        QString scope;
    };

    static FakeResponse redirectTo(const QString& redirect, const QString& query) {
        return {302, {{"Location", (redirect + u'?' + query).toStdString()}}, ""};
    }
    static QString item(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

    FakeResponse authorizePage(const FakeRequest& request) {
        const std::string& path = request.path;
        const QUrlQuery q(QString::fromStdString(path.substr(std::min(path.size(), path.find('?') + 1))));
        const auto value = [&](const char* name) { return q.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
        std::lock_guard guard(lock_);
        ++pages_;
        const QString redirect = value("redirect_uri");
        if (redirect.isEmpty() || value("response_type") != u"code" || value("code_challenge_method") != u"S256" ||
            value("code_challenge").size() != 43 || (!appKey_.isEmpty() && value("client_id") != appKey_))
            return {400, {{"Content-Type", "text/plain"}}, "bad authorize request"};
        const QString state = QStringLiteral("state=") + item(value("state"));
        Choice choice = Choice::allow;
        if (!choices_.empty()) {
            choice = choices_.front();
            choices_.erase(choices_.begin());
        }
        QString granted = value("scope");
        switch (choice) {
        case Choice::deny:
            return redirectTo(redirect, QStringLiteral("error=access_denied&error_description=") + item("The user chose not to give access.") + u'&' + state);
        case Choice::tooManyUsers:
            return redirectTo(redirect, QStringLiteral("error=access_denied&error_description=") + item("This app has Too Many Users.") + u'&' + state);
        case Choice::invalidScope:
            return redirectTo(redirect, QStringLiteral("error=invalid_scope&") + state);
        case Choice::basicOnly:
            granted = scope;
            break;
        case Choice::allow:
            break;
        }
        const QString account = signingIn_.isEmpty() && !accounts_.empty() ? accounts_.begin()->first : signingIn_;
        const QString c = newSecret("code-");
        codes_[c] = account;
        grants_[c] = {value("code_challenge"), redirect, value("client_id"), granted};
        return redirectTo(redirect, QStringLiteral("code=") + item(c) + u'&' + state);
    }

    // A code the authorize page gave must come back with the verifier of
    // its challenge, the same redirect and the same client.
    std::optional<FakeResponse> checkGrant(const QString& code, const QUrlQuery& form) {
        const auto it = grants_.find(code);
        if (it == grants_.end()) return std::nullopt;
        const Grant grant = it->second;
        grants_.erase(it);
        const QByteArray digest = QCryptographicHash::hash(
            form.queryItemValue("code_verifier", QUrl::FullyDecoded).toUtf8(), QCryptographicHash::Sha256);
        const QString challenge = QString::fromLatin1(
            digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (challenge != grant.challenge)
            return json(400, {{"error", "invalid_grant"}, {"error_description", "invalid code verifier"}});
        if (form.queryItemValue("redirect_uri", QUrl::FullyDecoded) != grant.redirect)
            return json(400, {{"error", "invalid_grant"}, {"error_description", "redirect_uri mismatch"}});
        if (form.queryItemValue("client_id", QUrl::FullyDecoded) != grant.clientId)
            return json(400, {{"error", "invalid_client"}, {"error_description", "client_id mismatch"}});
        grantedScope_ = grant.scope;
        return std::nullopt;
    }

    std::vector<Choice> choices_;
    QString signingIn_;
    int pages_ = 0;
    std::map<QString, Grant> grants_;
    std::optional<QString> grantedScope_;

    mutable std::mutex lock_;
    QString appKey_;
    int serial_ = 0;
    std::map<QString, Account> accounts_;
    std::map<QString, Access> access_;
    std::map<QString, QString> refresh_;
    std::map<QString, QString> codes_;
    std::vector<QString> secrets_;
    std::vector<QString> bearers_;
};

}  // namespace sonark::test
