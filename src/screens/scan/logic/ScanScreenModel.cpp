#include "screens/scan/logic/ScanScreenModel.h"

#include "model/AppModel.h"
#include "model/dropbox/DropboxUI.h"
#include "model/home/HomeInputs.h"

#include <algorithm>
#include <cmath>

namespace sonark {

using scantexts::LaneKind;
using Phase = ScanProgress::Phase;
using Place = ScanProgress::Item::Place;

LaneCardModel LaneCardModel::make(LaneKind kind, const ScanProgress::Lane& lane, const QList<ScanProgress::Item>& items,
                                  const ScanProgress& scan, bool running, const QLocale& locale) {
    LaneCardModel card;
    card.kind = kind;
    card.title = scantexts::laneTitle(kind);
    card.symbol = scantexts::laneSymbol(kind);
    card.status = scantexts::statusWord(kind, lane, scan, running);
    card.statusGood = scantexts::laneHasNothingLeft(lane);
    card.done = locale.toString(lane.done);
    card.ofTotal = QStringLiteral("of ") + locale.toString(lane.total);
    card.pace = scantexts::paceText(kind, lane, scan);
    card.fraction = std::isfinite(lane.progress) ? std::clamp(lane.progress, 0.0, 1.0) : 0.0;
    const bool lowSpace = kind == LaneKind::cloud && scan.cloudLowDiskFree.has_value();
    if (lowSpace) card.lowSpace = scantexts::lowSpaceLine(*scan.cloudLowDiskFree, running);
    card.tiles = items.mid(0, tilesShown);
    if (items.size() > tilesShown) card.more = scantexts::moreInHand(items.size() - tilesShown, locale);
    if (items.isEmpty() && !lowSpace) card.idle = scantexts::idleLine(kind, lane);
    card.running = running;
    return card;
}

ScanScreenInputs ScanScreenInputs::of(const AppModel& model) {
    ScanScreenInputs in;
    in.progress = model.scanState().progress();
    in.statePhase = model.scanState().phase();
    in.importing = model.importProgress().has_value();
    in.rematch = model.rematchProgress();
    in.counts = model.counts();
    in.readingLine = HomeCards::idleHeadline(model.counts(), HomeCards::waitingCount(model.notRead().kinds),
                                             model.tracks().size());
    in.listeningTracks = std::count_if(model.tracks().begin(), model.tracks().end(),
                                       [](const TrackRow& track) { return !track.excluded; });
    in.lastScanLine = model.lastScanLine();
    in.runnerBusy = model.runner().has_value();
    for (const DropboxUI::Line& line : model.dropboxUI().lines()) in.dropboxLines.append({line.text, line.waiting});
    return in;
}

ScanScreenModel ScanScreenModel::make(const ScanScreenInputs& in, const QLocale& locale) {
    const ScanProgress& p = in.progress;
    const bool running = scantexts::isRunning(p.phase);
    const bool paused = in.statePhase == Phase::pausing || in.statePhase == Phase::paused;

    ScanScreenModel m;
    m.headline = scantexts::headline(p.phase, in.importing, in.rematch.has_value());
    m.countLine = scantexts::countLine(p, {in.rematch, in.readingLine}, locale);
    if (running) m.thirdLine = scantexts::paceLine(p, locale);
    else if (!p.message.isEmpty()) m.thirdLine = p.message;
    if (p.phase == Phase::listing || running) m.dropboxLines = in.dropboxLines;

    m.liveGroup = running || (p.phase == Phase::done && p.total >= 1);
    if (m.liveGroup) {
        m.stripRunning = running && !paused;
        // The list grows at its end: the newest find is its last entry.
        for (qsizetype i = p.finds.size() - 1; i >= 0 && m.finds.size() < findsShown; --i) m.finds.append(p.finds[i]);
        m.findsTotal = locale.toString(p.findsTotal);

        QList<ScanProgress::Item> here, dropbox, cloud;
        for (const ScanProgress::Item& item : p.items) {
            if (item.remote) dropbox.append(item);
            if (item.place == Place::cloud) cloud.append(item);
            if (!item.remote && item.place != Place::cloud) here.append(item);
        }
        const bool showDropbox = p.remote.total >= 1 || !dropbox.isEmpty();
        const bool showCloud = p.cloud.total >= 1 || !cloud.isEmpty();
        m.lanes.append(LaneCardModel::make(LaneKind::local, p.local, here, p, running, locale));
        if (showDropbox) m.lanes.append(LaneCardModel::make(LaneKind::remote, p.remote, dropbox, p, running, locale));
        if (showCloud) m.lanes.append(LaneCardModel::make(LaneKind::cloud, p.cloud, cloud, p, running, locale));
        m.laneMinWidth = showDropbox && showCloud ? laneWidthOfThree : laneWidth;

        if (p.held && running) m.notes.append({scantexts::heldLine(*p.held, locale), true});
        if (running && p.remote.total - p.remote.done >= 1) m.notes.append({scantexts::dropboxLine(p, locale), false});
        if (p.whole.total >= 1) m.notes.append({scantexts::wholeLine(p.whole, locale), false});
        if (running && p.cloudStalls > 0 && p.cloud.total - p.cloud.done >= 1)
            m.notes.append({scantexts::stallLine(p.cloudStalls, locale), false});
        if (p.deferred >= 1) m.notes.append({scantexts::deferredNote(p.deferred, locale), false});
    }

    m.controls = running;
    if (running) {
        m.pauseTitle = paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
        if (paused) m.pauseText = scantexts::pauseText(p.phase);
        m.lanesLine = scantexts::lanesLine(p.lanes, in.listeningTracks, locale);
        m.scanLine = scantexts::scanNumberLine(p.scanNumber, p.startedAt);
    } else {
        m.stats = {{locale.toString(in.counts.indexed), QStringLiteral("videos read"), false},
                   {locale.toString(in.counts.pending), QStringLiteral("to read"), false},
                   {locale.toString(in.counts.withMatch), QStringLiteral("with a track"), true},
                   {locale.toString(in.counts.skipped), QStringLiteral("skipped"), false}};
        m.scanEnabled = !in.runnerBusy;
        m.matchEnabled = !in.runnerBusy && in.counts.indexed > 0;
        if (in.lastScanLine && p.total == 0) m.lastScan = scantexts::lastScanText(*in.lastScanLine);
    }
    return m;
}

}  // namespace sonark
