// The relay of the browser's callback address between processes of one
// user, in one process: what it carries, the folder it trusts, delivery and
// refusals, the take-over from another listener, and the browser presenter.
#include "dropbox/client/BrowserPresenter.h"
#include "dropbox/client/DropboxSignIn.h"
#include "dropbox/client/SignInRelay.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark::test {
namespace relaytest {

namespace db = sonark::dropbox;
using Answer = db::SignInRelay::Answer;

// XDG_RUNTIME_DIR pointed at a private folder for one test.
struct Runtime {
    TempDir dir;
    // Member initializers run before the constructor body, so this holds the value from before the
    // test's own folder replaces it.
    QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    Runtime() {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
    ~Runtime() {
        // qgetenv gives an empty array both for an unset and for an empty variable, so a variable
        // that was set but empty ends up unset.
        if (before.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", before);
    }
    // Only names the folder and creates nothing, which leaves a test free to put a link or a
    // directory of its own there.
    QByteArray folder() const { return QFile::encodeName(dir.path()) + "/sonark"; }
};

TEST(SignInRelay, CarriesOnlySignInAddresses) {
    // The scheme matches in either case and the query may be missing, but a line break inside
    // refuses the address. The padded one is 26 + 8192 = 8218 bytes long and is refused for its
    // length alone.
    const std::pair<QByteArray, bool> cases[] = {
        {"sonark://dropbox-auth?code=a&state=b", true},
        {"sonark://dropbox-auth", true},
        {"SONARK://dropbox-auth?code=a", true},
        {"sonark://elsewhere?code=a", false},
        {"https://dropbox-auth?code=a", false},
        {"sonark://dropbox-auth?code=a\nopen x", false},
        {"sonark://dropbox-auth?pad=" + QByteArray(8192, 'x'), false},
        {"", false},
    };
    for (const auto& [address, carried] : cases) EXPECT_EQ(db::SignInRelay::carries(address), carried) << address.left(60).toStdString();
}

TEST(SignInRelay, RefusesFoldersItCannotTrust) {
    Runtime runtime;
    // A link in the folder's place.
    TempDir elsewhere;
    // The link leads to a real directory, so a check that followed links would find nothing wrong.
    // The refusal has to come from looking at the link itself.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), runtime.folder().constData()), 0);
    EXPECT_THROW(db::SignInRelay::socketPath(), Failure);
    ::unlink(runtime.folder().constData());
    // Open to others.
    ASSERT_EQ(::mkdir(runtime.folder().constData(), 0755), 0);
    ::chmod(runtime.folder().constData(), 0755);
    // mkdir filters its mode through the umask; the chmod after it is what makes 0755 certain.
    EXPECT_THROW(db::SignInRelay::socketPath(), Failure);
    ::chmod(runtime.folder().constData(), 0700);
    // Nothing but the mode has changed since the refusal above, so the mode was its only reason.
    EXPECT_EQ(db::SignInRelay::socketPath(), QFile::decodeName(runtime.folder()) + "/dropbox-auth");
}

TEST(SignInRelay, WithoutRuntimeFolderUsesAPrivateTemporaryFolder) {
    // Still needed although the variable is unset next: its destructor puts the old value back.
    Runtime runtime;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = db::SignInRelay::socketPath();
    // For user id 1000 and a temporary folder of /tmp this is /tmp/sonark-1000/dropbox-auth.
    EXPECT_EQ(path, QDir::tempPath() + "/sonark-" + QString::number(::geteuid()) + "/dropbox-auth");
    struct stat st {};
    // lstat does not follow links, so a link in the folder's place would show its own mode. The
    // folder must exist by now, left there by socketPath().
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SignInRelay, DeliversWhileWaitingAndRefusesOtherwise) {
    Runtime runtime;
    const QString address = QStringLiteral("sonark://dropbox-auth?code=c0de&state=st4te");
    EXPECT_EQ(db::SignInRelay::forward(address), Answer::notWaiting) << "nobody listens";
    std::vector<QUrl> delivered;
    // Atomic because the handler may run on another thread than the one that flips it.
    std::atomic<bool> waiting{true};
    {
        db::SignInRelay relay(
            [&](const QUrl& url) {
                // Refusing comes before recording, so a refused address never reaches `delivered`.
                // The sender gets notWaiting, the same answer as with no listener at all.
                if (!waiting) return false;
                delivered.push_back(url);
                return true;
            },
            [] {});
        EXPECT_EQ(db::SignInRelay::forward(QStringLiteral("sonark://elsewhere?code=a")), Answer::notWaiting);
        // 9 × 1024 = 9216 characters of padding take an otherwise good address over the length
        // limit, and the handler is not called.
        EXPECT_EQ(db::SignInRelay::forward(address + "&pad=" + QString(9 * 1024, u'x')), Answer::notWaiting);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(db::SignInRelay::forward(address), Answer::taken);
        waiting = false;
        EXPECT_EQ(db::SignInRelay::forward(address), Answer::notWaiting);
    }
    EXPECT_EQ(delivered, std::vector<QUrl>{QUrl(address)});
    // The relay's end takes its socket file with it; a later listener finds the place free.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(runtime.folder()) + "/dropbox-auth"));
}

TEST(SignInRelay, NewListenerCancelsTheOlderAndTakesOver) {
    Runtime runtime;
    std::atomic<int> cancelled{0};
    // Held by pointer so that it can end before the newer one, against the usual reverse order of
    // locals.
    auto older = std::make_unique<db::SignInRelay>([](const QUrl&) { return true; }, [&] { ++cancelled; });
    int taken = 0;
    db::SignInRelay newer([&](const QUrl&) { return ++taken, true; }, [] {});
    // Read without waiting: the older listener's cancel callback must have run by the time the
    // newer constructor returns.
    EXPECT_EQ(cancelled, 1);
    older.reset();  // its end leaves the newer socket alone
    EXPECT_EQ(db::SignInRelay::forward(QStringLiteral("sonark://dropbox-auth?code=a&state=b")), Answer::taken);
    EXPECT_EQ(taken, 1);
}

TEST(BrowserPresenter, OpensThePageAndTakesTheRelayedAddress) {
    Runtime runtime;
    std::vector<QString> events;
    // The presenter runs on the async thread and journals from there, so `events` is guarded while
    // it may be running.
    std::mutex lock;
    const auto journal = [&](const QString& event, const QVariantMap&) {
        std::lock_guard guard(lock);
        events.push_back(event);
    };
    // A promise takes one value: opening the page a second time would throw.
    std::promise<QUrl> opened;
    const db::BrowserPresenter presenter(
        [&](const QUrl& url) {
            opened.set_value(url);
            return true;
        },
        journal);
    const QUrl page(QStringLiteral("https://www.dropbox.com/oauth2/authorize?state=x"));
    // The presenter blocks until the address comes back, so it needs a thread of its own while
    // this one plays the browser.
    auto shown = std::async(std::launch::async, [&] { return presenter(page, {}); });
    EXPECT_EQ(opened.get_future().get(), page);
    const QString back = QStringLiteral("sonark://dropbox-auth?code=a&state=x");
    // Sent as soon as the page is opened and never retried, so the presenter must already be
    // listening when it opens the page.
    EXPECT_EQ(db::SignInRelay::forward(back), Answer::taken);
    EXPECT_EQ(shown.get(), QUrl(back));
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("dropbox.callbackViaOpenURL")});
    // The presenter object is still alive here, but its listener ended with the call that returned
    // the address.
    EXPECT_EQ(db::SignInRelay::forward(back), Answer::notWaiting);
}

}  // namespace relaytest
}  // namespace sonark::test
