// The model's side of the Home screen: its links, the selection among the
// newest finds, the Home answer, opening a find on the Finds screen and the
// end of the first-run path.

#include "copies/ClipCopies.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "platform/DesktopHandoff.h"
#include "results/DisplayTexts.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace sonark {

namespace {

// Walks the kinds by number, so it depends on settings staying the last enumerator and on the
// values having no gaps. An unknown name gives none.
std::optional<Screen> screenNamed(const QString& name, const std::optional<QString>& id) {
    for (int kind = 0; kind <= int(Screen::Kind::settings); ++kind) {
        Screen screen(static_cast<Screen::Kind>(kind));
        if (screen.name() != name) continue;
        if (screen.kind == Screen::Kind::found) return Screen::found(id);
        // A release screen needs its id, so without one there is no screen to show. A found screen
        // without an id stands for all artists.
        if (screen.kind == Screen::Kind::release) return id ? std::optional(Screen::release(*id)) : std::nullopt;
        return screen;
    }
    return std::nullopt;
}

// The account's comment field (GECOS): the full name, then further fields
// after commas.
QString accountComment() {
    // sysconf returns -1 when there is no fixed limit, and the buffer then gets 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when the user has no entry, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    // pw_gecos points into buffer, so the text is copied out before the buffer goes away.
    return QString::fromLocal8Bit(found->pw_gecos);
}

qsizetype positionOfKey(const QList<Clip>& finds, const QString& key) {
    for (qsizetype i = 0; i < finds.size(); ++i)
        if (finds[i].id() == key) return i;
    return -1;
}

}  // namespace

// A case that returns is finished here, and one that breaks is passed on to homeLinkHost.
// addDropbox does both: it changes the screen, then hands the link over.
void AppModel::followHomeLink(const HomeCards::Link& link) {
    using K = HomeCards::Link::Kind;
    switch (link.kind) {
    case K::screen:
        // A name that gives no screen leaves the current one up.
        if (std::optional<Screen> shown = screenNamed(link.screen, link.id)) setScreen(*shown);
        return;
    case K::suggestions:
        suggestionsFolder.set(link.folder);
        suggestionsShown.set(true);
        return;
    case K::scanNow:
        if (!engine) enqueue(Job::scan(), ScanAsk::button);
        return;
    case K::pause:
    case K::resume: toggleScan(); return;
    case K::addDropbox: setScreen(Screen::Kind::dropbox); break;  // the host opens its browser
    case K::ruleUndone: reviewUndoneFolderReleases(); return;
    case K::putRuleUndoneBack: putBackFolderReleases(); return;
    case K::addTracksLeft: addAllTracksNotAdded(); return;
    case K::openFirstFind:
        // With no find to open, the path is not marked as finished either.
        if (latestFinds().isEmpty()) return;
        finishHomePath(QStringLiteral("find"));
        showFind(latestFinds().constFirst());
        return;
    // With 120 videos indexed and no find the journal gets "noFind", and with 0 indexed it gets
    // "skip".
    case K::finishPath: finishHomePath(counts().indexed > 0 ? QStringLiteral("noFind") : QStringLiteral("skip")); return;
    case K::revealData: services_.desktop->reveal({indexPath()}); return;
    case K::pauseUpgrade: pauseEngineUpgrade(); return;
    case K::resumeUpgrade:
        if (engineUpgrade()) resumeEngineUpgrade();
        return;
    case K::exportClips: openExport(ExportScope{ExportScope::Everything{}}); return;
    case K::connectDropbox: connectDropbox(QStringLiteral("home")); return;
    case K::addTracks:
    case K::addFootage:
    case K::addPhotos:
    case K::addLink:
    case K::report:
    case K::openPhotosSettings:
    case K::askICloud:
    case K::reviewCopies: break;
    }
    // Panels, sheets and sign-ins are the window's and later subsystems'.
    if (homeLinkHost) homeLinkHost(link);
}

// Gives none when the selected find has dropped out of the newest ones, though homeSelection still
// holds its id.
std::optional<Clip> AppModel::homeSelectedClip() const {
    if (!homeSelection()) return std::nullopt;
    for (const Clip& clip : latestFinds())
        if (clip.id() == *homeSelection()) return clip;
    return std::nullopt;
}

void AppModel::moveHomeSelection(int step) {
    const QList<Clip>& finds = latestFinds();
    if (finds.isEmpty()) return;
    const qsizetype at = homeSelection() ? positionOfKey(finds, *homeSelection()) : -1;
    // With 12 finds, a step of 1 from position 11 clamps 12 back to 11, so the selection stops at
    // the ends. With nothing selected, or a find no longer listed, either direction starts at the
    // first.
    const qsizetype to = at < 0 ? 0 : std::clamp<qsizetype>(at + step, 0, finds.size() - 1);
    homeSelection.set(finds[to].id());
}

void AppModel::showFind(const Clip& clip) {
    const ClipFilter& current = filter();
    // The filter is cleared only if it would hide this find. This comes before setScreen, which
    // recomputes the songs searched below when the screen changes.
    if (!current.matches(clip, clip.createdAt) || !ClipFilter::matchesSearch(clip, current.searchTerms()))
        setFilter(ClipFilter{});
    setScreen(Screen::found());

    const QString key = clip.id();
    const QList<SongGroup>& listed = songs();
    auto song = std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) {
        for (qsizetype i = 0; i < s.clips.size(); ++i)
            if (s.clips.undated(i).id() == key) return true;
        return false;
    });
    if (song == listed.cend()) {
        // The same track in the same recording, found through another copy.
        const QString place = placeKey(clip);
        song = std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) {
            for (qsizetype i = 0; i < s.clips.size(); ++i) {
                const Clip& other = s.clips.undated(i);
                if (other.trackID == clip.trackID && placeKey(other) == place) return true;
            }
            return false;
        });
    }
    // If no listed song matches, the finds screen stays up with its selection untouched.
    if (song == listed.cend()) return;
    // Copied because song points into the list that songs() holds, which should not be relied on
    // once the selection starts to change.
    const QString songID = song->id;
    selectSong(songID);
    selectClips({key});
    personPicked.set(true);
}

void AppModel::finishHomePath(const QString& how) {
    // Keeps the journal entry to one, however many links end the path.
    if (homePathDone()) return;
    homePathDone.set(true);
    services_.settings->set(QStringLiteral("home.pathDone"), true);
    services_.journal(QStringLiteral("firstRun.done"), {{QStringLiteral("how"), how},
                                                        {QStringLiteral("tracks"), qint64(tracks().size())},
                                                        {QStringLiteral("videos"), counts().videos},
                                                        {QStringLiteral("finds"), counts().withMatch}});
}

// Marks the path done from finds that already exist, without the journal entry finishHomePath
// writes. It does not turn the flag off, and the copies are watched in either case.
void AppModel::markHomePathDone() {
    if (counts().withMatch >= 1 || !latestFinds().isEmpty()) {
        homePathDone.set(true);
        services_.settings->set(QStringLiteral("home.pathDone"), true);
    }
    services_.nearCopies->watchCopies();
}

// Title "Dawn" by "Tide" in a.mp4 at 0.4 seconds reads "Dawn · Tide, in a.mp4 from the start". A
// title such as "Tide - Dawn" already begins with the artist, in whatever case, so the artist is
// not added again.
QString AppModel::firstFindLine(const Clip& clip) const {
    QString line = clip.title;
    if (!clip.artist.isEmpty() && !clip.title.toLower().startsWith(clip.artist.toLower()))
        line += QStringLiteral(" · ") + clip.artist;
    line += QStringLiteral(", in ") + clip.fileName + u' ';
    line += clip.clipStart < 1 ? QStringLiteral("from the start") : QStringLiteral("at ") + clockTime(clip.clipStart);
    return line;
}

// "First Last,Room 4" gives "First": the text up to the first comma, then its first word. An empty
// first field gives none.
std::optional<QString> AppModel::firstNameOf(const QString& comment) {
    const QStringList pieces = comment.section(u',', 0, 0).trimmed().split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.constFirst();
}

std::optional<QString> AppModel::userFirstName() {
    // The static is filled on the first call, so the account is read once per run and a name
    // changed later shows after a restart.
    static const std::optional<QString> name = firstNameOf(accountComment());
    return name;
}

}  // namespace sonark
