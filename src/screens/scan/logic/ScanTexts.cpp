#include "screens/scan/logic/ScanTexts.h"

#include "foundation/Wording.h"
#include "results/DisplayTexts.h"
#include "scan/ScanFailures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace sonark::scantexts {

namespace {

const QString scanTextsDot = QStringLiteral(" · ");

QString grouped(qint64 n, const QLocale& locale) { return locale.toString(n); }
QString countedIn(qint64 n, const char* one, const char* many, const QLocale& locale) {
    return Wording::counted(n, QString::fromUtf8(one), QString::fromUtf8(many), locale);
}

}  // namespace

bool isRunning(Phase phase) {
    return phase == Phase::scanning || phase == Phase::pausing || phase == Phase::paused || phase == Phase::stopping;
}

QString headline(Phase phase, bool importing, bool rematching) {
    if (importing) return QStringLiteral("Adding tracks");
    if (rematching) return QStringLiteral("Matching");
    switch (phase) {
    case Phase::idle: return QStringLiteral("Scan");
    case Phase::listing: return QStringLiteral("Looking for videos");
    case Phase::scanning: return QStringLiteral("Scanning");
    case Phase::pausing: return QStringLiteral("Pausing");
    case Phase::paused: return QStringLiteral("Paused");
    case Phase::stopping: return QStringLiteral("Stopping");
    case Phase::rematching: return QStringLiteral("Matching");
    case Phase::done: return QStringLiteral("Last scan");
    }
    return QStringLiteral("Scan");
}

QString countLine(const ScanProgress& progress, const CountFacts& facts, const QLocale& locale) {
    const auto ofVideos = [&](qint64 done, qint64 total) {
        return grouped(done, locale) + QStringLiteral(" of ") + grouped(total, locale) + QStringLiteral(" videos");
    };
    if (facts.rematch) return ofVideos(facts.rematch->first, facts.rematch->second);
    if (isRunning(progress.phase) || (progress.phase == Phase::done && progress.total >= 1))
        return ofVideos(progress.done, progress.total);
    if (progress.phase == Phase::listing) return progress.message;
    return facts.readingLine;
}

QString paceLine(const ScanProgress& progress, const QLocale& locale) {
    QStringList parts;
    parts << timeLeft(progress.etaSeconds, "under a minute left", "about ", " left")
                 .value_or(QStringLiteral("measuring the pace"));
    parts << (progress.found == 1 ? QStringLiteral("1 with a track so far")
                                  : grouped(progress.found, locale) + QStringLiteral(" with a track so far"));
    if (progress.skipped > 0) parts << grouped(progress.skipped, locale) + QStringLiteral(" skipped");
    return parts.join(scanTextsDot);
}

QString heldLine(const ScanProgress::Held& held, const QLocale& locale) {
    QString line = ScanWording::dropboxQuietLine(held.since, held.until);
    if (held.files >= 1) line += scanTextsDot + countedIn(held.files, "video", "videos", locale) + QStringLiteral(" wait");
    return line;
}

QString dropboxLine(const ScanProgress& progress, const QLocale& locale) {
    if (progress.playbackHold)
        return QStringLiteral("Paused for playback: a clip playing from Dropbox has the connection. The Dropbox lane "
                              "goes on 3 s after it pauses.");
    QStringList parts;
    if (const auto rate = roundedPlain(progress.requestsPerSecond)) parts << *rate + QStringLiteral(" requests a second");
    parts << QStringLiteral("window ") + QString::number(progress.window);
    parts << countedIn(progress.linksInUse, "file", "files", locale) + QStringLiteral(" in hand");
    parts << (progress.refused == 0 ? QStringLiteral("0 refused") : grouped(progress.refused, locale) + QStringLiteral(" refused"));
    if (progress.timeouts > 0) parts << grouped(progress.timeouts, locale) + QStringLiteral(" timed out");
    return parts.join(scanTextsDot) +
           QStringLiteral(". Sonark asks Dropbox for as much as it gives, and slows down by itself when it says it is busy.");
}

QString wholeLine(const ScanProgress::WholeLane& whole, const QLocale& locale) {
    QStringList parts;
    parts << QStringLiteral("Whole video: ") + grouped(whole.done, locale) + QStringLiteral(" of ") + grouped(whole.total, locale);
    if (whole.bytesLeft > 0) parts << byteCountText(whole.bytesLeft) + QStringLiteral(" to go");
    if (whole.inFlight > 0) parts << QString::number(whole.inFlight) + QStringLiteral(" at a time");
    if (whole.bytesPerSecond > 0 && fits(whole.bytesPerSecond))
        parts << byteCountText(qint64(whole.bytesPerSecond)) + QStringLiteral("/s");
    if (whole.waits) parts << *whole.waits;
    return parts.join(scanTextsDot);
}

QString stallLine(qint64 count, const QLocale& locale) {
    if (count == 1) return QStringLiteral("1 iCloud download stopped moving and is tried again at the end of the scan.");
    return grouped(count, locale) +
           QStringLiteral(" iCloud downloads stopped moving and are tried again at the end of the scan.");
}

QString lanesLine(qint64 lanes, qint64 tracks, const QLocale& locale) {
    return countedIn(lanes, "reading lane", "reading lanes", locale) + scanTextsDot +
           (tracks != 0 ? QStringLiteral("listening for ") + countedIn(tracks, "track", "tracks", locale)
                        : QStringLiteral("no tracks to listen for yet"));
}

QString deferredNote(qint64 count, const QLocale& locale) {
    return countedIn(count, "video", "videos", locale) +
           QStringLiteral(" whose sound is in hundreds of pieces far apart ") +
           (count == 1 ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" read at the end of the scan.");
}

std::optional<QString> scanNumberLine(qint64 scanNumber, std::optional<double> startedAt) {
    if (scanNumber < 1) return std::nullopt;
    QString line = QStringLiteral("Scan ") + QString::number(scanNumber) + QStringLiteral(" since launch");
    if (startedAt && fits(startedAt)) line += scanTextsDot + ScanWording::shortTimeText(*startedAt);
    return line;
}

QString lastScanText(const QString& line) { return QStringLiteral("Last scan: ") + line; }

QString pauseText(Phase snapshotPhase) {
    if (snapshotPhase == Phase::pausing) return QStringLiteral("Finishing the files in hand, then pausing.");
    return QStringLiteral("Paused. Quitting is safe: the scan picks up where it stopped.");
}

QString laneTitle(LaneKind kind) {
    switch (kind) {
    case LaneKind::local: return QStringLiteral("This computer");
    case LaneKind::remote: return QStringLiteral("Dropbox");
    case LaneKind::cloud: return QStringLiteral("From iCloud");
    }
    return {};
}

QString laneSymbol(LaneKind kind) {
    switch (kind) {
    case LaneKind::local: return QStringLiteral("desktopcomputer");
    case LaneKind::remote: return QStringLiteral("shippingbox");
    case LaneKind::cloud: return QStringLiteral("icloud.and.arrow.down");
    }
    return {};
}

bool laneHasNothingLeft(const ScanProgress::Lane& lane) { return lane.total - lane.done < 1; }

QString statusWord(LaneKind kind, const ScanProgress::Lane& lane, const ScanProgress& scan, bool running) {
    if (lane.total > 0 && laneHasNothingLeft(lane)) return QStringLiteral("done");
    if (kind == LaneKind::cloud && scan.cloudLowDiskFree) return QStringLiteral("paused");
    if (kind == LaneKind::remote && scan.playbackHold) return QStringLiteral("paused for playback");
    if (const auto time = timeLeft(lane.etaSeconds, "under a minute", "about ", "")) return *time;
    return running ? QStringLiteral("measuring") : QString();
}

QString paceText(LaneKind kind, const ScanProgress::Lane& lane, const ScanProgress& scan) {
    switch (kind) {
    case LaneKind::local:
        if (!lane.perMinute) return {};
        if (const auto pace = roundedPlain(*lane.perMinute)) return *pace + QStringLiteral(" a minute");
        return {};
    case LaneKind::remote: {
        QString text = QStringLiteral("window ") + QString::number(scan.window) + scanTextsDot +
                       QString::number(scan.linksInUse) + QStringLiteral(" of ") + QString::number(scan.links) +
                       QStringLiteral(" files");
        if (scan.requestsPerSecond > 0)
            if (const auto rate = roundedPlain(scan.requestsPerSecond)) text += scanTextsDot + *rate + QStringLiteral(" req/s");
        return text;
    }
    case LaneKind::cloud: return cloudDetail(scan);
    }
    return {};
}

QString idleLine(LaneKind kind, const ScanProgress::Lane& lane) {
    const bool allRead = lane.total >= 1 && lane.total - lane.done <= 0;
    switch (kind) {
    case LaneKind::local:
        return allRead ? QStringLiteral("Every file here is read.") : QStringLiteral("Waiting for the next file.");
    case LaneKind::remote:
        return allRead ? QStringLiteral("Every Dropbox video is read.") : QStringLiteral("Asking Dropbox for the next videos.");
    case LaneKind::cloud:
        return allRead ? QStringLiteral("Every iCloud clip is read.") : QStringLiteral("Waiting for Photos.");
    }
    return {};
}

QString cloudDetail(const ScanProgress& scan) {
    QStringList parts;
    parts << QString::number(std::max<qint64>(scan.cloudLanes, 1)) + QStringLiteral(" at a time");
    if (scan.cloudBytesPerSecond > 0 && fits(scan.cloudBytesPerSecond))
        parts << byteCountText(qint64(scan.cloudBytesPerSecond)) + QStringLiteral("/s");
    if (scan.cloudBytes > 0) parts << byteCountText(scan.cloudBytes) + QStringLiteral(" so far");
    return parts.join(scanTextsDot);
}

QString lowSpaceLine(qint64 freeBytes, bool running) {
    return (running ? QStringLiteral("Paused: this computer is low on space")
                    : QStringLiteral("Left for the next scan: this computer is low on space")) +
           scanTextsDot + byteCountText(std::max<qint64>(freeBytes, 0)) + QStringLiteral(" free");
}

QString moreInHand(qint64 more, const QLocale& locale) {
    return QStringLiteral("and ") + grouped(more, locale) + QStringLiteral(" more in hand");
}

QString stageText(const ScanProgress::Item& item) {
    if (item.place == ScanProgress::Item::Place::cloud && item.stage != QLatin1String("Reading"))
        return QStringLiteral("Downloading from iCloud");
    if (item.remote && item.strategy == QLatin1String("wholeSpan") && item.stage != QLatin1String("Listening"))
        return QStringLiteral("Whole video, sound kept");
    return item.stage;
}

std::optional<QString> percentText(const ScanProgress::Item& item) {
    if (!item.fraction) return std::nullopt;
    if (!item.remote && item.place != ScanProgress::Item::Place::cloud) return std::nullopt;
    const auto percent = roundedPlain(*item.fraction * 100);
    if (!percent) return std::nullopt;
    return *percent + u'%';
}

std::optional<QString> cloudSizeText(std::optional<qint64> bytes) {
    if (!bytes || *bytes < 1) return std::nullopt;
    return QStringLiteral("about ") + byteCountText(*bytes);
}

QString percentValue(double fraction) {
    const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100 : 0;
    return QString::number(qint64(std::trunc(percent))) + QStringLiteral(" percent");
}

FindCardTexts findCardTexts(const ScanProgress::Find& find, const std::optional<std::pair<QString, QString>>& track) {
    FindCardTexts texts;
    texts.title = track ? track->first : QStringLiteral("A track of yours");
    if (track && !track->second.isEmpty()) texts.artist = track->second;
    texts.heard = QStringLiteral("heard at ") + clockTime(find.clipStart) + QStringLiteral(" in ") + find.name;
    if (find.trackIDs.size() >= 2)
        texts.heard += QStringLiteral(" · and ") + QString::number(find.trackIDs.size() - 1) + QStringLiteral(" more");
    return texts;
}

}  // namespace sonark::scantexts
