#pragma once

#include "index/InstanceLock.h"
#include "core/TrackTags.h"
#include "model/Ports.h"
#include "model/Scheduler.h"
#include "signature/EngineVersion.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sonark {

class ClipboardPort;
class DesktopHandoff;
struct FootageServices;
class FolderWatcher;
class ICloudTally;
class PhotosLibrary;
class PhotosSource;
class RemoteTraffic;
namespace ClipExporter { class Port; }
class ExportTemp;
class HandoutRunner;
class Index;
class KeepAwake;
class KeyedGate;
class MediaPlayerFactory;
class SettingsStore;
namespace dropbox {
class DropboxClient;
}

// Everything the app model reaches outside itself, handed in at creation so
// that tests pass fakes. program() gives the running program's services.
struct AppServices {
    using JournalFn = std::function<void(const QString& event, const QVariantMap& fields)>;
    using IndexOpener = std::function<std::shared_ptr<Index>(const QString& path)>;
    using InstanceLocker = std::function<InstanceLock::Outcome(const QString& folder)>;

    std::shared_ptr<SettingsStore> settings;
    JournalFn journal;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<KeepAwake> keepAwake;
    InstanceLocker lockInstance;
    // Opens the library file (blocking: called off the main thread); fails as
    // the index's opening does.
    IndexOpener openIndex;
    std::function<int()> performanceCores;
    // The version of the matcher the saved windows are matched with; raised
    // when a matcher change should match saved windows again.
    std::function<int()> engineVersion;
    std::shared_ptr<DesktopHandoff> desktop;
    std::shared_ptr<DropboxPort> dropbox;
    // What footage sources are made with (the Dropbox client, saved listings,
    // sound reads and kept sound, the maker of Dropbox folder sources);
    // program() serves Dropbox folders through the client; left empty: the
    // footage layer's defaults, where Dropbox folders cannot be read.
    std::shared_ptr<const FootageServices> footage;
    // The one Dropbox client (its sign-in, facts and connect). program()
    // gives the process's client and a port answering from it; left empty,
    // there is none: signed out, and a connect says the build cannot sign in.
    std::shared_ptr<dropbox::DropboxClient> dropboxClient;
    // The speed test of the Dropbox connection test; left empty: unavailable.
    std::shared_ptr<DropboxSpeedTestPort> dropboxSpeedTest;
    std::shared_ptr<SharedLinksPort> links;
    std::shared_ptr<PlaybackPort> playback;
    std::shared_ptr<ReleaseReviewPort> releaseReview;
    std::shared_ptr<NearCopiesPort> nearCopies;
    std::shared_ptr<UsagePort> usage;
    // Exports
    std::shared_ptr<ClipExporter::Port> clipExporter;
    // Moment movies: the one private folder they are made in, and its claimed names
    std::shared_ptr<ExportTemp> exportTemp;

    // Answers, notice actions and Home
    std::shared_ptr<ReleaseActionsPort> releaseActions;

    // The shared remote traffic each scan's progress reads (request window,
    // link pool, playback hold); left empty: RemoteTraffic::program().
    std::shared_ptr<RemoteTraffic> remoteTraffic;

    // Quick content keys: one exact-copy decision per file size at a time, for this program's library
    std::shared_ptr<KeyedGate> quickKeyGate;

    // The players of the clip player (a video one and a sound one). Left
    // empty there are none: the headless tool plays nothing, and a clip the
    // window is asked to play says it can't be played here.
    std::shared_ptr<MediaPlayerFactory> mediaPlayers;

    // Folder watching: makes the watcher over the folder sources' roots
    // (standardized path -> source id) with its settle time and change
    // callback; none when nothing is watched. Left empty, it makes none (the
    // tool's commands end before a change settles); program() watches.
    using FolderWatchers = std::function<std::shared_ptr<FolderWatcher>(
        std::map<QString, QString> roots, double settle, std::function<void(const QSet<QString>&)> onChange)>;
    FolderWatchers folderWatchers;
    // The photo library, the one way to it: its access (asked and read),
    // its listing and its change observer; and the running totals of
    // iCloud downloads. Left empty: this system's library
    // (there is none) and a tally over the settings, made when first used.
    std::shared_ptr<PhotosLibrary> photosLibrary;
    std::shared_ptr<ICloudTally> iCloudTally;
    // The reader of that library (its listing and videos, with its memo of
    // cloud identifiers), one for the model's listings and its exports;
    // made over photosLibrary when left empty.
    std::shared_ptr<PhotosSource> photosSource;

    // Clip handouts: the one runner of this host's handouts (made with the
    // clip writer over this photo library and the program's data folder)
    std::shared_ptr<HandoutRunner> handouts;

    // The tags-and-probes refresh: the tags of one track file, and up to
    // `seconds` of a track's sound at 16 kHz mono (none: no sound; may
    // throw). Blocking, on a read thread. Left empty: the catalog's tag
    // reader and the media layer's decoder.
    std::function<std::optional<TrackTags>(const QString& path)> readTrackTags;
    std::function<std::optional<std::vector<float>>(const QString& path, double seconds)> decodeTrackSound;

    // The desktop's clipboard, read for a link to offer (main thread). The
    // window sets its own; left empty: a memory clipboard that never touches
    // the desktop's (the tool, tests).
    std::shared_ptr<ClipboardPort> clipboard;

    // The running program's: the shared settings store and keep-awake, the
    // journal, a timer scheduler on the system clock, the index's opening and
    // instance lock, the desktop's hand-offs; the photo library and the
    // subsystems not built yet are unavailable.
    static AppServices program();
    // Fills every service left empty with the one program() would give, the
    // unavailable ports included (tests set what they fake and leave the rest).
    AppServices completed() const;
};

}  // namespace sonark
