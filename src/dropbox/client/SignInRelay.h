#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace sonark::dropbox {

// Hands the browser's callback address from the "sonark" scheme handler to
// the process whose sign-in waits for it, over a per-user local socket
// "$XDG_RUNTIME_DIR/sonark/dropbox-auth" (without that variable, a folder
// "sonark-UID" in the temporary folder). The folder must be a real folder of
// this user with no access for others, else the relay is refused. Only a
// peer of the same user is heard.
//
// A waiting sign-in owns a listener. Starting one while another process
// listens asks that one to cancel its sign-in and takes the socket over; a
// socket left by a killed process is taken over at once.
class SignInRelay {
public:
    enum class Answer { taken, notWaiting };

    // Answers whether the address was taken, false when it should be
    // refused (nobody waits, or the wait already ended).
    using Deliver = std::function<bool(const QUrl& callback)>;
    using Cancel = std::function<void()>;

    // Listens until destroyed; removes the socket then (when still its own).
    // Throws Failure when the folder is refused or the socket cannot be made.
    SignInRelay(Deliver deliver, Cancel cancel);
    ~SignInRelay();
    SignInRelay(const SignInRelay&) = delete;
    SignInRelay& operator=(const SignInRelay&) = delete;

    // Hands the address to the waiting sign-in, connecting for at most
    // `limit` seconds. Refuses at once (notWaiting, nothing sent) an address
    // that is not "sonark://dropbox-auth…" or is longer than 8 KB.
    static Answer forward(const QString& callback, double limit = 2.0);

    // The address is one the relay carries: scheme "sonark", host
    // "dropbox-auth", at most maxCallback bytes.
    static bool carries(const QByteArray& callback);
    static constexpr int maxCallback = 8192;

    // The socket's path; creates the folder when missing. Throws Failure when
    // the folder is refused (a link, another owner, open to others).
    static QString socketPath();

private:
    void serve();
    void answer(int connection);

    Deliver deliver_;
    Cancel cancel_;
    QString path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    unsigned long long inode_ = 0;
    std::atomic<bool> handedOver_{false};
    std::thread thread_;
};

}  // namespace sonark::dropbox
