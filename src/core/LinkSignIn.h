#pragma once

// How a Dropbox sign-in asked for by a shared link ended.

#include <QString>

#include <utility>

namespace sonark {

struct LinkSignIn {
    enum class Outcome {
        failed,       // did not run or ended in an error (the text says which)
        granted,      // ended with the permission to read shared links
        closed,       // the window closed before Dropbox gave the permission
        declined,     // the permission was not allowed on Dropbox's page
        refused,      // Dropbox signed in without the permission for links
        tookTooLong,  // took too long and was closed
    };

    Outcome outcome = Outcome::failed;
    QString text;  // only for failed

    static LinkSignIn failed(QString text) { return {Outcome::failed, std::move(text)}; }
    static LinkSignIn of(Outcome outcome) { return {outcome, {}}; }

    // The text counts only for failed.
    friend bool operator==(const LinkSignIn& a, const LinkSignIn& b) {
        return a.outcome == b.outcome && (a.outcome != Outcome::failed || a.text == b.text);
    }
};

}  // namespace sonark
