#pragma once

// What the Dropbox client says of its sign-in, read in one trip off the main
// thread: the screens' status and the sign-in flows read the same facts.

#include <QString>

#include <memory>
#include <optional>

namespace sonark {

namespace dropbox {
class DropboxClient;
}

struct DropboxSignInFacts {
    bool signedIn = false;    // a sign-in was read
    bool readFailed = false;  // the store could not be read
    bool stuck = false;       // the store failed and has not answered for long, or the user refused it
    std::optional<QString> key;
    std::optional<QString> name;

    // Connected as the screens say it: signed in, or the store failed (never
    // taken for signed out).
    bool connected() const { return signedIn || readFailed; }
    // The store answered and holds no sign-in.
    bool signedOut() const { return !signedIn && !readFailed; }
};

// Any thread; blocks on the sign-in store. No client: signed out.
DropboxSignInFacts readDropboxSignIn(const std::shared_ptr<dropbox::DropboxClient>& client);

}  // namespace sonark
