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
#include <QCryptographicHash>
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
        server.route("GET", authorizePath, [this](const FakeRequest& r) { return authorizePage(r); });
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
