#pragma once

// sonark-tool run against the virtual Dropbox behind the loopback fake server:
// the process gets a home and temporary folder of its own, no session bus (so
// a sign-in stays in its memory), and SONARK_TEST_DROPBOX naming the server.

#include "dropbox/client/DropboxTokens.h"
#include "support/FakeHttpsServer.h"
#include "support/VirtualDropbox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <thread>

namespace sonark::test {

// The app key the tool's test build is given and the label's account the
// virtual Dropbox signs in.
inline const QString toolAppKey = QStringLiteral("k7t0appkey00015");
inline const QString labelAccount = QStringLiteral("dbid:AAH4f99T0taONIb");

// `test` carries what else the tool's test build reads (app key, sign-in);
// the port and the CA file are added here.
inline QProcessEnvironment virtualDropboxEnvironment(const QString& home, const FakeHttpsServer& server,
                                                     QJsonObject test, int port = 0) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SONARK_DATA_DIR"));
    env.remove(QStringLiteral("SONARK_HOME"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        env.insert(QString::fromLatin1(name), home);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + "/no-bus");
    test.insert(QStringLiteral("port"), port ? port : server.port());
    test.insert(QStringLiteral("ca"), QString::fromStdString(server.caFile()));
    env.insert(QStringLiteral("SONARK_TEST_DROPBOX"), QString::fromUtf8(QJsonDocument(test).toJson(QJsonDocument::Compact)));
    return env;
}

// A sign-in the virtual Dropbox issued, in the keyring's record form.
inline QJsonObject signInRecord(const VirtualDropbox::Issued& issued, const QString& account, double expires) {
    dropbox::Tokens t;
    t.access = issued.access;
    t.refresh = issued.refresh;
    t.account = account;
    t.expires = expires;
    return QJsonDocument::fromJson(t.encode()).object();
}

// How many requests the server got for `path`.
inline std::size_t requestsTo(const FakeHttpsServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const FakeRequest& r : server.log()) n += r.path == path;
    return n;
}

// The next listing page held back 30 s, so that a run stays mid-listing.
inline void holdNextPage(FakeHttpsServer& server) {
    FakeFault late;
    late.routed = true;
    late.delay = std::chrono::milliseconds(30'000);
    server.script(VirtualDropbox::listContinuePath, late);
}

// Waits (30 s at most) until a run asked for the held page; false when it
// never did.
inline bool waitForHeldPage(const FakeHttpsServer& server) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (requestsTo(server, VirtualDropbox::listContinuePath) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return requestsTo(server, VirtualDropbox::listContinuePath) == 1;
}

}  // namespace sonark::test
