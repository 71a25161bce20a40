/*
 * Copies what the window shows out of the app model into plain structs, so that the code working
 * out texts and rows never needs the model itself. The title and subtitle readers look at the
 * current screen first and fill just the fields its text uses. The sidebar reader gathers the
 * most, and builds on the Dropbox reader and on the check of which parts the system offers.
 * Results are snapshots and must be read again after the model changes.
 */
#include "screens/window/logic/WindowInputs.h"

#include "model/AppModel.h"
#include "platform/PhotosLibrary.h"

namespace sonark {

// Each service pointer is tested before it is used, so a service that is absent counts as not
// offered. Photos are offered for every authorization value except unavailable.
PartsOffered PartsOffered::of(const AppModel& model) {
    const AppServices& services = model.services();
    PartsOffered offered;
    offered.photos = services.photosLibrary &&
                     services.photosLibrary->authorization() != PhotosAuthorization::unavailable;
    offered.dropbox = services.dropbox && services.dropbox->available();
    offered.links = services.links && services.links->available();
    return offered;
}

namespace WindowInputs {

TitleInputs title(const AppModel& model) {
    TitleInputs in;
    in.screen = model.screen();
    // When no name is found the field stays empty, and windowTitle falls back to a general word
    // such as "Finds" or "Release".
    if (in.screen.kind == Screen::Kind::found && in.screen.id) in.artistName = model.findGroup(*in.screen.id);
    if (in.screen.kind == Screen::Kind::release && in.screen.id)
        if (auto release = model.releaseGroup(*in.screen.id)) in.releaseName = release->name;
    return in;
}

// Fields the current screen does not use keep their defaults. windowSubtitle switches on the same
// screen kind, so a field newly read there for some kind must also be filled under that kind here.
SubtitleInputs subtitle(const AppModel& model) {
    SubtitleInputs in;
    in.screen = model.screen();
    using K = Screen::Kind;
    switch (in.screen.kind) {
    case K::releases: in.releases = model.releases().size(); break;
    case K::catalog:
        // One entry per track, repeats included: the subtitle takes the track count from the
        // length of this list and removes repeated artists itself.
        for (const TrackRow& track : model.tracks()) in.trackArtists.append(track.artist);
        break;
    case K::footage: in.counts = model.counts(); break;
    case K::dropbox: {
        const DropboxUI& ui = model.dropboxUI();
        in.dropbox = {ui.connected(), ui.locked(), ui.stuck(), ui.accountName(), dropboxSourceCount(model.sources())};
        break;
    }
    case K::folders:
    case K::links:
        // The two screens share one pass that fills both counters; the subtitle then reads the one
        // belonging to its screen.
        for (const SourceRow& source : model.sources()) {
            if (source.kind == SourceRow::Kind::videoFolder) ++in.videoFolders;
            if (source.kind == SourceRow::Kind::dropboxLink) ++in.linkSources;
        }
        break;
    case K::skipped: in.skippedVideos = model.skippedVideos().size(); break;
    case K::scan: {
        const ScanProgress& progress = model.scanState().progress();
        in.phase = progress.phase;
        in.scanDone = progress.done;
        in.scanTotal = progress.total;
        break;
    }
    case K::found:
    case K::release:
    case K::toReview:
    case K::newFinds:
        in.songs = model.songs();
        in.selectedSongID = model.selectedSongID();
        in.selectedClipID = model.selectedClipID();
        in.newSince = model.newSince();
        // The position is worked out only when a song and a clip are both selected and the song is
        // listed, the same condition under which songLine uses it.
        if (in.selectedSongID && in.selectedClipID)
            for (const SongGroup& song : in.songs)
                if (song.id == *in.selectedSongID) in.clipPosition = model.clipPositionText(song.clips.toList());
        break;
    default: break;
    }
    return in;
}

DropboxSidebarRow::Connection dropbox(const AppModel& model) {
    const DropboxUI& ui = model.dropboxUI();
    DropboxSidebarRow::Connection c;
    c.connected = ui.connected();
    c.locked = ui.locked();
    c.stuck = ui.stuck();
    c.accountName = ui.accountName();
    c.synced = ui.synced();
    c.problems = ui.problems();
    // Lines are reduced to their text and waiting flag, in the order the Dropbox state gives them.
    for (const DropboxUI::Line& line : ui.lines()) c.lines.append({line.text, line.waiting});
    return c;
}

// The hidden set is not written here, so it keeps its default from hiddenScreens().
SidebarInputs sidebar(const AppModel& model, bool releasesOpen, bool artistsOpen, const KeyTexts& keys) {
    SidebarInputs in;
    in.releases = model.releases();
    in.tracks = model.tracks().size();
    in.sidebarRecordings = model.sidebarRecordings();
    in.newCount = model.newCount();
    in.newSince = model.newSince();
    in.toReviewCount = model.toReviewCount();
    in.artists = model.sidebarArtists();
    in.counts = model.counts();
    in.sources = model.sources();
    in.skippedVideos = model.skippedVideos().size();
    in.failedCount = model.failedCount();
    // This must come after in.sources is filled, because the Dropbox state is worked out from that
    // list.
    in.dropbox = DropboxSidebarRow::state(dropbox(model), in.sources, model.scanState().progress());
    const ReleasePlan& plan = model.releasePlan();
    // Only the sizes are passed on, in the order PlanCounts declares them: suggestions, splits,
    // unfiled.
    in.plan = {plan.suggestions.size(), plan.splits.size(), plan.unfiled.size()};
    in.releasesOpen = releasesOpen;
    in.artistsOpen = artistsOpen;
    const PartsOffered offered = PartsOffered::of(model);
    in.photosAvailable = offered.photos;
    in.dropboxAvailable = offered.dropbox;
    in.linksAvailable = offered.links;
    in.keys = keys;
    return in;
}

SidebarStatus::Inputs status(const AppModel& model) {
    SidebarStatus::Inputs in;
    in.importProgress = model.importProgress();
    in.rematchProgress = model.rematchProgress();
    // Just the presence of an upgrade matters: it makes the card say "Updating your finds" instead
    // of "Matching new tracks" during a re-match.
    in.engineUpgrade = model.engineUpgrade().has_value();
    in.progress = model.scanState().progress();
    return in;
}

ToolbarItems::ExportInputs exportMenu(const AppModel& model) {
    ToolbarItems::ExportInputs in;
    in.screen = model.screen();
    in.hasClips = !model.clips().isEmpty();
    // A selection can outlast a change of the list. If its song is no longer listed the flag stays
    // false, which disables "Export Clips…".
    if (const auto& id = model.selectedSongID())
        for (const SongGroup& song : model.songs())
            if (song.id == *id) in.selectedSongListed = true;
    return in;
}

}  // namespace WindowInputs
}  // namespace sonark
