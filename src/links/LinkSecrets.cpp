/*
 * Reads, writes and deletes link texts and passwords in a secret store, with a memory cache in
 * front of reads. A read tries the cache first and goes through fromStore() on a miss; a write
 * clears the cached text, replaces the stored item and reads it back through fromStore(). Reads
 * and writes meet in the per-account write counters, which decide whether a text just read may
 * enter the cache.
 */
#include "links/LinkSecrets.h"

#include "dropbox/client/DropboxTokens.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/MainThreadCheck.h"
#include "platform/SecretServiceStore.h"

#include <QStringDecoder>

namespace sonark::links {

namespace {

constexpr const char* linkSecretsCallName = "a keyring call for a shared link";

// The store's bytes as link text: empty data or data that are not UTF-8 are no
// usable secret and read as missing.
std::optional<QString> textOfSecretBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    // Stateless treats the bytes as one whole text, so a character cut off at the end is an error
    // and not the start of a next chunk. The conversion runs when the result becomes a QString, so
    // hasError() is asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

KeyringUnavailable::KeyringUnavailable(std::int32_t status)
    : sonark::Failure("The keyring is locked or not running, so links can't be read now.", "keyringUnavailable"),
      status_(status) {}

std::optional<QString> LinkSecrets::Read::orThrow() const {
    if (kind == Kind::unavailable) throw KeyringUnavailable(status);
    if (kind == Kind::missing) return std::nullopt;
    return text;
}

LinkSecrets::Place LinkSecrets::choose(bool testRun, bool scratchTool, bool release,
                                       const QString& canonicalDataFolder) {
    const dropbox::TokenStore::Choice signIn =
        dropbox::TokenStore::choose(testRun, scratchTool, release, canonicalDataFolder);
    // A sign-in kept in memory puts the links there too. Service and prefix stay empty, because
    // forProcess() names a service itself in that case.
    if (signIn.memory) return {true, {}, {}};
    // Beside the sign-in: the same service, and for a data folder its account
    // (the folder) followed by the link's own.
    return {false, signIn.service, release ? QString() : signIn.account + u'/'};
}

std::shared_ptr<LinkSecrets> LinkSecrets::forProcess() {
    const AppPaths::Context& context = AppPaths::currentContext();
    const Place place = choose(context.mode == AppPaths::Mode::tests,
                               AppPaths::resolved().origin == AppPaths::Resolution::Origin::tool,
                               AppPaths::isRelease(context), AppPaths::canonicalPath(MacPaths::base()));
    if (place.memory)
        return std::make_shared<LinkSecrets>(std::make_shared<MemorySecretStore>(),
                                             QStringLiteral("com.morvarecords.Sonark.mac.dropbox"));
    return std::make_shared<LinkSecrets>(std::make_shared<SecretServiceStore>(), place.service, place.accountPrefix);
}

LinkSecrets::LinkSecrets(std::shared_ptr<SecretStore> store, QString service, QString accountPrefix)
    : store_(std::move(store)), service_(std::move(service)), accountPrefix_(std::move(accountPrefix)) {}

// With the prefix "/music/" the link of source 7 is "/music/linkurl.7", without a prefix
// "linkurl.7". An empty id gives the bare start of the name, which storedSourceIDs() matches
// against.
QString LinkSecrets::account(LinkItem item, const QString& sourceID) const {
    return accountPrefix_ + (item == LinkItem::url ? QStringLiteral("linkurl.") : QStringLiteral("link.")) + sourceID;
}

QString LinkSecrets::label(LinkItem item) {
    return item == LinkItem::url ? QStringLiteral("Sonark Dropbox link") : QStringLiteral("Sonark Dropbox link password");
}

LinkSecrets::Read LinkSecrets::fromStore(const QString& account) {
    std::uint64_t turn = 0;
    bool mayCache = false;
    {
        std::lock_guard guard(lock_);
        turn = writeTurns_.value(account);
        // A write already under way bumped the count before this snapshot, so the count alone
        // would still match if this read ended first. The number of running writes catches that
        // case.
        mayCache = writing_.value(account) == 0;
    }
    const SecretStore::Read read = store_->read(service_, account);
    // Neither a failure nor a missing item is cached, so the next read asks the store again.
    if (read.kind == SecretStore::Read::Kind::failed) return Read::unavailable(read.status);
    if (read.kind == SecretStore::Read::Kind::absent) return Read::missing();
    std::optional<QString> text = textOfSecretBytes(read.bytes);
    if (!text) return Read::missing();
    if (mayCache) {
        std::lock_guard guard(lock_);
        // If the count was 4 at the start and a whole write ran meanwhile, it is now 6: this
        // caller still gets the text it read, but the cache does not.
        if (writeTurns_.value(account) == turn) cache_.insert(account, *text);
    }
    return Read::found(std::move(*text));
}

LinkSecrets::Read LinkSecrets::linkItem(LinkItem item, const QString& sourceID) {
    expectOffMainThread(linkSecretsCallName);
    const QString key = account(item, sourceID);
    {
        std::lock_guard guard(lock_);
        const auto hit = cache_.constFind(key);
        if (hit != cache_.constEnd()) return Read::found(*hit);
    }
    return fromStore(key);
}

bool LinkSecrets::setLinkItem(LinkItem item, const std::optional<QString>& value, const QString& sourceID) {
    expectOffMainThread(linkSecretsCallName);
    const QString key = account(item, sourceID);
    const bool deletion = !value || value->isEmpty();
    {
        // Done before the store is touched: from here on reads miss the cache, and those that
        // overlap the write don't fill it.
        std::lock_guard guard(lock_);
        cache_.remove(key);
        ++writeTurns_[key];
        ++writing_[key];
    }
    const std::int32_t status = store_->write(
        service_, key, deletion ? std::nullopt : std::optional<QByteArray>(value->toUtf8()), label(item));
    {
        std::lock_guard guard(lock_);
        ++writeTurns_[key];
        // The entry goes with the last running write. The one in writeTurns_ stays, because a
        // count that began again at 0 could match the snapshot of an older read.
        if (--writing_[key] == 0) writing_.remove(key);
    }
    if (status != SecretStore::ok) return false;
    if (deletion) return true;
    // Goes past the cache to compare what the store really holds. If another thread has stored a
    // different value since, the answer is false.
    const Read back = fromStore(key);
    return back.kind == Read::Kind::text && back.text == *value;
}

std::optional<LinkRef> LinkSecrets::linkRef(const QString& sourceID) {
    const std::optional<QString> url = linkItem(LinkItem::url, sourceID).orThrow();
    if (!url) return std::nullopt;
    // A keyring that fails on the password throws here too, so a protected link is never returned
    // as one without a password.
    return LinkRef{*url, linkItem(LinkItem::password, sourceID).orThrow()};
}

std::optional<QSet<QString>> LinkSecrets::storedSourceIDs() {
    expectOffMainThread(linkSecretsCallName);
    auto* listing = dynamic_cast<SecretAccounts*>(store_.get());
    if (!listing) return std::nullopt;
    const std::optional<QStringList> accounts = listing->accounts(service_);
    if (!accounts) return std::nullopt;
    const QString urlPrefix = account(LinkItem::url, QString());
    const QString passwordPrefix = account(LinkItem::password, QString());
    QSet<QString> ids;
    for (const QString& name : *accounts) {
        // The two prefixes can't be confused: "linkurl.7" does not start with "link.", as its
        // fifth character is "u". Other accounts of the service match neither and are passed over.
        if (name.startsWith(urlPrefix)) ids.insert(name.mid(urlPrefix.size()));
        else if (name.startsWith(passwordPrefix)) ids.insert(name.mid(passwordPrefix.size()));
    }
    // An account that is just a prefix would give an empty id.
    ids.remove(QString());
    return ids;
}

bool LinkSecrets::forget(const QString& sourceID) {
    return setLinkItem(LinkItem::password, std::nullopt, sourceID) && setLinkItem(LinkItem::url, std::nullopt, sourceID);
}

}  // namespace sonark::links
