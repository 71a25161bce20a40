#pragma once

#include "core/Rows.h"
#include "footage/PhotosWords.h"
#include "platform/PhotosLibrary.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace sonark {

class ICloudTally;
class SettingsStore;

// What the Photos operations below need of the app model: a few of its
// observable fields, its last reload, the actions they start, and its
// services. The model implements it; tests pass a fake. Every call is made
// on the model's thread.
class PhotosHost {
public:
    virtual ~PhotosHost() = default;

    // The model's copy of the library's authorisation.
    virtual PhotosAuthorization photosStatus() const = 0;
    virtual void setPhotosStatus(PhotosAuthorization status) = 0;
    // The iCloud question while it is shown.
    virtual std::optional<PhotosWords::ICloudAsk> photosICloudAsk() const = 0;
    virtual void setPhotosICloudAsk(std::optional<PhotosWords::ICloudAsk> ask) = 0;

    // Of the last reload: the sources, the unread videos with their reasons,
    // and the video total of the Photos source (none without a count).
    virtual QList<SourceRow> sources() const = 0;
    virtual QList<VideoRow> skippedVideos() const = 0;
    virtual std::optional<qint64> photosVideoTotal() const = 0;

    // Starts adding the Photos library as a source (a task of its own).
    virtual void addPhotosLibrary() = 0;
    // Renews the watching of the sources, the library's changes included.
    virtual void watchPhotos() = 0;
    // Asks for a scan because a setting changed.
    virtual void enqueueSettingsScan() = 0;
    // Queues the clips left unread because they are only in iCloud.
    virtual void queueICloudClips() = 0;

    virtual SettingsStore& settings() = 0;
    virtual void journal(const QString& event, const QVariantMap& fields) = 0;
    virtual PhotosLibrary& photosLibrary() = 0;
    virtual ICloudTally& iCloudTally() = 0;
    // Free bytes on the home folder's disk; none when it cannot be read.
    virtual std::optional<qint64> homeFreeBytes() = 0;
};

// The app model's operations on the Photos library's access and the iCloud
// question.
namespace PhotosModel {

inline const QString wantedKey = QStringLiteral("photos.wanted");
inline const QString iCloudAskedKey = QStringLiteral("photos.iCloudAsked");
inline const QString allowICloudKey = QStringLiteral("allowICloudDownloads");

// Run each time the program becomes active: acts only when the authorisation
// changed since the last look. Once granted, adds the library the user asked
// for, or scans the one already added.
void checkPhotosAccess(PhotosHost& host);
// Journals the access and opens the system's privacy settings.
void openPhotosSettings(PhotosHost& host);
// Shows the iCloud question when clips are unread because they are only in
// iCloud, downloads are off and (unless `force`) it was never answered.
void offerICloudDownloads(PhotosHost& host, bool force);
// Takes the user's answer to the question (shown or not).
void answerICloudAsk(PhotosHost& host, bool yes);

}  // namespace PhotosModel
}  // namespace sonark
