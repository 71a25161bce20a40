#pragma once

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace sonark::dropbox {

// The stored Dropbox sign-in, kept as one JSON object:
//   "access", "expires" (a number: seconds since 2001-01-01 00:00:00 UTC),
//   "refresh", "account", and "name" and "scope" only when there are any.
struct Tokens {
    QString access;
    double expires = 0;  // seconds since 1970
    QString refresh;
    QString account;     // Dropbox's account id; may be empty
    std::optional<QString> name;
    std::optional<QString> scope;  // granted scopes, separated by spaces

    // Seconds between 1970 and 2001, the epoch of the stored "expires".
    static constexpr double epoch2001 = 978307200.0;

    QByteArray encode() const;
    // None for bytes that are no such record: not a JSON object, a required
    // key missing or of another type (no "refresh" is corrupt), "name" or
    // "scope" neither text nor null, or "expires" not a finite number within
    // ±10^11 s. Unknown keys are ignored. Never throws.
    static std::optional<Tokens> decode(const QByteArray& bytes);

    bool operator==(const Tokens&) const = default;
};

// Where one process keeps its sign-in: one item of a secrets store.
class TokenStore {
public:
    TokenStore(std::shared_ptr<SecretStore> secrets, QString service, QString account);

    SecretStore::Read read();
    // Replaces the item (none removes it); the store's status, 0 for success.
    std::int32_t write(const std::optional<QByteArray>& bytes);

    const QString& service() const { return service_; }
    const QString& account() const { return account_; }
    SecretStore& secrets() const { return *secrets_; }
    // "keyring" or "memory, this run only".
    QString where() const { return secrets_->where(); }

    // The label of the item where the user sees the keyring.
    static QString label() { return QStringLiteral("Sonark Dropbox sign-in"); }

    // The store of this process: memory for test runs and for a tool on its
    // own scratch folder (an item per process would outlive it); the release
    // program's item; for any other process an item per data folder, so that
    // the window and the tool on one folder share one sign-in.
    static std::shared_ptr<TokenStore> forProcess();

    struct Choice {
        bool memory = false;
        QString service;
        QString account;
        bool operator==(const Choice&) const = default;
    };
    // The pure rule behind forProcess().
    static Choice choose(bool testRun, bool scratchTool, bool release, const QString& canonicalDataFolder);

private:
    std::shared_ptr<SecretStore> secrets_;
    QString service_;
    QString account_;
};

}  // namespace sonark::dropbox
