#pragma once

// sonark-tool runs on a library of their own (-dataDir) that keep the Dropbox
// sign-in in the system keyring across runs: gnome-keyring on the private
// session bus that tests/dropbox/keyring-tool-test sets up. Outside that
// runner the cases skip and say why.

#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"
#include "support/VirtualDropbox.h"
#include "ToolRun.h"
#include "VirtualDropboxTool.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

namespace sonark::test::keyringtool {

inline bool inKeyringSession() { return qEnvironmentVariable("SONARK_KEYRING_TEST") == QLatin1String("tool"); }

#define NEEDS_KEYRING_SESSION()                                                                          \
    if (!::sonark::test::keyringtool::inKeyringSession())                                               \
    GTEST_SKIP() << "runs under tests/dropbox/keyring-tool-test, on a private session bus with gnome-keyring " \
                    "(SONARK_KEYRING_TEST=tool)"

// The tool on the library `data`: the keyring's bus kept, no display (the
// sign-in page is opened by the test), the sign-in relay in a folder of the
// test's own.
class KeyringTool {
public:
    KeyringTool(const FakeHttpsServer& server, QString data, QJsonObject test = {})
        : server_(server), data_(std::move(data)), test_(std::move(test)) {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = virtualDropboxEnvironment(home_.path(), server_, test_);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        return env;
    }

    // Started on the library; `library` false: on a scratch one (the
    // callback, which only hands the redirect to the waiting connect).
    void start(QProcess& process, const QStringList& args, bool library = true) const {
        process.setProcessEnvironment(environment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL),
                      (library ? QStringList{QStringLiteral("-dataDir"), data_} : QStringList{}) + args);
    }

    static ToolRun ended(QProcess& process, int waitMs = 120'000) {
        return finishedRun(process, waitMs);
    }

    ToolRun run(const QStringList& args, bool library = true) const {
        QProcess process;
        start(process, args, library);
        return ended(process);
    }

    // `dropbox connect` on the library, finished by `dropbox callback` with
    // the redirect of the page (the virtual Dropbox signs in whichever
    // account it was told to).
    // `extra`: more options of the connect ("--links").
    ToolRun connect(const QStringList& extra = {}) const {
        QProcess process;
        start(process, QStringList{QStringLiteral("dropbox"), QStringLiteral("connect")} + extra);
        QByteArray seen;
        QUrl page;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (page.isEmpty() && std::chrono::steady_clock::now() < until) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
            if (!seen.endsWith('\n')) continue;
            for (const QByteArray& line : seen.split('\n'))
                if (line.startsWith("https://")) page = QUrl(QString::fromUtf8(line), QUrl::StrictMode);
        }
        if (page.isEmpty()) {
            ADD_FAILURE() << "no sign-in page: " << seen.toStdString();
            process.kill();
            return ended(process);
        }
        HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded).toStdString();
        const HttpReply reply = TestHttp::transport(server_)->send(request, {});
        EXPECT_EQ(reply.status, 302);
        const ToolRun forwarded =
            run({QStringLiteral("dropbox"), QStringLiteral("callback"), QString::fromStdString(reply.header("location"))},
                false);
        EXPECT_EQ(forwarded.code, 0) << forwarded.err.toStdString();
        ToolRun o = ended(process, 60'000);
        o.out.prepend(QString::fromUtf8(seen));
        return o;
    }

private:
    const FakeHttpsServer& server_;
    QString data_;
    QJsonObject test_;
    TempDir home_;
    TempDir runtime_;
};

}  // namespace sonark::test::keyringtool
