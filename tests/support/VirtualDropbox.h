#pragma once

// A small Dropbox behind the loopback fake server: accounts, the tokens it
// issued (which expire or are revoked when the test says), the token
// endpoint with both grants, the signed-in account and the token revocation.
// Requests with a bearer token are checked as Dropbox checks them: missing,
// unknown or revoked → 401 "invalid_access_token", expired → 401
// "expired_access_token", a token without the scope → 401 "missing_scope".
// Scripted faults of the server still come first. Header-only.

#include "support/FakeHttpsServer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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
            codes_.erase(it);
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
            answer.insert("scope", scope);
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
