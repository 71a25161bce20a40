/*
 * Both sides derive the socket's name from the data folder through serverName(), so two copies
 * started on the same folder meet without sharing anything else. activate() is the asking side and
 * blocks: it connects, checks the peer's user, sends the request and compares the answer. Listener
 * is the answering side and is driven by the event loop: take() accepts connections, and a whole
 * request is answered before shown() is emitted.
 */
#include "app/OtherCopy.h"

#include "foundation/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::othercopy {

namespace {

// The request and the answer; nothing else is ever read.
constexpr QByteArrayView showRequest = "show\n";
constexpr QByteArrayView showAnswer = "ok\n";

// The user's runtime folder when it is a real folder of this user that
// nobody else may enter.
QString privateRuntimeFolder() {
    // lstat() does not follow links, so a link to a folder is refused too. Mode 0700 passes; 0750
    // leaves 050 under the mask and is refused.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(runtime)) return {};
    struct stat info {};
    if (::lstat(QFile::encodeName(runtime).constData(), &info) != 0) return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return {};
    return runtime;
}

// The kernel supplies these credentials, so they do not depend on what the peer sends.
bool peerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}

}  // namespace

QString serverName(const QString& dataFolder) {
    const QByteArray hash =
        QCryptographicHash::hash(AppPaths::canonicalPath(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString name = QStringLiteral("sonark-") + QString::fromLatin1(hash);
    const QString runtime = privateRuntimeFolder();
    // Qt uses a full path as it stands and puts a bare name in the temporary folder.
    return runtime.isEmpty() ? name : runtime + u'/' + name;
}

bool activate(const QString& dataFolder, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName(dataFolder));
    if (!socket.waitForConnected(waitMs)) return false;
    if (!peerIsThisUser(socket.socketDescriptor())) return false;
    socket.write(showRequest.data(), showRequest.size());
    if (!socket.waitForBytesWritten(waitMs)) return false;
    QByteArray answer;
    // The answer may come in pieces, so reading goes on until three bytes are in or a wait fails.
    while (answer.size() < showAnswer.size() && socket.waitForReadyRead(waitMs))
        answer += socket.read(showAnswer.size() - answer.size());
    return answer == showAnswer;
}

Listener::Listener(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &Listener::take);
}

Listener::~Listener() = default;

bool Listener::listen(const QString& dataFolder) {
    const QString name = serverName(dataFolder);
    if (server_->listen(name)) return true;
    // The lock is ours, so whoever made that socket has ended.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void Listener::take() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A peer that sends more than the request, or something else, is dropped.
            const QByteArray got = socket->peek(showRequest.size() + 1);
            // "sh" waits for more, while "show\nx" fills the six bytes peeked and is dropped
            // below.
            if (got.size() < showRequest.size() && showRequest.startsWith(got)) return;  // more to come
            if (got != showRequest) {
                socket->abort();
                return;
            }
            socket->read(showRequest.size());
            socket->write(showAnswer.data(), showAnswer.size());
            // Sent before shown() runs its handlers, so the asking copy does not wait for them.
            socket->flush();
            emit shown();
        });
    }
}

}  // namespace sonark::othercopy
