/*
 * Decides what the Footage screen shows, as plain data without widgets. FootageFacts::of() gathers
 * what is needed from the model; from() sorts the sources by kind, then fills in the header, the
 * header's buttons and each section. An empty part means the whole screen, and most choices follow
 * from that and from what the platform offers. Sections that are absent keep the layout's default
 * values.
 */
#include "screens/footage/logic/FootageLayout.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/window/logic/WindowInputs.h"

#include <QLocale>

namespace sonark {

namespace footage_layout {

// The nouns bring their own leading space: 1 gives "1 video", 0 and 2 give "0 videos" and "2
// videos".
QString countedNoun(qint64 n, const QString& one, const QString& many) {
    return QLocale().toString(n) + (n == 1 ? one : many);
}

}  // namespace footage_layout

// Copies everything in one go, so from() never goes back to the model and can be run on facts made
// by hand.
FootageFacts FootageFacts::of(const AppModel& model) {
    FootageFacts facts;
    facts.sources = model.sources();
    facts.footage = model.counts().footage;
    facts.skipped = model.skippedVideos().size();
    facts.failed = model.failedCount();
    facts.photosStatus = model.photosStatus();
    facts.photosWanted = model.services().settings->boolValue(QStringLiteral("photos.wanted"));
    const PartsOffered offered = PartsOffered::of(model);
    facts.photosOffered = offered.photos;
    facts.dropboxOffered = offered.dropbox;
    facts.linksOffered = offered.links;
    return facts;
}

const QString& FootageLayout::privacyLine() {
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned; the texts below do the same.
    static const QString text =
        QStringLiteral("Recognition runs on this computer. Sonark never uploads your videos or your music.");
    return text;
}

const QString& FootageLayout::emptyFoldersText() {
    static const QString text =
        QStringLiteral("No folders yet. Add a folder on this computer or an external drive, or drop one here.");
    return text;
}

const QString& FootageLayout::photosNotAddedText() {
    static const QString text =
        QStringLiteral("The Photos library isn't added. Sonark reads the videos in it where they are.");
    return text;
}

const QString& FootageLayout::photosRefusedText() {
    static const QString text =
        QStringLiteral("Sonark isn’t allowed to read Photos. Allow it in the system settings, under privacy.");
    return text;
}

// With 3 skipped and 1 failed the row reads "3 videos not read, 1 failed"; with 0 failed the
// second half is left out.
QString notReadRowText(qint64 skipped, qint64 failed) {
    QString text = footage_layout::countedNoun(skipped, QStringLiteral(" video"), QStringLiteral(" videos")) + QStringLiteral(" not read");
    if (failed >= 1) text += QStringLiteral(", ") + QString::number(failed) + QStringLiteral(" failed");
    return text;
}

FootageLayout FootageLayout::from(std::optional<FootagePart> only, const FootageFacts& facts) {
    FootageLayout layout;
    const bool whole = !only.has_value();
    // whole is tested first, so the empty optional is never dereferenced.
    const auto in = [&](FootagePart part) { return whole || *only == part; };

    QList<SourceRow> folders, photos, trackFolders, links;
    for (const SourceRow& source : facts.sources) {
        switch (source.kind) {
        case SourceRow::Kind::videoFolder: folders << source; break;
        case SourceRow::Kind::photos: photos << source; break;
        case SourceRow::Kind::trackFolder:
            // Only track folders are dropped when disabled; the other kinds are listed either way.
            if (source.enabled) trackFolders << source;
            break;
        case SourceRow::Kind::dropboxLink: links << source; break;
        // Dropbox folders get no list here: the layout only says whether the Dropbox section
        // stands.
        case SourceRow::Kind::dropbox: break;
        }
    }

    layout.privacy = privacyLine();
    if (whole) {
        layout.eyebrow = QStringLiteral("Footage");
        layout.title = footage_layout::countedNoun(facts.footage, QStringLiteral(" video"), QStringLiteral(" videos"));
    } else {
        // Safe to dereference here, as only holds a part whenever whole is false.
        switch (*only) {
        case FootagePart::dropbox:
            layout.eyebrow = QStringLiteral("Footage · Dropbox");
            layout.title = QStringLiteral("Dropbox");
            break;
        case FootagePart::folders:
            layout.eyebrow = QStringLiteral("Footage · Folders on this computer");
            layout.title = footage_layout::countedNoun(folders.size(), QStringLiteral(" folder"), QStringLiteral(" folders"));
            break;
        case FootagePart::photos:
            layout.eyebrow = QStringLiteral("Footage · Photos");
            layout.title = QStringLiteral("Photos");
            break;
        case FootagePart::links:
            layout.eyebrow = QStringLiteral("Footage · Dropbox links");
            layout.title = links.isEmpty() ? QStringLiteral("Dropbox links")
                                           : footage_layout::countedNoun(links.size(), QStringLiteral(" Dropbox link"),
                                                         QStringLiteral(" Dropbox links"));
            break;
        }
    }

    // Offered on the whole screen until a Photos source exists; the Photos part has its own button
    // in the box further down.
    layout.addPhotos = whole && facts.photosOffered && photos.isEmpty();
    layout.addFolder = in(FootagePart::folders);
    // An empty optional equals no part, so the whole screen never gets this button. The Links part
    // gets it once there is at least one link.
    layout.addLink = only == FootagePart::links && facts.linksOffered && !links.isEmpty();

    layout.copies = whole;
    layout.dropbox = in(FootagePart::dropbox) && facts.dropboxOffered;
    layout.links = in(FootagePart::links) && facts.linksOffered;
    layout.linksAlone = layout.links && !whole;

    layout.folders = in(FootagePart::folders);
    if (layout.folders) {
        // The small headings separate sections of the whole screen; a single part already has its
        // name in the header.
        if (whole) layout.foldersEyebrow = QStringLiteral("Folders on this computer");
        for (const SourceRow& folder : folders) layout.folderIDs << folder.id;
        // Set only when there are no folders, so the empty text and the cards never appear
        // together.
        if (folders.isEmpty()) layout.emptyFolders = emptyFoldersText();
    }

    layout.photos = in(FootagePart::photos) && facts.photosOffered;
    if (layout.photos) {
        if (whole) layout.photosEyebrow = QStringLiteral("Photos");
        if (!photos.isEmpty()) {
            // Only the first Photos source gets a card, even if the list holds more.
            layout.photosID = photos.first().id;
        } else {
            PhotosBox box;
            // A denied permission counts as a problem only if Photos was wanted; otherwise the box
            // just says that the library isn't added.
            const bool refused = facts.photosStatus == PhotosStatus::denied && facts.photosWanted;
            box.text = refused ? photosRefusedText() : photosNotAddedText();
            box.problem = refused;
            box.addButton = only == FootagePart::photos;
            layout.photosBox = box;
        }
    }

    if (whole) {
        // The row depends on the skipped count alone; failures only add to its text.
        if (facts.skipped > 0) layout.notRead = notReadRowText(facts.skipped, facts.failed);
        for (const SourceRow& folder : trackFolders) layout.trackFolderIDs << folder.id;
    }
    return layout;
}

}  // namespace sonark
