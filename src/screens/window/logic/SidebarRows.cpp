/*
 * Builds the sidebar's flat list of rows, top to bottom, from one SidebarInputs value. Nesting
 * exists only as row kinds and order: an open disclosure adds its rows to the list and a closed
 * one leaves them out. Each row carries a string id, and idOf computes the same id from a Screen,
 * so the current screen can be matched to its row. The two must therefore change together. The
 * suggested row and the data folder note are separate functions that return nothing when there is
 * nothing to show.
 */
#include "screens/window/logic/SidebarRows.h"

#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QFileInfo>
#include <QLocale>

namespace sonark {

// Built on the first call and shared afterwards. The rows function does not call this; it reads
// the hidden set in its inputs.
const QSet<Screen::Kind>& hiddenScreens() {
    static const QSet<Screen::Kind> hidden{Screen::Kind::exports, Screen::Kind::crew};
    return hidden;
}

namespace {

// Zero or less gives an empty string, meaning no badge. The digits are not grouped: 1234 stays
// "1234".
QString badgeOf(qint64 n) { return n > 0 ? QString::number(n) : QString(); }

// The accessible name starts out equal to the text; callers that need a fuller one overwrite it
// afterwards.
SidebarRow plainRow(SidebarRow::Kind kind, const QString& id, const QString& text, const QString& symbol,
                    const QString& help, Screen selects, qint64 badge = 0) {
    SidebarRow row;
    row.kind = kind;
    row.id = id;
    row.text = text;
    row.symbol = symbol;
    row.help = help;
    row.badge = badgeOf(badge);
    row.accessibleName = text;
    row.selects = std::move(selects);
    return row;
}

// The words follow a verb, so "every release" becomes "Hide every release" when open and "Show
// every release" when closed.
void setDisclosure(SidebarRow& row, bool open, const QString& words) {
    row.open = open;
    row.disclosureHelp = (open ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + words;
}

}  // namespace

namespace SuggestedRow {

// Splits alone are enough to keep the row: 0 suggestions and 2 splits still give a row, with the
// badge "0". The badge is set directly because badgeOf would leave a zero out, and it uses the
// locale's digit grouping.
std::optional<SidebarRow> row(const PlanCounts& plan) {
    if (plan.suggestions < 1 && plan.splits < 1) return std::nullopt;
    SidebarRow row;
    row.kind = SidebarRow::Kind::suggested;
    row.id = QStringLiteral("suggested");
    row.text = QStringLiteral("Suggested");
    row.symbol = QStringLiteral("sparkles.rectangle.stack");
    row.badge = QLocale().toString(plan.suggestions);
    row.help = Wording::counted(plan.suggestions, QStringLiteral("suggested release"));
    if (plan.unfiled > 0)
        row.help += QStringLiteral(" · ") + Wording::counted(plan.unfiled, QStringLiteral("track")) +
                    QStringLiteral(" unfiled");
    row.accessibleName = QStringLiteral("Suggested releases, %1").arg(plan.suggestions);
    return row;
}

}  // namespace SuggestedRow

namespace DataFolderNote {

std::optional<Note> note(bool isRealStore, const QString& dataFolder) {
    if (isRealStore) return std::nullopt;
    // QFileInfo::fileName() is empty for a path that ends in a slash, so trailing slashes go
    // first: "/tmp/test/" gives the name "test". The length test stops the loop from emptying a
    // path that is just "/".
    QString folder = dataFolder;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return Note{QStringLiteral("Separate data: ") + QFileInfo(folder).fileName(),
                QStringLiteral("This app keeps its data in ") + folder +
                    QStringLiteral(", not in the label's Sonark data folder.")};
}

}  // namespace DataFolderNote

namespace SidebarRows {

// Must give the same ids as rows: the prefix and id for a release or an artist, otherwise the
// screen's name. A found screen without an artist id takes the last path and so matches the Finds
// row.
QString idOf(const Screen& screen) {
    using K = Screen::Kind;
    if (screen.kind == K::release) return QStringLiteral("release:") + screen.id.value_or(QString());
    if (screen.kind == K::found && screen.id) return QStringLiteral("artist:") + *screen.id;
    return screen.name();
}

// Append order is display order. SidebarModel keeps a row's place by its id, so ids have to be
// unique in the list and stay the same from one call to the next.
QList<SidebarRow> rows(const SidebarInputs& in) {
    using K = Screen::Kind;
    using R = SidebarRow::Kind;
    const QLocale locale;
    QList<SidebarRow> out;
    // The returned reference points into the list, and a later append may move its storage. Finish
    // with it before anything else is added.
    auto add = [&](K kind, R rowKind, const QString& text, const QString& symbol, const QString& help,
                   qint64 badge = 0) -> SidebarRow& {
        out.append(plainRow(rowKind, Screen(kind).name(), text, symbol, help, Screen(kind), badge));
        return out.last();
    };

    add(K::home, R::main, QStringLiteral("Home"), QStringLiteral("house"), QStringLiteral("Everything on one screen"));

    // The help text promises newest first, but nothing is sorted here: the releases are listed in
    // the order the inputs give them.
    SidebarRow& releases = add(K::releases, R::main, QStringLiteral("Releases"), QStringLiteral("square.stack"),
                               Wording::counted(in.releases.size(), QStringLiteral("release")) +
                                   QStringLiteral(", newest first"),
                               in.releases.size());
    // Has to come before the loop below, whose appends can leave the releases reference dangling.
    setDisclosure(releases, in.releasesOpen, QStringLiteral("every release"));
    if (in.releasesOpen) {
        for (const ReleaseGroup& release : in.releases) {
            SidebarRow row;
            row.kind = R::release;
            row.id = QStringLiteral("release:") + release.id;
            row.text = release.name;
            // A missing and an empty catalogue number are treated alike: both show a dash in the
            // icon's place.
            row.iconText = release.catNo && !release.catNo->isEmpty() ? *release.catNo : QStringLiteral("–");
            row.badge = badgeOf(release.toReview);
            QStringList parts{release.detailLine(),
                              QStringLiteral("found in ") + Wording::counted(release.videos, QStringLiteral("video"))};
            // With nothing to review, the badge and this part of the help are left out, while the
            // accessible name still says 0 to review.
            if (release.toReview > 0) parts << QStringLiteral("%1 to review").arg(release.toReview);
            row.help = parts.join(QStringLiteral(" · "));
            row.accessibleName = QStringLiteral("%1, %2 to review").arg(release.name).arg(release.toReview);
            row.selects = Screen::release(release.id);
            out.append(row);
        }
    }
    if (auto suggested = SuggestedRow::row(in.plan)) out.append(*suggested);

    add(K::catalog, R::main, QStringLiteral("Tracks"), QStringLiteral("music.note.list"),
        Wording::counted(in.tracks, QStringLiteral("track")) + QStringLiteral(" in the catalog"));

    {
        // Made as a local row instead of through add because it selects Screen::found(). The
        // disclosure is set before the append, which copies the row.
        SidebarRow finds = plainRow(R::main, Screen(K::found).name(), QStringLiteral("Finds"), QStringLiteral("sparkles"),
                                    Wording::counted(in.sidebarRecordings, QStringLiteral("video")) +
                                        QStringLiteral(" with a track · %1 new").arg(in.newCount),
                                    Screen::found(), in.newCount);
        setDisclosure(finds, in.artistsOpen, QStringLiteral("the artists"));
        out.append(finds);
    }
    add(K::newFinds, R::sub, QStringLiteral("New from last scan"), QStringLiteral("sparkle"),
        in.newSince ? QStringLiteral("Found since ") + dateTimeText(*in.newSince)
                    : QStringLiteral("What the next scan finds"),
        in.newCount);
    add(K::toReview, R::sub, QStringLiteral("To review"), QStringLiteral("circle.dashed"),
        QStringLiteral("Clips at Likely and up without a Yes or a Not it"), in.toReviewCount);
    // The artists follow the two rows above, not Finds itself. Closing the disclosure removes the
    // artists and leaves New from last scan and To review in place.
    if (in.artistsOpen) {
        for (const ArtistGroup& artist : in.artists) {
            // Counted as the artist was grouped: counting every song here
            // cost each answer a walk over all finds on the main thread.
            const qint64 toReview = artist.toReview;
            QString help = Wording::counted(artist.clipCount, QStringLiteral("video"));
            if (toReview > 0) help += QStringLiteral(" · %1 to review").arg(toReview);
            out.append(plainRow(R::artist, QStringLiteral("artist:") + artist.id, artist.name, QStringLiteral("person"),
                                help, Screen::found(artist.id), toReview));
        }
    }

    // One pass gathers what the folder, photos and link rows below need. Disabled sources are
    // counted as well, since enabled is not looked at.
    qint64 folders = 0;
    bool photos = false;
    qint64 links = 0;
    qint64 linkProblems = 0;
    for (const SourceRow& source : in.sources) {
        if (source.kind == SourceRow::Kind::videoFolder) ++folders;
        if (source.kind == SourceRow::Kind::photos) photos = true;
        if (source.kind == SourceRow::Kind::dropboxLink) {
            ++links;
            if (!source.problem.isEmpty()) ++linkProblems;
        }
    }

    add(K::footage, R::main, QStringLiteral("Footage"), QStringLiteral("film.stack"),
        Wording::counted(in.counts.footage, QStringLiteral("video")) + QStringLiteral(" · ") +
            locale.toString(in.counts.indexed) + QStringLiteral(" read"));
    if (in.dropboxAvailable) {
        SidebarRow& row = add(K::dropbox, R::dropbox, QStringLiteral("Dropbox"), QStringLiteral("shippingbox"),
                              in.dropbox.help);
        // The badge here is a word such as "reading", not a number, so it is set after add, which
        // was given no count.
        row.badge = in.dropbox.word;
        row.tone = in.dropbox.tone;
        row.accessibleName = QStringLiteral("Dropbox, ") + in.dropbox.word;
    }
    add(K::folders, R::sub, QStringLiteral("Folders on this computer"), QStringLiteral("folder"),
        Wording::counted(folders, QStringLiteral("folder")) +
            QStringLiteral(" of footage on this computer and its drives"));
    // photosAvailable decides whether the row exists at all; a library that is available but not
    // yet added keeps its row, with "Not added" as help.
    if (in.photosAvailable)
        add(K::photos, R::sub, QStringLiteral("Photos"), QStringLiteral("photo.stack"),
            photos ? QStringLiteral("The Photos library") : QStringLiteral("Not added"));
    // The badge counts links with a problem, not links: 3 links of which 1 has a problem show "1".
    if (in.linksAvailable)
        add(K::links, R::sub, QStringLiteral("Dropbox links"), QStringLiteral("link"),
            links > 0 ? Wording::counted(links, QStringLiteral("link")) + QStringLiteral(" people sent you")
                      : QStringLiteral("Paste a Dropbox link someone sent you: Sonark reads its videos, the sound only"),
            linkProblems);
    {
        // The failed videos are worded as part of the skipped ones, and the badge counts just
        // them: 12 skipped with 3 failed adds ", 3 of them failed" and shows "3". With none failed
        // there is no badge.
        QString help = Wording::counted(in.skippedVideos, QStringLiteral("video")) + QStringLiteral(" not read");
        if (in.failedCount >= 1) help += QStringLiteral(", %1 of them failed").arg(in.failedCount);
        add(K::skipped, R::sub, QStringLiteral("Not read"), QStringLiteral("icloud.and.arrow.down"), help,
            in.failedCount);
    }
    add(K::scan, R::sub, QStringLiteral("Scan"), QStringLiteral("waveform.badge.magnifyingglass"),
        QStringLiteral("The scan, as it goes"));
    // Exports and Crew are the two screens tested against the hidden set; putting another kind in
    // it does not remove that row.
    if (!in.hidden.contains(K::exports))
        add(K::exports, R::main, QStringLiteral("Exports"), QStringLiteral("square.and.arrow.up"),
            QStringLiteral("Clips and reports to export"));
    if (!in.hidden.contains(K::crew))
        add(K::crew, R::main, QStringLiteral("Crew"), QStringLiteral("person.2"),
            QStringLiteral("Crew cards on this computer"));
    // The key is already text in the inputs, so a changed Settings shortcut shows here once the
    // rows are built again.
    add(K::settings, R::main, QStringLiteral("Settings"), QStringLiteral("gearshape"),
        QStringLiteral("Sonark's settings (%1)").arg(in.keys.settings));
    return out;
}

}  // namespace SidebarRows
}  // namespace sonark
