// The Dropbox client's port to the shared links of one runtime: stored links
// and listed videos with their secrets, the keyring's silence as `locked`,
// and the journal's link tag.
#include "links/RuntimeLinkSide.h"

#include "core/DropboxFailure.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/SharedLink.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark::test::runtime_link_side_test {

using links::LinkListing;

// Builds one runtime over an in-memory secret store and a temporary folder, then a second over the
// same store once its reads fail. The first shows which answers come from secrets and which from
// the listing; the second shows that a failed read is thrown, not returned as an empty answer.
TEST(RuntimeLinkSide, AnswersFromTheRuntimesSecretsAndListings) {
    TempDir dir;
    const QString data = dir.path();
    auto store = std::make_shared<MemorySecretStore>();
    links::LinkRuntime::Parts parts;
    parts.secrets = std::make_shared<links::LinkSecrets>(store, QStringLiteral("t"));
    parts.dataFolder = [data] { return data; };
    parts.journal = [](const QString&, const QVariantMap&) {};
    auto runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
    const auto side = links::linkSideOver(runtime);

    const QString id = QStringLiteral("l-1");
    const QString link = QStringLiteral("https://www.dropbox.com/scl/fo/a/b?rlkey=k");
    LinkListing::State state = LinkListing::State::fresh(links::SharedLink::hash(link));
    state.videos.insert(QStringLiteral("id:v"), LinkListing::Video{QStringLiteral("id:v"), QStringLiteral("v.mov"),
                                                                   QStringLiteral("/x/v.mov"), 42, std::nullopt,
                                                                   QStringLiteral("015"), std::nullopt});
    runtime->listings().save(state, id);

    // Nothing stored yet: no link, no file.
    EXPECT_EQ(side->linkURL(id), std::nullopt);
    // The listing saved above already holds this video, so it is the missing link address that
    // leaves no file.
    EXPECT_EQ(side->file(id, QStringLiteral("id:v")), std::nullopt);

    ASSERT_TRUE(runtime->secrets().setLinkItem(links::LinkItem::url, link, id));
    ASSERT_TRUE(runtime->secrets().setLinkItem(links::LinkItem::password, QStringLiteral("pw"), id));
    EXPECT_EQ(side->linkURL(id), link);
    // The result joins two sources: address and password come from the secrets, the video's name,
    // path, size and remaining values from the saved listing.
    EXPECT_EQ(side->file(id, QStringLiteral("id:v")),
              (dropbox::LinkFile{link, QStringLiteral("pw"), id, QStringLiteral("id:v"), QStringLiteral("v.mov"),
                                 QStringLiteral("/x/v.mov"), QStringLiteral("015"), 42}));
    // A video that isn't listed gives an empty answer even though the link itself is stored.
    EXPECT_EQ(side->file(id, QStringLiteral("id:gone")), std::nullopt);
    // The tag equals the hash the listing was started with, so both can be matched without the
    // address.
    EXPECT_EQ(side->journalTag(QUrl(link)), state.hash);
    // Compares addresses: the port must hand out the runtime's own traffic object, not a copy.
    EXPECT_EQ(&side->traffic(), runtime->traffic().get());

    // A keyring that cannot answer: the client's locked, with its status.
    store->setReadFailure(SecretStore::noService);
    // A new LinkSecrets has read nothing yet, so its answers must come from the failing store.
    // Parts is filled by position here, so reordering its members would break this call.
    auto silent = std::make_shared<links::LinkRuntime>(links::LinkRuntime::Parts{
        std::make_shared<links::LinkSecrets>(store, QStringLiteral("t")), nullptr, nullptr, [data] { return data; },
        nullptr, [](const QString&, const QVariantMap&) {}});
    const auto locked = links::linkSideOver(silent);
    for (const auto& call : std::vector<std::function<void()>>{[&] { locked->linkURL(id); },
                                                              [&] { locked->file(id, QStringLiteral("id:v")); }}) {
        try {
            call();
            // Reached only if the call returns. The failure is not fatal, so the second call is
            // still tried.
            ADD_FAILURE() << "no failure";
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure, DropboxFailure::locked(SecretStore::noService));
        }
    }
}

}  // namespace sonark::test::runtime_link_side_test
