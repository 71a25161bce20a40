// The model's side of photo-library access: it hosts the Photos operations
// of the footage layer (the access check, the iCloud question and its
// answer), queues the clips kept only in iCloud once downloads are allowed,
// and adds the library as a source after asking for access.
//
// This system has no photo library: the program's library answers
// "unavailable", so an add ends refused and nothing is ever listed.

#include "core/ReasonTexts.h"
#include "footage/ICloudTally.h"
#include "footage/PhotosHost.h"
#include "foundation/SettingsStore.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexRetries.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "platform/PhotosLibrary.h"
#include "model/FieldWrites.h"

namespace sonark {

namespace {

// Anything but the three named answers becomes denied, an unavailable library included. To tell
// those two apart, ask photoLibraryAvailable, which reads the library's own answer.
PhotosStatus statusOfAuthorization(PhotosAuthorization status) {
    switch (status) {
    case PhotosAuthorization::notDetermined: return PhotosStatus::notDetermined;
    case PhotosAuthorization::authorized: return PhotosStatus::authorized;
    case PhotosAuthorization::limited: return PhotosStatus::limited;
    default: return PhotosStatus::denied;
    }
}

// Not a full inverse of the function above: an unavailable library was stored as denied and comes
// back as denied.
PhotosAuthorization authorizationOfStatus(PhotosStatus status) {
    switch (status) {
    case PhotosStatus::notDetermined: return PhotosAuthorization::notDetermined;
    case PhotosStatus::authorized: return PhotosAuthorization::authorized;
    case PhotosStatus::limited: return PhotosAuthorization::limited;
    case PhotosStatus::denied: break;
    }
    return PhotosAuthorization::denied;
}

// What the Photos operations reach of the model.
class ModelPhotosHost final : public PhotosHost {
public:
    // A host is made on the stack for one Photos operation and holds the model by reference, so it
    // must not be kept past that call.
    explicit ModelPhotosHost(AppModel& model) : model_(model) {}

    PhotosAuthorization photosStatus() const override { return authorizationOfStatus(model_.photosStatus()); }
    void setPhotosStatus(PhotosAuthorization status) override { writeField(model_.photosStatus).set(statusOfAuthorization(status)); }
    std::optional<PhotosWords::ICloudAsk> photosICloudAsk() const override { return model_.photosICloudAsk(); }
    void setPhotosICloudAsk(std::optional<PhotosWords::ICloudAsk> ask) override { writeField(model_.photosICloudAsk).set(std::move(ask)); }
    QList<SourceRow> sources() const override { return model_.sources(); }
    QList<VideoRow> skippedVideos() const override { return model_.skippedVideos(); }
    std::optional<qint64> photosVideoTotal() const override {
        const auto count = model_.sourceCounts().find(QStringLiteral("photos"));
        // No count yet is told apart from a count of zero.
        if (count == model_.sourceCounts().end()) return std::nullopt;
        return count->second.total;
    }
    void addPhotosLibrary() override { model_.addPhotosSource(); }
    void watchPhotos() override { model_.watchFolders(); }
    void enqueueSettingsScan() override { model_.enqueue(Job::scan(), ScanAsk::settings); }
    void queueICloudClips() override { model_.queueICloudClips(); }
    SettingsStore& settings() override { return *model_.services().settings; }
    void journal(const QString& event, const QVariantMap& fields) override { model_.services().journal(event, fields); }
    PhotosLibrary& photosLibrary() override { return *model_.services().photosLibrary; }
    ICloudTally& iCloudTally() override { return model_.iCloudTally(); }
    // The qualified name reaches the free function; without it the method would call itself.
    std::optional<qint64> homeFreeBytes() override { return sonark::homeFreeBytes(); }

private:
    AppModel& model_;
};

}  // namespace

// Asks the library now, whereas photosStatus holds the answer last written to the model.
PhotosStatus AppModel::libraryPhotosStatus() const { return statusOfAuthorization(services_.photosLibrary->authorization()); }

bool AppModel::photoLibraryAvailable() const {
    return services_.photosLibrary->authorization() != PhotosAuthorization::unavailable;
}

namespace {

// Shared end of both tasks below. The reload finishes before the scan is queued; watch is set when
// a source was added and left off when clips are merely tried again.
QCoro::Task<void> reloadThenScan(TaskGuard guard, QPointer<AppModel> self, ScanAsk why, bool watch) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    if (watch) self->watchFolders();
    self->enqueue(Job::scan(), why);
}

// The id is fixed, so there can be one Photos source, and the lookups by "photos" in this file
// depend on it.
SourceRow photosSourceRow(double now) {
    SourceRow row;
    row.id = QString::fromLatin1("photos");
    row.kind = SourceRow::Kind::photos;
    row.name = QString::fromLatin1("Photos library");
    row.addedAt = now;
    return row;
}

// Asks for access, stores the answer, then saves the source and scans. The wish for the library is
// remembered before any of the early returns, so neither a refusal nor a missing index loses it.
QCoro::Task<void> addPhotosBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<PhotosLibrary> library) {
    // The question is put when no answer exists yet; an earlier answer is taken as it stands. The
    // lambda holds the library itself, not the model.
    QFuture<PhotosAuthorization> asking = offMain([library] {
        const PhotosAuthorization now = library->authorization();
        return now == PhotosAuthorization::notDetermined ? library->requestAuthorization() : now;
    });
    const PhotosAuthorization status = co_await guard(std::move(asking));
    // Written before the answer is judged, so the screens show a refusal as well.
    writeField(self->photosStatus).set(statusOfAuthorization(status));
    const PhotosAccess access = photosAccess(status);
    // Remembered whatever the answer: the library is added by itself once
    // access is granted.
    self->services().settings->set(PhotosModel::wantedKey, true);
    if (!granted(access)) {
        self->services().journal(QString::fromLatin1("photos.denied"), {{QString::fromLatin1("access"), toText(access)}});
        writeField(self->notice).set(Notice::problem(QString::fromUtf8(
            "Sonark isn\u2019t allowed to read Photos. Allow it in the system settings, then come back: the library is "
            "added by itself.")));
        co_return;
    }
    const std::shared_ptr<Index> index = self->index();
    if (!index) co_return;
    // An existing row is left untouched, so adding the library again does not reset its stored
    // fields or its date.
    QFuture<bool> saving = offMain([index] {
        if (index->sources().source(QString::fromLatin1("photos"))) return true;
        index->sources().saveSource(photosSourceRow(index->now()));
        return true;
    });
    // Carries the failure out of the handler, to be rethrown below where noteWriteFailure can be
    // given the exception itself.
    std::exception_ptr failure;
    try {
        co_await guard(std::move(saving));
    } catch (const TaskEnded&) {
        // The end of the task is not a failed save, so it passes on without a notice. This handler
        // has to stay ahead of the general one.
        throw;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            self->noteWriteFailure(WriteFailureKind::add(QString::fromLatin1("the Photos library")), error);
        }
        co_return;
    }
    // Limited access still counts as added, but the notice says that only the chosen videos are
    // seen.
    writeField(self->notice).set(Notice::info(
        access == PhotosAccess::limited
            ? QString::fromUtf8("Added the videos you chose in Photos. Sonark sees only those: give it Full Access in "
                                "the system settings to scan the whole library.")
            : QString::fromUtf8("Added the Photos library. Sonark only reads it.")));
    // Awaited without a guard here because reloadThenScan guards its own wait, and nothing of the
    // model is used afterwards.
    QCoro::Task<void> scanning = reloadThenScan(guard, self, ScanAsk::added, true);
    co_await std::move(scanning);
}

// Marks the clips for another try in the index, then tells the user and scans. If the marking
// fails, a problem notice is shown and no scan is queued.
QCoro::Task<void> queueICloudBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index, QStringList ids) {
    QFuture<void> retrying = offMain([index, ids] { IndexRetries::retryVideos(*index, ids); });
    std::optional<QString> failed;
    try {
        co_await guard(std::move(retrying));
    } catch (const TaskEnded&) {
        throw;
    } catch (const std::exception& error) {
        // The text is copied, as the exception is gone once the handler ends.
        failed = QString::fromUtf8(error.what());
    }
    if (failed) {
        writeField(self->notice).set(Notice::problem(QString::fromUtf8("Couldn't queue the iCloud clips: ") + *failed));
        co_return;
    }
    self->services().journal(QString::fromLatin1("scan.iCloudAllowed"), {{QString::fromLatin1("videos"), qint64(ids.size())}});
    writeField(self->notice).set(Notice::info(AppModel::iCloudQueuedText(ids.size())));
    QCoro::Task<void> scanning = reloadThenScan(guard, self, ScanAsk::settings, false);
    co_await std::move(scanning);
}

}  // namespace

// The tally given with the services comes first. Otherwise the model makes one on the first call
// and keeps it, so that what is expected and what is counted later meet in the same object.
ICloudTally& AppModel::iCloudTally() {
    if (services_.iCloudTally) return *services_.iCloudTally;
    if (!ownICloudTally) ownICloudTally = std::make_shared<ICloudTally>(services_.settings);
    return *ownICloudTally;
}

QString AppModel::iCloudQueuedText(qint64 clips) {
    return QStringLiteral("Reading ") + Wording::counted(clips, QStringLiteral("clip")) +
           QStringLiteral(" from iCloud. Photos fetches the small version of each.");
}

void AppModel::checkPhotosAccess() {
    ModelPhotosHost host(*this);
    PhotosModel::checkPhotosAccess(host);
}

void AppModel::offerICloudDownloads() { offerICloudDownloads(false); }

void AppModel::offerICloudDownloads(bool force) {
    ModelPhotosHost host(*this);
    PhotosModel::offerICloudDownloads(host, force);
}

void AppModel::answerICloudAsk(bool yes) {
    ModelPhotosHost host(*this);
    PhotosModel::answerICloudAsk(host, yes);
}

// Picks the skipped videos whose reason is that they are kept only in iCloud. With no index or no
// such video it ends silently, without a notice or a scan.
void AppModel::queueICloudClips() {
    const std::shared_ptr<Index> opened = index();
    if (!opened) return;
    QStringList ids;
    QStringList localIDs;
    for (const VideoRow& video : skippedVideos()) {
        if (video.reason != ReasonText::iCloudOnly) continue;
        ids << video.id;
        // The tally is given ids without the prefix: p:AB12 is expected as AB12, while the index
        // is asked to retry p:AB12.
        if (video.id.startsWith(u"p:")) localIDs << video.id.mid(2);
    }
    if (ids.isEmpty()) return;
    // Told before the task starts, so the clips are already expected when the scan gets to them.
    iCloudTally().expect(localIDs);
    spawnMain(this, [self = QPointer<AppModel>(this), opened, ids](TaskGuard guard) {
        return queueICloudBody(std::move(guard), self, opened, ids);
    });
}

// Starts even with no index open, because the question of access and the remembered wish do not
// need one.
TaskHandle AppModel::addPhotosSource() {
    return spawnMain(this, [self = QPointer<AppModel>(this), library = services_.photosLibrary](TaskGuard guard) {
        return addPhotosBody(std::move(guard), self, library);
    });
}

}  // namespace sonark
