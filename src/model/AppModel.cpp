#include "model/AppModel.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Probe.h"
#include "model/player/KeptSoundLookup.h"
#include "model/player/PlayerController.h"
#include "platform/DesktopHandoff.h"

#include <QFileInfo>

#include <algorithm>

namespace sonark {

PhotosObserver::PhotosObserver(std::shared_ptr<Scheduler> scheduler, std::function<void()> handler)
    : scheduler_(std::move(scheduler)), handler_(std::move(handler)) {}

void PhotosObserver::libraryChanged() {
    const double now = scheduler_->now();
    if (lastActed_ && now - *lastActed_ <= calmSeconds) return;
    lastActed_ = now;
    if (handler_) handler_();
}

AppModel::AppModel(AppServices services, QObject* parent)
    : QObject(parent), services_(services.completed()) {
    photosStatus.set(libraryPhotosStatus());
    homePathDone.set(services_.settings->boolValue(QStringLiteral("home.pathDone"), false));
    confirmBroad = [](QStringList, QString, FolderWalker::Kind) -> QCoro::Task<bool> { co_return false; };
    // Near copies: the model serves its own port unless one was handed in.
    if (!services.nearCopies) services_.nearCopies = nearCopiesOf(this);
    dropboxUI_ = std::make_unique<DropboxUI>(services_.dropboxClient, services_.dropbox, services_.settings);
    player_ = new PlayerController(playerServices(), this);
    // Made now, so that the names of kept sounds are read at the first reload.
    KeptSoundLookup::of(*this);
    player_->setKeptSound([this](const Clip& clip) { return keptSoundFile(clip); });
    // The store calls on the thread that changed it; a posted call to a
    // model that is gone is dropped with it.
    settingsWatch_ = services_.settings->observe([this](const QString& key) {
        QMetaObject::invokeMethod(this, [this, key] { emit settingChanged(key); }, Qt::QueuedConnection);
    });
}

AppModel::~AppModel() = default;

QPointer<AppModel>& AppModel::current() {
    static QPointer<AppModel> model;
    return model;
}

void AppModel::fieldChanged(AppField field) {
    // Link traffic is stored in the library while one is open, never in a closed one.
    if (field == AppField::index) services_.links->useIndex(index());
    emit changed(field);
}

// MARK: notices and failed writes

void AppModel::noteWriteFailure(const WriteFailureKind& kind, const std::exception& failure) {
    noteWriteFailure(kind, writeFailureCode(failure));
}

void AppModel::noteWriteFailure(const WriteFailureKind& kind, int code) {
    // The journal line comes before the notice.
    services_.journal(QStringLiteral("index.writeFailed"),
                      {{QStringLiteral("what"), kind.journalValue()}, {QStringLiteral("code"), code}});
    notice.set(Notice::problem(indexWriteFailureText(kind, code)));
}

// MARK: settings the model reads

bool AppModel::autoScanNewFiles() const { return autoScanNewFiles(*services_.settings); }

bool AppModel::autoScanNewFiles(const SettingsStore& settings) {
    const auto value = settings.value(QStringLiteral("autoScanNewFiles"));
    if (const bool* on = value ? std::get_if<bool>(&*value) : nullptr) return *on;
    return true;
}

int AppModel::scanLaneCount() const { return scanLaneCount(*services_.settings, services_.performanceCores()); }

int AppModel::scanLaneCount(const SettingsStore& settings, int performanceCores) {
    const qint64 asked = settings.integer(QStringLiteral("scanLanes"), 0);
    // A stored count past 16 (written by other means) would start that many
    // reading threads: 16 is the largest the settings offer.
    if (asked >= 1) return int(std::min<qint64>(asked, 16));
    if (performanceCores < 1) return 2;
    return std::min(performanceCores + 2, 10);
}

// MARK: showing files

void AppModel::revealSource(const SourceRow& source) {
    using K = SourceRow::Kind;
    switch (source.kind) {
    case K::photos:
        // No photo library application on this system: nothing to show.
        return;
    case K::dropboxLink:
        if (const auto address = services_.links->linkAddress(source.id)) services_.desktop->openWebAddress(*address);
        return;
    case K::dropbox: {
        const QString path = (source.path == u"/") ? QString() : source.path;
        if (const auto page = services_.dropbox->webPage(path)) services_.desktop->openWebAddress(*page);
        return;
    }
    case K::videoFolder:
    case K::trackFolder:
        services_.desktop->reveal({source.path});
        return;
    }
}

TaskHandle AppModel::revealClipFiles(const Clip& clip) {
    QStringList paths;
    for (const ClipCopy& place : clip.places()) {
        if (place.sourceKind != SourceRow::Kind::videoFolder && place.sourceKind != SourceRow::Kind::trackFolder)
            continue;
        paths << appendPath(place.sourcePath, place.relPath);
    }
    return revealFiles(std::move(paths));
}

namespace {

QCoro::Task<void> revealExisting(TaskGuard guard, QStringList paths, std::shared_ptr<DesktopHandoff> desktop) {
    if (paths.isEmpty()) co_return;
    // A drive that stopped answering must not hold the check: after 4 s
    // nothing is left to show.
    QFuture<QStringList> check = offMain([paths] {
        return run(4.0, std::nullopt, [paths] {
                   QStringList existing;
                   for (const QString& path : paths)
                       if (QFileInfo::exists(path)) existing << path;
                   return existing;
               })
            .value_or(QStringList{});
    });
    const QStringList kept = co_await guard(std::move(check));
    if (!kept.isEmpty()) desktop->reveal(kept);
}

}  // namespace

TaskHandle AppModel::revealFiles(QStringList paths) {
    return spawnMain(this, [paths = std::move(paths), desktop = services_.desktop](TaskGuard guard) {
        return revealExisting(std::move(guard), paths, desktop);
    });
}

QString AppModel::scanWriteStopText(std::optional<int> code) {
    const QString codePart = code ? QStringLiteral(" (SQLite %1)").arg(*code) : QString();
    const QString middle =
        QStringLiteral(". The scan stopped and no video was counted as failed: they are read on the next scan. ");
    if (code && *code >= 0 && (*code & 0xff) == 13)
        return QStringLiteral("Sonark can\u2019t save what it reads: this computer\u2019s disk is full") + codePart + middle +
               QStringLiteral("Free some space, then scan again.");
    return QStringLiteral("Sonark can\u2019t save what it reads") + codePart + middle +
           QStringLiteral("Quit Sonark and open it again; if it happens again, Help \u2192 Send Feedback.");
}

}  // namespace sonark
