/*
 * Carries a sign-in callback between two processes of one user over a local stream socket, with
 * one text line each way per connection. The waiting side binds the socket and starts a thread
 * that answers one connection at a time; the browser's side dials, sends "open " with the address
 * and looks for "taken". A newer sign-in sends "cancel" first, then removes the socket file and
 * binds its own. Sends and reads carry a time limit, so a silent peer cannot hold either side
 * forever.
 */
#include "dropbox/client/SignInRelay.h"

#include "core/Failure.h"

#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace sonark::dropbox {

namespace relaywire {

// The longest line is "open ", 8192 bytes of address and the newline, 8198 bytes together, so 16
// spare bytes cover the framing.
constexpr int lineLimit = SignInRelay::maxCallback + 16;

[[noreturn]] void refuse(const std::string& why) {
    throw Failure("The sign-in relay cannot be used: " + why, "relayRefused");
}

// A real folder of this user, open to nobody else; made when missing.
void checkFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) refuse(std::strerror(errno));
    // lstat does not follow links, so a symbolic link in the folder's place fails the folder test
    // below even when it points to a good folder.
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) refuse(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse("its folder is not a folder");
    if (st.st_uid != ::geteuid()) refuse("its folder belongs to another user");
    if ((st.st_mode & 077) != 0) refuse("its folder is open to other users");
}

bool address(const QString& path, sockaddr_un& where) {
    const QByteArray bytes = QFile::encodeName(path);
    // One byte stays free for the closing zero: with the 108 bytes Linux gives sun_path, a path of
    // 107 bytes fits and one of 108 does not.
    if (bytes.size() >= qsizetype(sizeof(where.sun_path))) return false;
    std::memset(&where, 0, sizeof(where));
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

void setLimit(int fd, double seconds) {
    timeval tv{};
    // Splits the seconds for the kernel: 2.5 becomes 2 s and 500000 µs. The limit holds for each
    // blocking call by itself; a value of 0 would mean no limit.
    tv.tv_sec = time_t(seconds);
    tv.tv_usec = suseconds_t((seconds - double(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A stream socket may take only part of the bytes, so the loop goes on from `done`.
        // MSG_NOSIGNAL turns a peer that has gone away into an error result instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// One line (without its "\n"); none when it did not come whole in time.
std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    char buffer[1024];
    while (line.size() <= lineLimit) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, n);
        if (const qsizetype end = line.indexOf('\n'); end >= 0) return line.left(end);
    }
    return std::nullopt;
}

// A connected socket to the listener, or -1 (errno tells why).
int dial(const QString& path, double limit) {
    sockaddr_un where{};
    if (!address(path, where)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setLimit(fd, limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
        // close() may overwrite errno, and the caller is promised the reason connect() failed.
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

std::optional<QByteArray> ask(int fd, const QByteArray& line) {
    if (!sendAll(fd, line + '\n')) return std::nullopt;
    return readLine(fd);
}

}  // namespace relaywire

QString SignInRelay::socketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray folder;
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        folder = runtime + "/sonark";
    else
        folder = QFile::encodeName(QDir::tempPath()) + "/sonark-" + QByteArray::number(::geteuid());
    relaywire::checkFolder(folder);
    return QFile::decodeName(folder) + QStringLiteral("/dropbox-auth");
}

bool SignInRelay::carries(const QByteArray& callback) {
    // A line break inside the address would end the protocol line early, and the listener would
    // read a shortened address.
    if (callback.size() > maxCallback || callback.contains('\n') || callback.contains('\r')) return false;
    const QUrl url(QString::fromUtf8(callback), QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"sonark" && url.host() == u"dropbox-auth";
}

SignInRelay::Answer SignInRelay::forward(const QString& callback, double limit) {
    const QByteArray bytes = callback.toUtf8();
    if (!carries(bytes)) return Answer::notWaiting;
    QString path;
    try {
        path = socketPath();
    } catch (const Failure&) {
        return Answer::notWaiting;
    }
    const int fd = relaywire::dial(path, limit);
    if (fd < 0) return Answer::notWaiting;
    const std::optional<QByteArray> reply = relaywire::ask(fd, "open " + bytes);
    ::close(fd);
    // Only the exact word "taken" counts; a timeout, a closed connection or any other reply means
    // notWaiting.
    return reply && *reply == "taken" ? Answer::taken : Answer::notWaiting;
}

SignInRelay::SignInRelay(Deliver deliver, Cancel cancel)
    : deliver_(std::move(deliver)), cancel_(std::move(cancel)), path_(socketPath()) {
    sockaddr_un where{};
    if (!relaywire::address(path_, where)) relaywire::refuse("its path is too long");
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) relaywire::refuse(std::strerror(errno));
    const QByteArray file = QFile::encodeName(path_);
    // Up to four binds are tried, with a takeover after each of the first three. More than one may
    // be needed, since a third process can bind the name between the unlink and the next bind.
    for (int attempt = 0;; ++attempt) {
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0) break;
        if (errno != EADDRINUSE || attempt == 3) {
            const int why = errno;
            ::close(listener_);
            relaywire::refuse(std::strerror(why));
        }
        // Another sign-in listens: ask it to give up. A socket nobody
        // answers on was left by a process that ended without removing it.
        if (const int other = relaywire::dial(path_, 2.0); other >= 0) {
            // ask() waits for the reply, so a listener that answers has already marked its socket
            // as handed over before the file is removed below.
            relaywire::ask(other, "cancel");
            ::close(other);
        }
        struct stat st {};
        // Only a socket is ever unlinked here; a plain file or folder of that name stops the
        // sign-in instead.
        if (::lstat(file.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            ::close(listener_);
            relaywire::refuse("something else is in its place");
        }
        ::unlink(file.constData());
    }
    struct stat st {};
    // The destructor compares this number with the file then in place, to tell its own socket from
    // a newer sign-in's.
    if (::lstat(file.constData(), &st) == 0) inode_ = st.st_ino;
    if (::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        const int why = errno;
        ::close(listener_);
        ::unlink(file.constData());
        relaywire::refuse(std::strerror(why));
    }
    // The thread starts last, when the descriptors it polls exist. A throw before this point skips
    // the destructor, which is why the failure paths clean up by hand.
    thread_ = std::thread([this] { serve(); });
}

SignInRelay::~SignInRelay() {
    const char stop = 1;
    // The byte makes the wake pipe readable, which ends the endless poll in serve(). The
    // descriptors are closed only after the join, so the thread never polls a closed one.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    if (thread_.joinable()) thread_.join();
    // Removed only while it is still ours: a newer sign-in may have taken
    // the name over.
    const QByteArray file = QFile::encodeName(path_);
    struct stat st {};
    if (!handedOver_ && ::lstat(file.constData(), &st) == 0 && st.st_ino == inode_) ::unlink(file.constData());
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SignInRelay::serve() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) return;
        // The listener is non-blocking: if the caller hangs up between poll and accept, this fails
        // at once and the loop polls again, still able to see the stop byte.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void SignInRelay::answer(int connection) {
    relaywire::setLimit(connection, 2.0);
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) return;
    const std::optional<QByteArray> line = relaywire::readLine(connection);
    if (!line) return;
    if (*line == "cancel") {
        // The asker removes the socket and makes its own in its place.
        handedOver_ = true;
        // Both callbacks run on the relay's own thread. Neither may destroy the relay, because the
        // destructor would then try to join the thread it runs on.
        if (cancel_) cancel_();
        relaywire::sendAll(connection, "cancelled\n");
        return;
    }
    bool taken = false;
    if (line->startsWith("open ")) {
        const QByteArray callback = line->mid(5);
        if (carries(callback) && deliver_) taken = deliver_(QUrl(QString::fromUtf8(callback), QUrl::StrictMode));
    }
    relaywire::sendAll(connection, taken ? "taken\n" : "not waiting\n");
}

}  // namespace sonark::dropbox
