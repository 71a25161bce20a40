#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace sonark::dropbox {

// The access token of the moment, shared by the Dropbox client with every
// route it registers: a route reads the box when its request is built, so a
// request built after a refresh carries the new token. The box outlives the
// client while a route holds its source. Its lock is a leaf: held only to
// copy or replace the text.
class TokenBox {
public:
    QString token() const;
    // Empty when the client holds no sign-in.
    void set(const QString& token);

    // A token source for a route: reads this box at call time; any thread.
    static std::function<QString()> source(const std::shared_ptr<TokenBox>& box);

private:
    mutable std::mutex lock_;
    QString token_;
};

}  // namespace sonark::dropbox
