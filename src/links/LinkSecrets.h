#pragma once

#include "core/Failure.h"
#include "links/LinkRef.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark::links {

// Thrown by callers that need a link's secrets when the keyring could not
// answer: it is no verdict on the link, which stays as it is.
class KeyringUnavailable : public sonark::Failure {
public:
    explicit KeyringUnavailable(std::int32_t status = SecretStore::noService);
    // The store's status (SecretStore's numbers).
    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

// The two secrets of a link source.
enum class LinkItem { url, password };

// The link text and the password of every link source, kept in the keyring as
// two items keyed by the source id ("linkurl." and "link." followed by the id).
// Reads tell "nothing stored" apart from "the keyring could not answer" (locked,
// the unlock prompt dismissed, no Secret Service): taking the second for the
// first would mark every link lost and give its videos away.
//
// Texts that were read are cached per account until a write or deletion of that
// account. The cache lock is a leaf lock, never held across a store call.
//
// Every call may block on D-Bus or on an unlock prompt that waits for the user:
// never call it on the Qt main thread (the model awaits it off the main thread;
// debug builds stop a call made there). Any other thread may call at any time.
class LinkSecrets {
public:
    // One read's answer.
    struct Read {
        enum class Kind { text, missing, unavailable };
        Kind kind = Kind::missing;
        QString text;             // text
        std::int32_t status = 0;  // unavailable: the store's status

        static Read found(QString t) { return {Kind::text, std::move(t), 0}; }
        static Read missing() { return {}; }
        static Read unavailable(std::int32_t s) { return {Kind::unavailable, {}, s}; }
        // The text, or none when nothing is stored; throws KeyringUnavailable
        // when the keyring could not answer.
        std::optional<QString> orThrow() const;
        bool operator==(const Read&) const = default;
    };

    // Where one process keeps link secrets: in memory, or in the keyring under
    // `service` with accounts `accountPrefix` + "linkurl."/"link." + id.
    struct Place {
        bool memory = false;
        QString service;
        QString accountPrefix;
        bool operator==(const Place&) const = default;
    };
    // The sign-in store's rule, item for item: memory for test runs and for a
    // tool on its own scratch folder; the release program's plain accounts;
    // for any other process accounts under the canonical data folder, so that
    // the window and the tool on one library share one set of links.
    static Place choose(bool testRun, bool scratchTool, bool release, const QString& canonicalDataFolder);
    // The secrets of this process, by choose() over its context.
    static std::shared_ptr<LinkSecrets> forProcess();

    LinkSecrets(std::shared_ptr<SecretStore> store, QString service, QString accountPrefix = {});

    QString account(LinkItem item, const QString& sourceID) const;
    static QString label(LinkItem item);
    const QString& service() const { return service_; }
    // "keyring" or "memory, this run only".
    QString where() const { return store_->where(); }

    Read linkItem(LinkItem item, const QString& sourceID);
    // Stores the value in one replacing step; none or an empty value deletes the
    // item. True when the item now holds exactly that value (read back from the
    // store; a deletion: when the store removed it). A failed store leaves the
    // old value in place.
    bool setLinkItem(LinkItem item, const std::optional<QString>& value, const QString& sourceID);
    // The source's link: none when its link item is missing; the password item,
    // when present, is its password. Throws KeyringUnavailable.
    std::optional<LinkRef> linkRef(const QString& sourceID);
    // The ids of the sources with a link or a password item in the store,
    // found without reading a secret; none when the store cannot tell.
    std::optional<QSet<QString>> storedSourceIDs();
    // Deletes the password item, then the link item (never a password left
    // behind without its link). False when a deletion failed; a failed password
    // deletion keeps the link item too.
    bool forget(const QString& sourceID);

private:
    Read fromStore(const QString& account);

    std::shared_ptr<SecretStore> store_;
    QString service_;
    QString accountPrefix_;

    // Guards the two tables below; a leaf lock.
    std::mutex lock_;
    QHash<QString, QString> cache_;  // account → text read from the store
    // Per account: a count bumped when a write begins and when it ends, and the
    // writes under way. A read caches what it read only when no write began or
    // ended while it asked the store, so a slow read never caches a value that a
    // write has already replaced.
    QHash<QString, std::uint64_t> writeTurns_;
    QHash<QString, int> writing_;
};

}  // namespace sonark::links
