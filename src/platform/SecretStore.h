#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace sonark {

// Secrets (the Dropbox sign-in, link passwords) kept by service and account:
// one item of bytes per pair. Reads tell "nothing stored" apart from "could
// not be read", so that a locked keyring is never taken for a signed-out user.
// Statuses keep the numbers the program's rules were written with.
class SecretStore {
public:
    // Statuses of reads and writes.
    static constexpr std::int32_t ok = 0;
    static constexpr std::int32_t notFound = -25300;           // no such item (reads say absent)
    static constexpr std::int32_t userRefused = -128;          // the unlock prompt was dismissed
    static constexpr std::int32_t authorizationFailed = -25293;
    static constexpr std::int32_t noPrompt = -25308;           // the item is locked and no prompt can ask
    static constexpr std::int32_t noService = -25291;          // no session bus or no Secret Service on it
    static constexpr std::int32_t otherError = -1;             // anything else (journaled with its domain and code)

    struct Read {
        enum class Kind { found, absent, failed };
        Kind kind = Kind::absent;
        QByteArray bytes;         // found
        std::int32_t status = 0;  // failed

        static Read found(QByteArray b) { return {Kind::found, std::move(b), 0}; }
        static Read absent() { return {}; }
        static Read failed(std::int32_t s) { return {Kind::failed, {}, s}; }
        bool operator==(const Read&) const = default;
    };

    virtual ~SecretStore() = default;
    // May block (an unlock prompt waits for the user); any thread may call.
    virtual Read read(const QString& service, const QString& account) = 0;
    // Replaces the item in one step (none removes it; removing nothing is
    // success). Returns a status, 0 for success. `label` names the item where
    // the user sees the keyring.
    virtual std::int32_t write(const QString& service, const QString& account,
                               const std::optional<QByteArray>& bytes, const QString& label) = 0;
    // Where the secrets are, in words: "keyring" or "memory, this run only".
    virtual QString where() const = 0;
};

// Secrets in memory, for test runs and scratch tools: gone when the process
// ends. A failure status set by a test fails every read and write with it
// (reads are still counted) and keeps what is held.
class MemorySecretStore final : public SecretStore {
public:
    Read read(const QString& service, const QString& account) override;
    std::int32_t write(const QString& service, const QString& account, const std::optional<QByteArray>& bytes,
                       const QString& label) override;
    QString where() const override { return QStringLiteral("memory, this run only"); }

    void setFailure(std::optional<std::int32_t> status);
    // Failures of reads only (writes succeed): a store whose read-back fails.
    void setReadFailure(std::optional<std::int32_t> status);
    int reads() const;
    // What is held for the pair, bypassing the failure and the count.
    std::optional<QByteArray> held(const QString& service, const QString& account) const;
    void put(const QString& service, const QString& account, std::optional<QByteArray> bytes);

private:
    // Guards everything below; a leaf lock.
    mutable std::mutex lock_;
    QHash<QString, QByteArray> items_;  // key: service + '\n' + account
    std::optional<std::int32_t> failure_;
    std::optional<std::int32_t> readFailure_;
    int reads_ = 0;
};

}  // namespace sonark
