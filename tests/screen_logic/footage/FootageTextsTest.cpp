/*
 * Checks the words and flags the footage screen shows, with no widget, database or network
 * involved. Tests fill plain facts structs, pass them to a static from() and compare the fields of
 * the text object that comes back, mostly row by row from a table. The layout decides which
 * sections and buttons stand, the source cards word a single source, and the Dropbox card and the
 * copies section do the same for their own facts. Time is passed in as a value and the default
 * locale is pinned, so the expected strings can be written out in full.
 */
#include "screens/footage/logic/CopiesSectionText.h"
#include "screens/footage/logic/DropboxAccountCard.h"
#include "screens/footage/logic/FootageLayout.h"
#include "screens/footage/logic/SourceCardText.h"

#include "results/DisplayTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace footage_texts_test {

// Most texts are built without a locale argument and so follow the default one. Without this pin
// "1,204 videos" would change its separator with the machine's settings.
class FootageTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A fixed moment, so ages come out exact: a walk at now - 180 is 3 minutes old on any run.
constexpr double now = 1.7e9;

// The default path has "media" inside it but doesn't start at a drive root, so a row built without
// a path counts as an ordinary folder. Fields not set here, such as lastWalkAt and problem, keep
// their defaults, and tests change them on the returned copy.
SourceRow row(QString id, SourceRow::Kind kind, QString name = QStringLiteral("Masters 2023"),
              QString path = QStringLiteral("/home/u/media/x")) {
    SourceRow source;
    source.id = std::move(id);
    source.kind = kind;
    source.name = std::move(name);
    source.path = std::move(path);
    return source;
}

// Starts from a system that reaches all three remote parts, with no sources and no counts; tests
// then switch off or add just what they look at.
FootageFacts everyPartOffered() {
    FootageFacts facts;
    facts.photosOffered = facts.dropboxOffered = facts.linksOffered = true;
    return facts;
}

// ---- relative dates ----------------------------------------------------------

TEST_F(FootageTexts, RelativeDatesUseWholeUnitsAndNamesInTheLocale) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The locale is held by reference, so en and de have to be declared before the table and
    // outlive it.
    struct Case {
        double ago;
        const QLocale& locale;
        QString text;
    };
    // Units are cut off, not rounded: 239 seconds is 3.98 minutes and reads as 3, 240 reads as 4,
    // and 7199 is still 1 hour. One day back has a name of its own in both languages. A negative
    // age is a time to come, hence "in 2 days".
    const std::vector<Case> cases = {
        {180, en, "3 minutes ago"},   {239, en, "3 minutes ago"},   {240, en, "4 minutes ago"},
        {3600, en, "1 hour ago"},     {7199, en, "1 hour ago"},     {86400, en, "yesterday"},
        {3 * 86400, en, "3 days ago"}, {14 * 86400, en, "2 weeks ago"}, {-2 * 86400, en, "in 2 days"},
        {180, de, "vor 3 Minuten"},   {86400, de, "gestern"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeDateText(now - c.ago, now, c.locale), c.text) << c.ago << " " << c.locale.name().toStdString();
}

// ---- the screen's layout ------------------------------------------------------

TEST_F(FootageTexts, EachPartHasItsEyebrowTitleAndButtons) {
    FootageFacts facts = everyPartOffered();
    facts.footage = 1204;
    facts.sources = {row("f1", SourceRow::Kind::videoFolder), row("f2", SourceRow::Kind::videoFolder),
                     row("f3", SourceRow::Kind::videoFolder)};
    // The variants are copies that differ from their base in one thing, so a row that fails shows
    // which fact the layout misread.
    FootageFacts oneLink = facts;
    oneLink.sources << row("l1", SourceRow::Kind::dropboxLink);
    FootageFacts oneVideo = facts;
    oneVideo.footage = 1;
    FootageFacts noLinksHere = oneLink;
    // The link row stays in the sources while links are no longer offered. The title still counts
    // it as "1 Dropbox link"; only the add button goes.
    noLinksHere.linksOffered = false;
    struct Case {
        const char* what;
        // No value stands for the whole screen, a value for that part alone.
        std::optional<FootagePart> only;
        const FootageFacts& facts;
        QString eyebrow;
        QString title;
        bool addPhotos, addFolder, addLink;
    };
    // The whole screen's title counts videos from facts.footage, while the folders and links
    // titles count sources of their kind. A part with nothing to count, such as links without a
    // link, falls back to its plain name. The link button needs the links part, links on offer and
    // at least one link already there.
    const std::vector<Case> cases = {
        {"whole", std::nullopt, facts, "Footage", "1,204 videos", true, true, false},
        {"whole, one video", std::nullopt, oneVideo, "Footage", "1 video", true, true, false},
        {"folders", FootagePart::folders, facts, "Footage · Folders on this computer", "3 folders", false, true, false},
        {"dropbox", FootagePart::dropbox, facts, "Footage · Dropbox", "Dropbox", false, false, false},
        {"photos", FootagePart::photos, facts, "Footage · Photos", "Photos", false, false, false},
        {"links, none", FootagePart::links, facts, "Footage · Dropbox links", "Dropbox links", false, false, false},
        {"links, one", FootagePart::links, oneLink, "Footage · Dropbox links", "1 Dropbox link", false, false, true},
        {"links unreachable", FootagePart::links, noLinksHere, "Footage · Dropbox links", "1 Dropbox link", false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FootageLayout layout = FootageLayout::from(c.only, c.facts);
        EXPECT_EQ(layout.eyebrow, c.eyebrow);
        EXPECT_EQ(layout.title, c.title);
        // The privacy line is the same for the whole screen and for a single part.
        EXPECT_EQ(layout.privacy, FootageLayout::privacyLine());
        EXPECT_EQ(layout.addPhotos, c.addPhotos);
        EXPECT_EQ(layout.addFolder, c.addFolder);
        EXPECT_EQ(layout.addLink, c.addLink);
    }
}

TEST_F(FootageTexts, SectionsStandByPartAndByWhatThisSystemReaches) {
    struct Case {
        const char* what;
        std::optional<FootagePart> only;
        bool photos, dropbox, links;  // offered
        bool copies, dropboxCard, folders, photosSection, linksSection, alone;
    };
    // Copies stand on the whole screen only, and linksAlone is set only when links are the chosen
    // part. Choosing a part doesn't override what the system reaches: the Dropbox part with
    // Dropbox not offered shows no section at all. Folders on this computer need no offer, so they
    // stay when nothing remote is reachable.
    const std::vector<Case> cases = {
        {"whole, all offered", std::nullopt, true, true, true, true, true, true, true, true, false},
        {"whole, nothing remote", std::nullopt, false, false, false, true, false, true, false, false, false},
        {"dropbox part", FootagePart::dropbox, true, true, true, false, true, false, false, false, false},
        {"dropbox part, unreachable", FootagePart::dropbox, true, false, true, false, false, false, false, false, false},
        {"folders part", FootagePart::folders, true, true, true, false, false, true, false, false, false},
        {"photos part", FootagePart::photos, true, true, true, false, false, false, true, false, false},
        {"links part", FootagePart::links, true, true, true, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No sources are added, so these rows show that a section stands by part and offer alone,
        // even when its list is empty.
        FootageFacts facts;
        facts.photosOffered = c.photos;
        facts.dropboxOffered = c.dropbox;
        facts.linksOffered = c.links;
        const FootageLayout layout = FootageLayout::from(c.only, facts);
        EXPECT_EQ(layout.copies, c.copies);
        EXPECT_EQ(layout.dropbox, c.dropboxCard);
        EXPECT_EQ(layout.folders, c.folders);
        EXPECT_EQ(layout.photos, c.photosSection);
        EXPECT_EQ(layout.links, c.linksSection);
        EXPECT_EQ(layout.linksAlone, c.alone);
    }
}

TEST_F(FootageTexts, EmptyLibraryShowsTheDashedBoxAndNoNotReadRowOrTrackFolders) {
    const FootageLayout layout = FootageLayout::from(std::nullopt, everyPartOffered());
    EXPECT_EQ(layout.title, "0 videos");
    EXPECT_EQ(layout.foldersEyebrow, "Folders on this computer");
    EXPECT_EQ(layout.emptyFolders, FootageLayout::emptyFoldersText());
    EXPECT_EQ(layout.photosEyebrow, "Photos");
    // The box is an optional that the next lines dereference, so a missing one has to end the test
    // here.
    ASSERT_TRUE(layout.photosBox);
    EXPECT_EQ(layout.photosBox->text, FootageLayout::photosNotAddedText());
    // On the whole screen the header already has the button for adding Photos; the box gets its
    // own only in the photos part.
    EXPECT_FALSE(layout.photosBox->addButton);
    EXPECT_FALSE(layout.notRead);
    EXPECT_TRUE(layout.trackFolderIDs.isEmpty());

    const FootageLayout folders = FootageLayout::from(FootagePart::folders, everyPartOffered());
    EXPECT_FALSE(folders.foldersEyebrow) << "the folders part has no eyebrow over its box";
    EXPECT_TRUE(folders.emptyFolders);
}

TEST_F(FootageTexts, SourcesGoToTheirOwnListsAndDisabledTrackFoldersAreLeftOut) {
    FootageFacts facts = everyPartOffered();
    // This row differs from t1 only by its id and by being disabled, so its absence below can only
    // come from that flag.
    SourceRow off = row("t2", SourceRow::Kind::trackFolder);
    off.enabled = false;
    facts.sources = {row("d1", SourceRow::Kind::dropbox), row("f1", SourceRow::Kind::videoFolder),
                     row("p1", SourceRow::Kind::photos),  row("t1", SourceRow::Kind::trackFolder),
                     off,                                 row("p2", SourceRow::Kind::photos),
                     row("l1", SourceRow::Kind::dropboxLink)};
    // Of the seven sources, f1, p1 and t1 reach the fields checked here. p2 comes after p1 and is
    // dropped, so the order of the sources decides which Photos source is shown.
    const FootageLayout layout = FootageLayout::from(std::nullopt, facts);
    EXPECT_EQ(layout.folderIDs, QStringList{"f1"});
    EXPECT_EQ(layout.photosID, "p1") << "only the first Photos source has a card";
    EXPECT_FALSE(layout.photosBox);
    EXPECT_FALSE(layout.addPhotos) << "a Photos source is there already";
    EXPECT_EQ(layout.trackFolderIDs, QStringList{"t1"});
    EXPECT_FALSE(layout.emptyFolders);
}

TEST_F(FootageTexts, PhotosBoxSaysRefusedOnlyAfterTheUserAsked) {
    struct Case {
        const char* what;
        PhotosStatus status;
        bool wanted;
        std::optional<FootagePart> only;
        QString text;
        bool problem, add;
    };
    // The refused text takes both facts, a denied status and a user who asked; a denial nobody
    // asked for reads as not added yet and is no problem. The button depends on neither: the first
    // and last rows have the same status and wish, and only the chosen part turns it on.
    const std::vector<Case> cases = {
        {"refused after asking", PhotosStatus::denied, true, std::nullopt, FootageLayout::photosRefusedText(), true, false},
        {"refused, never asked", PhotosStatus::denied, false, std::nullopt, FootageLayout::photosNotAddedText(), false, false},
        {"limited", PhotosStatus::limited, true, std::nullopt, FootageLayout::photosNotAddedText(), false, false},
        {"photos part", PhotosStatus::denied, true, FootagePart::photos, FootageLayout::photosRefusedText(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FootageFacts facts = everyPartOffered();
        facts.photosStatus = c.status;
        facts.photosWanted = c.wanted;
        const FootageLayout layout = FootageLayout::from(c.only, facts);
        // A failed ASSERT leaves the whole test, not just this row, so the rows after it are not
        // run.
        ASSERT_TRUE(layout.photosBox);
        EXPECT_EQ(layout.photosBox->text, c.text);
        EXPECT_EQ(layout.photosBox->problem, c.problem);
        EXPECT_EQ(layout.photosBox->addButton, c.add);
        EXPECT_FALSE(layout.addPhotos && c.only) << "the header offers it on the whole screen only";
    }
}

TEST_F(FootageTexts, NotReadRowCountsWithGroupingAndFailedInPlainDigits) {
    // The two numbers are formatted differently in one line: the videos not read get a thousands
    // separator and the failed ones don't. A failed count of 0 drops its part together with the
    // comma.
    EXPECT_EQ(notReadRowText(2317, 1204), "2,317 videos not read, 1204 failed");
    EXPECT_EQ(notReadRowText(1, 0), "1 video not read");
    FootageFacts facts = everyPartOffered();
    facts.skipped = 3;
    EXPECT_EQ(FootageLayout::from(std::nullopt, facts).notRead, "3 videos not read");
    // The same three skipped videos give no row in the folders part; the row belongs to the whole
    // screen.
    EXPECT_FALSE(FootageLayout::from(FootagePart::folders, facts).notRead);
}

// ---- source cards -------------------------------------------------------------

SourceCardFacts cardFacts() {
    SourceCardFacts facts;
    facts.now = now;
    // These are the roots a source's path is held against to tell a drive from a folder.
    facts.drives = {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
    return facts;
}

TEST_F(FootageTexts, SourceSymbolsTellDrivesFromFolders) {
    struct Case {
        SourceRow::Kind kind;
        QString path;
        QString symbol;
        bool badge;
    };
    // A root matches whole path steps from the start: "/mnt" itself and "/mnt/x" are drives, while
    // "/mntx/y" and "/home/u/media/x" are folders. The kind is looked at first, so a track folder
    // keeps its own symbol even under "/media". The badge goes to the two kinds that are local
    // folders.
    const std::vector<Case> cases = {
        {SourceRow::Kind::videoFolder, "/media/u/D/x", "externaldrive", true},
        {SourceRow::Kind::videoFolder, "/mnt/x", "externaldrive", true},
        {SourceRow::Kind::videoFolder, "/mnt", "externaldrive", true},
        {SourceRow::Kind::videoFolder, "/home/u/media/x", "folder", true},
        {SourceRow::Kind::videoFolder, "/mntx/y", "folder", true},
        {SourceRow::Kind::photos, "", "photo.stack", false},
        {SourceRow::Kind::dropbox, "/Videos", "shippingbox", false},
        {SourceRow::Kind::dropboxLink, "https://x", "link", false},
        {SourceRow::Kind::trackFolder, "/media/u/D/m", "music.note.list", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const SourceCardText text = SourceCardText::from(row("s", c.kind, "x", c.path), cardFacts());
        EXPECT_EQ(text.symbol, c.symbol);
        EXPECT_EQ(text.badge, c.badge);
        // Photos has no path to show; the other kinds do, a link's address included.
        EXPECT_EQ(text.path.has_value(), c.kind != SourceRow::Kind::photos);
    }
}

TEST_F(FootageTexts, CountLinesFollowHeldTextsCountsAndWalks) {
    SourceRow folder = row("f", SourceRow::Kind::videoFolder);
    SourceRow walked = folder;
    walked.lastWalkAt = now - 180;
    SourceRow dropbox = row("d", SourceRow::Kind::dropbox);
    SourceRow dropboxWalked = dropbox;
    dropboxWalked.lastWalkAt = now - 3600;
    SourceRow tracks = row("t", SourceRow::Kind::trackFolder);

    SourceCardFacts none = cardFacts();
    SourceCardFacts busy = cardFacts();
    // The order is total, read, to read, skipped, as the "every part" row shows: 1180 + 20 + 4 =
    // 1204.
    busy.counts = SourceCount{1204, 1180, 20, 4};
    SourceCardFacts one = cardFacts();
    one.counts = SourceCount{1, 1, 0, 0};
    SourceCardFacts held = cardFacts();
    held.heldHere = QStringLiteral("Read through the Dropbox folder on this computer.");
    SourceCardFacts heldThree = held;
    heldThree.counts = SourceCount{3, 0, 3, 0};
    SourceCardFacts emptyHeld = cardFacts();
    // An entry that is present without text differs from no entry: it ends the search, so heldBy
    // is not shown although it is set.
    emptyHeld.heldHere = QString();
    emptyHeld.heldBy = QStringLiteral("Read by “Footage”.");
    SourceCardFacts heldBy = cardFacts();
    heldBy.heldBy = QStringLiteral("Read by “Footage”.");
    // Copied from busy, so it carries video counts as well; the track folder row shows that they
    // are ignored in favour of the track count.
    SourceCardFacts twelve = busy;
    twelve.folderTracks = 12;
    SourceCardFacts oneTrack = cardFacts();
    oneTrack.folderTracks = 1;

    // Sources and facts are held by reference to the locals above, which therefore must not be
    // changed once the table is built.
    struct Case {
        const char* what;
        const SourceRow& source;
        const SourceCardFacts& facts;
        std::optional<QString> held;
        std::optional<QString> counts;
        bool faint;
    };
    // Parts to read and skipped are left out at 0, while "0 read" always stays beside the videos.
    // A held Dropbox folder without videos drops the counts: once walked it has just the faint
    // "Checked 1 hour ago.", and never walked it has no line. With 3 videos of its own the counts
    // come back, worded as found only in Dropbox. A held text on a video folder changes nothing.
    const std::vector<Case> cases = {
        {"no counts", folder, none, std::nullopt, "0 videos · 0 read", false},
        {"no counts, walked", walked, none, std::nullopt, "0 videos · 0 read · checked 3 minutes ago", false},
        {"every part", walked, busy, std::nullopt, "1,204 videos · 1,180 read · 20 to read · 4 skipped · checked 3 minutes ago", false},
        {"one read video", folder, one, std::nullopt, "1 video · 1 read", false},
        {"held, walked", dropboxWalked, held, held.heldHere, "Checked 1 hour ago.", true},
        {"held, never walked", dropbox, held, held.heldHere, std::nullopt, false},
        {"held with videos", dropbox, heldThree, held.heldHere, "3 videos only in Dropbox, read from here · 0 read · 3 to read", false},
        {"empty held entry: no look at heldBy", dropbox, emptyHeld, std::nullopt, "0 videos · 0 read", false},
        {"held by another folder", dropbox, heldBy, heldBy.heldBy, std::nullopt, false},
        {"held text only for Dropbox folders", folder, held, std::nullopt, "0 videos · 0 read", false},
        {"track folder", tracks, twelve, std::nullopt, "12 tracks from this folder", false},
        {"one track", tracks, oneTrack, std::nullopt, "1 track from this folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SourceCardText text = SourceCardText::from(c.source, c.facts);
        EXPECT_EQ(text.held, c.held);
        EXPECT_EQ(text.counts, c.counts);
        EXPECT_EQ(text.countsFaint, c.faint);
    }
}

TEST_F(FootageTexts, TrackFolderRowsHideWhileAnImportRuns) {
    const SourceRow tracks = row("t", SourceRow::Kind::trackFolder);
    struct Case {
        const char* what;
        qint64 notAdded;
        bool importing;
        std::optional<QString> line;
    };
    // Two conditions show the line: tracks are waiting and no import runs. The same 1500 tracks
    // give a line in one row and none in the next.
    const std::vector<Case> cases = {
        {"one", 1, false, "1 track not added yet."},
        {"many", 1500, false, "1,500 tracks not added yet."},
        {"importing", 1500, true, std::nullopt},
        {"none", 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SourceCardFacts facts = cardFacts();
        facts.tracksNotAdded = c.notAdded;
        facts.importRunning = c.importing;
        const SourceCardText text = SourceCardText::from(tracks, facts);
        EXPECT_EQ(text.notAdded, c.line);
        // The spoken text gets the number through arg(), which adds no separator: the line says
        // "1,500 tracks" and the button's text "1500 tracks". Rows without a line have no button
        // text to compare.
        if (c.line) {
            EXPECT_EQ(text.addThemAccessible,
                      QStringLiteral("Add the %1 tracks of Masters 2023 that aren't in the catalog yet").arg(c.notAdded));
        }
        EXPECT_FALSE(text.lookAgain) << "a track folder is not scanned";
    }
    SourceCardFacts leftOut = cardFacts();
    CatalogImporter::LeftOut file;
    file.relPath = QStringLiteral("a.wav");
    // The same entry twice counts as 2 files, so the card takes the length of the list and doesn't
    // look for repeats.
    leftOut.leftOutTracks = {file, file};
    const SourceCardText text = SourceCardText::from(tracks, leftOut);
    ASSERT_TRUE(text.leftOutTracks);
    EXPECT_EQ(text.leftOutAccessible, "Show the 2 files left out of Masters 2023");
    // The same facts on a video folder give nothing; left out tracks are shown for track folders
    // only.
    EXPECT_FALSE(SourceCardText::from(row("f", SourceRow::Kind::videoFolder), leftOut).leftOutTracks);
}

TEST_F(FootageTexts, ButtonsProblemsAndLeftOutLines) {
    SourceRow folder = row("f", SourceRow::Kind::videoFolder);
    folder.problem = QStringLiteral("The folder can't be read.");
    SourceCardFacts facts = cardFacts();
    // The fact is the bare phrase; the card adds "Left out: " before it and the full stop after
    // it.
    facts.leftOut = QStringLiteral("2 code projects");
    const SourceCardText text = SourceCardText::from(folder, facts);
    EXPECT_EQ(text.problem, folder.problem);
    EXPECT_EQ(text.leftOut, "Left out: 2 code projects.");
    // A video folder can be scanned again, unlike the track folders in the test above.
    EXPECT_TRUE(text.lookAgain);
    EXPECT_EQ(text.revealSymbol, "folder");
    EXPECT_EQ(text.revealHelp, "Show in the File Manager");
    EXPECT_EQ(text.removeAccessible, "Remove Masters 2023 from Sonark");
    const SourceCardText photos = SourceCardText::from(row("p", SourceRow::Kind::photos), cardFacts());
    EXPECT_EQ(photos.revealSymbol, "photo.on.rectangle");
    EXPECT_EQ(photos.revealHelp, "Open Photos");
}

TEST_F(FootageTexts, PhotosAccessLineByStatus) {
    struct Case {
        PhotosStatus status;
        bool shown, problem;
    };
    // Being shown and being a problem are separate: limited access gets a line without counting as
    // a problem, and a status not yet decided is treated like a denied one. Full access needs no
    // line.
    const std::vector<Case> cases = {{PhotosStatus::authorized, false, false},
                                     {PhotosStatus::notDetermined, true, true},
                                     {PhotosStatus::limited, true, false},
                                     {PhotosStatus::denied, true, true}};
    for (const Case& c : cases) {
        SourceCardFacts facts = cardFacts();
        facts.photosStatus = c.status;
        const SourceCardText text = SourceCardText::from(row("p", SourceRow::Kind::photos), facts);
        ASSERT_EQ(text.photosAccess.has_value(), c.shown) << int(c.status);
        if (c.shown) {
            EXPECT_EQ(text.photosAccess->problem, c.problem) << int(c.status);
        }
        // The status is in the facts of any card, so the kind of source has to keep the line off a
        // video folder.
        EXPECT_FALSE(SourceCardText::from(row("f", SourceRow::Kind::videoFolder), facts).photosAccess);
    }
}

TEST_F(FootageTexts, OutsideTextStaysAsItIs) {
    // Names and problems come from outside and may hold markup characters. They pass through
    // unescaped, so a view that reads rich text would take them for tags; it has to show them as
    // plain text.
    const QString odd = QStringLiteral("<b>x</b> & y");
    // The kind has to be trackFolder, because the text for adding tracks checked at the end exists
    // only for that kind.
    SourceRow folder = row("f", SourceRow::Kind::trackFolder, odd, QStringLiteral("/home/u/") + odd);
    folder.problem = odd;
    SourceCardFacts facts = cardFacts();
    facts.tracksNotAdded = 2;
    const SourceCardText text = SourceCardText::from(folder, facts);
    EXPECT_EQ(text.name, odd);
    EXPECT_EQ(text.problem, odd);
    EXPECT_EQ(text.removeAccessible, "Remove " + odd + " from Sonark");
    EXPECT_EQ(text.addThemAccessible, "Add the 2 tracks of " + odd + " that aren't in the catalog yet");
}

// ---- the Dropbox account card -------------------------------------------------

TEST_F(FootageTexts, DropboxCardStates) {
    using Card = DropboxAccountCard;
    const SourceRow folderSource = row("d1", SourceRow::Kind::dropbox);
    SourceRow problemSource = folderSource;
    problemSource.problem = QStringLiteral("The folder is gone from Dropbox.");
    ScanProgress held;
    held.held = ScanProgress::Held{now - 60, now + 60, 0};
    // A scan with remote videos to read: done 1 of total 3 becomes "Reading 1 of 3 videos."
    ScanProgress reading;
    reading.phase = ScanProgress::Phase::scanning;
    reading.remote.total = 3;
    reading.remote.done = 1;

    struct Case {
        const char* what;
        Card::Connection dropbox;
        QList<SourceRow> sources;
        ScanProgress progress;
        QString title;
        // Only the start of the detail is compared. The held row ends in a space, which proves
        // that another sentence follows the account name without tying the test to its wording.
        QString detailStarts;
        // In these rows 2 goes with no connection, 1 with a connection that has something to
        // report, and 0 with a quiet card or plain reading.
        int tone;
        std::optional<Card::Button> button;
    };
    // The account name is set even for rows that aren't connected, and their expected details
    // start without it.
    auto connection = [](bool connected, bool locked, bool stuck, bool connecting = false) {
        Card::Connection c;
        c.row.connected = connected;
        c.row.locked = locked;
        c.row.stuck = stuck;
        c.row.accountName = QStringLiteral("Ana");
        c.connecting = connecting;
        return c;
    };
    Card::Connection listing = connection(true, false, false);
    listing.row.lines = {{QStringLiteral("Waiting for Dropbox to answer."), true}};
    // Signed out and never connected have the same connection; the Dropbox folders still in the
    // list make the difference, and their number goes into the text. Stuck is tested with locked
    // set too and wins over it, bringing a button where locked alone has none. While connecting,
    // the button stays with its last flag false.
    const std::vector<Case> cases = {
        {"never connected", connection(false, false, false), {}, {}, "Dropbox isn't connected", "Dropbox isn't connected. Connect it", 2, Card::Button{"Connect Dropbox…", true, true}},
        {"signed out", connection(false, false, false), {folderSource, folderSource, folderSource}, {}, "Dropbox signed out", "Dropbox signed out. Your 3 Dropbox folders", 2, Card::Button{"Reconnect Dropbox…", true, true}},
        {"connecting", connection(false, false, false, true), {}, {}, "Dropbox isn't connected", "Dropbox isn't connected.", 2, Card::Button{"Connecting…", true, false}},
        {"locked", connection(true, true, false), {}, {}, "Dropbox is connected", "Connected. The keyring is locked", 1, std::nullopt},
        {"stuck", connection(true, true, true), {}, {}, "Dropbox is connected", "Connected, but Sonark can't read", 1, Card::Button{"Sign In Again…", false, true}},
        {"held", connection(true, false, false), {}, held, "Dropbox is connected", "Connected as Ana. ", 1, std::nullopt},
        {"a problem", connection(true, false, false), {problemSource}, {}, "Dropbox is connected", "Connected as Ana. The folder is gone", 1, std::nullopt},
        {"reading", connection(true, false, false), {}, reading, "Dropbox is connected", "Connected as Ana. Reading 1 of 3 videos.", 0, std::nullopt},
        {"listing", listing, {}, {}, "Dropbox is connected", "Connected as Ana. Waiting for Dropbox", 1, std::nullopt},
        {"quiet", connection(true, false, false), {}, {}, "Dropbox is connected", "Connected as Ana.", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card::Facts facts;
        facts.sources = c.sources;
        facts.progress = c.progress;
        const Card card = Card::from(c.dropbox, facts, std::nullopt);
        EXPECT_EQ(card.title, c.title);
        EXPECT_TRUE(card.detail.startsWith(c.detailStarts)) << card.detail.toStdString();
        EXPECT_EQ(card.tone, c.tone);
        EXPECT_EQ(card.button, c.button);
    }
}

TEST_F(FootageTexts, DropboxCardLinesOnlyWhileConnectedAndUnlocked) {
    using Card = DropboxAccountCard;
    Card::Connection connected;
    connected.row.connected = true;
    Card::Connection locked = connected;
    locked.row.locked = true;
    Card::Facts last;
    last.lastScanLine = QStringLiteral("12 minutes ago: 3 new finds");
    Card::Facts running = last;
    // A paused scan still counts as reading, as long as it has remote videos; 4 are set here.
    running.progress.phase = ScanProgress::Phase::paused;
    running.progress.remote.total = 4;
    Card::Facts noRemote = last;
    // Scanning, but with no remote total set: such a scan has nothing to do with Dropbox, so the
    // last scan line stays.
    noRemote.progress.phase = ScanProgress::Phase::scanning;
    // The first number is a size in bytes shown in decimal units, 1,200,000 as 1.2 MB; the second
    // is the number of videos.
    const Card::Kept oneVideo{1200000, 1};
    const Card::Kept nothingKept{0, 0};

    const Card plain = Card::from(connected, last, oneVideo);
    // The count is asserted before the list is indexed, since indexing an empty QList is out of
    // range.
    ASSERT_EQ(plain.scanLines.size(), 1);
    EXPECT_EQ(plain.scanLines[0].text, "Last scan 12 minutes ago: 3 new finds");
    EXPECT_TRUE(plain.scanLines[0].faint);
    EXPECT_EQ(plain.keptLine,
              "The sound of 1 video is kept on this computer (1.2 MB): read again, they ask Dropbox nothing.");
    const Card reading = Card::from(connected, running, std::nullopt);
    ASSERT_EQ(reading.scanLines.size(), 1);
    EXPECT_FALSE(reading.scanLines[0].faint) << "the reading line replaces the last scan";
    // value(0) gives an empty line when the list is empty, so a missing line fails the comparison
    // and nothing is read out of range.
    EXPECT_EQ(Card::from(connected, noRemote, std::nullopt).scanLines.value(0).text,
              "Last scan 12 minutes ago: 3 new finds");
    EXPECT_FALSE(Card::from(connected, last, nothingKept).keptLine);
    // The facts hold both a running scan and a kept video, so the lock alone is what hides the two
    // lines.
    const Card hidden = Card::from(locked, running, oneVideo);
    EXPECT_TRUE(hidden.scanLines.isEmpty());
    EXPECT_FALSE(hidden.keptLine);
    EXPECT_FALSE(Card::from(Card::Connection{}, last, oneVideo).keptLine) << "not connected: no kept line";
}

// ---- the copies section -------------------------------------------------------

CopiesState::Group group(QString id, IndexCopies::CopyGroupState state, QString keeper,
                         std::map<QString, NearCopies::Kind> members) {
    // The keeper is stored apart from the members and isn't derived from them, so a caller has to
    // name it in both places, as the calls below do.
    CopiesState::Group g;
    g.id = std::move(id);
    g.state = state;
    g.keeperID = std::move(keeper);
    g.members = std::move(members);
    return g;
}

TEST_F(FootageTexts, CopiesSectionCardAndKeptRows) {
    using K = NearCopies::Kind;
    using S = IndexCopies::CopyGroupState;
    // Makes a group of two from one id: "a" gives the keeper "aa" and its copy "ab", so groups
    // with different ids share no member.
    const auto pair = [&](QString id, S state) {
        return group(id, state, id + "a", {{id + "a", K::original}, {id + "b", K::copy}});
    };
    std::map<QString, NearCopies::Video> videos;
    NearCopies::Video keeper;
    keeper.id = QStringLiteral("k1");
    keeper.name = QStringLiteral("Beach.mov");
    // Only k1 is known by name. The open and later pairs need no entry, since their texts are made
    // of counts.
    videos[keeper.id] = keeper;
    const auto kept1 = group("g9", S::kept, "k1", {{"k1", K::original}, {"c1", K::screen}, {"c2", K::whatsApp}, {"c3", K::copy}});
    const auto keeperOnly = group("g8", S::kept, "k1", {{"k1", K::original}});
    // Its keeper isn't in the videos map, so there is no name to show and the group gets no row.
    const auto unknownKeeper = group("g7", S::kept, "nope", {{"nope", K::original}, {"c4", K::copy}});

    struct Case {
        const char* what;
        std::vector<CopiesState::Group> groups;
        std::vector<CopiesState::Group> kept;
        bool shown, review;
        std::optional<QString> summary, later;
        QStringList keptNames;
    };
    // Kept groups alone show the section but ask for no review; open or later groups do both. The
    // summary counts open groups only: with one open and two for later it still says 1 clip, and
    // the other two go into the later line. Either line is absent when it has nothing to count.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, false, false, std::nullopt, std::nullopt, {}},
        {"kept only", {}, {kept1}, true, false, std::nullopt, std::nullopt, {"Beach.mov"}},
        {"one open pair", {pair("a", S::open)}, {}, true, true, "1 clip looks like a copy of 1 other", std::nullopt, {}},
        {"two for later", {pair("a", S::later), pair("b", S::later)}, {}, true, true, std::nullopt, "2 groups left for later", {}},
        {"one open of three", {pair("a", S::open), pair("b", S::later), pair("c", S::later)}, {}, true, true,
         "1 clip looks like a copy of 1 other", "2 groups left for later", {}},
        {"keeper unknown: no row", {}, {unknownKeeper, kept1}, true, false, std::nullopt, std::nullopt, {"Beach.mov"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopiesSectionText text = CopiesSectionText::from(c.groups, c.kept, videos);
        EXPECT_EQ(text.shown, c.shown);
        EXPECT_EQ(text.review, c.review);
        EXPECT_EQ(text.summary, c.summary);
        EXPECT_EQ(text.later, c.later);
        QStringList names;
        for (const auto& k : text.kept) names << k.name;
        EXPECT_EQ(names, c.keptNames);
    }
    // Both groups have the same keeper and still get a row each, in the order given.
    const CopiesSectionText folded = CopiesSectionText::from({}, {kept1, keeperOnly}, videos);
    ASSERT_EQ(folded.kept.size(), 2);
    // The keeper isn't counted: 4 members make 3 copies. The kinds don't follow the member ids,
    // where c1, the screen recording, comes first; here it is named last, after the plain copy and
    // the WhatsApp one.
    EXPECT_EQ(folded.kept[0].folded, "3 copies folded: Copy · WhatsApp copy · screen recording");
    EXPECT_EQ(folded.kept[1].folded, "") << "a group of its keeper alone folds nothing";
}

}  // namespace footage_texts_test
}  // namespace sonark
