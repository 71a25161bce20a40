/*
 * Passes the settings form's requests on to the model, the playback port and the desktop. Short
 * requests are plain calls, blocking disk work goes to the task pool and comes back as a future,
 * and the one request with two ordered steps runs as a task.
 */
#include "screens/settings/SettingsActions.h"

#include "foundation/MacPaths.h"
#include "platform/DesktopHandoff.h"
#include "screens/kit/Theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sonark {

namespace settingsactions {

// The scan is enqueued only once the marking has finished, so that it finds the videos marked.
QCoro::Task<void> wovenThenScan(TaskGuard guard, QPointer<AppModel> model) {
    QCoro::Task<void> queueing = model->queueWovenVideos();
    co_await guard(std::move(queueing));
    if (model) model->enqueue(Job::scan(), ScanAsk::settings);
}

// The kept-sound folder as the file manager should show it: made private when
// missing. Blocking.
QString keptSoundFolderMade(const QString& dataFolder) {
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("Dropbox Sound"));
    const QFileInfo info(folder);
    // A folder that is there keeps its permissions, and a link is left alone even when its target
    // is missing. A new folder is opened to its owner only.
    if (!info.exists() && !info.isSymLink() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

}  // namespace settingsactions

// Without the prefix the name would mean this method, which would then call itself.
void SettingsActions::applyLook(Look look) { kit::applyLook(look); }

void SettingsActions::queueICloudClips() { model_.queueICloudClips(); }

void SettingsActions::queueWovenThenScan() {
    spawnMain(&model_, [model = QPointer<AppModel>(&model_)](TaskGuard guard) {
        return settingsactions::wovenThenScan(std::move(guard), model);
    });
}

void SettingsActions::planComeback() { model_.scheduleComeback(model_.afterStop, true, 0); }

void SettingsActions::scheduleSoundBackfill(double seconds) { model_.scheduleSoundBackfill(seconds); }

// The index and the port are taken here, on the main thread; the work touches
// only them.
QFuture<PlaybackPort::KeptSoundState> SettingsActions::measureKeptSound() {
    return offMain([index = model_.index(), playback = model_.services().playback] {
        return playback->keptSound(index.get());
    });
}

QFuture<void> SettingsActions::clearKeptSound() {
    return offMain([index = model_.index(), playback = model_.services().playback] {
        // A cap of 0 leaves no room for any kept file.
        playback->trimKeptSoundFiles(index.get(), 0);
    });
}

QFuture<void> SettingsActions::trimKeptSound() {
    return offMain([index = model_.index(), playback = model_.services().playback] {
        // The cap is read when the work runs, not when it is asked.
        playback->trimKeptSoundFiles(index.get(), playback->keptSoundCap());
    });
}

QCoro::Task<AppModel::DropboxTest> SettingsActions::testConnection() { return model_.testDropboxConnection(); }

// The model's own data folder when it was given one (tests, -dataDir), else
// the program's.
QString SettingsActions::dataFolder() const { return model_.dataFolder.isEmpty() ? MacPaths::base() : model_.dataFolder; }

void SettingsActions::revealDataFolder() {
    if (dataFolder().isEmpty()) return;
    model_.services().desktop->reveal({dataFolder()});
}

void SettingsActions::revealKeptSoundFolder() {
    if (dataFolder().isEmpty()) return;
    const QString data = dataFolder();
    std::shared_ptr<DesktopHandoff> desktop = model_.services().desktop;
    QFuture<QString> making = offMain([data] { return settingsactions::keptSoundFolderMade(data); });
    // Given the model as context, the last step runs on the model's thread and is dropped if the
    // model is gone.
    making.then(&model_, [desktop](const QString& folder) { desktop->reveal({folder}); });
}

}  // namespace sonark
