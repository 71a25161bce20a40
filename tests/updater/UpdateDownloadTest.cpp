/*
 * Runs UpdateDownload against a fake HTTPS server and checks both the outcome it returns and what
 * is left on disk. The fixture owns the server, a transport that reaches it and a temporary
 * folder; each call to download() builds a new UpdateDownload whose progress callback fills the
 * fixture's counters. Tests set up a route for the normal answer, and may script a redirect or a
 * fault for a path before they start the download.
 */
#include "updater/UpdateDownload.h"

#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"
#include "updater/PackageFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

namespace sonark {
namespace {

using test::FakeHttpsServer;
using test::TestHttp;
using DownloadFailure = UpdateVerifier::Failure;

const std::string packagePath = "/linux/Sonark-linux-x86_64.tar.xz";
const QString packageURL = QString::fromStdString(TestHttp::url(packagePath));
// Same path as packageURL on another host, so one route serves both.
const QString mirrorURL = QString::fromStdString(TestHttp::url(packagePath, "content.dropboxapi.test"));

class UpdateDownloadTest : public ::testing::Test {
protected:
    UpdateDownloadTest() : transport(TestHttp::transport(server)) {}

    // Both addresses are allowed in every test, so a host failure comes from the address asked for
    // or redirected to. Without a stop token the default one never asks for a stop.
    UpdateDownload::Outcome download(const QString& url, std::optional<qint64> limit = std::nullopt,
                                     std::stop_token stop = {}) {
        UpdateDownload d(destination(), {QUrl(packageURL), QUrl(mirrorURL)}, limit,
                         [this](qint64 received, qint64 total) {
                             lastReceived = received;
                             lastTotal = total;
                             ++reports;
                         },
                         transport);
        return d.run(url, stop);
    }

    QString destination() const { return dir.file(QStringLiteral("Download/Sonark-linux-x86_64.tar.xz")); }
    // Gives empty bytes for a missing file too, so tests that expect no file ask QFileInfo::exists
    // instead.
    QByteArray atDestination() const {
        QFile f(destination());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Only the destination itself is left in its folder.
    QStringList folderContents() const {
        // Hidden files are listed as well, so a leftover partial file with a leading dot would be
        // noticed.
        return QDir(QFileInfo(destination()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    }
    void serve(const std::string& path, std::string body) {
        // The body is captured by value because the handler runs after serve() has returned.
        server.route("GET", path, [body](const test::FakeRequest&) { return test::FakeResponse{200, {}, body}; });
    }

    test::TempDir dir;
    // Has to be declared before transport, which the constructor builds from it: members are
    // initialised in the order of their declaration.
    FakeHttpsServer server;
    std::shared_ptr<HttpTransport> transport;
    // Atomic because the stop test polls it from a second thread while the download runs.
    std::atomic<qint64> lastReceived{-1};
    std::atomic<qint64> lastTotal{-1};
    std::atomic<int> reports{0};
};

TEST_F(UpdateDownloadTest, RefusesAFirstAddressNotAllowedBeforeAnyRequest) {
    // With a working route in place, a request that slipped out would succeed and appear in the
    // log.
    serve(packagePath, "x");
    for (const QString& url : {packageURL + u'/', packageURL + QStringLiteral("?v=2"), packageURL + QStringLiteral("#x"),
                               QString::fromStdString(TestHttp::url(packagePath, "www.dropbox.test"))}) {
        SCOPED_TRACE(url.toStdString());
        const auto outcome = download(url);
        EXPECT_EQ(outcome.failure, DownloadFailure::host);
    }
    EXPECT_TRUE(server.log().empty());
}

TEST_F(UpdateDownloadTest, FollowsRedirectsOnlyToAllowedAddresses) {
    serve(packagePath, "package");
    server.route("GET", "/away", [](const test::FakeRequest&) {
        return test::FakeResponse{302, {{"Location", TestHttp::url(packagePath, "www.dropbox.test")}}, ""};
    });
    server.route("GET", "/mirror", [](const test::FakeRequest&) {
        return test::FakeResponse{302, {{"Location", TestHttp::url(packagePath, "content.dropboxapi.test")}}, ""};
    });
    // A redirect from the allowed address to another host.
    server.script(packagePath, {test::FakeResponse{302, {{"Location", TestHttp::url("/away", "www.dropbox.test")}}, ""}});
    EXPECT_EQ(download(packageURL).failure, DownloadFailure::host);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    // To another allowed address: followed.
    server.script(packagePath, {test::FakeResponse{302, {{"Location", mirrorURL.toStdString()}}, ""}});
    // The mirror shares the path, so the single scripted redirect has to be used up by the first
    // request for the second to reach the route and get "package".
    const auto followed = download(packageURL);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(atDestination(), QByteArray("package"));
}

TEST_F(UpdateDownloadTest, LimitAndProgressTotals) {
    const std::string body(1000, 'p');
    struct Case {
        const char* name;
        std::optional<qint64> limit;
        bool announced;
        std::optional<DownloadFailure> failure;
        // The total expected in the last progress report: the announced length, else the limit,
        // else 0. It is not compared for cases that fail.
        qint64 total;
    };
    // Without an announced length, 1000 bytes against a limit of 999 can only be caught by
    // counting what arrives. A body of exactly the limit passes.
    const std::vector<Case> cases{
        {"exactly the limit", 1000, true, std::nullopt, 1000},
        {"one byte more", 999, true, DownloadFailure::size, 0},
        {"one byte more, no length", 999, false, DownloadFailure::size, 0},
        {"no length: the limit", 1000, false, std::nullopt, 1000},
        {"no length, no limit", std::nullopt, false, std::nullopt, 0},
        {"announced, no limit", std::nullopt, true, std::nullopt, 1000},
    };
    serve(packagePath, body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(destination());
        // Reset to a value no case expects, so the 1000 left by an earlier case cannot satisfy
        // this one.
        lastTotal = -1;
        test::FakeFault fault;
        fault.routed = true;
        fault.noLength = !c.announced;
        server.script(packagePath, fault);
        const auto outcome = download(packageURL, c.limit);
        EXPECT_EQ(outcome.failure, c.failure);
        if (c.failure) {
            EXPECT_FALSE(QFileInfo::exists(destination()));
        } else {
            EXPECT_EQ(atDestination().size(), 1000);
            EXPECT_EQ(lastTotal.load(), c.total);
            EXPECT_EQ(lastReceived.load(), 1000);
        }
        EXPECT_LE(folderContents().size(), 1);
    }
}

TEST_F(UpdateDownloadTest, StatusAndCopyFailures) {
    // No route: 404.
    EXPECT_EQ(download(packageURL).failure, DownloadFailure::status);
    serve(packagePath, "package");
    // The destination's folder cannot be written: a file stands where it
    // should be (a read-only folder does not stop root, who runs CI here).
    const QString folder = QFileInfo(destination()).absolutePath();
    // Works only if the failed download above did not create the folder, since writeBytes throws
    // when it cannot open the path as a file.
    test::writeBytes(folder, "not a folder");
    EXPECT_EQ(download(packageURL).failure, DownloadFailure::copy);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An earlier file is replaced.
    QDir().mkpath(QFileInfo(destination()).absolutePath());
    test::writeBytes(destination(), "old");
    ASSERT_TRUE(download(packageURL).ok());
    EXPECT_EQ(atDestination(), QByteArray("package"));
}

TEST_F(UpdateDownloadTest, AStopMidTransferLeavesTheOlderFile) {
    server.route("GET", packagePath, [](const test::FakeRequest&) {
        return test::FakeResponse{200, {}, std::string(100000, 'n')};
    });
    test::FakeFault fault;
    fault.routed = true;
    // The server stops after 5000 of 100000 bytes, so the transfer cannot finish before the stop
    // arrives.
    fault.stallAfter = 5000;
    server.script(packagePath, fault);
    QDir().mkpath(QFileInfo(destination()).absolutePath());
    test::writeBytes(destination(), "old");
    std::stop_source stop;
    // Waits for the progress callback to report 5000 bytes, which puts the stop in the middle of
    // the body. The counter starts at -1, so the loop cannot end early.
    std::thread stopper([&] {
        while (lastReceived.load() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    const auto outcome = download(packageURL, std::nullopt, stop.get_token());
    // Joined before any check, since destroying a thread that is still joinable ends the program.
    stopper.join();
    EXPECT_TRUE(outcome.cancelled);
    // Being cancelled is reported apart from failing, so no failure may be set.
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(atDestination(), QByteArray("old"));
    EXPECT_EQ(folderContents(), QStringList{QStringLiteral("Sonark-linux-x86_64.tar.xz")});
}

}  // namespace
}  // namespace sonark
