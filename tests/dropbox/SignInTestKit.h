#pragma once

// What the sign-in tests share: a client on the virtual Dropbox, signed out,
// and FakeBrowser, the `present` of a user who answers the authorize page
// at once: it GETs the page and returns the address it redirects to.

#include "DropboxApiCallKit.h"

#include "dropbox/client/DropboxConnect.h"
#include "support/TestHttp.h"

#include <QUrlQuery>

#include <functional>

namespace sonark::test {

struct FakeBrowser {
    FakeHttpsServer& server;
    // Changes the redirect before it is returned (a forged state, say).
    std::function<QUrl(QUrl)> tamper;
    // Pages shown so far, and the state each carried.
    std::shared_ptr<std::vector<QString>> states = std::make_shared<std::vector<QString>>();

    QUrl operator()(const QUrl& page, std::stop_token) const {
        states->push_back(QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded).toStdString();
        const HttpReply reply = TestHttp::transport(server)->send(request, {});
        if (reply.status != 302) throw DropboxFailure(DropboxFailure::Kind::badResponse);
        const QUrl back(QString::fromStdString(reply.header("location")), QUrl::StrictMode);
        return tamper ? tamper(back) : back;
    }
};

}  // namespace sonark::test
