// The link secrets over a scripted memory store: the three-way read, the
// cache, the read-back of a store, forgetting, the store choice, the main
// thread check and many threads on a few accounts.

#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"

#include <QCoreApplication>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace sonark::test::link_secrets {

using links::KeyringUnavailable;
using links::LinkItem;
using links::LinkRef;
using links::LinkSecrets;
using Read = LinkSecrets::Read;

// A memory store that logs every call and whose writes alone can fail.
class ScriptedStore final : public SecretStore {
public:
    // Tests reach this inner store directly to plant bytes, count reads or make reads fail. Such
    // steps go around LinkSecrets, so its cache does not learn of them, and they leave no line in
    // the log.
    MemorySecretStore memory;
    // Read without lock_ by whichever threads are reading, hence atomic.
    std::atomic<bool> slowReads{false};

    Read read(const QString& service, const QString& account) override {
        note(QStringLiteral("read ") + account);
        // The value is taken before the pause. A write that lands during the sleep leaves this
        // answer outdated, which is the race the thread test wants; sleeping first would return a
        // fresh value and hide it.
        Read read = memory.read(service, account);
        // A slow keyring: the answer arrives after others may have written.
        if (slowReads) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return read;
    }
    std::int32_t write(const QString& service, const QString& account, const std::optional<QByteArray>& bytes,
                       const QString& label) override {
        // Absent bytes mean a deletion. The line is logged before the scripted failure is looked
        // at, so a refused write shows in the log too, and the forget test counts on that.
        note((bytes ? QStringLiteral("store ") : QStringLiteral("delete ")) + account + u' ' + label);
        // A scripted failure returns before the memory store is touched, so the old value stays in
        // place.
        if (const std::optional<std::int32_t> failure = writeFailure()) return *failure;
        return memory.write(service, account, bytes, label);
    }
    QString where() const override { return memory.where(); }

    // The status holds for every later write until this is called again with nullopt.
    void failWrites(std::optional<std::int32_t> status) {
        std::lock_guard guard(lock_);
        writeFailure_ = status;
    }
    QStringList log() const {
        std::lock_guard guard(lock_);
        return log_;
    }
    void clearLog() {
        std::lock_guard guard(lock_);
        log_.clear();
    }

private:
    // The lock is released on return, so it is not held while the memory store works or a slow
    // read sleeps, and calls from several threads can overlap.
    void note(const QString& line) {
        std::lock_guard guard(lock_);
        log_ << line;
    }
    std::optional<std::int32_t> writeFailure() const {
        std::lock_guard guard(lock_);
        return writeFailure_;
    }
    // Mutable so that the const readers of the log and of the failure can lock too.
    mutable std::mutex lock_;
    QStringList log_;
    std::optional<std::int32_t> writeFailure_;
};

// LinkSecrets, the planted items and held() must use this same name, or a planted item would not
// be found.
const QString service = QStringLiteral("test.links");
const QString url = QStringLiteral("https://www.dropbox.com/scl/fo/a1b2c3/h?rlkey=k9&dl=0");

// GoogleTest builds a new fixture for each test, so each one starts with an empty store and an
// empty cache, and ids such as l-1 can be used again.
class LinkSecretsTest : public ::testing::Test {
protected:
    // Must stay declared before secrets, whose initializer uses it: members are initialized in the
    // order of declaration.
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    LinkSecrets secrets{store, service};

    // Looks past the cache at the stored bytes. It takes the full account name, such as
    // linkurl.l-1, not the bare source id.
    std::optional<QByteArray> held(const QString& account) const { return store->memory.held(service, account); }
};

TEST(LinkRef, EqualAndHashedOverBothFieldsAbsentAndEmptyPasswordsApart) {
    const LinkRef bare{url, std::nullopt};
    const LinkRef empty{url, QString()};
    const LinkRef secret{url, QStringLiteral("pw")};
    EXPECT_NE(bare, empty);
    EXPECT_NE(bare, secret);
    EXPECT_EQ(secret, (LinkRef{url, QStringLiteral("pw")}));
    // Four entries go in and the last equals secret, so three remain. This set hashes through
    // std::hash, the QSet below through qHash, so both have to agree with equality.
    const std::unordered_set<LinkRef> set{bare, empty, secret, LinkRef{url, QStringLiteral("pw")}};
    EXPECT_EQ(set.size(), 3u);
    const QSet<LinkRef> qset{bare, empty, secret};
    EXPECT_EQ(qset.size(), 3);
}

// The two prefixes are easily mixed up: "linkurl." marks the link itself, the plain "link." its
// password.
TEST_F(LinkSecretsTest, AccountsAndLabelsOfTheTwoItems) {
    EXPECT_EQ(secrets.account(LinkItem::url, "l-1a2b3c4d"), "linkurl.l-1a2b3c4d");
    EXPECT_EQ(secrets.account(LinkItem::password, "l-1a2b3c4d"), "link.l-1a2b3c4d");
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-1"));
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::password, QStringLiteral("pw"), "l-1"));
    EXPECT_TRUE(store->log().contains("store linkurl.l-1 Sonark Dropbox link"));
    EXPECT_TRUE(store->log().contains("store link.l-1 Sonark Dropbox link password"));
    EXPECT_EQ(held("linkurl.l-1"), url.toUtf8());
    EXPECT_EQ(secrets.linkRef("l-1"), (LinkRef{url, QStringLiteral("pw")}));
}

TEST_F(LinkSecretsTest, StoredBytesReadAsTextOrMissingAndOnlyTextIsCached) {
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;
        Read answer;
    };
    // In UTF-8 the bytes C3 A9 are one letter, while FF cannot occur at all. In the last case C3
    // opens a two-byte letter that never ends, and the whole item then counts as missing rather
    // than being read as "ab".
    const Case cases[] = {
        {"text", QByteArray("h\xc3\xa9llo"), Read::found(QStringLiteral("h\u00e9llo"))},
        {"no item", std::nullopt, Read::missing()},
        {"empty data", QByteArray(""), Read::missing()},
        {"not UTF-8", QByteArray("\xff\xfe\x80", 3), Read::missing()},
        {"cut UTF-8", QByteArray("ab\xc3"), Read::missing()},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, so that a text cached by one case cannot answer for the next.
        const QString source = QStringLiteral("l-%1").arg(++id);
        store->memory.put(service, "linkurl." + source, c.bytes);
        // The read counter runs on across the cases, so each case measures from its own start.
        const int before = store->memory.reads();
        EXPECT_EQ(secrets.linkItem(LinkItem::url, source), c.answer);
        EXPECT_EQ(secrets.linkItem(LinkItem::url, source), c.answer);
        // A text is asked for once; anything else is asked for again.
        EXPECT_EQ(store->memory.reads() - before, c.answer.kind == Read::Kind::text ? 1 : 2);
    }
}

TEST_F(LinkSecretsTest, NoPasswordOrAnEmptyOneDeletesThePasswordItem) {
    // The second value is an optional that holds an empty string. It has to act like no password
    // at all, although LinkRef itself keeps the two apart.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SCOPED_TRACE(none ? "empty" : "none");
        ASSERT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-1"));
        ASSERT_TRUE(secrets.setLinkItem(LinkItem::password, QStringLiteral("pw"), "l-1"));
        EXPECT_EQ(secrets.linkItem(LinkItem::password, "l-1"), Read::found("pw"));  // now cached
        EXPECT_TRUE(secrets.setLinkItem(LinkItem::password, none, "l-1"));
        EXPECT_EQ(held("link.l-1"), std::nullopt);
        // The password was cached above, so this shows that the deletion dropped the cache entry
        // as well as the stored item.
        EXPECT_EQ(secrets.linkItem(LinkItem::password, "l-1"), Read::missing());
        EXPECT_EQ(secrets.linkRef("l-1"), (LinkRef{url, std::nullopt}));
    }
}

TEST_F(LinkSecretsTest, TheSameValueTwiceIsTrueBothTimesAndOneItem) {
    EXPECT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-1"));
    EXPECT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-1"));
    EXPECT_EQ(held("linkurl.l-1"), url.toUtf8());
    EXPECT_EQ(store->log().filter(QStringLiteral("store ")).size(), 2);  // each a replace, never an add beside
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found(url));
}

TEST_F(LinkSecretsTest, ACachedAccountIsNotAskedAgainUntilAWriteDropsIt) {
    store->memory.put(service, "linkurl.l-1", QByteArray("first"));
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found("first"));
    const int reads = store->memory.reads();
    // Changed behind the program's back: the cached text stays.
    store->memory.put(service, "linkurl.l-1", QByteArray("second"));
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found("first"));
    EXPECT_EQ(store->memory.reads(), reads);
    // A write of another account leaves this one cached.
    EXPECT_TRUE(secrets.setLinkItem(LinkItem::url, QStringLiteral("other"), "l-2"));
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found("first"));
    // Even a failed write of the account drops its entry first.
    store->failWrites(SecretStore::otherError);
    // The store refuses "third" and still holds "second". The cached "first" is gone all the same,
    // so the next read goes to the store and brings "second".
    EXPECT_FALSE(secrets.setLinkItem(LinkItem::url, QStringLiteral("third"), "l-1"));
    store->failWrites(std::nullopt);
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found("second"));
    // A write's read-back fills the cache with what it wrote.
    EXPECT_TRUE(secrets.setLinkItem(LinkItem::url, QStringLiteral("fourth"), "l-1"));
    // Counted after the write, because the write's own read-back is a read too. An unchanged count
    // then proves that the next answer came from the cache.
    const int afterWrite = store->memory.reads();
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found("fourth"));
    EXPECT_EQ(store->memory.reads(), afterWrite);
}

TEST_F(LinkSecretsTest, AFailedReplaceIsFalseAndKeepsTheOldValue) {
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::password, QStringLiteral("old"), "l-1"));
    store->failWrites(SecretStore::userRefused);
    EXPECT_FALSE(secrets.setLinkItem(LinkItem::password, QStringLiteral("new"), "l-1"));
    EXPECT_FALSE(secrets.setLinkItem(LinkItem::password, std::nullopt, "l-1"));  // a failed deletion too
    store->failWrites(std::nullopt);
    EXPECT_EQ(secrets.linkItem(LinkItem::password, "l-1"), Read::found("old"));
    // Written, but the read-back could not confirm it.
    store->memory.setReadFailure(SecretStore::noPrompt);
    // The store holds "new" from here on, yet the call returns false. So false means that the
    // write was not confirmed, not that the old value is still there.
    EXPECT_FALSE(secrets.setLinkItem(LinkItem::password, QStringLiteral("new"), "l-1"));
    store->memory.setReadFailure(std::nullopt);
    EXPECT_EQ(secrets.linkItem(LinkItem::password, "l-1"), Read::found("new"));
}

TEST_F(LinkSecretsTest, AnUnreadableKeyringIsUnavailableNeverMissingAndNotCached) {
    store->memory.put(service, "linkurl.l-1", url.toUtf8());
    // Nothing has been read before this loop, so no cached text can hide the failures.
    for (const std::int32_t status : {SecretStore::userRefused, SecretStore::noPrompt, SecretStore::noService,
                                      SecretStore::authorizationFailed, SecretStore::otherError}) {
        SCOPED_TRACE(status);
        store->memory.setReadFailure(status);
        const int before = store->memory.reads();
        const Read read = secrets.linkItem(LinkItem::url, "l-1");
        EXPECT_EQ(read, Read::unavailable(status));
        EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::unavailable(status));
        // Two calls cost two reads: the failed answer was not kept.
        EXPECT_EQ(store->memory.reads() - before, 2);
        try {
            secrets.linkRef("l-1");
            // Reached only when linkRef returned instead of throwing.
            ADD_FAILURE() << "no KeyringUnavailable";
        } catch (const KeyringUnavailable& failure) {
            EXPECT_EQ(failure.status(), status);
            EXPECT_EQ(failure.userText(), "The keyring is locked or not running, so links can't be read now.");
            EXPECT_EQ(failure.code(), "keyringUnavailable");
            // The link is a secret: never in an error text.
            EXPECT_FALSE(QString::fromStdString(failure.what()).contains(url));
        }
        EXPECT_THROW(read.orThrow(), KeyringUnavailable);
    }
    // The keyring opens: the next read asks again and finds the link.
    store->memory.setReadFailure(std::nullopt);
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::found(url));
    EXPECT_EQ(secrets.linkRef("l-1"), (LinkRef{url, std::nullopt}));
    // An unavailable password makes the whole link unavailable, never password-less.
    store->memory.put(service, "link.l-1", QByteArray("pw"));
    // The link text is cached by now, so it is the password that has to be asked for and cannot be
    // read.
    store->memory.setReadFailure(SecretStore::userRefused);
    EXPECT_THROW(secrets.linkRef("l-1"), KeyringUnavailable);
}

TEST_F(LinkSecretsTest, ForgetDeletesThePasswordThenTheLink) {
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-1"));
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::password, QStringLiteral("pw"), "l-1"));
    ASSERT_TRUE(secrets.linkRef("l-1"));  // both cached
    // Drops the lines of the setup, so that the comparison below sees forget's calls alone.
    store->clearLog();
    EXPECT_TRUE(secrets.forget("l-1"));
    // The whole list is compared, so the order counts, and a read by forget between or after the
    // deletions would fail here as well.
    EXPECT_EQ(store->log(), QStringList({"delete link.l-1 Sonark Dropbox link password",
                                         "delete linkurl.l-1 Sonark Dropbox link"}));
    EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::missing());
    EXPECT_EQ(secrets.linkItem(LinkItem::password, "l-1"), Read::missing());
    // A link that is gone gives an empty result, not an exception; the exception is for a keyring
    // that cannot be read.
    EXPECT_EQ(secrets.linkRef("l-1"), std::nullopt);
    // A password that cannot be deleted keeps its link too.
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::url, url, "l-2"));
    ASSERT_TRUE(secrets.setLinkItem(LinkItem::password, QStringLiteral("pw"), "l-2"));
    store->failWrites(SecretStore::userRefused);
    store->clearLog();
    EXPECT_FALSE(secrets.forget("l-2"));
    // The refused deletion is logged, and no line for linkurl.l-2 follows: forget stopped at the
    // first failure.
    EXPECT_EQ(store->log(), QStringList({"delete link.l-2 Sonark Dropbox link password"}));
    store->failWrites(std::nullopt);
    EXPECT_EQ(secrets.linkRef("l-2"), (LinkRef{url, QStringLiteral("pw")}));
}

TEST(LinkSecretsChoice, TestsAndScratchFoldersInMemoryOthersInTheKeyring) {
    const QString plain = QStringLiteral("com.morvarecords.Sonark.mac.dropbox");
    const QString folder = QStringLiteral("/home/ana/Library/Sonark");
    struct Case {
        const char* name;
        bool testRun, scratchTool, release;
        LinkSecrets::Place place;
        QString urlAccount;
    };
    // A test run wins over the release flag. Outside the release program the folder goes into the
    // account name, as in /home/ana/Library/Sonark/linkurl.l-1a2b3c4d, so two folders do not share
    // an item.
    const Case cases[] = {
        {"test run", true, false, false, {true, {}, {}}, {}},
        {"test run of the release", true, false, true, {true, {}, {}}, {}},
        {"tool on a scratch folder", false, true, false, {true, {}, {}}, {}},
        {"release program", false, false, true, {false, plain, {}}, "linkurl.l-1a2b3c4d"},
        {"another program or folder", false, false, false, {false, plain + ".folder", folder + '/'},
         folder + "/linkurl.l-1a2b3c4d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkSecrets::Place place = LinkSecrets::choose(c.testRun, c.scratchTool, c.release, folder);
        EXPECT_EQ(place, c.place);
        if (place.memory) continue;
        // Only the account name is worked out here, so a memory store will do even for the places
        // that stand for the keyring.
        const LinkSecrets secrets(std::make_shared<MemorySecretStore>(), place.service, place.accountPrefix);
        EXPECT_EQ(secrets.account(LinkItem::url, "l-1a2b3c4d"), c.urlAccount);
    }
    // This test process keeps links in memory, a fresh store per runtime.
    const auto one = links::LinkRuntime::forProcess();
    const auto two = links::LinkRuntime::forProcess();
    EXPECT_EQ(one->secrets().where(), "memory, this run only");
    ASSERT_TRUE(one->secrets().setLinkItem(LinkItem::url, url, "l-1"));
    // The item written through the first runtime is missing in the second, so they share neither
    // store nor cache.
    EXPECT_EQ(two->secrets().linkItem(LinkItem::url, "l-1"), Read::missing());
}

TEST_F(LinkSecretsTest, ACallOnTheQtMainThreadStopsInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // This style runs the test program again for the child process instead of going on from a bare
    // fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread that builds the application becomes Qt's main thread. It is built inside the
    // lambda, which EXPECT_DEATH runs in the child process, so this process gets no application
    // from it.
    const auto onTheMainThread = [this] {
        int argc = 1;
        char name[] = "links";
        char* argv[] = {name, nullptr};
        const QCoreApplication app(argc, argv);
        secrets.linkItem(LinkItem::url, "l-1");
    };
    EXPECT_DEATH(onTheMainThread(), "a keyring call for a shared link would block the Qt main thread");
    // Off the main thread the same call answers.
    std::thread([&] { EXPECT_EQ(secrets.linkItem(LinkItem::url, "l-1"), Read::missing()); }).join();
#endif
}

// Sixteen threads read and write four accounts at once: every answer is one
// of the values written, and afterwards each account's cached text is what
// the store holds (no slow read cached a value a write had replaced).
TEST_F(LinkSecretsTest, SixteenThreadsOnFourAccounts) {
    constexpr int threads = 16;
    constexpr int rounds = 300;
    constexpr int accounts = 4;
    // Each value names its account, thread and round, such as a1-t2-r3, so an answer that belongs
    // to another account is noticed.
    auto value = [](int account, int thread, int round) {
        return QStringLiteral("a%1-t%2-r%3").arg(account).arg(thread).arg(round);
    };
    // Filled completely before the threads start and only read by them, so it needs no lock. Each
    // account gets 1 + 16 * 300 = 4801 values.
    std::vector<std::set<QString>> allowed(accounts);
    for (int a = 0; a < accounts; ++a) {
        allowed[a].insert(value(a, -1, -1));
        // Every account holds a text before the threads start, so a missing answer later counts as
        // wrong.
        ASSERT_TRUE(secrets.setLinkItem(LinkItem::url, value(a, -1, -1), QString::number(a)));
        for (int t = 0; t < threads; ++t)
            for (int r = 0; r < rounds; ++r) allowed[a].insert(value(a, t, r));
    }
    store->slowReads = true;
    std::atomic<int> wrong{0};
    std::atomic<int> failedWrites{0};
    std::vector<std::thread> pool;
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // shared by reference, which holds because the threads are joined before these locals go away.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                // Thread 5 in round 4 has the sum 9: account 1, and a write since 9 divides by 3.
                // As 3 and 4 share no factor, each account gets both reads and writes.
                const int a = (t + r) % accounts;
                if ((t + r) % 3 == 0) {
                    if (!secrets.setLinkItem(LinkItem::url, value(a, t, r), QString::number(a))) ++failedWrites;
                } else {
                    const Read read = secrets.linkItem(LinkItem::url, QString::number(a));
                    if (read.kind != Read::Kind::text || !allowed[a].count(read.text)) ++wrong;
                }
            }
        });
    for (std::thread& thread : pool) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // A write may read back another thread's later value: false is then right.
    EXPECT_LT(failedWrites.load(), threads * rounds);
    for (int a = 0; a < accounts; ++a) {
        const std::optional<QByteArray> stored = held("linkurl." + QString::number(a));
        ASSERT_TRUE(stored);
        // No writer is left, so the store is at rest. An outdated text that a slow read had put in
        // the cache would differ from the stored one here.
        EXPECT_EQ(secrets.linkItem(LinkItem::url, QString::number(a)), Read::found(QString::fromUtf8(*stored)));
    }
}

}  // namespace sonark::test::link_secrets
