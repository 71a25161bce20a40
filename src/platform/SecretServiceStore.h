#pragma once

#include "platform/SecretAccounts.h"
#include "platform/SecretStore.h"

#include <mutex>

namespace sonark {

// Secrets in the desktop keyring through the Secret Service (libsecret's
// SecretService calls: search, unlock, load, store, clear). Never the
// simple password calls: their lookup reports a refused unlock as "no item",
// which would make a locked keyring look like a signed-out user, and in a
// sandbox they fall back to a file. Without a Secret Service nothing is kept
// anywhere else: reads and writes fail with noService.
//
// Items carry the attributes "service" and "account" under the schema
// "com.morvarecords.Sonark.Secret" and live in the default collection.
// Statuses: no item → absent; a locked item asks the unlock prompt, dismissed
// → userRefused, no prompt possible → noPrompt; no bus or no service →
// noService; anything else → otherError, with the error's domain and code in
// the journal ("secrets.failed").
class SecretServiceStore final : public SecretStore, public SecretAccounts {
public:
    Read read(const QString& service, const QString& account) override;
    std::int32_t write(const QString& service, const QString& account, const std::optional<QByteArray>& bytes,
                       const QString& label) override;
    QString where() const override { return QStringLiteral("keyring"); }
    // The items' "account" attributes: attributes are read without an unlock.
    std::optional<QStringList> accounts(const QString& service) override;

private:
    // One call into the keyring at a time: a second read waits for the
    // first one's unlock prompt instead of raising a second prompt.
    std::mutex lock_;
};

}  // namespace sonark
