/*
 * Turns one Inputs snapshot into the texts, tones, buttons and links of the Home screen. build
 * gathers the cards, each worked out by its own function from Inputs alone, so they share no
 * changing state and don't depend on each other's order. The scanning card shows one state, chosen
 * by priority, while the lists of sources and of things that need the user can hold many lines at
 * once. firstRunPath is asked for separately and returns nothing once the path is done or the
 * library can't be read.
 */
#include "model/home/HomeInputs.h"

#include "copies/NearCopiesVideos.h"
#include "core/DropboxFailure.h"
#include "core/ReasonTexts.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"
#include "scan/ScanFailures.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sonark::HomeCards {

namespace {

using Kind = SourceRow::Kind;
using Phase = ScanProgress::Phase;

const QString dot = QStringLiteral(" · ");

// Groups digits by the default locale, while plain below doesn't: in an English locale 12000 reads
// "12,000" here and "12000" there.
QString number(qint64 n) { return QLocale().toString(n); }
QString plain(qint64 n) { return QString::number(n); }
QString counted(qint64 n, const QString& noun, const QString& plural) { return Wording::counted(n, noun, plural); }
QString videos(qint64 n) { return counted(n, QStringLiteral("video"), QStringLiteral("videos")); }
QString tracksText(qint64 n) { return counted(n, QStringLiteral("track"), QStringLiteral("tracks")); }
// Only exactly 1 takes the first form, so 0 reads as a plural.
QString pick(qint64 n, const char* one, const char* other) {
    return QString::fromUtf8(n == 1 ? one : other);
}

// NaN is caught first because std::clamp would hand it straight back. Other values are held to the
// range, so 1.2 becomes 1.
double fraction(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

qint64 countOf(const KindCounts& counts, SkipGroup::Kind kind) {
    const auto found = counts.find(kind);
    return found == counts.end() ? 0 : found->second;
}

// Looks up the source, then the kind; if either has no entry the answer is 0.
qint64 kindCountOf(const Inputs& inputs, const QString& sourceID, SkipGroup::Kind kind) {
    const auto found = inputs.notReadBySource.find(sourceID);
    return found == inputs.notReadBySource.end() ? 0 : countOf(found->second, kind);
}

SourceCount sourceCountOf(const Inputs& inputs, const QString& sourceID) {
    const auto found = inputs.sourceCounts.find(sourceID);
    return found == inputs.sourceCounts.end() ? SourceCount{} : found->second;
}

// Fills the fields that the lines have in common. A second verb and link are not parameters:
// releaseLines sets them afterwards on the one line that has them.
Line line(QString id, QString text, std::optional<QString> detail, std::optional<QString> verb, Link link, Tone tone) {
    Line made;
    made.id = std::move(id);
    made.text = std::move(text);
    made.detail = std::move(detail);
    made.verb = std::move(verb);
    made.link = std::move(link);
    made.tone = tone;
    return made;
}

// A button: label and action only, tone plain.
Line button(QString id, QString text, Link link, std::optional<QString> detail = std::nullopt) {
    return line(std::move(id), std::move(text), std::move(detail), std::nullopt, std::move(link), Tone::plain);
}

Link screen(const char* name) { return Link::to(QString::fromLatin1(name)); }

bool hasKind(const QList<SourceRow>& sources, Kind kind) {
    return std::any_of(sources.begin(), sources.end(), [kind](const SourceRow& s) { return s.kind == kind; });
}

// True for an empty list as well, so it means "no footage source yet". Disabled sources count like
// enabled ones. isFirstRun, the idle card and the "No footage yet" line rely on this.
bool allTrackFolders(const QList<SourceRow>& sources) {
    return std::all_of(sources.begin(), sources.end(), [](const SourceRow& s) { return s.kind == Kind::trackFolder; });
}

// The pointer leads into the list passed in, so it holds only as long as that list lives
// unchanged. Null when no source of the kind qualifies.
const SourceRow* firstOfKind(const QList<SourceRow>& sources, Kind kind, bool enabledOnly) {
    for (const SourceRow& source : sources)
        if (source.kind == kind && (!enabledOnly || source.enabled)) return &source;
    return nullptr;
}

// A track folder falls through to the name after the switch. With no default case, a compiler that
// warns about unhandled values can point at a Kind added later.
QString linkName(Kind kind) {
    switch (kind) {
    case Kind::videoFolder: return QStringLiteral("folders");
    case Kind::photos: return QStringLiteral("photos");
    case Kind::dropbox: return QStringLiteral("dropbox");
    case Kind::dropboxLink: return QStringLiteral("links");
    case Kind::trackFolder: break;
    }
    return QStringLiteral("footage");
}

// The Linux wording of the stored problem's advice.
std::optional<QString> problemDetail(SourceProblem problem) {
    // None for the other problems: needsYouLines then shows the stored problem text in place of
    // advice.
    switch (problem) {
    case SourceProblem::notAllowed: return QStringLiteral("Allow it in the system settings, then scan again.");
    case SourceProblem::noPermission:
        return QStringLiteral("This account has no permission. Change the folder's permissions, then scan again.");
    case SourceProblem::driveError: return QStringLiteral("The drive gave an error. Check the drive, then scan again.");
    default: return std::nullopt;
    }
}

// Works from the stored text through sourceProblemOf. A drive error and an unrecognised text both
// come out as "a problem".
QString sourceStatusWord(const QString& problem) {
    switch (sourceProblemOf(problem)) {
    case SourceProblem::none: return QStringLiteral("ok");
    case SourceProblem::notAllowed:
    case SourceProblem::noPermission: return QStringLiteral("no access");
    case SourceProblem::unplugged: return QStringLiteral("unplugged");
    case SourceProblem::shareGone: return QStringLiteral("share gone");
    default: return QStringLiteral("a problem");
    }
}


}  // namespace

QString toText(Path::State state) {
    switch (state) {
    case Path::State::done: return QStringLiteral("done");
    case Path::State::now: return QStringLiteral("now");
    case Path::State::next: break;
    }
    return QStringLiteral("next");
}

// The parts are read as one phrase, and a missing one leaves no stray comma: a line with the text
// "Last scan yesterday", no detail and the verb "Open" gives "Last scan yesterday, Open".
QString Line::accessibilityLabel() const {
    QStringList parts{text};
    if (detail) parts << *detail;
    if (verb) parts << *verb;
    return parts.join(QStringLiteral(", "));
}

// Only the time is filled in, so a greeting can be made before any data has been read.
Inputs Inputs::empty() {
    Inputs inputs;
    inputs.now = QDateTime::currentDateTime();
    return inputs;
}

// The access and drive problems are matched by how the text starts, so what follows may vary; the
// unplugged and share texts must match whole. Only an empty text gives none, which is why
// sourceLines can take its tone from isEmpty and still agree with the status word.
SourceProblem sourceProblemOf(const QString& problem) {
    if (problem.isEmpty()) return SourceProblem::none;
    if (problem.startsWith(ReasonText::folderNotAllowedStart)) return SourceProblem::notAllowed;
    if (problem.startsWith(ReasonText::folderNoPermissionStart)) return SourceProblem::noPermission;
    if (problem.startsWith(ReasonText::folderDriveErrorStart) ||
        problem.startsWith(ReasonText::folderDriveErrorStartMacOS))
        return SourceProblem::driveError;
    // Only the texts our own code stores: a text that merely mentions a word
    // ("share", "plugged in") says nothing of what went wrong.
    if (problem == ReasonText::driveUnplugged || problem == ScanWording::sourceGoneText(true, false))
        return SourceProblem::unplugged;
    if (problem == ReasonText::shareGone || problem == ScanWording::sourceGoneText(true, true) ||
        problem == ScanWording::sourceGoneText(false, true))
        return SourceProblem::shareGone;
    // A text that isn't recognised is still a problem, so the source keeps its warning.
    return SourceProblem::other;
}

// MARK: the header, the sources, the actions and the assembly

QString greetingFor(const QDateTime& now, const std::optional<QString>& name) {
    // The hours are inclusive and local: 5 to 11 is morning, 12 to 16 afternoon, and the rest
    // evening, including the night. So 16:59 still gives "Good afternoon" and 04:59 gives "Good
    // evening". An empty name adds no comma.
    const int hour = now.toLocalTime().time().hour();
    QString greeting = hour >= 5 && hour <= 11    ? QStringLiteral("Good morning")
                       : hour >= 12 && hour <= 16 ? QStringLiteral("Good afternoon")
                                                  : QStringLiteral("Good evening");
    if (name && !name->isEmpty()) greeting += QStringLiteral(", ") + *name;
    return greeting;
}

// The three lines are there even when a count is 0.
QList<Line> totalLines(const Inputs& inputs) {
    return {
        line(QStringLiteral("videos"), videos(inputs.counts.footage), std::nullopt, std::nullopt, screen("footage"),
             Tone::plain),
        line(QStringLiteral("tracks"), tracksText(inputs.tracks), std::nullopt, std::nullopt, screen("catalog"),
             Tone::plain),
        line(QStringLiteral("releases"), counted(inputs.releases, QStringLiteral("release"), QStringLiteral("releases")),
             std::nullopt, std::nullopt, screen("releases"), Tone::plain),
    };
}

std::optional<Line> lastScanLine(const Inputs& inputs) {
    if (!inputs.lastScanLine) return std::nullopt;
    return line(QStringLiteral("last"), QStringLiteral("Last scan ") + *inputs.lastScanLine, std::nullopt,
                QStringLiteral("Open"), screen("scan"), Tone::plain);
}

// A failed read rules out a first run, because counts of zero may then only mean that the library
// couldn't be read.
bool isFirstRun(const Inputs& inputs) {
    return !inputs.indexReadProblem && !inputs.counts.readFailed && inputs.tracks == 0 && inputs.counts.videos == 0 &&
           allTrackFolders(inputs.sources);
}

// Disabled sources get no line, and neither do track folders. Dropbox folders are added up into
// one line and so are shared links, while each footage folder has a line of its own. Dropbox also
// gets its line when it is connected without a folder, or signed out with folders still kept.
QList<Line> sourceLines(const Inputs& inputs) {
    QList<Line> lines;
    QList<const SourceRow*> dropboxFolders;
    for (const SourceRow& source : inputs.sources)
        if (source.enabled && source.kind == Kind::dropbox) dropboxFolders << &source;

    // Dropbox.
    if (inputs.dropboxConnected || !dropboxFolders.isEmpty()) {
        QStringList parts;
        parts << (inputs.dropboxConnected
                      ? QStringLiteral("connected as ") + inputs.dropboxName.value_or(QStringLiteral("your Dropbox"))
                      : QStringLiteral("signed out"));
        if (!dropboxFolders.isEmpty()) {
            qint64 total = 0, indexed = 0;
            for (const SourceRow* folder : dropboxFolders) {
                const SourceCount count = sourceCountOf(inputs, folder->id);
                total += count.total;
                indexed += count.indexed;
            }
            parts << videos(total) << number(indexed) + QStringLiteral(" read");
        }
        if (inputs.wholeFiles > 0)
            parts << byteCountText(inputs.wholeBytes) + QStringLiteral(" downloaded whole for the sound");
        // A folder can be in trouble in two ways: a problem stored with the source, or an entry
        // under its id in dropboxProblems. Either one marks the whole Dropbox line.
        const bool problem = std::any_of(dropboxFolders.begin(), dropboxFolders.end(), [&](const SourceRow* folder) {
            return !folder->problem.isEmpty() || inputs.dropboxProblems.contains(folder->id);
        });
        // A problem hides "listing", and "listing" shows only while there are Dropbox lines.
        // Signed out, neither is said, since the line then tells that the folders are kept.
        if (inputs.dropboxConnected)
            parts << (problem                        ? QStringLiteral("a problem")
                      : inputs.dropboxLines.isEmpty() ? QStringLiteral("ok")
                                                      : QStringLiteral("listing"));
        else
            parts << QStringLiteral("folders kept");
        // The connected line opens the Dropbox screen. The signed-out line starts the connection
        // instead, and asks for attention whether or not a folder has a problem.
        if (inputs.dropboxConnected)
            lines << line(QStringLiteral("dropbox"), QStringLiteral("Dropbox"), parts.join(dot), std::nullopt,
                          screen("dropbox"), problem ? Tone::attention : Tone::good);
        else
            lines << line(QStringLiteral("dropbox"), QStringLiteral("Dropbox"), parts.join(dot),
                          QStringLiteral("Reconnect"), Link::of(Link::Kind::connectDropbox), Tone::attention);
    }

    // Footage folders.
    for (const SourceRow& source : inputs.sources) {
        if (!source.enabled || source.kind != Kind::videoFolder) continue;
        const SourceCount count = sourceCountOf(inputs, source.id);
        QStringList parts{videos(count.total), number(count.indexed) + QStringLiteral(" read")};
        if (count.pending > 0) parts << number(count.pending) + QStringLiteral(" to read");
        // The count is this source's own, not the total over the library that needsYouLines uses.
        if (const qint64 online = kindCountOf(inputs, source.id, SkipGroup::Kind::onlineOnly); online > 0)
            parts << number(online) + QStringLiteral(" online only");
        if (source.lastWalkAt) parts << QStringLiteral("checked ") + dateTimeText(*source.lastWalkAt);
        const auto leftOut = inputs.leftOut.find(source.id);
        // A folder without an entry says so in words, so the part before the status is there for
        // each footage folder.
        parts << (leftOut != inputs.leftOut.end() ? QStringLiteral("left out: ") + leftOut->second
                                                  : QStringLiteral("nothing left out"));
        parts << sourceStatusWord(source.problem);
        lines << line(source.id, source.name, parts.join(dot), std::nullopt, screen("folders"),
                      source.problem.isEmpty() ? Tone::good : Tone::problem);
    }

    // The photo library.
    if (const SourceRow* photos = firstOfKind(inputs.sources, Kind::photos, true); photos && inputs.photosAvailable) {
        QStringList parts{
            counted(sourceCountOf(inputs, photos->id).total, QStringLiteral("clip"), QStringLiteral("clips"))};
        if (const qint64 iCloud = kindCountOf(inputs, photos->id, SkipGroup::Kind::iCloudPhotos); iCloud > 0)
            parts << number(iCloud) + QStringLiteral(" in iCloud only");
        if (inputs.iCloudSoFar) parts << *inputs.iCloudSoFar;
        // Starts at the worst tone, so denied and notAsked only need to add their text; full and
        // limited access raise it.
        Tone tone = Tone::problem;
        switch (inputs.photosAccess) {
        case PhotosAccess::full:
            parts << QStringLiteral("full access");
            tone = Tone::good;
            break;
        case PhotosAccess::limited:
            parts << QStringLiteral("limited: the videos you chose");
            tone = Tone::attention;
            break;
        case PhotosAccess::denied:
        case PhotosAccess::notAsked: parts << QStringLiteral("no access"); break;
        }
        lines << line(QStringLiteral("photos"), QStringLiteral("Photos"), parts.join(dot), std::nullopt,
                      screen("photos"), tone);
    }

    // Shared links.
    const QString pausedForToday = DropboxFailure::userTextOf(DropboxFailure::Kind::linkPausedToday);
    // Totals over the enabled links, which share one line however many there are.
    qint64 links = 0, paused = 0, troubled = 0, total = 0, indexed = 0, notChosen = 0;
    for (const SourceRow& source : inputs.sources) {
        if (!source.enabled || source.kind != Kind::dropboxLink) continue;
        ++links;
        // A link paused for the day is told apart by its exact stored text and isn't counted as
        // troubled. With three links, one of them paused and the others without a problem, the
        // status is "1 paused for today" and the tone stays good.
        if (source.problem == pausedForToday) ++paused;
        else if (!source.problem.isEmpty()) ++troubled;
        const SourceCount count = sourceCountOf(inputs, source.id);
        total += count.total;
        indexed += count.indexed;
        notChosen += kindCountOf(inputs, source.id, SkipGroup::Kind::notChosen);
    }
    if (links > 0) {
        QString counts = videos(total) + dot + number(indexed) + QStringLiteral(" read");
        if (notChosen > 0) counts += dot + number(notChosen) + QStringLiteral(" not chosen");
        QString status;
        // Trouble hides the pauses: with three links, one paused and one troubled, the line says
        // "1 with a problem". A number is left out when it would add nothing, as with a single
        // troubled link or when every link is paused.
        if (troubled == 0)
            status = paused == 0        ? QStringLiteral("ok")
                     : paused == links ? QStringLiteral("paused for today")
                                       : plain(paused) + QStringLiteral(" paused for today");
        else if (troubled == 1 && links == 1)
            status = QStringLiteral("a problem");
        else
            status = plain(troubled) + QStringLiteral(" with a problem");
        const QStringList parts{counted(links, QStringLiteral("link"), QStringLiteral("links")), counts, status};
        lines << line(QStringLiteral("links"), links == 1 ? QStringLiteral("Dropbox link") : QStringLiteral("Dropbox links"),
                      parts.join(dot), std::nullopt, screen("links"), troubled == 0 ? Tone::good : Tone::attention);
    }
    return lines;
}

QList<Line> actionLines(const Inputs& inputs) {
    QList<Line> lines;
    const auto action = [&](const char* id, QString text, Link link, std::optional<QString> detail = std::nullopt) {
        lines << line(QString::fromLatin1(id), std::move(text), std::move(detail), std::nullopt, std::move(link),
                      Tone::plain);
    };
    action("tracks", QStringLiteral("Add Tracks…"), Link::of(Link::Kind::addTracks));
    action("footage", QStringLiteral("Add Footage…"), Link::of(Link::Kind::addFootage));
    // A Photos source that is turned off hides this action too, because hasKind doesn't look at
    // enabled.
    if (inputs.photosAvailable && !hasKind(inputs.sources, Kind::photos))
        action("photos", QStringLiteral("Add Photos Library"), Link::of(Link::Kind::addPhotos));
    if (inputs.dropboxAvailable) {
        // Once connected, the action adds a folder. Signed out, it says "Reconnect" if a Dropbox
        // folder is still in the list and "Connect" if there is none; both start the same
        // connection.
        if (inputs.dropboxConnected)
            action("dropbox", QStringLiteral("Add a Dropbox Folder…"), Link::of(Link::Kind::addDropbox));
        else
            action("dropbox",
                   hasKind(inputs.sources, Kind::dropbox) ? QStringLiteral("Reconnect Dropbox…")
                                                          : QStringLiteral("Connect Dropbox…"),
                   Link::of(Link::Kind::connectDropbox));
    }
    if (inputs.linksAvailable) action("link", QStringLiteral("Add Dropbox Link…"), Link::of(Link::Kind::addLink));
    action("report", QStringLiteral("Report…"), Link::of(Link::Kind::report), QStringLiteral("Ctrl+Shift+E"));
    action("export", QStringLiteral("Export Clips…"), Link::of(Link::Kind::exportClips), QStringLiteral("Ctrl+E"));
    return lines;
}

// Cards says only whether this is a first run; the steps themselves come from firstRunPath.
Cards build(const Inputs& inputs) {
    Cards cards;
    cards.greeting = greetingFor(inputs.now, inputs.name);
    cards.totals = totalLines(inputs);
    cards.scanning = scanningCard(inputs);
    cards.needsYou = needsYouLines(inputs);
    cards.sources = sourceLines(inputs);
    cards.actions = actionLines(inputs);
    cards.lastScan = lastScanLine(inputs);
    cards.firstRun = isFirstRun(inputs);
    return cards;
}

// MARK: the scanning card

QString laneDetail(const ScanProgress::Lane& lane, const std::optional<QString>& extra) {
    // "done" needs a total above 0, so an empty lane isn't called finished. With 50 of 200 done
    // and no estimate the text starts with "measuring" and the extra part follows; at 200 of 200
    // it says "done", the extra part is dropped and the finds stay.
    const qint64 left = lane.total - lane.done;
    QStringList parts;
    if (lane.total > 0 && left <= 0)
        parts << QStringLiteral("done");
    else if (!lane.etaSeconds)
        parts << QStringLiteral("measuring");
    else if (const auto time = timeLeft(lane.etaSeconds, "under a minute", "about ", ""))
        parts << *time;
    if (extra && left > 0) parts << *extra;
    if (lane.found > 0) parts << counted(lane.found, QStringLiteral("find"), QStringLiteral("finds"));
    return parts.join(dot);
}

// Adds only the three reasons that are about where the video is or about a missing connection.
// With 4 in iCloud, 2 online only and 1 waiting for Dropbox the result is 7; videos not chosen in
// a link aren't counted.
qint64 waitingCount(const KindCounts& notRead) {
    return countOf(notRead, SkipGroup::Kind::iCloudPhotos) + countOf(notRead, SkipGroup::Kind::onlineOnly) +
           countOf(notRead, SkipGroup::Kind::dropboxNotConnected);
}

// The order sets what is said first: videos still to read, then missing tracks, then videos that
// are waiting elsewhere. With nothing pending, some tracks, 46 of 50 videos read and 4 waiting, it
// gives the "46 of 50" form; with none waiting it says "Up to date".
QString idleHeadline(const IndexCounts::Counts& counts, qint64 waiting, qint64 tracks) {
    if (counts.pending > 0) return videos(counts.pending) + QStringLiteral(" to read");
    if (tracks == 0 && counts.indexed > 0) return QStringLiteral("Add your tracks");
    if (waiting <= 0) return counts.footage == 0 ? QStringLiteral("Nothing to scan yet") : QStringLiteral("Up to date");
    return number(counts.indexed) + QStringLiteral(" of ") + videos(counts.footage) + QStringLiteral(" read");
}

namespace {

// Leaves the detail to the caller. A lane with a total of 0 would come out as done, which is why
// scanningCard adds a lane only when its total is above 0.
Lane laneOf(const ScanProgress::Lane& lane, const char* id, const char* title) {
    Lane made;
    made.id = QString::fromLatin1(id);
    made.title = QString::fromUtf8(title);
    made.count = number(lane.done) + QStringLiteral(" of ") + number(lane.total);
    made.fraction = fraction(lane.progress);
    made.done = lane.total - lane.done <= 0;
    return made;
}

Lane remoteLane(const ScanProgress& scan) {
    const ScanProgress::Lane& lane = scan.remote;
    Lane made = laneOf(lane, "remote", "Dropbox");
    const qint64 left = lane.total - lane.done;
    std::optional<QString> heldUntil;
    if (scan.held && fits(scan.held->until)) {
        // The time is in seconds since the epoch and Qt wants milliseconds, so 1.5 becomes 1500.
        // fits is asked first, because converting a double outside the range of qint64 is
        // undefined.
        const QDateTime until = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(scan.held->until * 1000)));
        heldUntil = QLocale().toString(until.time(), QLocale::ShortFormat);
    }
    // Playback comes before a hold, and both count only while videos are left. A finished lane
    // takes the last branch, where laneDetail says "done".
    if (scan.playbackHold && left > 0) {
        made.detail = QStringLiteral("paused for playback");
    } else if (scan.held && left > 0) {
        made.detail = QStringLiteral("held · trying again at ") + heldUntil.value_or(QString());
        // Without a usable time the whole text is replaced, so it doesn't end in "trying again at"
        // with nothing after it.
        if (!heldUntil) made.detail = QStringLiteral("held");
    } else {
        QStringList parts;
        if (scan.requestsPerSecond > 0)
            if (const auto rate = roundedPlain(scan.requestsPerSecond))
                parts << *rate + QStringLiteral(" requests a second");
        // Counts the remote items now in the scan that are read as a whole video. The bytes still
        // to go are mentioned only together with such a read.
        const qint64 whole = std::count_if(scan.items.begin(), scan.items.end(), [](const ScanProgress::Item& item) {
            return item.remote && item.strategy == u"wholeSpan";
        });
        if (whole > 0) {
            QString part = plain(whole) + (whole == 1 ? QStringLiteral(" whole-video read") : QStringLiteral(" whole-video reads"));
            if (scan.whole.bytesLeft > 0) part += dot + byteCountText(scan.whole.bytesLeft) + QStringLiteral(" to go");
            parts << part;
        }
        // The rate and the whole-video reads go in as one extra part, so laneDetail drops them
        // together when the lane is finished.
        made.detail = laneDetail(lane, parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(dot)));
    }
    return made;
}

// The card for when no import, matching, upgrade or scan is shown. The subtitle is first the last
// scan, or else the counts, and the branches below may replace it.
Scanning idleCard(const Inputs& inputs) {
    Scanning card;
    card.eyebrow = QStringLiteral("Scan");
    card.headline = idleHeadline(inputs.counts, waitingCount(inputs.notRead), inputs.tracks);
    if (inputs.lastScanLine)
        card.subtitle = QStringLiteral("Last scan ") + *inputs.lastScanLine;
    else if (inputs.counts.indexed > 0)
        card.subtitle = number(inputs.counts.indexed) + QStringLiteral(" read, ") + number(inputs.counts.withMatch) +
                        QStringLiteral(" with a track");
    const qint64 indexed = inputs.counts.indexed;
    // Videos have been read and none is left to read, but there are no tracks to match them with.
    // Adding tracks is then the useful step, so that button takes the place of "Scan Now".
    const bool ready = inputs.counts.pending == 0 && inputs.tracks == 0 && indexed > 0;
    const QString readySubtitle = QStringLiteral("The ") + videos(indexed) + QStringLiteral(" read ") +
                                  pick(indexed, "is", "are") +
                                  QStringLiteral(" ready to match: adding tracks needs no new scan.");
    const Line tracksButton = button(QStringLiteral("tracks"), QStringLiteral("Add Tracks…"), Link::of(Link::Kind::addTracks));
    // With a footage source the card always has one button. With track folders only there is
    // nothing to scan: pending videos leave the card as it stands, fingerprints already read lead
    // to adding tracks, and a library without footage gets the hint to add some.
    if (!allTrackFolders(inputs.sources)) {
        if (ready) {
            card.subtitle = readySubtitle;
            card.buttons << tracksButton;
        } else {
            card.buttons << button(QStringLiteral("scan"), QStringLiteral("Scan Now"), Link::of(Link::Kind::scanNow));
        }
    } else if (inputs.counts.pending > 0) {
    } else if (ready) {
        card.subtitle = readySubtitle;
        card.buttons << tracksButton;
    } else if (inputs.counts.footage == 0) {
        card.subtitle = QStringLiteral("Add footage: a folder of gig videos, the Photos library or Dropbox.");
    }
    return card;
}

}  // namespace

// The first state that applies returns its card, so the order is the priority: importing tracks,
// matching new tracks, updating the finds, a running scan, listing, and last the idle card.
Scanning scanningCard(const Inputs& inputs) {
    Scanning card;
    const Line openButton = button(QStringLiteral("open"), QStringLiteral("Open the scan"), screen("scan"));
    if (inputs.importing) {
        card.eyebrow = QStringLiteral("Adding tracks");
        card.headline = number(inputs.importing->done) + QStringLiteral(" of ") + tracksText(inputs.importing->total);
        card.subtitle = QStringLiteral("Each master is fingerprinted with its speed and key copies.");
        card.running = true;
        return card;
    }
    // Matching counts as new tracks only without an engine upgrade. With one, the same rematching
    // field means that the upgrade is at work, and the next branch tells it.
    if (!inputs.engineUpgrade && inputs.rematching) {
        card.eyebrow = QStringLiteral("Matching new tracks");
        card.headline = number(inputs.rematching->done) + QStringLiteral(" of ") + videos(inputs.rematching->total);
        card.subtitle = QStringLiteral("From the fingerprints already saved. No video is read again.");
        card.running = true;
        return card;
    }
    // An upgrade that is neither matching nor paused is passed over, so a scan that runs meanwhile
    // gets the card.
    if (inputs.engineUpgrade && (inputs.rematching || inputs.engineUpgrade->paused)) {
        const EngineUpgradeState& upgrade = *inputs.engineUpgrade;
        card.subtitle = QStringLiteral(
            "With the new recognition, from the saved fingerprints: your answers stay. A scan you start goes first.");
        if (upgrade.paused) {
            // A paused upgrade sets paused but not running, unlike a paused scan further down,
            // which sets both.
            card.eyebrow = QStringLiteral("Paused");
            card.headline = QStringLiteral("Updating your finds · paused at ") + number(upgrade.done);
            card.paused = true;
            card.buttons << button(QStringLiteral("resume"), QStringLiteral("Resume"), Link::of(Link::Kind::resumeUpgrade));
        } else {
            card.eyebrow = QStringLiteral("Updating your finds");
            card.headline = number(upgrade.done) + QStringLiteral(" of ") + videos(upgrade.total);
            card.running = true;
            card.buttons << button(QStringLiteral("pause"), QStringLiteral("Pause"), Link::of(Link::Kind::pauseUpgrade));
        }
        return card;
    }
    const ScanProgress& scan = inputs.scan;
    const bool running = scan.phase == Phase::scanning || scan.phase == Phase::pausing ||
                         scan.phase == Phase::paused || scan.phase == Phase::stopping;
    // The phase alone isn't enough: without inputs.scanning these phases lead to the idle card.
    // Listing isn't among them and has its own card below.
    if (running && inputs.scanning) {
        switch (scan.phase) {
        case Phase::pausing: card.eyebrow = QStringLiteral("Pausing"); break;
        case Phase::paused: card.eyebrow = QStringLiteral("Paused"); break;
        case Phase::stopping: card.eyebrow = QStringLiteral("Stopping"); break;
        default: card.eyebrow = QStringLiteral("Scanning"); break;
        }
        card.headline = number(scan.done) + QStringLiteral(" of ") + videos(scan.total);
        QStringList parts;
        // No estimate yet means the pace is being measured. If there is one but timeLeft gives no
        // text, the time is simply left out.
        if (!scan.etaSeconds)
            parts << QStringLiteral("measuring the pace");
        else if (const auto time = timeLeft(scan.etaSeconds, "under a minute left", "about ", " left"))
            parts << *time;
        parts << number(scan.found) + QStringLiteral(" with a track so far");
        card.subtitle = parts.join(dot);
        if (scan.local.total > 0) {
            Lane local = laneOf(scan.local, "local", "This computer");
            std::optional<QString> extra;
            // The pace appears only when it was measured and roundedPlain can write it; otherwise
            // the lane goes without it.
            if (scan.local.perMinute)
                if (const auto pace = roundedPlain(*scan.local.perMinute)) extra = *pace + QStringLiteral(" a minute");
            local.detail = laneDetail(scan.local, extra);
            card.lanes << local;
        }
        if (scan.remote.total > 0) card.lanes << remoteLane(scan);
        card.running = true;
        // Pausing already counts as paused, so the button turns to "Resume" before the scan has
        // come to rest. running stays true through all four phases.
        card.paused = scan.phase == Phase::pausing || scan.phase == Phase::paused;
        card.buttons << (card.paused ? button(QStringLiteral("resume"), QStringLiteral("Resume"), Link::of(Link::Kind::resume))
                                     : button(QStringLiteral("pause"), QStringLiteral("Pause"), Link::of(Link::Kind::pause)));
        card.buttons << openButton;
        return card;
    }
    if (scan.phase == Phase::listing) {
        card.eyebrow = QStringLiteral("Looking for videos");
        // The scan's own message, when it has one, replaces the general headline. Of the Dropbox
        // lines only the first is shown.
        card.headline = scan.message.isEmpty() ? QStringLiteral("Looking for new and changed videos") : scan.message;
        if (!inputs.dropboxLines.isEmpty()) card.subtitle = inputs.dropboxLines.constFirst();
        card.running = true;
        card.buttons << openButton;
        return card;
    }
    return idleCard(inputs);
}

// MARK: what needs the user

QList<Line> releaseLines(const Inputs& inputs) {
    QList<Line> lines;
    // Releases that the folder rule had filed and that are now suggestions again come before the
    // split and the other suggestions.
    if (const auto& undone = inputs.ruleUndone) {
        const qint64 r = undone->releases;
        Line made = line(QStringLiteral("ruleUndone"),
                         number(r) + (r == 1 ? QStringLiteral(" folder release is a suggestion again")
                                             : QStringLiteral(" folder releases are suggestions again")),
                         pick(r, "It doesn't", "They don't") + QStringLiteral(" pass the new folder rule · ") +
                             tracksText(undone->tracks) + QStringLiteral(" to decide"),
                         QStringLiteral("Review"), Link::of(Link::Kind::ruleUndone), Tone::attention);
        // "Put Them Back" is offered only when there is a list of forgotten releases to put back;
        // otherwise the line has "Review" alone.
        if (undone->forgotten && !undone->forgotten->isEmpty()) {
            made.verb2 = QStringLiteral("Put Them Back");
            made.link2 = Link::of(Link::Kind::putRuleUndoneBack);
        }
        lines << made;
    }
    // Suggestions that the split line already speaks for are taken off the total, so they aren't
    // counted twice. With 7 suggested and 3 in the split, the last line says "4 more suggested
    // releases"; without a split it says "7 suggested releases".
    qint64 covered = 0;
    if (!inputs.releaseSplits.isEmpty()) {
        // Only the first split gets a line. The suggestions of later splits stay in the remaining
        // count below.
        const FolderSplit& split = inputs.releaseSplits.constFirst();
        const qint64 n = split.suggestionIDs.size();
        covered = n;
        const QString base = tracksText(split.tracks) + QStringLiteral(" by ") +
                             counted(split.artists, QStringLiteral("artist"), QStringLiteral("artists"));
        const QString unfiled = split.unfiled.isEmpty()
                                    ? QString()
                                    : dot + number(split.unfiled.size()) + QStringLiteral(" stay unfiled");
        Line made;
        // The number of suggestions inside the folder picks the wording: two or more name a count,
        // one says the folder isn't a single release, and none gives the reasons in why instead of
        // the kinds.
        if (n >= 2) {
            made = line(QString(), split.name + QStringLiteral(" looks like ") + plain(n) + QStringLiteral(" releases"),
                        base + QStringLiteral(": ") + split.kinds + unfiled, QStringLiteral("Split…"), Link(), Tone::attention);
        } else if (n == 1) {
            made = line(QString(), split.name + QStringLiteral(" isn't one release"),
                        base + QStringLiteral(": 1 release in it (") + split.kinds + u')' + unfiled,
                        QStringLiteral("Split…"), Link(), Tone::attention);
        } else {
            made = line(QString(), split.name + QStringLiteral(" isn't one release"),
                        tracksText(split.tracks) + QStringLiteral(" stay unfiled: ") + split.why.join(QStringLiteral(", ")),
                        QStringLiteral("Look"), Link(), Tone::attention);
        }
        // The id and link are the same for the three wordings, so they are set once here. The link
        // carries the folder's key and opens the suggestions on that folder.
        made.id = QStringLiteral("split");
        made.link = Link::suggestions(split.folderKey);
        lines << made;
    }
    // Nothing is added when the split covers all the suggestions, or more than the total.
    if (const qint64 rest = inputs.suggestedReleases - covered; rest > 0) {
        const QString text = covered > 0 ? number(rest) + QStringLiteral(" more suggested ") +
                                               pick(rest, "release", "releases")
                                         : number(rest) + QStringLiteral(" suggested release") + (rest == 1 ? "" : "s");
        lines << line(QStringLiteral("suggested"), text, inputs.suggestionReason, QStringLiteral("Review"),
                      Link::suggestions(std::nullopt), Tone::plain);
    }
    return lines;
}

// Each check stands by itself, so several lines can appear together, and the order of the code is
// the order on the card. The ids name the lines; those made per source carry the source's id,
// which keeps two folders with the same trouble apart.
QList<Line> needsYouLines(const Inputs& inputs) {
    QList<Line> lines;
    const auto add = [&](const char* id, QString text, std::optional<QString> detail, const char* verb, Link link,
                         Tone tone) {
        lines << line(QString::fromLatin1(id), std::move(text), std::move(detail), QString::fromUtf8(verb),
                      std::move(link), tone);
    };
    if (inputs.indexReadProblem)
        add("indexRead", QStringLiteral("Can’t read the library now"),
            QStringLiteral("Nothing is lost. Sonark tries again every few seconds (SQLite ") +
                plain(*inputs.indexReadProblem) + QStringLiteral(")."),
            "Show", Link::of(Link::Kind::revealData), Tone::problem);
    // Needs at least one source, so an entirely empty library doesn't get this line. It never
    // appears together with "No footage yet", which needs tracks above 0.
    if (inputs.tracks == 0 && !inputs.sources.isEmpty())
        add("tracks", QStringLiteral("No tracks yet"), QStringLiteral("Add your releases folder: Sonark listens for its masters."),
            "Add Tracks", Link::of(Link::Kind::addTracks), Tone::attention);
    // Held back during an import, when the leftover tracks may be the ones being added.
    if (inputs.tracksNotAdded > 0 && !inputs.importing)
        add("tracksLeft",
            inputs.tracksNotAdded == 1 ? QStringLiteral("1 track not added yet")
                                       : number(inputs.tracksNotAdded) + QStringLiteral(" tracks not added yet"),
            QStringLiteral("Adding them was stopped. Sonark adds them the next time it opens."), "Add",
            Link::of(Link::Kind::addTracksLeft), Tone::attention);
    if (inputs.tracks > 0 && allTrackFolders(inputs.sources))
        add("footage", QStringLiteral("No footage yet"), QStringLiteral("A folder of gig videos, the Photos library or Dropbox."),
            "Add Footage", Link::of(Link::Kind::addFootage), Tone::attention);
    if (inputs.newCount > 0)
        add("new", counted(inputs.newCount, QStringLiteral("new find"), QStringLiteral("new finds")),
            inputs.newSince ? std::optional<QString>(QStringLiteral("since ") + dateTimeText(*inputs.newSince))
                            : std::nullopt,
            "Review", screen("new"), Tone::good);
    if (inputs.toReview > 0)
        add("review", counted(inputs.toReview, QStringLiteral("clip"), QStringLiteral("clips")) + QStringLiteral(" to review"),
            QStringLiteral("Likely and up, without a Yes or a Not it"), "Review", screen("toReview"), Tone::plain);
    lines << releaseLines(inputs);
    // Needs both a result and at least one copy, so a check that found nothing adds no line.
    if (inputs.copies && inputs.copies->copies > 0)
        add("copies", NearCopies::summary(inputs.copies->copies, inputs.copies->keepers),
            QStringLiteral("The same footage saved more than once: keep the best, nothing is deleted"), "Review",
            Link::of(Link::Kind::reviewCopies), Tone::plain);
    if (inputs.waitingForDropbox > 0 && !inputs.dropboxConnected) {
        // A Dropbox folder in the list, even one turned off, shows that there was a connection
        // before, so the wording is "Reconnect" and not "Connect".
        const bool hadDropbox = hasKind(inputs.sources, Kind::dropbox);
        add("connect",
            videos(inputs.waitingForDropbox) + u' ' + pick(inputs.waitingForDropbox, "waits", "wait") +
                QStringLiteral(" for Dropbox"),
            hadDropbox ? QStringLiteral("Dropbox signed out. Your folders and finds are kept")
                       : QStringLiteral("Dropbox isn't connected"),
            hadDropbox ? "Reconnect" : "Connect", Link::of(Link::Kind::connectDropbox), Tone::attention);
    }
    if (inputs.photosAvailable) {
        // Disabled sources are accepted here, so a Photos library that is turned off still gets
        // its access line.
        const SourceRow* photos = firstOfKind(inputs.sources, Kind::photos, false);
        const qint64 n = photos ? sourceCountOf(inputs, photos->id).total : 0;
        // Denied access is told even without a Photos source if the user wanted one, because the
        // refusal may be what keeps it from being added. Limited access needs the source, since
        // the text counts its videos. When access was never asked for, neither line appears.
        if (inputs.photosAccess == PhotosAccess::denied && (photos || inputs.photosWanted))
            add("photosDenied", QStringLiteral("No access to Photos"),
                QStringLiteral("Allow Sonark in the system settings, then come back."), "Open Settings",
                Link::of(Link::Kind::openPhotosSettings), Tone::problem);
        else if (inputs.photosAccess == PhotosAccess::limited && photos)
            add("photosLimited", QStringLiteral("Photos: limited access"),
                QStringLiteral("Only the ") + videos(n) + QStringLiteral(" you picked. Allow Full Access to scan all."),
                "Open Settings", Link::of(Link::Kind::openPhotosSettings), Tone::attention);
        // Counted over the whole library, and independent of the access lines above, so both can
        // show.
        if (const qint64 iCloud = countOf(inputs.notRead, SkipGroup::Kind::iCloudPhotos); iCloud > 0)
            add("icloud",
                iCloud == 1 ? QStringLiteral("1 video is in iCloud only")
                            : number(iCloud) + QStringLiteral(" videos are in iCloud only"),
                QStringLiteral("Photos keeps ") + pick(iCloud, "it", "them") + QStringLiteral(" in iCloud. See what reading ") +
                    pick(iCloud, "it", "them") + QStringLiteral(" takes."),
                "Read Them…", Link::of(Link::Kind::askICloud), Tone::attention);
    }
    if (const qint64 n = countOf(inputs.notRead, SkipGroup::Kind::onlineOnly); n > 0) {
        const QString text = n == 1 ? QStringLiteral("1 video is online only")
                                    : number(n) + QStringLiteral(" videos are online only");
        // Connecting is offered only if it would help with every one of these videos. With 5
        // online only and all 5 in Dropbox the line says "Connect"; with 3 of the 5 there it gives
        // the file manager advice, which applies to the other 2 as well.
        if (inputs.dropboxAvailable && inputs.onlineOnlyInDropbox == n && !inputs.dropboxConnected)
            add("online", text,
                QStringLiteral("In Dropbox. Connect it and Sonark reads ") + pick(n, "its", "their") +
                    QStringLiteral(" sound where ") + pick(n, "it is", "they are") + u'.',
                "Connect", Link::of(Link::Kind::connectDropbox), Tone::attention);
        else
            add("online", text,
                QStringLiteral("Make ") + pick(n, "it", "them") +
                    QStringLiteral(" available offline in the file manager and Sonark reads ") + pick(n, "it", "them") + u'.',
                "Show", screen("skipped"), Tone::attention);
    }
    // Left out when such videos are read without asking, since the user then has nothing to
    // decide.
    if (inputs.woven > 0 && !inputs.wovenReadByItself)
        add("woven", videos(inputs.woven) + QStringLiteral(" can't be read sound-only"),
            QStringLiteral("Reading ") + pick(inputs.woven, "it", "them") + QStringLiteral(" means downloading about ") +
                byteCountText(inputs.wovenBytes) + QStringLiteral(" once"),
            "Read", screen("dropbox"), Tone::attention);
    if (inputs.failed > 0)
        add("failed", videos(inputs.failed) + QStringLiteral(" couldn't be read"), QStringLiteral("Each says why"), "Look",
            screen("skipped"), Tone::problem);
    for (const SourceRow& source : inputs.sources) {
        if (!source.enabled || source.problem.isEmpty()) continue;
        // On a system without a photo library the user could do nothing about a Photos problem.
        if (source.kind == Kind::photos && !inputs.photosAvailable) continue;
        const Link link = Link::to(linkName(source.kind));
        // A problem with known advice reads "Can't read" and the name, with the advice as its
        // detail. Any other problem shows the plain name with the stored text, which then has to
        // explain itself.
        if (const auto detail = problemDetail(sourceProblemOf(source.problem))) {
            // The stored text tells when only something inside the folder is unreadable; a folder
            // named Gigs then reads "Can't read part of Gigs".
            const QString part = source.problem.contains(ReasonText::insideThisOne) ? QStringLiteral("part of ") : QString();
            lines << line(QStringLiteral("problem-") + source.id, QStringLiteral("Can't read ") + part + source.name, detail,
                          QStringLiteral("Look"), link, Tone::problem);
        } else {
            lines << line(QStringLiteral("problem-") + source.id, source.name, source.problem, QStringLiteral("Look"), link,
                          Tone::problem);
        }
    }
    for (const SourceRow& source : inputs.sources) {
        // A source with a stored problem already had its line in the loop above, so it is skipped
        // here and doesn't appear twice.
        if (!source.enabled || !source.problem.isEmpty()) continue;
        const auto found = inputs.dropboxProblems.find(source.id);
        if (found == inputs.dropboxProblems.end()) continue;
        lines << line(QStringLiteral("dropbox-") + source.id, source.name, found->second, QStringLiteral("Look"),
                      screen("dropbox"), Tone::problem);
    }
    return lines;
}

// MARK: the first-run path

std::optional<Path> firstRunPath(const Inputs& inputs) {
    // With the library unreadable, counts of zero would send a user who has tracks and videos back
    // to step one.
    if (inputs.pathDone || inputs.indexReadProblem || inputs.counts.readFailed) return std::nullopt;
    // Pointers into inputs.sources, used only within this call. Disabled sources are included: a
    // place that was added counts as chosen.
    QList<const SourceRow*> footage;
    // Without a photo library on this system a Photos source, its notes and
    // its buttons are left out altogether.
    for (const SourceRow& source : inputs.sources)
        if (source.kind != Kind::trackFolder && (source.kind != Kind::photos || inputs.photosAvailable))
            footage << &source;
    const SourceRow* photos = inputs.photosAvailable ? firstOfKind(inputs.sources, Kind::photos, false) : nullptr;

    const Line photosSettings = button(QStringLiteral("photosSettings"), QStringLiteral("Open Settings"),
                                       Link::of(Link::Kind::openPhotosSettings));
    // Takes the line by value, so the shared photosSettings button keeps no detail and the third
    // step can use it as it is.
    const auto withDetail = [](Line made, const QString& detail) {
        made.detail = detail;
        return made;
    };
    const Line photosButton = button(QStringLiteral("photos"), QStringLiteral("Photos"), Link::of(Link::Kind::addPhotos),
                                     QStringLiteral("Videos from your iPhone, on this computer or in iCloud"));
    const Line folderButton = button(QStringLiteral("folder"), QStringLiteral("A Folder…"), Link::of(Link::Kind::addFootage),
                                     QStringLiteral("On this computer or a drive"));
    // One button with two jobs: it adds a folder once Dropbox is connected and starts the
    // connection before that.
    const Line dropboxButton =
        button(QStringLiteral("dropbox"), inputs.dropboxConnected ? QStringLiteral("Dropbox Folder…") : QStringLiteral("Dropbox…"),
               Link::of(inputs.dropboxConnected ? Link::Kind::addDropbox : Link::Kind::connectDropbox),
               QStringLiteral("Read where they are: only the sound, about 2 MB per GB"));
    const Line homeButton = button(QStringLiteral("home"), QStringLiteral("Go to Home"), Link::of(Link::Kind::finishPath));

    Path path;
    path.title = QStringLiteral("Three steps to your first find");

    Path::Step tracks{QStringLiteral("tracks"), 1, QStringLiteral("Add your tracks"),
                      QStringLiteral("Your releases or masters folder. Sonark takes the masters and leaves stems and "
                                     "samples out."),
                      Path::State::now, std::nullopt, {}};
    // An import comes before the track count, so the step stays at "now" while tracks are being
    // added, even if some are already in. It has no button during that time.
    if (inputs.importing) {
        tracks.status = QStringLiteral("Adding tracks: ") + number(inputs.importing->done) + QStringLiteral(" of ") +
                        number(inputs.importing->total);
    } else if (inputs.tracks > 0) {
        tracks.state = Path::State::done;
        tracks.status = tracksText(inputs.tracks) + QStringLiteral(" in");
    } else {
        tracks.buttons << button(QStringLiteral("tracks"), QStringLiteral("Add Tracks Folder…"), Link::of(Link::Kind::addTracks));
    }

    // Any footage source makes this step done, even before there are tracks. Without footage it
    // waits as "next" until the first track is in.
    Path::Step place{QStringLiteral("footage"), 2, QStringLiteral("Add your gig videos"),
                     QStringLiteral("Where do you keep them? Pick one now; you can add the others later."),
                     !footage.isEmpty() ? Path::State::done : inputs.tracks > 0 ? Path::State::now : Path::State::next,
                     std::nullopt, {}};
    if (!footage.isEmpty()) {
        QStringList names;
        qint64 total = 0;
        for (const SourceRow* source : footage) {
            names << source->name;
            total += sourceCountOf(inputs, source->id).total;
        }
        QString status = listInWords(names);
        if (total > 0) status += dot + videos(total);
        // The step is already done here, yet it keeps a settings button, because the limit or
        // refusal means that videos are missing from the scan.
        if (photos && inputs.photosAccess == PhotosAccess::limited) {
            status += QStringLiteral(" · Photos: only the ") + videos(sourceCountOf(inputs, photos->id).total) +
                      QStringLiteral(" you chose");
            place.buttons << withDetail(photosSettings, QStringLiteral("Allow Full Access to scan them all"));
        } else if (photos && inputs.photosAccess == PhotosAccess::denied) {
            status += QStringLiteral(" · Sonark isn’t allowed to read Photos");
            place.buttons << withDetail(photosSettings, QStringLiteral("Privacy & Security → Photos"));
        }
        place.status = status;
    } else if (inputs.photosAvailable && inputs.photosAccess == PhotosAccess::denied && inputs.photosWanted) {
        // The user chose Photos and access was refused, so the settings button takes the place of
        // the Photos button. The other places stay on offer.
        place.status = QStringLiteral(
            "Sonark isn’t allowed to read Photos. Allow it in the system settings, then come back: the library is added "
            "by itself.");
        place.buttons << withDetail(photosSettings, QStringLiteral("Privacy & Security → Photos")) << folderButton;
        if (inputs.dropboxAvailable) place.buttons << dropboxButton;
    } else {
        if (inputs.photosAvailable) place.buttons << photosButton;
        place.buttons << folderButton;
        if (inputs.dropboxAvailable) place.buttons << dropboxButton;
    }

    Path::Step find{QStringLiteral("find"), 3, QStringLiteral("See your first find"),
                    QStringLiteral("Sonark listens to every video for your tracks. Recognition runs on this computer. "
                                   "Sonark never uploads your videos or your music."),
                    Path::State::now, std::nullopt, {}};
    // The function is called by its qualified name because the variable of the same name hides it
    // from here on, even in its own initializer.
    const QStringList notReadParts = HomeCards::notReadParts(inputs.notRead);
    // The first case that fits decides. A find already made wins over everything else, even if the
    // tracks or sources have since been removed. After it come a missing earlier step, a scan at
    // work, videos still to read, and last the reasons why nothing was heard.
    if (inputs.firstFind) {
        find.state = Path::State::done;
        find.status = QStringLiteral("Found: ") + *inputs.firstFind;
        find.buttons << button(QStringLiteral("open"), QStringLiteral("Open It"), Link::of(Link::Kind::openFirstFind));
    } else if (inputs.tracks == 0 || footage.isEmpty()) {
        find.state = Path::State::next;
    } else if (inputs.scanning && inputs.scan.total > 0) {
        QString status = QStringLiteral("Listening: ") + number(inputs.scan.done) + QStringLiteral(" of ") +
                         videos(inputs.scan.total);
        // The texts handed to timeLeft bring their own separator, so the result is appended
        // directly and nothing dangles when there is no time to show.
        if (const auto time = timeLeft(inputs.scan.etaSeconds, " · under a minute left", " · about ", " left"))
            status += *time;
        find.status = status;
    } else if (inputs.scanning || inputs.scan.phase == Phase::listing) {
        // Covers a scan that has no total yet as well as the listing before it, when a count would
        // read "0 of 0".
        find.status = QStringLiteral("Looking for your videos…");
    } else if (inputs.counts.pending > 0) {
        find.status = videos(inputs.counts.pending) + QStringLiteral(" to listen to");
        find.buttons << button(QStringLiteral("scan"), QStringLiteral("Scan Now"), Link::of(Link::Kind::scanNow));
    } else if (inputs.counts.indexed > 0) {
        // Reached only when videos were read, none is pending and there is still no find. The path
        // can't finish by itself then, so the home button lets the user end it.
        find.status = QStringLiteral("No track heard yet in ") + videos(inputs.counts.indexed) +
                      QStringLiteral(". Add more footage, or the folder of the tracks you played.");
        find.buttons << homeButton;
    } else if (!notReadParts.isEmpty()) {
        // Nothing was read at all, so the reasons are listed. "Read Them…" is added only if some
        // of the videos are in iCloud and this system has a photo library.
        find.status = QStringLiteral("Nothing to listen to yet: ") + notReadParts.join(QStringLiteral(", ")) + u'.';
        if (inputs.photosAvailable && countOf(inputs.notRead, SkipGroup::Kind::iCloudPhotos) > 0)
            find.buttons << button(QStringLiteral("icloud"), QStringLiteral("Read Them…"), Link::of(Link::Kind::askICloud));
        find.buttons << homeButton;
    } else if (photos && !granted(inputs.photosAccess)) {
        // No count and no reason is known, but a Photos source without access explains the
        // silence, so the way to the settings is offered.
        find.status = QStringLiteral("Nothing to listen to yet: Sonark isn’t allowed to read Photos.");
        find.buttons << photosSettings << homeButton;
    } else {
        find.status = QStringLiteral("Waiting for videos to listen to");
    }

    // The list order has to match the numbers 1 to 3 given to the steps above.
    path.steps = {tracks, place, find};
    return path;
}

}  // namespace sonark::HomeCards
