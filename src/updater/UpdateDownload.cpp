/*
 * Streams one HTTP body into a hidden temporary file and moves that file to the destination once
 * the reply is complete. run() builds a request whose callbacks share its local variables: one
 * vets each redirect, one judges the status and opens the file, one counts, limits and writes the
 * bytes. A refused address, an excess of bytes or a failed write is recorded in `failure`, which
 * run() reads before the transport's own error or the status. DownloadPart owns the descriptor and
 * the temporary file, so an early return also cleans up.
 */
#include "updater/UpdateDownload.h"

#include "core/NetworkFailure.h"
#include "updater/Latest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sonark {
namespace {

using DownloadFailure = UpdateVerifier::Failure;


// The temporary file the body is streamed into, removed unless it was
// renamed into place.
class DownloadPart {
public:
    explicit DownloadPart(const QString& destination) : destination_(destination) {}
    ~DownloadPart() {
        close();
        if (!path_.isEmpty() && !kept_) ::unlink(QFile::encodeName(path_).constData());
    }

    bool open() {
        const QFileInfo info(destination_);
        QDir().mkpath(info.absolutePath());  // an error shows when the file cannot be made
        QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                               QStringLiteral(".part-XXXXXX"));
        // mkostemp replaces the six X in `pattern` itself, so the real name is known only after
        // the call. For "/u/pkg.tar.xz" it may make "/u/.pkg.tar.xz.part-a1B2c3". The file lies in
        // the destination's own folder because a rename cannot cross file systems.
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return false;
        path_ = QFile::decodeName(pattern);
        return true;
    }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // write may take fewer bytes than asked: of 1000 it may take 600, and the loop goes on
            // with the other 400.
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    // Puts the file at the destination at once, replacing what was there.
    bool keep() {
        // Flushed before the rename, so the final name is not given to data that is still only in
        // memory. The descriptor is closed even when the flush failed.
        const bool flushed = ::fsync(fd_) == 0;
        if (!close() || !flushed) return false;
        if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(destination_).constData()) != 0)
            return false;
        kept_ = true;
        return true;
    }

    bool isOpen() const { return fd_ >= 0; }

private:
    bool close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        // Cleared even when close failed, so the destructor does not close a number that may by
        // then belong to another file.
        fd_ = -1;
        return ok;
    }

    QString destination_;
    QString path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

UpdateDownload::UpdateDownload(QString destination, QList<QUrl> allowed, std::optional<qint64> limit,
                               Progress progress, std::shared_ptr<HttpTransport> transport)
    : destination_(std::move(destination)),
      allowed_(std::move(allowed)),
      limit_(limit),
      progress_(std::move(progress)),
      transport_(std::move(transport)) {}

UpdateDownload::Outcome UpdateDownload::run(const QString& url, std::stop_token stop) {
    if (!updates::isAllowed(url, allowed_)) return {DownloadFailure::host, false, {}};

    DownloadPart part(destination_);
    std::optional<DownloadFailure> failure;  // decided by a callback; the first one stays
    qint64 received = 0;
    qint64 total = 0;

    HttpRequest request;
    request.url = url.toStdString();
    request.headers = {{"User-Agent", "Sonark-Linux"}, {"Cache-Control", "no-cache"}};
    request.silenceLimit = silenceLimit;
    request.totalLimit = totalLimit;
    request.follow = [&](const std::string& next) {
        if (updates::isAllowed(QString::fromStdString(next), allowed_)) return true;
        if (!failure) failure = DownloadFailure::host;
        return false;
    };
    request.judgeHead = [&](int status, const std::map<std::string, std::string>& fields) {
        // No failure is recorded here: run() turns the reply's status into one after send returns.
        if (status != 200) return false;
        const auto length = fields.find("content-length");
        qint64 announced = 0;
        if (length != fields.end()) announced = QByteArray::fromStdString(length->second).trimmed().toLongLong();
        // A missing, unreadable or zero length counts as 0, and then the limit stands in. This
        // number only feeds the progress callback; the limit is checked against the bytes
        // received.
        total = announced >= 1 ? announced : limit_.value_or(0);
        if (!part.open()) {
            failure = DownloadFailure::copy;
            return false;
        }
        return true;
    };
    request.stoppableSink = [&](std::string_view bytes) {
        received += qint64(bytes.size());
        // Checked before the write, so the piece that goes over never reaches the file: with a
        // limit of 1000 and 900 received, a piece of 200 makes 1100 and ends the transfer. Exactly
        // 1000 passes.
        if (limit_ && received > *limit_) {
            failure = DownloadFailure::size;
            return false;
        }
        if (!part.write(bytes)) {
            failure = DownloadFailure::copy;
            return false;
        }
        if (progress_) progress_(received, total);
        return true;
    };

    HttpReply reply;
    try {
        reply = transport_->send(request, stop);
    } catch (const NetworkFailure& e) {
        // A callback's refusal may surface as a transport error, so the recorded reason wins over
        // both a stop and a plain download failure.
        if (failure) return {failure, false, {}};
        if (e.networkCode() == NetworkFailure::Code::cancelled || stop.stop_requested()) return {{}, true, {}};
        return {DownloadFailure::download, false, {}};
    }
    if (failure) return {failure, false, {}};
    if (stop.stop_requested()) return {{}, true, {}};
    // A redirect that was not followed (no address, or not an https one).
    if (reply.status >= 300 && reply.status < 400) return {DownloadFailure::host, false, {}};
    if (reply.status != 200) return {DownloadFailure::status, false, {}};
    if (!part.isOpen() && !part.open()) return {DownloadFailure::copy, false, {}};  // an empty body opens nothing
    if (!part.keep()) return {DownloadFailure::copy, false, {}};
    if (!QFileInfo::exists(destination_)) return {DownloadFailure::download, false, {}};
    return {{}, false, destination_};
}

}  // namespace sonark
