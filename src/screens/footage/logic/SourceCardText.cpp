/*
 * Turns one source and the model's facts about it into the words, symbols and flags its card
 * shows. SourceCardFacts::of reads the model and the drive list once; SourceCardText::from then
 * works from that copy and doesn't go back to the model. The source's kind decides most branches:
 * a Dropbox folder may be held by another source, a track folder counts tracks instead of videos,
 * and Photos gets an access line. An optional left unset means the card has no such line.
 */
#include "screens/footage/logic/SourceCardText.h"

#include "index/LocalFiles.h"
#include "model/AppModel.h"
#include "results/DisplayTexts.h"

#include <algorithm>

namespace sonark {

namespace source_card_text {

// Only exactly 1 takes the singular, so 0 gives "0 videos". Both endings bring their own leading
// space. The locale groups the digits: 1204 is "1,204 videos" in US English.
QString countedIn(const QLocale& locale, qint64 n, const QString& one, const QString& many) {
    return locale.toString(n) + (n == 1 ? one : many);
}

bool underFolder(const QString& path, const QString& folder) {
    // Without this an empty folder would become an empty root below, and any path starting with a
    // slash would count as inside it.
    if (folder.isEmpty()) return false;
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    // The added slash keeps siblings apart: "/media/usb" holds "/media/usb/a.mov" but not
    // "/media/usb2/a.mov". This compares text only, so links and differences in case are not
    // resolved.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace source_card_text

SourceCardFacts SourceCardFacts::of(const AppModel& model, const SourceRow& source, double now) {
    SourceCardFacts facts;
    // An entry that is missing leaves the fact unset or at its default. The find and the end come
    // from two calls, so these lookups rely on the accessor handing out the same container both
    // times.
    if (auto it = model.sourceCounts().find(source.id); it != model.sourceCounts().end()) facts.counts = it->second;
    if (auto it = model.heldHere().find(source.id); it != model.heldHere().end()) facts.heldHere = it->second;
    const auto& heldBy = model.dropboxUI().heldBy();
    if (auto it = heldBy.find(source.id); it != heldBy.end()) facts.heldBy = it->second;
    if (auto it = model.leftOut().find(source.id); it != model.leftOut().end()) facts.leftOut = it->second;
    if (auto it = model.tracksNotAdded().find(source.id); it != model.tracksNotAdded().end())
        facts.tracksNotAdded = it->second;
    if (auto it = model.leftOutTracks().find(source.id); it != model.leftOutTracks().end())
        facts.leftOutTracks = it->second;
    facts.importRunning = model.importProgress().has_value();
    // Walks the whole catalog, so it is done only for the kind whose card shows the number; for
    // other kinds it stays 0.
    if (source.kind == SourceRow::Kind::trackFolder)
        facts.folderTracks = std::count_if(model.tracks().cbegin(), model.tracks().cend(),
                                           [&](const TrackRow& track) { return track.folderID == source.id; });
    facts.photosStatus = model.photosStatus();
    facts.now = now;
    facts.drives = driveFolders();
    return facts;
}

const QString& SourceCardText::badgeText() {
    static const QString text = QStringLiteral("Watching for new files");
    return text;
}

const QString& SourceCardText::lookAgainHelp() {
    static const QString text = QStringLiteral("Look for new and changed videos");
    return text;
}

// The button looks at every source, not only its own: its name says so.
const QString& SourceCardText::lookAgainAccessible() {
    static const QString text = QStringLiteral("Scan every source for new and changed videos");
    return text;
}

const QString& SourceCardText::removeHelp() {
    static const QString text = QStringLiteral("Remove from Sonark… (asks first; the files stay where they are)");
    return text;
}

const QString& SourceCardText::leftOutHelp() {
    static const QString text = QStringLiteral(
        "Sonark never reads these folders: code projects (a folder holding .git), Xcode build output, code and "
        "caches, folders holding .sonark-skip. Move videos out of them to have them read.");
    return text;
}

QString sourceSymbol(const SourceRow& source, const QStringList& drives) {
    switch (source.kind) {
    case SourceRow::Kind::videoFolder:
        // One matching drive is enough, and a folder that is itself the mount point counts as on
        // the drive.
        for (const QString& drive : drives)
            if (source_card_text::underFolder(source.path, drive)) return QStringLiteral("externaldrive");
        return QStringLiteral("folder");
    case SourceRow::Kind::photos: return QStringLiteral("photo.stack");
    case SourceRow::Kind::dropbox: return QStringLiteral("shippingbox");
    case SourceRow::Kind::dropboxLink: return QStringLiteral("link");
    // Leaves the switch for the return below it. With no default case, a compiler can warn here
    // when a new kind is added.
    case SourceRow::Kind::trackFolder: break;
    }
    return QStringLiteral("music.note.list");
}

QString sourceCountsText(const SourceCount& counts, bool held, const std::optional<double>& lastWalkAt, double now,
                         const QLocale& locale) {
    QStringList parts;
    QString videos = source_card_text::countedIn(locale, counts.total, QStringLiteral(" video"), QStringLiteral(" videos"));
    // The held words extend the first part only. With 12 videos, 10 read and 2 pending the line is
    // "12 videos only in Dropbox, read from here · 10 read · 2 to read".
    if (held) videos += QStringLiteral(" only in Dropbox, read from here");
    parts << videos;
    parts << locale.toString(counts.indexed) + QStringLiteral(" read");
    // Zero pending or skipped drops its part, while the total and the read count stay even at 0.
    if (counts.pending > 0) parts << locale.toString(counts.pending) + QStringLiteral(" to read");
    if (counts.skipped > 0) parts << locale.toString(counts.skipped) + QStringLiteral(" skipped");
    if (lastWalkAt) parts << QStringLiteral("checked ") + relativeDateText(*lastWalkAt, now, locale);
    return parts.join(QStringLiteral(" · "));
}

SourceCardText SourceCardText::from(const SourceRow& source, const SourceCardFacts& facts, const QLocale& locale) {
    SourceCardText text;
    const bool photos = source.kind == SourceRow::Kind::photos;
    const bool trackFolder = source.kind == SourceRow::Kind::trackFolder;
    text.symbol = sourceSymbol(source, facts.drives);
    text.name = source.name;
    text.badge = source.kind == SourceRow::Kind::videoFolder || trackFolder;
    if (!photos) text.path = source.path;

    if (source.kind == SourceRow::Kind::dropbox) {
        // An entry in heldHere wins even when it is empty: the card then shows no held text, and
        // heldBy is not consulted. Only a source with no entry falls back to heldBy.
        if (facts.heldHere) {
            if (!facts.heldHere->isEmpty()) text.held = facts.heldHere;
        } else if (facts.heldBy) {
            text.held = facts.heldBy;
        }
    }
    // A source without an entry counts as zeros, so the branches below need no separate case for
    // it.
    const SourceCount counts = facts.counts.value_or(SourceCount{});
    if (trackFolder) {
        text.counts = source_card_text::countedIn(locale, facts.folderTracks, QStringLiteral(" track"), QStringLiteral(" tracks")) +
                      QStringLiteral(" from this folder");
    } else if (!text.held) {
        text.counts = sourceCountsText(counts, false, source.lastWalkAt, facts.now, locale);
    } else if (counts.total > 0) {
        // A held folder with videos of its own shows both lines: the held text and the counts.
        text.counts = sourceCountsText(counts, true, source.lastWalkAt, facts.now, locale);
    } else if (source.lastWalkAt) {
        // Held with nothing to count: only the time of the last walk is left to tell. If it was
        // never walked either, counts stays unset.
        text.counts = QStringLiteral("Checked ") + relativeDateText(*source.lastWalkAt, facts.now, locale) +
                      QStringLiteral(".");
        text.countsFaint = true;
    }

    if (!source.problem.isEmpty()) text.problem = source.problem;

    if (trackFolder) {
        const qint64 n = facts.tracksNotAdded;
        // Hidden while an import runs.
        if (n > 0 && !facts.importRunning) {
            text.notAdded = n == 1 ? QStringLiteral("1 track not added yet.")
                                   : locale.toString(n) + QStringLiteral(" tracks not added yet.");
            // The two-argument arg() fills both places in one pass, so a folder name that contains
            // "%1" is not itself replaced.
            text.addThemAccessible = QStringLiteral("Add the %1 tracks of %2 that aren't in the catalog yet")
                                         .arg(QString::number(n), source.name);
        }
        if (!facts.leftOutTracks.isEmpty()) {
            // The summary is set whenever files were left out, falling back to an empty string if
            // leftOutLine gives none, so its presence follows the list alone.
            text.leftOutTracks = CatalogImporter::leftOutLine(facts.leftOutTracks).value_or(QString());
            text.leftOutAccessible = QStringLiteral("Show the %1 files left out of %2")
                                         .arg(QString::number(facts.leftOutTracks.size()), source.name);
        }
    }
    if (facts.leftOut) text.leftOut = QStringLiteral("Left out: ") + *facts.leftOut + QStringLiteral(".");

    if (photos) {
        // Full access adds no line. Of the other three, only limited access is not marked as a
        // problem, since some videos can still be read.
        switch (facts.photosStatus) {
        case PhotosStatus::authorized: break;
        case PhotosStatus::notDetermined:
            text.photosAccess = Access{QStringLiteral("Sonark hasn’t asked for Photos yet. Scan asks."), true};
            break;
        case PhotosStatus::limited:
            text.photosAccess = Access{QStringLiteral("Limited access: Sonark sees only the videos you chose in "
                                                      "Photos. Give it full access in the system settings to scan "
                                                      "them all."),
                                       false};
            break;
        case PhotosStatus::denied:
            text.photosAccess = Access{QStringLiteral("Sonark isn’t allowed to read Photos. Allow it in the system "
                                                      "settings, under privacy."),
                                       true};
            break;
        }
    }

    // A track folder gets no look-again button, as that button looks for videos.
    text.lookAgain = !trackFolder;
    text.revealSymbol = photos ? QStringLiteral("photo.on.rectangle") : QStringLiteral("folder");
    text.revealHelp = photos ? QStringLiteral("Open Photos") : QStringLiteral("Show in the File Manager");
    text.removeAccessible = QStringLiteral("Remove ") + source.name + QStringLiteral(" from Sonark");
    return text;
}

}  // namespace sonark
