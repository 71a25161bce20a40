/*
 * Loads the tokens first and turns an exception into readFailed; only then is the client asked
 * whether it is stuck. The key and name are read in either case, so they can be set without a
 * sign-in.
 */
#include "model/dropbox/SignInFacts.h"

#include "dropbox/client/DropboxClient.h"

#include <exception>

namespace sonark {

DropboxSignInFacts readDropboxSignIn(const std::shared_ptr<dropbox::DropboxClient>& client) {
    DropboxSignInFacts facts;
    if (!client) return facts;
    try {
        facts.signedIn = client->loadTokens().has_value();
    } catch (const std::exception&) {
        facts.readFailed = true;
    }
    if (facts.readFailed) facts.stuck = client->isStuck();
    facts.key = client->accountKey();
    facts.name = client->accountName();
    return facts;
}

}  // namespace sonark
