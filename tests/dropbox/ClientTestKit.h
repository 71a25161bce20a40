#pragma once

// What the client tests share: a client over an in-memory secrets store, a
// fake clock and in-memory settings, whose journal lines it records, and a
// sign-in to store.

#include "core/NetworkFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace sonark::test {

namespace db = sonark::dropbox;

// No network in these tests: every request fails as a refused connection.
struct NoNetwork final : HttpTransport {
    HttpReply send(const HttpRequest&, std::stop_token) override {
        throw NetworkFailure(NetworkFailure::Code::cannotConnect);
    }
};

inline const QString kitService = QStringLiteral("test.dropbox");
inline const QString kitAccount = QStringLiteral("tokens");

struct ClientKit {
    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    // What make() builds the client with (tests of API calls set the fake
    // server's transport and hosts, then make the client again).
    std::shared_ptr<HttpTransport> transport = std::make_shared<NoNetwork>();
    db::DropboxHosts hosts;
    db::DropboxClient::Patience patience;
    db::DropboxClient::RateRefusals rateRefusals;
    db::DropboxClient::CursorDrop dropCursors;
    std::shared_ptr<db::LinkSide> linkSide;
    QString appKey;
    std::unique_ptr<db::DropboxClient> client = make();

    std::unique_ptr<db::DropboxClient> make() {
        db::DropboxClient::Parts parts;
        parts.store = std::make_shared<db::TokenStore>(secrets, kitService, kitAccount);
        parts.transport = transport;
        parts.hosts = hosts;
        parts.patience = patience;
        parts.rateRefusals = rateRefusals;
        parts.dropCursors = dropCursors;
        parts.linkSide = linkSide;
        parts.appKey = appKey;
        parts.clock = clock;
        parts.settings = settings;
        parts.journal = [this](const QString& event, const QVariantMap& fields) {
            std::lock_guard guard(lock);
            lines.emplace_back(event, fields);
        };
        return std::make_unique<db::DropboxClient>(std::move(parts));
    }

    std::vector<QVariantMap> named(const QString& event) {
        std::lock_guard guard(lock);
        std::vector<QVariantMap> found;
        for (const auto& [name, fields] : lines)
            if (name == event) found.push_back(fields);
        return found;
    }
    std::size_t lineCount() {
        std::lock_guard guard(lock);
        return lines.size();
    }
    std::optional<QByteArray> held() const { return secrets->held(kitService, kitAccount); }
    void hold(std::optional<QByteArray> bytes) { secrets->put(kitService, kitAccount, std::move(bytes)); }

    std::mutex lock;
    std::vector<std::pair<QString, QVariantMap>> lines;
};

inline db::Tokens sampleTokens() {
    db::Tokens t;
    t.access = QStringLiteral("sl.access-1");
    t.expires = 1.7e9 + 14400;
    t.refresh = QStringLiteral("refresh-secret-1");
    t.account = QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc");
    t.name = QStringLiteral("Morva Records");
    t.scope = QStringLiteral("account_info.read files.metadata.read files.content.read sharing.read");
    return t;
}

}  // namespace sonark::test
