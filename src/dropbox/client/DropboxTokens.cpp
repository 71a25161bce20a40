/*
 * Turns a sign-in record into JSON bytes and back, and decides which secret store item holds them.
 * In memory the expiry counts from 1970, in the stored form from 2001; encode() and decode() do
 * the shift. A TokenStore passes raw bytes to its SecretStore under one fixed service and account
 * and never looks inside them, so its callers encode and decode. forProcess() gets that pair from
 * choose().
 */
#include "dropbox/client/DropboxTokens.h"

#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "platform/SecretServiceStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace sonark::dropbox {

namespace {

// Far beyond any real expiry, and small enough that the conversion to and
// from 1970 stays exact.
constexpr double tokenTimeLimit = 1e11;

// Absent and null both read as none; any other non-text type sets `bad`. The flag is never cleared
// here, so one flag can collect the result of several calls.
std::optional<QString> tokenText(const QJsonObject& o, const QString& key, bool& bad) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) {
        bad = true;
        return std::nullopt;
    }
    return v.toString();
}

}  // namespace

QByteArray Tokens::encode() const {
    // An expiry of 978307260 in memory is stored as 60.
    QJsonObject o{{QStringLiteral("access"), access},
                  {QStringLiteral("expires"), expires - epoch2001},
                  {QStringLiteral("refresh"), refresh},
                  {QStringLiteral("account"), account}};
    // A present but empty name is still written, so none and empty stay distinct after decode().
    if (name) o.insert(QStringLiteral("name"), *name);
    if (scope) o.insert(QStringLiteral("scope"), *scope);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Tokens> Tokens::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue access = o.value(QStringLiteral("access"));
    const QJsonValue expires = o.value(QStringLiteral("expires"));
    const QJsonValue refresh = o.value(QStringLiteral("refresh"));
    const QJsonValue account = o.value(QStringLiteral("account"));
    if (!access.isString() || !expires.isDouble() || !refresh.isString() || !account.isString()) return std::nullopt;
    const double since2001 = expires.toDouble();
    // The limit applies to the stored number, before the shift to 1970, and to both signs: 1e12
    // and -1e12 are refused.
    if (!std::isfinite(since2001) || std::fabs(since2001) > tokenTimeLimit) return std::nullopt;
    bool bad = false;
    Tokens t;
    t.access = access.toString();
    t.expires = since2001 + epoch2001;
    t.refresh = refresh.toString();
    t.account = account.toString();
    t.name = tokenText(o, QStringLiteral("name"), bad);
    t.scope = tokenText(o, QStringLiteral("scope"), bad);
    if (bad) return std::nullopt;
    return t;
}

TokenStore::TokenStore(std::shared_ptr<SecretStore> secrets, QString service, QString account)
    : secrets_(std::move(secrets)), service_(std::move(service)), account_(std::move(account)) {}

SecretStore::Read TokenStore::read() { return secrets_->read(service_, account_); }

std::int32_t TokenStore::write(const std::optional<QByteArray>& bytes) {
    return secrets_->write(service_, account_, bytes, label());
}

TokenStore::Choice TokenStore::choose(bool testRun, bool scratchTool, bool release,
                                      const QString& canonicalDataFolder) {
    // Tested before `release`, so a test run gets memory even if both are true. Service and
    // account stay empty in this choice.
    if (testRun || scratchTool) return {true, {}, {}};
    const QString service = QStringLiteral("com.morvarecords.Sonark.mac.dropbox");
    if (release) return {false, service, QStringLiteral("tokens")};
    // The folder path serves as the account, so processes share an item only when their canonical
    // paths are equal; the suffix keeps these items apart from the release one.
    return {false, service + QStringLiteral(".folder"), canonicalDataFolder};
}

std::shared_ptr<TokenStore> TokenStore::forProcess() {
    const AppPaths::Context& context = AppPaths::currentContext();
    const AppPaths::Resolution& resolution = AppPaths::resolved();
    const Choice choice =
        choose(context.mode == AppPaths::Mode::tests, resolution.origin == AppPaths::Resolution::Origin::tool,
               AppPaths::isRelease(context), AppPaths::canonicalPath(MacPaths::base()));
    // The choice carries no names here, so they are spelled out; each call makes a new
    // MemorySecretStore.
    if (choice.memory)
        return std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>(),
                                            QStringLiteral("com.morvarecords.Sonark.mac.dropbox"),
                                            QStringLiteral("tokens"));
    return std::make_shared<TokenStore>(std::make_shared<SecretServiceStore>(), choice.service, choice.account);
}

}  // namespace sonark::dropbox
