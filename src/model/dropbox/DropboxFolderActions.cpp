// The model's actions on Dropbox folders: adding one as a source (refused when
// it is read already), the woven videos read whole, and the connection test.

#include "core/ReasonTexts.h"
#include "dropbox/WholeSpan.h"
#include "footage/DropboxRoots.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Traffic.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexRetries.h"
#include "index/IndexSources.h"
#include "dropbox/client/DropboxClient.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/IndexUse.h"

#include <QUuid>

namespace sonark {

namespace folderactions {

const QString heldHereTail = QStringLiteral(
    "the videos there are read where they are, and the online-only ones from Dropbox, the sound only, without "
    "downloading them.");

// What the off-main part of an add found: read through a footage folder, a
// refused store, or the stored row.
struct AddOutcome {
    std::optional<SourceRow> heldBy;
    std::optional<int> failedCode;
    std::optional<SourceRow> stored;
};

// The first enabled footage folder, in order, that reads `path` through one
// of this computer's Dropbox folders where it exists on disk. Looks at the
// disk: off the main thread.
std::optional<SourceRow> heldHere(const QList<SourceRow>& sources, const QString& path, const QString& key,
                                  const DropboxPort& port) {
    std::optional<QStringList> roots;
    for (const SourceRow& source : sources) {
        if (source.kind != SourceRow::Kind::videoFolder || !source.enabled) continue;
        if (!roots) roots = port.localFolders();
        for (const DropboxRoots::Part& part : DropboxRoots::parts(source.path, *roots)) {
            const bool covers = part.folder.isEmpty() || part.folder == key || key.startsWith(part.folder + u'/');
            // Only a folder synced to this computer is read here; matchLocal
            // finds it whatever the case of its name on disk.
            if (covers && DropboxRoots::matchLocal(part.root, key.isEmpty() ? QString() : path)) return source;
        }
    }
    return std::nullopt;
}

QString newSourceID() {
    return QStringLiteral("d-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

// A new id no source has: 32 random bits stored by an upsert would otherwise
// replace another source's row and give it the new folder's videos.
QString unusedID(const QList<SourceRow>& sources, const std::function<QString()>& draw) {
    QSet<QString> taken;
    for (const SourceRow& source : sources) taken.insert(source.id);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString id = draw ? draw() : newSourceID();
        if (!taken.contains(id)) return id;
    }
    throw std::runtime_error("no free Dropbox source id");
}

AddOutcome addOffMain(Index& index, const QList<SourceRow>& published, const DropboxPort& port, const QString& path,
                      const QString& key, const QString& name, const std::function<QString()>& draw) {
    AddOutcome outcome;
    const QList<SourceRow> sources = AppModel::currentSources(index, published);
    outcome.heldBy = heldHere(sources, path, key, port);
    if (outcome.heldBy) return outcome;
    try {
        SourceRow row;
        row.id = unusedID(sources, draw);
        row.kind = SourceRow::Kind::dropbox;
        row.name = name;
        row.path = path;
        row.addedAt = index.now();
        row.enabled = true;
        row.mastersOnly = true;
        index.sources().saveSource(row);
        outcome.stored = row;
    } catch (const std::exception& failure) {
        outcome.failedCode = writeFailureCode(failure);
    }
    return outcome;
}

QCoro::Task<void> addBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened, QString path,
                          QString key, QString name, std::optional<dropbox::DropboxWords::Estimate> estimate) {
    QFuture<AddOutcome> working =
        offMain(AppModel::writeLane(), [opened, published = self->sources(), port = self->services().dropbox, path, key,
                                        name, draw = self->drawDropboxSourceID] {
            return addOffMain(*opened, published, *port, path, key, name, draw);
        });
    const AddOutcome outcome = co_await guard(std::move(working));
    if (outcome.heldBy) {
        const bool whole = key.isEmpty();
        self->services().journal(QStringLiteral("dropbox.folderHeldHere"), {{QStringLiteral("whole"), whole}});
        const QString opening = whole ? QStringLiteral("Your Dropbox") : name;
        writeField(self->notice)
            .set(Notice::info(opening +
                              QStringLiteral(" is already read through the Dropbox folder on this computer, as part of \u201C") +
                              outcome.heldBy->name + QStringLiteral("\u201D: ") + heldHereTail));
        co_return;
    }
    if (outcome.failedCode) {
        self->noteWriteFailure(WriteFailureKind::add(name), *outcome.failedCode);
        co_return;
    }
    self->services().journal(QStringLiteral("dropbox.folderAdded"), {});
    writeField(self->notice).set(Notice::info(dropbox::DropboxWords::folderAdded(name, estimate)));
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->enqueue(Job::scan(), ScanAsk::added);
}

// Approves the ids for one whole read, then makes them waiting again; the
// approval stays when the reset fails. Blocking: off the main thread.
void approveAndRetry(Index& index, const std::shared_ptr<SettingsStore>& settings, const QStringList& ids) {
    WholeSpan::Reads::allowOnceIn(settings, ids);
    IndexRetries::retryVideos(index, ids);
}

QCoro::Task<void> readWovenBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened,
                                QStringList ids, qint64 bytes) {
    QFuture<std::optional<int>> working =
        offMain(AppModel::writeLane(), [opened, settings = self->services().settings, ids]() -> std::optional<int> {
            try {
                approveAndRetry(*opened, settings, ids);
                return std::nullopt;
            } catch (const std::exception& failure) {
                return writeFailureCode(failure);
            }
        });
    const std::optional<int> failed = co_await guard(std::move(working));
    if (failed) {
        self->noteWriteFailure(WriteFailureKind::queue(), *failed);
        co_return;
    }
    self->services().journal(QStringLiteral("dropbox.wholeSpanApproved"),
                             {{QStringLiteral("files"), qint64(ids.size())}, {QStringLiteral("mb"), bytes / 1'000'000}});
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->enqueue(Job::scan(), ScanAsk::woven);
}

QStringList idsOf(const QList<VideoRow>& videos) {
    QStringList ids;
    for (const VideoRow& video : videos) ids << video.id;
    return ids;
}

// The Dropbox path in a Dropbox video's id ("d:" + source + ":" + path); none
// when the id is not of that source or carries no path.
std::optional<QString> dropboxPathOf(const IndexQueue::DropboxVideo& video) {
    const QString prefix = QStringLiteral("d:") + video.sourceID + u':';
    if (!video.id.startsWith(prefix) || video.id.size() == prefix.size()) return std::nullopt;
    return video.id.mid(prefix.size());
}

const QString noVideoText = QStringLiteral("Add a Dropbox folder first: the test reads one of its videos.");

}  // namespace folderactions

QString AppModel::dropboxFolderKey(const QString& path) {
    if (path.isEmpty() || path == QStringLiteral("/")) return {};
    return path.normalized(QString::NormalizationForm_C).toLower();
}

std::optional<TaskHandle> AppModel::addDropboxFolder(QString path, QString name,
                                                     std::optional<dropbox::DropboxWords::Estimate> estimate) {
    if (!index()) return std::nullopt;
    if (path.isEmpty()) path = QStringLiteral("/");
    const QString key = dropboxFolderKey(path);
    // A Dropbox source that is the folder or holds it, enabled or not; the
    // whole Dropbox has the empty key and so holds every folder.
    for (const SourceRow& source : sources()) {
        if (source.kind != SourceRow::Kind::dropbox) continue;
        const QString known = dropboxFolderKey(source.path);
        if (known == key) {
            writeField(notice).set(Notice::info(source.name + QStringLiteral(" is already read from Dropbox.")));
            return std::nullopt;
        }
        if (key.startsWith(known + u'/')) {
            writeField(notice).set(
                Notice::info(name + QStringLiteral(" is already read as part of ") + source.name + QStringLiteral(".")));
            return std::nullopt;
        }
    }
    return spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), path, key, name, estimate](TaskGuard guard) {
        return folderactions::addBody(std::move(guard), self, opened, path, key, name, estimate);
    });
}

QList<VideoRow> AppModel::wovenVideos() const {
    QList<VideoRow> found;
    for (const VideoRow& video : skippedVideos())
        if (video.reason == ReasonText::woven && video.size <= wovenReadLimit) found << video;
    return found;
}

QList<VideoRow> AppModel::wovenTooBig() const {
    QList<VideoRow> found;
    for (const VideoRow& video : skippedVideos())
        if (video.reason == ReasonText::woven && video.size > wovenReadLimit) found << video;
    return found;
}

std::optional<TaskHandle> AppModel::readWovenInFull() {
    const QList<VideoRow> woven = wovenVideos();
    if (!index() || woven.isEmpty()) return std::nullopt;
    qint64 bytes = 0;
    for (const VideoRow& video : woven) bytes += video.size;
    return spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), ids = folderactions::idsOf(woven),
                            bytes](TaskGuard guard) {
        return folderactions::readWovenBody(std::move(guard), self, opened, ids, bytes);
    });
}

QCoro::Task<void> AppModel::queueWovenVideos() {
    if (WholeSpan::gigabytesPerDay(*services_.settings) == 0) co_return;
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    const QStringList ids = folderactions::idsOf(wovenVideos());
    if (ids.isEmpty()) co_return;
    QPointer<AppModel> self(this);
    QFuture<void> resetting = offMain(writeLane(), [opened, ids] {
        try {
            IndexRetries::retryVideos(*opened, ids);
        } catch (const std::exception&) {
            // Left as they were: the next pass or approval tries again.
        }
    });
    co_await std::move(resetting);
    if (!self) co_return;
    QCoro::Task<void> reloading = self->reload();
    co_await std::move(reloading);
}

bool AppModel::dropboxTestOffered() const { return services_.dropboxSpeedTest->available(); }

QCoro::Task<AppModel::DropboxTest> AppModel::testDropboxConnection() {
    using folderactions::noVideoText;
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return DropboxTest{{}, noVideoText};
    const std::shared_ptr<dropbox::DropboxClient> client = services_.dropboxClient;
    const std::shared_ptr<DropboxSpeedTestPort> speedTest = services_.dropboxSpeedTest;
    // Everything below blocks (the index, the secrets store, the network)
    // and runs off the main thread; the model is not touched again.
    QFuture<DropboxTest> testing = offMain([opened, client, speedTest]() -> DropboxTest {
        const std::optional<IndexQueue::DropboxVideo> video = opened->queue().largestDropboxVideo();
        const std::optional<QString> path = video ? folderactions::dropboxPathOf(*video) : std::nullopt;
        if (!path) return {{}, noVideoText};
        if (!client || !client->isConnected()) return {{}, QStringLiteral("Connect Dropbox first.")};
        Traffic& traffic = Traffic::shared();
        // A hold already active belongs to a clip playing: it stays.
        const bool wasHeld = traffic.active();
        traffic.startPlayHold();
        const auto release = [&] {
            if (!wasHeld) traffic.endPlayHold();
        };
        Dropbox::Link link;
        try {
            link = client->link(*path, true);
        } catch (const std::exception&) {
            release();
            return {{}, QStringLiteral("Dropbox can't be reached right now. Check the connection.")};
        }
        DropboxTest result;
        try {
            result.measurements = speedTest->run(link.url, link.size > 0 ? link.size : video->size);
        } catch (const std::exception&) {
            // A test that could not run measured nothing.
        }
        release();
        if (std::none_of(result.measurements.cbegin(), result.measurements.cend(),
                         [](const DropboxSpeedTestPort::Result& m) { return m.bytes > 0; }))
            result.message = QStringLiteral("Dropbox sent nothing. Check the connection and test again.");
        return result;
    });
    co_return co_await std::move(testing);
}

}  // namespace sonark
