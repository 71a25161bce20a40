/*
 * Holds the parts of the photo library port that need no real library: conversions between
 * authorisation, access and text, the error type, and the answers of a system without a library.
 * Requests and writes there all end in the same access error, thrown or handed to the result
 * handler. The free-space functions do real work, asking the file system of the Pictures folder
 * and falling back to the home folder.
 */
#include "platform/PhotosLibrary.h"

#include "core/FileNames.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <limits>
#include <sys/statvfs.h>

namespace sonark {

QString toText(PhotosAccess access) {
    switch (access) {
    case PhotosAccess::full: return QStringLiteral("full");
    case PhotosAccess::limited: return QStringLiteral("limited");
    case PhotosAccess::denied: return QStringLiteral("denied");
    case PhotosAccess::notAsked: return QStringLiteral("notAsked");
    }
    // Reached only by a value outside the enumeration; it reads as no access.
    return QStringLiteral("denied");
}

// Searches through toText, so the two directions cannot drift apart. The match is exact: "Full"
// gives none. A new access value has to be added to this list as well.
std::optional<PhotosAccess> photosAccessFromText(const QString& text) {
    for (const PhotosAccess access :
         {PhotosAccess::full, PhotosAccess::limited, PhotosAccess::denied, PhotosAccess::notAsked})
        if (toText(access) == text) return access;
    return std::nullopt;
}

PhotosAccess photosAccess(PhotosAuthorization status) {
    switch (status) {
    case PhotosAuthorization::notDetermined: return PhotosAccess::notAsked;
    case PhotosAuthorization::authorized: return PhotosAccess::full;
    case PhotosAuthorization::limited: return PhotosAccess::limited;
    case PhotosAuthorization::restricted:
    case PhotosAuthorization::denied:
    case PhotosAuthorization::unavailable: return PhotosAccess::denied;
    }
    return PhotosAccess::denied;
}

bool granted(PhotosAccess access) { return access == PhotosAccess::full || access == PhotosAccess::limited; }
bool granted(PhotosAuthorization status) { return granted(photosAccess(status)); }

namespace {

std::string platformErrorText(const QString& domain, int code) {
    return QStringLiteral("%1 error %2").arg(domain).arg(code).toStdString();
}

}  // namespace

// Without a user text, domain "Photos" and code 3311 give the text "Photos error 3311" and the
// second argument "Photos.3311". The base class is built first, so domain is still intact there
// and is moved into domain_ only afterwards.
PlatformError::PlatformError(QString domain, int code, std::string userText)
    : Failure(userText.empty() ? platformErrorText(domain, code) : std::move(userText),
              QStringLiteral("%1.%2").arg(domain).arg(code).toStdString()),
      domain_(std::move(domain)),
      number_(code) {}

PlatformError PlatformError::connectionLost() {
    return PlatformError(urlDomain, networkConnectionLost, "The network connection was lost.");
}

namespace {

PlatformError noLibrary() {
    return PlatformError(PlatformError::photosDomain, PlatformError::photosAccessDenied,
                         "There is no photo library on this computer.");
}

}  // namespace

void UnavailablePhotosLibrary::fetchVideos(const std::function<void(qsizetype)>& counted,
                                           const std::function<bool(const PhotosVideoFacts&)>&) {
    // The count is still reported, so a caller waiting for it learns that no video follows.
    if (counted) counted(0);
}

qint32 UnavailablePhotosLibrary::requestVideo(const QString&, const PhotosVideoOptions&, ResultHandler done) {
    PhotosVideoResult result;
    result.error = std::make_exception_ptr(noLibrary());
    // The handler runs before this function returns, so a caller must not hold a lock that its
    // handler takes, nor expect to know the request number by then.
    if (done) done(std::move(result));
    // Any number but 0 keeps the port's promise; nothing is left to cancel under it.
    return 1;
}

void UnavailablePhotosLibrary::writeVideoResource(const QString&, const QString&, bool) { throw noLibrary(); }

// Defaults for libraries that do not override them: an asset is reported as absent, while a write
// throws, since it has no other way to report failure.
std::optional<PhotosVideoFacts> PhotosLibrary::fetchAsset(const QString&) { return std::nullopt; }

void PhotosLibrary::writeResource(const QString&, const PhotosResource&, const QString&, bool) { throw noLibrary(); }

std::optional<qint64> UnavailablePhotosLibrary::freeSpace() const { return picturesFreeBytes(); }

std::optional<qint64> freeBytes(const QString& folder) {
    if (folder.isEmpty()) return std::nullopt;
    struct statvfs info {};
    if (::statvfs(fileSystemName(folder).constData(), &info) != 0) return std::nullopt;
    // Blocks free to unprivileged users, in fragments: what a download may use.
    const unsigned long long blocks = info.f_bavail;
    const unsigned long long size = info.f_frsize;
    // Compares by division because the product itself could wrap around; a result too large for
    // qint64 becomes its maximum. Normally 1,000,000 blocks of 4096 bytes give 4,096,000,000. The
    // zero test protects the division.
    if (size != 0 && blocks > static_cast<unsigned long long>(std::numeric_limits<qint64>::max()) / size)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * size);
}

std::optional<qint64> picturesFreeBytes() {
    // QStandardPaths answers the XDG Pictures folder, or the home folder when
    // none is set; a Pictures folder that does not exist falls back too.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        if (const auto bytes = freeBytes(pictures)) return bytes;
    return homeFreeBytes();
}

std::optional<qint64> homeFreeBytes() { return freeBytes(QDir::homePath()); }

}  // namespace sonark
