// The sign-in store of the Dropbox client: a keyring that cannot be read is
// never a signed-out user, corrupt records are removed, saves are read back,
// and the facts fold a failed load in as they should.

#include "dropbox/client/DropboxSignInKit.h"
#include "dropbox/ClientTestKit.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <thread>

namespace sonark::test::signin_store_test {

using Kind = DropboxFailure::Kind;
using State = db::DropboxClient::State;

// Returns the kind of the DropboxFailure that the body throws. If nothing is thrown, ADD_FAILURE
// has already failed the test, so the badResponse returned only satisfies the return type. Other
// exception types are not caught here and end the calling test.
Kind failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DropboxFailure& f) {
        return f.kind();
    }
    ADD_FAILURE() << "no DropboxFailure";
    return Kind::badResponse;
}

TEST(DropboxSignInStore, LockedKeyringJournalsOnceAndAsksAgainAfter30Seconds) {
    ClientKit kit;
    kit.secrets->setFailure(5);
    EXPECT_EQ(failureOf([&] { kit.client->loadTokens(); }), Kind::locked);
    // ASSERT rather than EXPECT, because the next line indexes element 0 and must not run on an
    // empty list.
    ASSERT_EQ(kit.named("dropbox.keychainLocked").size(), 1u);
    EXPECT_EQ(kit.named("dropbox.keychainLocked")[0].value("status").toInt(), 5);
    EXPECT_EQ(kit.client->state(), State::locked);
    // While locked, the client counts as connected and not as signed out: an unreadable keyring
    // says nothing about whether a sign-in exists.
    EXPECT_TRUE(kit.client->isConnected());
    EXPECT_FALSE(kit.client->isSignedOut());
    EXPECT_EQ(kit.secrets->reads(), 1);

    // 29.9 s after the first read the call still throws, but the read count stays at 1, so the
    // failure is answered from memory without asking the store.
    kit.clock->advance(29.9);
    EXPECT_EQ(failureOf([&] { kit.client->loadTokens(); }), Kind::locked);
    EXPECT_EQ(kit.secrets->reads(), 1);

    // 29.9 + 0.1 reaches the 30 s bound, which is inclusive: the store is asked again. That second
    // failure belongs to the same run, so the journal still holds one entry.
    kit.clock->advance(0.1);
    EXPECT_EQ(failureOf([&] { kit.client->loadTokens(); }), Kind::locked);
    EXPECT_EQ(kit.secrets->reads(), 2);
    EXPECT_EQ(kit.named("dropbox.keychainLocked").size(), 1u);

    // The keyring opens: the next read after the wait finds the sign-in.
    kit.secrets->setFailure(std::nullopt);
    kit.hold(sampleTokens().encode());
    // The read at 30 s failed too, so the clock moves a full wait further, to 60 s, before the
    // store is asked again.
    kit.clock->advance(30);
    EXPECT_EQ(kit.client->loadTokens(), sampleTokens());
    EXPECT_FALSE(kit.client->isStuck());
}

TEST(DropboxSignInStore, StuckAfter120SecondsOrAtOnceWhenRefused) {
    ClientKit kit;
    kit.secrets->setFailure(5);
    // No loadTokens comes first, so this question has to meet the failure itself, and the 120 s
    // count from here.
    EXPECT_FALSE(kit.client->isStuck());
    kit.clock->advance(119);
    EXPECT_FALSE(kit.client->isStuck());
    // 119 + 1 = 120 s: the bound is inclusive. At 119 s the client was merely locked.
    kit.clock->advance(1);
    EXPECT_TRUE(kit.client->isStuck());
    // A recheck keeps the start of the run of failures.
    kit.client->recheckKeychain();
    EXPECT_TRUE(kit.client->isStuck());

    ClientKit refused;
    refused.secrets->setFailure(SecretStore::userRefused);
    // The clock has not moved in this kit, so a refusal counts as stuck without the 120 s that an
    // ordinary failure needs.
    EXPECT_TRUE(refused.client->isStuck());
    EXPECT_TRUE(refused.client->isConnected());
    EXPECT_FALSE(refused.client->isSignedOut());
}

TEST(DropboxSignInStore, RefusalReadsAgainOnlyOnRecheckOrSave) {
    ClientKit kit;
    kit.secrets->setFailure(SecretStore::userRefused);
    EXPECT_EQ(failureOf([&] { kit.client->loadTokens(); }), Kind::locked);
    // An hour is 120 times the 30 s wait, yet no second read follows: time alone never ends a
    // refusal.
    kit.clock->advance(3600);
    EXPECT_EQ(failureOf([&] { kit.client->loadTokens(); }), Kind::locked);
    EXPECT_EQ(kit.secrets->reads(), 1);

    kit.client->recheckKeychain();
    // The recheck goes to the store even though a refusal is remembered, and it does not throw
    // when the store refuses again.
    EXPECT_EQ(kit.secrets->reads(), 2);
    EXPECT_TRUE(kit.named("dropbox.lost").empty());  // locked is no loss

    kit.secrets->setFailure(std::nullopt);
    // A successful save ends the refusal by itself: the tokens load straight afterwards with no
    // clock advance and no further recheck.
    kit.client->save(sampleTokens());
    EXPECT_EQ(kit.client->loadTokens(), sampleTokens());
    EXPECT_FALSE(kit.client->isStuck());
}

TEST(DropboxSignInStore, NoKeyringSaysSoInItsLockedText) {
    ClientKit kit;
    kit.secrets->setFailure(SecretStore::noService);
    try {
        kit.client->loadTokens();
        ADD_FAILURE() << "loaded";
    } catch (const DropboxFailure& f) {
        EXPECT_EQ(f.kind(), Kind::locked);
        EXPECT_TRUE(QString::fromStdString(f.userText()).startsWith(u"No keyring answers"));
        EXPECT_EQ(f.code(), "locked");
    }
    // The same opening words are available without catching an exception. Only the start of the
    // text is checked, so its remainder may change freely.
    EXPECT_TRUE(kit.client->lockedText().startsWith(u"No keyring answers"));
    EXPECT_EQ(kit.client->state(), State::locked);
}

TEST(DropboxSignInStore, BytesThatAreNoRecordAreRemovedAsCorrupt) {
    // The altered records below start from a valid one and change a single key, so a rejection can
    // only come from that key.
    const QByteArray full = sampleTokens().encode();
    QJsonObject noRefresh = QJsonDocument::fromJson(full).object();
    noRefresh.remove("refresh");
    QJsonObject textExpires = QJsonDocument::fromJson(full).object();
    textExpires.insert("expires", "soon");
    QJsonObject hugeExpires = QJsonDocument::fromJson(full).object();
    // 1e300 is a valid JSON number and passes a check of the type alone, so decoding has to check
    // the range as well.
    hugeExpires.insert("expires", 1e300);
    QJsonObject numberName = QJsonDocument::fromJson(full).object();
    // The name may be absent or null, but a name of the wrong type still makes the whole record
    // corrupt.
    numberName.insert("name", 5);
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"not JSON", "not json at all"},
        {"a list", "[1,2]"},
        {"empty object", "{}"},
        {"no refresh", QJsonDocument(noRefresh).toJson()},
        {"expires as text", QJsonDocument(textExpires).toJson()},
        {"expires out of range", QJsonDocument(hugeExpires).toJson()},
        {"name a number", QJsonDocument(numberName).toJson()},
        {"cut short", full.left(full.size() / 2)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Each case gets a fresh kit, because the counts of one loss and one read below would
        // otherwise add up over the cases.
        ClientKit kit;
        kit.hold(bytes);
        // A corrupt record gives an empty result where a locked keyring throws. The bytes were
        // read and are useless, so being signed out is the true answer.
        EXPECT_EQ(kit.client->loadTokens(), std::nullopt);
        EXPECT_EQ(kit.held(), std::nullopt);
        ASSERT_EQ(kit.named("dropbox.lost").size(), 1u);
        EXPECT_EQ(kit.named("dropbox.lost")[0].value("why").toString(), "corrupt");
        EXPECT_TRUE(kit.client->isSignedOut());
        // The single read serves both loadTokens and isSignedOut: after the removal the client
        // knows the answer and does not ask the store again.
        EXPECT_EQ(kit.secrets->reads(), 1);
    }
}

TEST(DropboxSignInStore, RecordWithoutNameAndScopeHasNoSuchKeysAndReadsBackEqual) {
    ClientKit kit;
    db::Tokens bare = sampleTokens();
    bare.name.reset();
    bare.scope.reset();
    kit.client->save(bare);
    const QJsonObject stored = QJsonDocument::fromJson(*kit.held()).object();
    EXPECT_FALSE(stored.contains("name"));
    EXPECT_FALSE(stored.contains("scope"));
    // The record stores expires less 978307200, so an expires of 978307300 is written as 100.
    // Decoding must add the same number back, or the comparisons with bare below fail.
    EXPECT_DOUBLE_EQ(stored.value("expires").toDouble(), bare.expires - 978307200.0);

    // Another client (a later run) reads it from the store.
    const auto later = kit.make();
    EXPECT_EQ(later->loadTokens(), bare);
    // The name is still absent after loading; the fallback text is supplied when the name is asked
    // for and is not written to the record.
    EXPECT_EQ(later->accountName(), QStringLiteral("your Dropbox"));

    // Unknown keys are ignored, null optional keys are absent.
    QJsonObject extra = stored;
    extra.insert("future", QJsonObject{{"x", 1}});
    extra.insert("name", QJsonValue::Null);
    EXPECT_EQ(db::Tokens::decode(QJsonDocument(extra).toJson()), bare);
}

TEST(DropboxSignInStore, SaveThatDoesNotReadBackFailsButStaysUsable) {
    ClientKit kit;
    // Only reads fail here: the write goes through, and it is the check that reads the record back
    // that makes save throw.
    kit.secrets->setReadFailure(SecretStore::otherError);
    try {
        kit.client->save(sampleTokens());
        ADD_FAILURE() << "saved";
    } catch (const DropboxFailure& f) {
        // The status is 0 because the write itself reported no error; the journal entry below
        // carries the same 0.
        EXPECT_EQ(f, DropboxFailure::keychain(0));
    }
    ASSERT_EQ(kit.named("dropbox.keychainFailed").size(), 1u);
    EXPECT_EQ(kit.named("dropbox.keychainFailed")[0].value("status").toInt(), 0);
    // Reads still fail at this point, so these tokens can only come from what the client kept in
    // memory when save threw.
    EXPECT_EQ(kit.client->loadTokens(), sampleTokens());
    EXPECT_EQ(kit.client->bearer(), sampleTokens().access);

    // A write that fails gives its own status.
    ClientKit refusing;
    refusing.secrets->setFailure(-25308);
    EXPECT_THROW(refusing.client->save(sampleTokens()), DropboxFailure);
    // The status given by the store reaches the journal unchanged, unlike the 0 of a failed
    // read-back.
    EXPECT_EQ(refusing.named("dropbox.keychainFailed")[0].value("status").toInt(), -25308);
}

TEST(DropboxSignInStore, RecheckJournalsALossOnlyWhenTheItemIsGone) {
    ClientKit kit;
    kit.client->save(sampleTokens());
    kit.hold(std::nullopt);  // removed from the keyring behind our back
    kit.client->recheckKeychain();
    ASSERT_EQ(kit.named("dropbox.lost").size(), 1u);
    // The reason tells this loss, where the item had vanished, from a record that was present but
    // unreadable, which is journalled as corrupt.
    EXPECT_EQ(kit.named("dropbox.lost")[0].value("why").toString(), "keychain");
    EXPECT_TRUE(kit.client->isSignedOut());
    EXPECT_EQ(kit.client->bearer(), sampleTokens().access);  // the box keeps the last token until a save

    ClientKit locked;
    locked.client->save(sampleTokens());
    locked.secrets->setFailure(-25308);
    locked.client->recheckKeychain();
    EXPECT_TRUE(locked.named("dropbox.lost").empty());
    EXPECT_EQ(locked.client->state(), State::locked);
    EXPECT_FALSE(locked.client->isSignedOut());
    // A recheck that meets a locked keyring leaves the stored record byte for byte as it was, so
    // the sign-in is there once the keyring opens.
    EXPECT_EQ(locked.held(), sampleTokens().encode());
}

TEST(DropboxSignInStore, SignedOutAfterSavingNoneWithoutARead) {
    ClientKit kit;
    kit.client->save(sampleTokens());
    // Counted after the first save, since saving reads the record back. The later comparison then
    // covers only the removal and the two questions after it.
    const int reads = kit.secrets->reads();
    kit.client->save(std::nullopt);
    EXPECT_TRUE(kit.client->isSignedOut());
    EXPECT_FALSE(kit.client->isConnected());
    EXPECT_EQ(kit.secrets->reads(), reads);
    EXPECT_EQ(kit.held(), std::nullopt);
    EXPECT_EQ(kit.client->bearer(), QString());
}

TEST(DropboxSignInStore, ForgetWipesAndAnnounces) {
    ClientKit kit;
    kit.client->save(sampleTokens());
    int changed = 0;
    // Connected after the save, so the count of 1 below belongs to forget alone.
    QObject::connect(&kit.client->events(), &db::DropboxEvents::changed, [&] { ++changed; });
    kit.client->forget(QStringLiteral("invalid_grant"), true);
    EXPECT_EQ(kit.held(), std::nullopt);
    EXPECT_TRUE(kit.client->isSignedOut());
    // The reason passed to forget becomes the journal's "why" as it stands.
    EXPECT_EQ(kit.named("dropbox.lost")[0].value("why").toString(), "invalid_grant");
    EXPECT_EQ(changed, 1);  // no application object: emitted at once
}

TEST(DropboxFacts, LinksAllowedOnlyWithTheExactScope) {
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {QStringLiteral("account_info.read files.metadata.read files.content.read sharing.read"), true},
        {QStringLiteral("  sharing.read  "), true},
        {QStringLiteral("sharing.readonly"), false},
        {QStringLiteral("sharing.write files.content.read"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    // The scope is matched as a whole word between spaces. "sharing.readonly" begins with
    // "sharing.read", so a plain substring search would wrongly allow it, while the padded "
    // sharing.read  " must still pass.
    for (const auto& [scope, allowed] : cases) {
        SCOPED_TRACE(scope.value_or("none").toStdString());
        EXPECT_EQ(db::scopeAllowsLinks(scope), allowed);
        ClientKit kit;
        db::Tokens t = sampleTokens();
        t.scope = scope;
        kit.client->save(t);
        EXPECT_EQ(kit.client->canReadLinks(), allowed);
    }
    ClientKit none;
    EXPECT_FALSE(none.client->canReadLinks());
    ClientKit locked;
    locked.secrets->setFailure(5);
    // A locked keyring answers no here instead of throwing, although the same client would still
    // count as connected.
    EXPECT_FALSE(locked.client->canReadLinks());
}

TEST(DropboxFacts, AccountKeyAndName) {
    ClientKit kit;
    EXPECT_EQ(kit.client->accountKey(), std::nullopt);
    EXPECT_EQ(kit.client->accountName(), std::nullopt);
    kit.client->save(sampleTokens());
    EXPECT_EQ(kit.client->accountKey(), QStringLiteral("fe332db914ede5e33d96c082"));
    EXPECT_EQ(kit.client->accountName(), QStringLiteral("Morva Records"));

    db::Tokens anonymous = sampleTokens();
    anonymous.account.clear();
    anonymous.name.reset();
    kit.client->save(anonymous);
    // An empty account gives no key, although hashedAccount turns an empty string into 24
    // characters, as the loop below shows. The check for emptiness therefore has to come before
    // hashing.
    EXPECT_EQ(kit.client->accountKey(), std::nullopt);
    EXPECT_EQ(kit.client->accountName(), QStringLiteral("your Dropbox"));

    for (const QString& id : {QString(), QStringLiteral("dbid:x"), QStringLiteral("é")}) {
        const QString key = db::hashedAccount(id);
        EXPECT_EQ(key.size(), 24);
        EXPECT_EQ(key, key.toLower());
    }
}

TEST(DropboxFacts, StoreChoicePerProcess) {
    using C = db::TokenStore::Choice;
    const QString folder = QStringLiteral("/home/u/Sonark data");
    // Either of the first two flags alone selects memory, and the other two values stay empty.
    EXPECT_EQ(db::TokenStore::choose(true, false, false, folder), (C{true, {}, {}}));
    EXPECT_EQ(db::TokenStore::choose(false, true, false, folder), (C{true, {}, {}}));
    EXPECT_EQ(db::TokenStore::choose(false, false, true, folder),
              (C{false, "com.morvarecords.Sonark.mac.dropbox", "tokens"}));
    // With no flag set, the folder path itself is the last value, so different folders get
    // different entries; the case above uses the fixed "tokens" instead.
    EXPECT_EQ(db::TokenStore::choose(false, false, false, folder),
              (C{false, "com.morvarecords.Sonark.mac.dropbox.folder", folder}));
    // This test process keeps its sign-in in memory.
    EXPECT_EQ(db::TokenStore::forProcess()->where(), "memory, this run only");
}

TEST(DropboxEvents, ChangesArriveOnTheMainThread) {
    int argc = 1;
    char name[] = "dropbox-events";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // declared before it and outlive it.
    QCoreApplication app(argc, argv);
    db::DropboxEvents events;
    QThread* seenOn = nullptr;
    int seen = 0;
    // Connected without a receiver object, the lambda runs on whichever thread emits the signal,
    // so seenOn records where the emission took place.
    QObject::connect(&events, &db::DropboxEvents::changed, [&] {
        seenOn = QThread::currentThread();
        ++seen;
    });
    std::thread poster([&] { events.postChanged(); });
    // Joining first means a delivery on the poster's thread would already have been counted, and
    // seen can be read without a race.
    poster.join();
    EXPECT_EQ(seen, 0);  // queued, not delivered on the poster's thread
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(seenOn, app.thread());
}

// Facts asked from several threads while the sign-in is saved, removed and
// rechecked: every answer is one of the states the sign-in passed through,
// and nothing waits on another forever.
TEST(DropboxSignInStore, FactsFromManyThreadsDuringChanges) {
    ClientKit kit;
    std::atomic<bool> done{false};
    // The threads only count wrong answers; the count is checked once, after they have been
    // joined.
    std::atomic<int> odd{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            while (!done) {
                const bool connected = kit.client->isConnected();
                const std::optional<QString> key = kit.client->accountKey();
                // An absent key is a valid answer between saves. Key and bearer are judged
                // separately, because the sign-in may change between the two calls.
                if (key && *key != QStringLiteral("fe332db914ede5e33d96c082")) ++odd;
                const QString bearer = kit.client->bearer();
                if (!bearer.isEmpty() && bearer != sampleTokens().access) ++odd;
                (void)connected;
            }
        });
    // Each round passes through both states and rechecks in each. The last round ends on the
    // removal, which is why the client must be signed out afterwards.
    for (int i = 0; i < 300; ++i) {
        kit.client->save(sampleTokens());
        kit.client->recheckKeychain();
        kit.client->save(std::nullopt);
        kit.client->recheckKeychain();
    }
    // Must be set before the joins, since the askers loop until they see it.
    done = true;
    for (std::thread& t : askers) t.join();
    EXPECT_EQ(odd, 0);
    EXPECT_TRUE(kit.client->isSignedOut());
}

}  // namespace sonark::test::signin_store_test
