// Link secrets in a real keyring: gnome-keyring on a private session bus that
// tests/links/keyring-test sets up, one process storing and a second one on
// the same data folder reading (and, for the last case, no bus at all). Run on
// their own they skip and say why.

#include "foundation/AppPaths.h"
#include "links/LinkSecrets.h"
#include "platform/SecretServiceStore.h"
#include "support/KeyringKit.h"

#include <gtest/gtest.h>

namespace sonark::test::link_keyring {

using links::KeyringUnavailable;
using links::LinkItem;
using links::LinkRef;
using links::LinkSecrets;
using Read = LinkSecrets::Read;

bool keyringPhase(const char* phase) { return qEnvironmentVariable("SONARK_KEYRING_TEST") == QLatin1String(phase); }

#define NEEDS_KEYRING(phase)                                                                                  \
    if (!keyringPhase(phase))                                                                                \
    GTEST_SKIP() << "runs under tests/links/keyring-test, on a private session bus with gnome-keyring "     \
                    "(SONARK_KEYRING_TEST=" phase ")"

const QString linkText = QStringLiteral("https://www.dropbox.com/scl/fo/z9y8x7/h?rlkey=rl-5d1e9a0f77&dl=0");
const QString otherLink = QStringLiteral("https://www.dropbox.com/sh/q4w5e6/AAB-open-link-3c3c");
const QString password = QStringLiteral("link-password-that-must-stay-secret-2b7c");

QString sharedFolder() { return qEnvironmentVariable("SONARK_LINK_KEYRING_FOLDER"); }

// As a program on that data folder keeps its links.
std::unique_ptr<LinkSecrets> secretsOn(const QString& folder) {
    const LinkSecrets::Place place = LinkSecrets::choose(false, false, false, AppPaths::canonicalPath(folder));
    EXPECT_FALSE(place.memory);
    return std::make_unique<LinkSecrets>(std::make_shared<SecretServiceStore>(), place.service, place.accountPrefix);
}

// No file under the test's HOME holds a link's secrets in the clear.
int expectNoFileHoldsTheSecrets() {
    return expectNoHomeFileHolds({linkText.toUtf8(), otherLink.toUtf8(), password.toUtf8(), "rl-5d1e9a0f77"});
}

TEST(LinkKeyring, AFirstProcessStores) {
    NEEDS_KEYRING("store");
    const auto secrets = secretsOn(sharedFolder());
    EXPECT_EQ(secrets->where(), "keyring");
    EXPECT_EQ(secrets->linkItem(LinkItem::url, "l-1"), Read::missing());
    EXPECT_TRUE(secrets->setLinkItem(LinkItem::url, linkText, "l-1"));
    EXPECT_TRUE(secrets->setLinkItem(LinkItem::url, linkText, "l-1"));  // replaced, not added beside
    EXPECT_TRUE(secrets->setLinkItem(LinkItem::password, password, "l-1"));
    EXPECT_TRUE(secrets->setLinkItem(LinkItem::url, otherLink, "l-2"));
    EXPECT_TRUE(secrets->setLinkItem(LinkItem::password, QString(), "l-2"));
    EXPECT_EQ(secrets->linkRef("l-1"), (LinkRef{linkText, password}));
}

TEST(LinkKeyring, ASecondProcessOnTheSameFolderReads) {
    NEEDS_KEYRING("read");
    const auto secrets = secretsOn(sharedFolder());
    EXPECT_EQ(secrets->linkRef("l-1"), (LinkRef{linkText, password}));
    EXPECT_EQ(secrets->linkRef("l-2"), (LinkRef{otherLink, std::nullopt}));
    // Another library on this machine has links of its own.
    const auto elsewhere = secretsOn(sharedFolder() + "-other");
    EXPECT_EQ(elsewhere->linkItem(LinkItem::url, "l-1"), Read::missing());
    EXPECT_EQ(elsewhere->linkRef("l-1"), std::nullopt);
    // Forgotten here, gone for a fresh reader too.
    EXPECT_TRUE(secrets->forget("l-2"));
    EXPECT_EQ(secrets->linkRef("l-2"), std::nullopt);
    EXPECT_EQ(secretsOn(sharedFolder())->linkItem(LinkItem::url, "l-2"), Read::missing());
}

TEST(LinkKeyring, NoFileUnderHomeHoldsTheLinkOrThePassword) {
    NEEDS_KEYRING("read");
    EXPECT_EQ(secretsOn(sharedFolder())->linkRef("l-1"), (LinkRef{linkText, password}));
    EXPECT_GT(expectNoFileHoldsTheSecrets(), 0);  // the keyring's own (encrypted) file is there
}

// The start-up sweep names this library's link sources in the keyring
// without reading a secret; another library's are not among them.
TEST(LinkKeyring, TheKeptSourcesAreNamedWithoutASecret) {
    NEEDS_KEYRING("read");
    EXPECT_EQ(secretsOn(sharedFolder())->storedSourceIDs(), (QSet<QString>{QStringLiteral("l-1")}));
    EXPECT_EQ(secretsOn(sharedFolder() + "-other")->storedSourceIDs(), QSet<QString>());
}

// Runs last: it leaves the default collection locked.
TEST(LinkKeyring, ZALockedKeyringIsUnavailableNeverMissing) {
    NEEDS_KEYRING("read");
    lockDefaultCollection();
    // No prompt can be shown here: the prompt is dismissed or cannot start.
    const auto secrets = secretsOn(sharedFolder());
    const Read read = secrets->linkItem(LinkItem::url, "l-1");
    EXPECT_EQ(read.kind, Read::Kind::unavailable);
    EXPECT_TRUE(read.status == SecretStore::userRefused || read.status == SecretStore::noPrompt) << read.status;
    EXPECT_THROW(secrets->linkRef("l-1"), KeyringUnavailable);
    // The items' names are no secret: a locked keyring still tells them.
    EXPECT_EQ(secrets->storedSourceIDs(), (QSet<QString>{QStringLiteral("l-1")}));
}

TEST(LinkKeyring, NoSecretServiceIsUnavailableAndNothingGoesToAFile) {
    NEEDS_KEYRING("nobus");
    const auto secrets = secretsOn(sharedFolder());
    EXPECT_EQ(secrets->linkItem(LinkItem::url, "l-1"), Read::unavailable(SecretStore::noService));
    EXPECT_THROW(secrets->linkRef("l-1"), KeyringUnavailable);
    EXPECT_FALSE(secrets->setLinkItem(LinkItem::url, linkText, "l-3"));
    EXPECT_FALSE(secrets->setLinkItem(LinkItem::password, password, "l-3"));
    EXPECT_FALSE(secrets->forget("l-3"));
    expectNoFileHoldsTheSecrets();
}

}  // namespace sonark::test::link_keyring
