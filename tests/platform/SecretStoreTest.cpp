// The in-memory secrets store that test runs and scratch tools use: items by
// service and account, and a failure that a test sets, which fails reads and
// writes alike but keeps what is held and still counts the reads.

#include "platform/SecretStore.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace sonark::test::secret_store_test {

using Read = SecretStore::Read;

TEST(MemorySecretStore, ItemsByServiceAndAccount) {
    MemorySecretStore store;
    EXPECT_EQ(store.read("s", "a"), Read::absent());
    EXPECT_EQ(store.write("s", "a", std::nullopt, "label"), SecretStore::ok);  // nothing to remove
    EXPECT_EQ(store.write("s", "a", QByteArray("one"), "label"), SecretStore::ok);
    EXPECT_EQ(store.write("s", "b", QByteArray("two"), "label"), SecretStore::ok);
    EXPECT_EQ(store.read("s", "a"), Read::found("one"));
    EXPECT_EQ(store.read("s", "b"), Read::found("two"));
    EXPECT_EQ(store.read("t", "a"), Read::absent());
    EXPECT_EQ(store.write("s", "a", std::nullopt, "label"), SecretStore::ok);
    EXPECT_EQ(store.read("s", "a"), Read::absent());
    EXPECT_EQ(store.reads(), 5);
    EXPECT_EQ(store.where(), "memory, this run only");
}

TEST(MemorySecretStore, FailureFailsEverythingAndKeepsTheData) {
    MemorySecretStore store;
    store.write("s", "a", QByteArray("kept"), "label");
    store.setFailure(SecretStore::noPrompt);
    EXPECT_EQ(store.read("s", "a"), Read::failed(SecretStore::noPrompt));
    EXPECT_EQ(store.write("s", "a", QByteArray("new"), "label"), SecretStore::noPrompt);
    EXPECT_EQ(store.write("s", "a", std::nullopt, "label"), SecretStore::noPrompt);
    EXPECT_EQ(store.reads(), 1);
    EXPECT_EQ(store.held("s", "a"), QByteArray("kept"));
    store.setFailure(std::nullopt);
    EXPECT_EQ(store.read("s", "a"), Read::found("kept"));

    // Reads alone may fail: the read-back of a save.
    store.setReadFailure(SecretStore::otherError);
    EXPECT_EQ(store.write("s", "a", QByteArray("new"), "label"), SecretStore::ok);
    EXPECT_EQ(store.read("s", "a"), Read::failed(SecretStore::otherError));
    EXPECT_EQ(store.held("s", "a"), QByteArray("new"));
}

}  // namespace sonark::test::secret_store_test
