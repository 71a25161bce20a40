/*
 * Guards the token with a mutex; the source's closure shares ownership of the box, and a null box
 * gives an empty token.
 */
#include "dropbox/client/TokenBox.h"

namespace sonark::dropbox {

QString TokenBox::token() const {
    std::lock_guard guard(lock_);
    return token_;
}

void TokenBox::set(const QString& token) {
    std::lock_guard guard(lock_);
    token_ = token;
}

std::function<QString()> TokenBox::source(const std::shared_ptr<TokenBox>& box) {
    return [box] { return box ? box->token() : QString(); };
}

}  // namespace sonark::dropbox
