#include "model/AppServices.h"

#include "dropbox/footage/DropboxFootagePorts.h"
#include "dropbox/remote/SoundRead.h"
#include "dropbox/moments/DropboxMomentCutter.h"
#include "exports/ClipExport.h"
#include "exports/ClipExporter.h"
#include "exports/HandoutRunner.h"
#include "footage/PhotosSource.h"
#include "links/LinkFootage.h"
#include "links/LinkRuntime.h"
#include "links/RuntimeLinkSide.h"
#include "foundation/AppPaths.h"
#include "exports/ExportTemp.h"
#include "foundation/Journal.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/KeepAwake.h"
#include "foundation/concurrency/KeyedGate.h"
#include "model/IndexUse.h"
#include "model/playback/ProgramPlayback.h"
#include "model/dropbox/ClientDropboxPort.h"
#include "model/dropbox/PlaySpeedTestPort.h"
#include "dropbox/play/PlayBytes.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxBusy.h"
#include "dropbox/client/LinkSide.h"
#include "platform/DesktopHandoff.h"
#include "foundation/concurrency/PerformanceCores.h"
#include "footage/FolderWatcher.h"
#include "platform/PhotosLibrary.h"
#include "scan/RemoteTraffic.h"
#include "model/links/ClipboardPort.h"
#include "model/links/RuntimeSharedLinks.h"

namespace sonark {

AppServices AppServices::program() {
    AppServices s;
    // Folder watching
    s.folderWatchers = [](std::map<QString, QString> roots, double settle,
                          std::function<void(const QSet<QString>&)> onChange) {
        return std::make_shared<FolderWatcher>(std::move(roots), settle, std::move(onChange));
    };
    // Dropbox: the process's one client, and the port answering from it
    s.dropboxClient = std::shared_ptr<dropbox::DropboxClient>(&dropbox::DropboxClient::shared(), [](dropbox::DropboxClient*) {});
    s.dropbox = std::make_shared<ClientDropboxPort>(s.dropboxClient);
    FootageServices footage;
    footage.audio = dropbox::DropboxAudio::port();
    // Shared links are listed and read through the same client, which reaches
    // their secrets, listings, routes and traffic through the installed side.
    dropbox::LinkSide::install(links::linkSideOver(links::LinkRuntime::shared()));
    s.footage = std::make_shared<const FootageServices>(links::withLinks(
        dropbox::withDropbox(std::move(footage), s.dropboxClient), links::LinkRuntime::shared(), s.dropboxClient));
    // The model's side of shared links: their addresses, forgetting a removed
    // link and storing their traffic.
    s.links = std::make_shared<RuntimeSharedLinks>(links::LinkRuntime::shared());
    // The connection test measures playback reads from Dropbox.
    s.dropboxSpeedTest = std::make_shared<PlaySpeedTestPort>(s.settings);
    return s.completed();
}

AppServices AppServices::completed() const {
    AppServices s = *this;
    // The process-wide objects live as long as the process: shared without
    // ownership.
    if (!s.settings) s.settings = std::shared_ptr<SettingsStore>(&SettingsStore::shared(), [](SettingsStore*) {});
    if (!s.journal) s.journal = [](const QString& event, const QVariantMap& fields) { sonark::journal(event, fields); };
    if (!s.scheduler) s.scheduler = std::make_shared<TimerScheduler>();
    if (!s.keepAwake) s.keepAwake = std::shared_ptr<KeepAwake>(&KeepAwake::shared(), [](KeepAwake*) {});
    if (!s.lockInstance) s.lockInstance = [](const QString& folder) { return InstanceLock::acquire(folder); };
    if (!s.openIndex) s.openIndex = [](const QString& path) { return Index::open(path); };
    if (!s.performanceCores) s.performanceCores = [] { return performanceCoreCount(); };
    if (!s.engineVersion) s.engineVersion = [] { return matcherEngineVersion; };
    if (!s.desktop) s.desktop = DesktopHandoff::system();
    if (!s.dropbox) s.dropbox = std::make_shared<UnavailableDropbox>();
    if (!s.footage) s.footage = std::make_shared<const FootageServices>();
    if (!s.dropboxSpeedTest) s.dropboxSpeedTest = std::make_shared<UnavailableDropboxSpeedTest>();
    if (!s.links) s.links = std::make_shared<UnavailableSharedLinks>();
    if (!s.playback) s.playback = std::make_shared<ProgramPlayback>();
    if (!s.releaseReview) s.releaseReview = std::make_shared<UnavailableReleaseReview>();
    if (!s.nearCopies) s.nearCopies = std::make_shared<UnavailableNearCopies>();
    if (!s.usage) s.usage = std::make_shared<UnavailableUsage>();
    // Exports
    // Moment movies: one export folder per set of services, made at its first use
    if (!s.exportTemp) s.exportTemp = std::make_shared<ExportTemp>();

    // Answers, notice actions and Home
    if (!s.releaseActions) s.releaseActions = std::make_shared<UnavailableReleaseActions>();

    if (!s.remoteTraffic) s.remoteTraffic = RemoteTraffic::program();

    // Quick content keys
    if (!s.quickKeyGate) s.quickKeyGate = std::make_shared<KeyedGate>();

    // Folder watching
    if (!s.folderWatchers)
        s.folderWatchers = [](std::map<QString, QString>, double, std::function<void(const QSet<QString>&)>) {
            return std::shared_ptr<FolderWatcher>();
        };
    if (!s.photosLibrary) s.photosLibrary = std::make_shared<UnavailablePhotosLibrary>();
    if (!s.photosSource) s.photosSource = std::make_shared<PhotosSource>(s.photosLibrary);
    if (!s.clipboard) s.clipboard = std::make_shared<MemoryClipboard>();

    // Clip exports and handouts: the writer and the runner read videos here,
    // from the photo library, or (moments only) through Dropbox
    if (!s.clipExporter || !s.handouts) {
        ClipServices clips;
        clips.photos = s.photosSource;
        // Remote byte reads spread over the process's pool of range fetchers.
        clips.fetchers = RangeFetchers::shared();
        // Dropbox clips play, and their moments are cut, through the playback
        // byte reader.
        clips.playBytes = dropbox::PlayBytes::maker();
        // Link byte reads: a link video's route request, Dropbox's request
        // slots and rate-limit tracking, the client's event notes, the
        // process-wide multi-range verdict and the settings.
        clips.linkNeeds.request = [](const QUrl& url, double timeout) {
            return dropbox::LinkSide::current()->request(url, timeout);
        };
        clips.linkNeeds.waitForSlot = [](std::stop_token stop) { return dropbox::DropboxBusy::shared().waitForSlot(stop); };
        clips.linkNeeds.noteRefusal = [client = s.dropboxClient] {
            (client ? *client : dropbox::DropboxClient::shared()).countTrouble(dropbox::Counter::rateLimited);
        };
        clips.linkNeeds.noteEvent = [client = s.dropboxClient](const QString& name, const QVariantMap& fields) {
            (client ? *client : dropbox::DropboxClient::shared()).noteEvent(name, fields);
        };
        clips.linkNeeds.multiRangeRefused = [] { setDropboxMultiRange(MultiRange::no); };
        clips.linkNeeds.settings = s.settings;
        // Moments of videos that only Dropbox holds are cut into "Dropbox Moments".
        clips.moments = std::make_shared<dropbox::DropboxMomentCutter>();
        if (!s.clipExporter) s.clipExporter = std::make_shared<ClipExporter::Writer>(clips, s.exportTemp);
        if (!s.handouts) {
            ClipHandout::Maker maker;
            maker.services = clips;
            maker.temp = s.exportTemp;
            maker.dataFolder = AppPaths::resolved().url;
            s.handouts = std::make_shared<HandoutRunner>(
                [maker](const ClipHandout::Request& request, double now, const HandoutRunner::Progress& progress,
                        std::stop_token stop) { return maker.make(request, std::nullopt, now, progress, stop); },
                [](const Clip& clip) { return ClipHandout::sourceLabel(clip, std::nullopt); });
        }
    }
    return s;
}

}  // namespace sonark
