// The sign-in in a real keyring: gnome-keyring on a private session bus that
// tests/dropbox/keyring-test sets up (and, for the last case, no bus at all).
// Run on their own they skip and say why.

#include "platform/LibSecret.h"

#include "dropbox/ClientTestKit.h"
#include "platform/SecretServiceStore.h"
#include "support/KeyringKit.h"

#include <unistd.h>

namespace sonark::test::keyring_test {

// An unset variable reads as empty and equals neither "bus" nor "nobus", so a plain run skips
// these tests.
bool keyringMode(const char* mode) { return qEnvironmentVariable("SONARK_KEYRING_TEST") == QLatin1String(mode); }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper the test would go on. The mode has to be a string literal, since it is joined into the
// message.
#define NEEDS_KEYRING(mode)                                                                                  \
    if (!keyringMode(mode))                                                                                 \
    GTEST_SKIP() << "runs under tests/dropbox/keyring-test, on a private session bus with gnome-keyring " \
                    "(SONARK_KEYRING_TEST=" mode ")"

// The process id keeps runs apart and the counter keeps calls apart, so a test that expects an
// absent item does not meet one that another left in the same keyring.
QString uniqueService() {
    static int n = 0;
    return QStringLiteral("test.sonark.dropbox.%1.%2").arg(::getpid()).arg(++n);
}

// A client over the real keyring with everything else replaced. Each call makes a new store and
// new settings, so a second client for the same service can know the sign-in only from the
// keyring.
std::unique_ptr<db::DropboxClient> keyringClient(const QString& service, std::shared_ptr<FakeClock> clock) {
    db::DropboxClient::Parts parts;
    // The folder is the account the item is stored under; tests that look the item up directly
    // have to use this same text.
    parts.store = std::make_shared<db::TokenStore>(std::make_shared<SecretServiceStore>(), service,
                                                   QStringLiteral("/data/folder"));
    parts.transport = std::make_shared<NoNetwork>();
    parts.clock = std::move(clock);
    parts.settings = std::make_shared<MemorySettingsStore>();
    parts.journal = [](const QString&, const QVariantMap&) {};
    return std::make_unique<db::DropboxClient>(std::move(parts));
}

// Items of the pair, locked or not, without asking for their secrets.
int itemsOf(const QString& serviceName, const QString& account) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // -1 sets a service that cannot be reached apart from a search that finds nothing, which is 0.
    if (!service) return -1;
    // The table has no free functions and only borrows its keys and values, so s and a must live
    // until it is released.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray s = serviceName.toUtf8();
    const QByteArray a = account.toUtf8();
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
    // SECRET_SEARCH_ALL is needed because the search otherwise stops at the first match and a
    // duplicate would go unseen. Neither unlocking nor loading of secrets is asked for, so locked
    // items are counted without a prompt.
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error) g_error_free(error);
    return count;
}

TEST(Keyring, RoundTripReplaceAndRemove) {
    NEEDS_KEYRING("bus");
    SecretServiceStore store;
    const QString service = uniqueService();
    const QString account = QStringLiteral("/data/folder");
    EXPECT_EQ(store.read(service, account), SecretStore::Read::absent());
    EXPECT_EQ(store.write(service, account, std::nullopt, "label"), SecretStore::ok);  // nothing to remove
    // The length is given because the value holds a zero byte; without it the array would end
    // after "one". The read below shows that the store keeps all 7 bytes.
    EXPECT_EQ(store.write(service, account, QByteArray("one\0two", 7), "label"), SecretStore::ok);
    EXPECT_EQ(store.read(service, account), SecretStore::Read::found(QByteArray("one\0two", 7)));
    EXPECT_EQ(store.write(service, account, QByteArray("three"), "label"), SecretStore::ok);
    EXPECT_EQ(store.read(service, account), SecretStore::Read::found("three"));
    EXPECT_EQ(itemsOf(service, account), 1);  // replaced, not added beside
    EXPECT_EQ(store.read(service, QStringLiteral("/other")), SecretStore::Read::absent());
    EXPECT_EQ(store.write(service, account, std::nullopt, "label"), SecretStore::ok);
    EXPECT_EQ(store.read(service, account), SecretStore::Read::absent());

    // The client's sign-in, across two clients (two runs).
    const QString signIn = uniqueService();
    // This client is gone at the end of the statement, so the tokens that the next one loads were
    // not handed over in memory.
    keyringClient(signIn, std::make_shared<FakeClock>())->save(sampleTokens());
    const auto later = keyringClient(signIn, std::make_shared<FakeClock>());
    EXPECT_EQ(later->loadTokens(), sampleTokens());
    EXPECT_EQ(later->storeWhere(), "keyring");
}

// The token is a long text of its own, so that finding it in a file could not be chance. It is
// loaded back before the search, since a save that stored nothing would also leave no trace in the
// files.
TEST(Keyring, NoFileUnderHomeHoldsTheRefreshToken) {
    NEEDS_KEYRING("bus");
    db::Tokens tokens = sampleTokens();
    tokens.refresh = QStringLiteral("refresh-token-that-must-stay-secret-7f3a9c");
    const QString service = uniqueService();
    keyringClient(service, std::make_shared<FakeClock>())->save(tokens);
    EXPECT_EQ(keyringClient(service, std::make_shared<FakeClock>())->loadTokens(), tokens);
    EXPECT_GT(expectNoHomeFileHolds({tokens.refresh.toUtf8()}), 0);  // the keyring's own (encrypted) file is there
}

// Runs last in this suite: it leaves the default collection locked.
TEST(Keyring, ZLockedCollectionIsLockedNeverSignedOut) {
    NEEDS_KEYRING("bus");
    const QString service = uniqueService();
    keyringClient(service, std::make_shared<FakeClock>())->save(sampleTokens());
    lockDefaultCollection();
    // Made only after the lock, so that it holds no tokens from before and has to ask the locked
    // keyring.
    const auto client = keyringClient(service, std::make_shared<FakeClock>());
    EXPECT_EQ(client->state(), db::DropboxClient::State::locked);
    // A locked keyring is not a missing sign-in: the client still counts as connected, and only
    // loading the tokens throws.
    EXPECT_TRUE(client->isConnected());
    EXPECT_FALSE(client->isSignedOut());
    EXPECT_THROW(client->loadTokens(), DropboxFailure);
    // No prompt can be shown here: the prompt is dismissed or cannot start.
    const SecretStore::Read read = SecretServiceStore().read(service, QStringLiteral("/data/folder"));
    // The kind must be failed and not absent, since absent is what a read gives for an item that
    // does not exist.
    EXPECT_EQ(read.kind, SecretStore::Read::Kind::failed);
    EXPECT_TRUE(read.status == SecretStore::userRefused || read.status == SecretStore::noPrompt) << read.status;
    EXPECT_EQ(itemsOf(service, QStringLiteral("/data/folder")), 1);  // the item is intact
}

// Without a bus the store reports noService for reads and writes alike, and the client turns that
// into the locked state with a text to show.
TEST(Keyring, NoSecretServiceIsLocked) {
    NEEDS_KEYRING("nobus");
    SecretServiceStore store;
    EXPECT_EQ(store.read("s", "a"), SecretStore::Read::failed(SecretStore::noService));
    EXPECT_EQ(store.write("s", "a", QByteArray("x"), "label"), SecretStore::noService);
    const auto client = keyringClient(uniqueService(), std::make_shared<FakeClock>());
    EXPECT_EQ(client->state(), db::DropboxClient::State::locked);
    EXPECT_FALSE(client->isSignedOut());
    EXPECT_TRUE(client->lockedText().startsWith(u"No keyring answers"));
    // Nothing falls back to a file.
    EXPECT_THROW(client->save(sampleTokens()), DropboxFailure);
    // The count is not checked as it is in the bus test, because no keyring has written a file
    // here and the home may hold none.
    expectNoHomeFileHolds({sampleTokens().refresh.toUtf8()});
}

}  // namespace sonark::test::keyring_test
