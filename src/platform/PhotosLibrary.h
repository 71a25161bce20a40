#pragma once

// The photo library as the program reaches it: a port of our own, because
// this system has no photo library service. The footage layer builds the
// Photos source, its requests and the iCloud question on it; the running
// program gets UnavailablePhotosLibrary, and tests a scripted fake.

#include "core/Failure.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sonark {

// The library's read-write authorisation, as the library reports it.
// `unavailable`: there is no library on this system at all.
enum class PhotosAuthorization { notDetermined, restricted, denied, authorized, limited, unavailable };

// What the user allowed, as the screens and the journal speak of it.
enum class PhotosAccess { full, limited, denied, notAsked };

QString toText(PhotosAccess access);
std::optional<PhotosAccess> photosAccessFromText(const QString& text);
// Any status that is not an answer of the user (restricted, unavailable) is
// denied: nothing can be read.
PhotosAccess photosAccess(PhotosAuthorization status);
// Full or limited: the library may be listed and read.
bool granted(PhotosAccess access);
bool granted(PhotosAuthorization status);

// An error as the library or the network reports it: a domain and a number,
// the way the scan's failure wording tells passing failures from lasting ones.
class PlatformError : public Failure {
public:
    PlatformError(QString domain, int code, std::string userText = {});

    const QString& domain() const noexcept { return domain_; }
    int number() const noexcept { return number_; }

    // The photo library's errors.
    static inline const QString photosDomain = QStringLiteral("Photos");
    static constexpr int photosNetworkAccessRequired = 3164;
    static constexpr int photosNetworkError = 3169;
    static constexpr int photosAccessDenied = 3311;
    // Network transfers' errors.
    static inline const QString urlDomain = QStringLiteral("URL");
    static constexpr int networkConnectionLost = -1005;

    static PlatformError connectionLost();

private:
    QString domain_;
    int number_ = 0;
};

// A file of an asset, as the library keeps it.
struct PhotosResource {
    enum class Type { video, fullSizeVideo, photo, audio, other };
    Type type = Type::other;
    QString originalFilename;

    bool operator==(const PhotosResource&) const = default;
};

// One video asset of the library, as a fetch describes it.
struct PhotosVideoFacts {
    QString localID;
    QList<PhotosResource> resources;
    std::optional<double> created;   // seconds since 1970
    std::optional<double> modified;  // seconds since 1970
    double duration = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool hasLocation = false;

    bool operator==(const PhotosVideoFacts&) const = default;
};

// How a video request may be delivered.
enum class PhotosDelivery { automatic, mediumQuality, fastFormat };

struct PhotosVideoOptions {
    bool networkAllowed = false;
    PhotosDelivery delivery = PhotosDelivery::automatic;
    // Download fractions from 0 to 1, on any thread; none: not reported.
    std::function<void(double)> progress;
};

// What the library delivers for one video request. `file` is the video as a
// local file the media layer can read; `error` is the library's own error
// (a PlatformError), when it gave one.
struct PhotosVideoResult {
    std::optional<QString> file;
    bool inCloud = false;
    bool cancelled = false;
    std::exception_ptr error;
};

class PhotosLibrary {
public:
    using ResultHandler = std::function<void(PhotosVideoResult)>;

    virtual ~PhotosLibrary() = default;

    // The read-write authorisation now; never asks the user.
    virtual PhotosAuthorization authorization() const = 0;
    // Asks the user when never asked (blocking); answers the status after.
    virtual PhotosAuthorization requestAuthorization() = 0;

    // Every video asset, newest first. `counted` is told how many there are
    // before the first one is handed to `each`; `each` answers false to end
    // the fetch early.
    virtual void fetchVideos(const std::function<void(qsizetype)>& counted,
                             const std::function<bool(const PhotosVideoFacts&)>& each) = 0;
    // Whether an asset has this local identifier.
    virtual bool hasAsset(const QString& localID) = 0;
    // Cloud identifiers of local identifiers; those without one are left out.
    virtual QHash<QString, QString> cloudIDs(const QStringList& localIDs) = 0;

    // Starts a request of the video with this local identifier; answers the
    // request's number (never 0). `done` is called once, on any thread, and
    // possibly before this call returns.
    virtual qint32 requestVideo(const QString& localID, const PhotosVideoOptions& options, ResultHandler done) = 0;
    // Asks the library to cancel a started request; its result then comes
    // marked cancelled (or not at all when it already came).
    virtual void cancelRequest(qint32 requestID) = 0;
    // Writes the asset's video resource to `path` (blocking); throws the
    // library's error.
    virtual void writeVideoResource(const QString& localID, const QString& path, bool networkAllowed) = 0;
    // The asset with this local identifier, with its resources; none when
    // the library has no such asset. A library that cannot fetch has none.
    virtual std::optional<PhotosVideoFacts> fetchAsset(const QString& localID);
    // Writes one resource of the asset to `path` as the library stores it,
    // downloading it when `networkAllowed` (blocking); throws the library's
    // error. A library that cannot fetch throws its access error.
    virtual void writeResource(const QString& localID, const PhotosResource& resource, const QString& path,
                               bool networkAllowed);

    // Free bytes where the library downloads to; none when it cannot be read.
    virtual std::optional<qint64> freeSpace() const = 0;
    // Calls `changed` after changes of the library until the answer is dropped.
    virtual std::shared_ptr<void> observeChanges(std::function<void()> changed) = 0;
    // Opens the system's privacy settings for the library.
    virtual void openPrivacySettings() = 0;
};

// The library of this system: there is none. Nothing is listed, fetched or
// opened; a request cannot start.
class UnavailablePhotosLibrary final : public PhotosLibrary {
public:
    PhotosAuthorization authorization() const override { return PhotosAuthorization::unavailable; }
    PhotosAuthorization requestAuthorization() override { return PhotosAuthorization::unavailable; }
    void fetchVideos(const std::function<void(qsizetype)>& counted,
                     const std::function<bool(const PhotosVideoFacts&)>&) override;
    bool hasAsset(const QString&) override { return false; }
    QHash<QString, QString> cloudIDs(const QStringList&) override { return {}; }
    // Nothing starts: the callers check the authorisation first, and one that
    // does not gets the access error, delivered inside the call.
    qint32 requestVideo(const QString& localID, const PhotosVideoOptions& options, ResultHandler done) override;
    void cancelRequest(qint32) override {}
    // Throws the access error.
    void writeVideoResource(const QString& localID, const QString& path, bool networkAllowed) override;
    // Of the Pictures folder, else the home folder: the space downloads would take.
    std::optional<qint64> freeSpace() const override;
    std::shared_ptr<void> observeChanges(std::function<void()>) override { return nullptr; }
    // Nothing to open on this system.
    void openPrivacySettings() override {}
};

// Free bytes for an unprivileged user on the file system of `folder`
// (available blocks times fragment size); none when it cannot be read.
std::optional<qint64> freeBytes(const QString& folder);
// Of the user's Pictures folder (the XDG one), else of the home folder.
std::optional<qint64> picturesFreeBytes();
// Of the home folder.
std::optional<qint64> homeFreeBytes();

}  // namespace sonark
