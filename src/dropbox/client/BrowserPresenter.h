#pragma once

#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxConnect.h"

#include <QUrl>

#include <functional>
#include <stop_token>

namespace sonark::dropbox {

// Shows the authorize page in the user's browser and waits, as the
// process's current DropboxSignIn, for the callback address that the
// "sonark" scheme handler forwards over the SignInRelay. Stopping the wait
// is the user's cancel. A closed browser tab is not seen: only a cancel, a
// newer sign-in or the connect's time limit end a wait without an answer.
class BrowserPresenter {
public:
    // Opens the address; false when it could not.
    using Opener = std::function<bool(const QUrl&)>;
    using JournalFunction = DropboxClient::JournalFunction;

    explicit BrowserPresenter(Opener open = desktopOpener(), JournalFunction journal = {});

    // The Present of a sign-in (blocks; not on the Qt main thread).
    QUrl operator()(const QUrl& authorize, std::stop_token stop) const;
    Present present() const;

    // The desktop's browser (DesktopHandoff::openWebAddress), posted to the
    // Qt main thread when an application runs one, else called directly.
    static Opener desktopOpener();

private:
    Opener open_;
    JournalFunction journal_;
};

}  // namespace sonark::dropbox
