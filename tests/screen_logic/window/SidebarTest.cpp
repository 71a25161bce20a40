/*
 * Checks the text, badges, order and presence of the sidebar's rows, its data folder note and the
 * card that tells what is running. Each test fills a plain input struct, passes it to a function
 * such as SidebarRows::rows or SidebarStatus::status, and compares the returned values with
 * literal expectations, so no window is built. Most checks run from tables whose entries change
 * only the inputs that matter and leave the rest at their defaults. The fixture fixes the number
 * format first, because many expected strings hold grouped counts.
 */
#include "screens/window/logic/SidebarRows.h"
#include "screens/window/logic/SidebarStatus.h"

#include "results/DisplayTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace sidebar_test {

class SidebarTest : public ::testing::Test {
protected:
    // The default locale is process-wide and is read by each QLocale made without arguments.
    // Fixing it to US English keeps expectations such as "2,000 videos" from depending on the
    // machine's settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The result points into the caller's list, so it is good only while that list lives unchanged. An
// id that is not found gives nullptr, which some tests use to prove that a row is absent.
const SidebarRow* rowWithID(const QList<SidebarRow>& rows, const QString& id) {
    for (const SidebarRow& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

QStringList idsOf(const QList<SidebarRow>& rows) {
    QStringList ids;
    for (const SidebarRow& row : rows) ids << row.id;
    return ids;
}

// Builds a source with just the fields the rows are tested on. An empty problem stands for a
// source in order; a text such as "Gone." makes a link count towards the badge of the links row.
SourceRow sourceOf(const QString& id, SourceRow::Kind kind, const QString& problem = {}) {
    SourceRow source;
    source.id = id;
    source.kind = kind;
    source.problem = problem;
    return source;
}

TEST_F(SidebarTest, RowsCarryTheirCountsAndHelp) {
    struct Case {
        const char* what;
        // A function that edits default inputs, so an entry states only what differs from an
        // untouched sidebar.
        std::function<void(SidebarInputs&)> fill;
        QString id;
        QString help;
        QString badge;
    };
    ReleaseGroup plain;
    plain.id = "r1";
    plain.name = "Harbour Songs";
    plain.videos = 1;
    ReleaseGroup numbered = plain;
    numbered.id = "r2";
    numbered.catNo = "CAT-012";
    numbered.videos = 3;
    numbered.toReview = 2;
    // The expected help calls dateTimeText on this same value, so the test checks that the date is
    // placed in the sentence and does not fix how a date is written.
    const double since = 1'700'000'000;
    // Help and badge often count different things. Three unread videos with one failed read "3
    // videos not read, 1 of them failed" but show the badge "1", and without a failure the badge
    // is empty. Likewise 2,000 videos of footage have a count in the help and no badge.
    const Case cases[] = {
        {"no releases", [](auto&) {}, "releases", "0 releases, newest first", ""},
        {"one release", [&](auto& in) { in.releases = {plain}; }, "releases", "1 release, newest first", "1"},
        {"no tracks", [](auto&) {}, "catalog", "0 tracks in the catalog", ""},
        {"new without a date", [](auto&) {}, "new", "What the next scan finds", ""},
        {"new with a date", [&](auto& in) { in.newSince = since; in.newCount = 4; }, "new",
         "Found since " + dateTimeText(since), "4"},
        {"unread, none failed", [](auto& in) { in.skippedVideos = 3; }, "skipped", "3 videos not read", ""},
        {"unread, one failed", [](auto& in) { in.skippedVideos = 3; in.failedCount = 1; }, "skipped",
         "3 videos not read, 1 of them failed", "1"},
        {"no photos", [](auto&) {}, "photos", "Not added", ""},
        {"photos added", [](auto& in) { in.sources = {sourceOf("p", SourceRow::Kind::photos)}; }, "photos",
         "The Photos library", ""},
        {"no links", [](auto&) {}, "links",
         "Paste a Dropbox link someone sent you: Sonark reads its videos, the sound only", ""},
        {"two links, one with a problem",
         [](auto& in) {
             // The help counts both links, while the badge counts only the one with a problem,
             // hence "2 links people sent you" beside "1".
             in.sources = {sourceOf("l1", SourceRow::Kind::dropboxLink),
                           sourceOf("l2", SourceRow::Kind::dropboxLink, "Gone.")};
         },
         "links", "2 links people sent you", "1"},
        {"folders", [](auto& in) { in.sources = {sourceOf("f", SourceRow::Kind::videoFolder)}; }, "folders",
         "1 folder of footage on this computer and its drives", ""},
        {"footage grouped", [](auto& in) { in.counts.footage = 2000; in.counts.indexed = 1500; }, "footage",
         "2,000 videos · 1,500 read", ""},
        {"finds", [](auto& in) { in.sidebarRecordings = 1; in.newCount = 2; }, "found",
         "1 video with a track · 2 new", "2"},
        {"release without a number or review", [&](auto& in) { in.releases = {plain}; }, "release:r1",
         "Release · found in 1 video", ""},
        {"release with both", [&](auto& in) { in.releases = {numbered}; }, "release:r2",
         "CAT-012 · found in 3 videos · 2 to review", "2"},
        {"settings names its key", [](auto&) {}, "settings", "Sonark's settings (Ctrl+,)", ""},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each case, so nothing filled in by one entry can reach the next.
        SidebarInputs in;
        c.fill(in);
        const QList<SidebarRow> rows = SidebarRows::rows(in);
        const SidebarRow* row = rowWithID(rows, c.id);
        // This has to be an ASSERT: the row is dereferenced just below, and a missing one must end
        // the test instead of crashing it.
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->help, c.help) << c.what;
        EXPECT_EQ(row->badge, c.badge) << c.what;
    }
}

TEST_F(SidebarTest, ReleaseAndArtistRows) {
    SidebarInputs in;
    ReleaseGroup release;
    release.id = "r1";
    release.name = "Harbour Songs";
    // With nothing to review the icon place shows a dash, while the accessible name still speaks
    // the zero: "Harbour Songs, 0 to review".
    release.toReview = 0;
    in.releases = {release};
    // This artist leaves toReview at its default, so the help stops after "2 videos" and the badge
    // stays empty. The second artist has 2 waiting out of 3, which adds "2 to review" and the
    // badge "2".
    ArtistGroup quiet;
    quiet.id = "ann";
    quiet.name = "Ann";
    quiet.clipCount = 2;
    // The row shows the count the artist was grouped with.
    ArtistGroup waiting;
    waiting.id = "bo";
    waiting.name = "Bo";
    waiting.clipCount = 3;
    waiting.toReview = 2;
    in.artists = {quiet, waiting};

    QList<SidebarRow> rows = SidebarRows::rows(in);
    const SidebarRow* r = rowWithID(rows, "release:r1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->iconText, QStringLiteral("–"));
    EXPECT_EQ(r->accessibleName, "Harbour Songs, 0 to review");
    EXPECT_EQ(r->selects, Screen::release("r1"));
    const SidebarRow* a = rowWithID(rows, "artist:ann");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->help, "2 videos");
    EXPECT_EQ(a->badge, "");
    EXPECT_EQ(a->selects, Screen::found("ann"));
    const SidebarRow* b = rowWithID(rows, "artist:bo");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->help, "3 videos · 2 to review");
    EXPECT_EQ(b->badge, "2");
    // The releases list is open by default, so its disclosure offers to hide it. Once a list is
    // closed the wording turns round, as the found row shows further down.
    EXPECT_EQ(rowWithID(rows, "releases")->disclosureHelp, "Hide every release");

    in.releasesOpen = false;
    in.artistsOpen = false;
    // Assigning the new list invalidates r, a and b, which pointed into the old one. Rows must be
    // looked up again from here on.
    rows = SidebarRows::rows(in);
    EXPECT_EQ(rowWithID(rows, "release:r1"), nullptr);
    EXPECT_EQ(rowWithID(rows, "artist:ann"), nullptr);
    EXPECT_EQ(rowWithID(rows, "found")->disclosureHelp, "Show the artists");
}

TEST_F(SidebarTest, RowOrderHiddenScreensAndMissingParts) {
    SidebarInputs in;
    // Comparing the whole id list checks the order as well as the set, so an added, dropped or
    // moved row fails here. The default inputs give neither "exports" nor "suggested".
    EXPECT_EQ(idsOf(SidebarRows::rows(in)),
              QStringList({"home", "releases", "catalog", "found", "new", "toReview", "footage", "dropbox", "folders",
                           "photos", "links", "skipped", "scan", "settings"}));
    // This replaces the whole set of hidden screens instead of adding to it. With only crew in it,
    // "exports" appears before "settings", while the three switches below take away the photos,
    // dropbox and links rows.
    in.hidden = {Screen::Kind::crew};
    in.photosAvailable = false;
    in.dropboxAvailable = false;
    in.linksAvailable = false;
    EXPECT_EQ(idsOf(SidebarRows::rows(in)),
              QStringList({"home", "releases", "catalog", "found", "new", "toReview", "footage", "folders", "skipped",
                           "scan", "exports", "settings"}));
}

TEST_F(SidebarTest, SuggestedRowAndDataFolderNote) {
    struct Case {
        PlanCounts plan;
        std::optional<QString> help;
        QString badge;
    };
    // In the plan, the first number is the one shown in text and badge and the third is the
    // unfiled tracks. Unfiled tracks alone, as in {0, 0, 5}, bring no row, but {0, 1, 0} does,
    // even though it then reads "0 suggested releases".
    const Case cases[] = {
        {{0, 0, 5}, std::nullopt, {}},
        {{0, 1, 0}, "0 suggested releases", "0"},
        {{1, 0, 0}, "1 suggested release", "1"},
        {{1, 0, 3}, "1 suggested release · 3 tracks unfiled", "1"},
        {{1200, 0, 1}, "1,200 suggested releases · 1 track unfiled", "1,200"},
    };
    for (const Case& c : cases) {
        const auto row = SuggestedRow::row(c.plan);
        // Presence is compared before content: a case that expects no row is finished after this
        // check, and the others can then dereference both optionals.
        ASSERT_EQ(row.has_value(), c.help.has_value()) << c.plan.suggestions;
        if (!row) continue;
        EXPECT_EQ(row->help, *c.help);
        EXPECT_EQ(row->badge, c.badge);
        EXPECT_FALSE(row->selects.has_value()) << "a button, not a screen";
    }
    SidebarInputs in;
    // The same rule seen through the full list: four unfiled tracks and nothing else must not add
    // the row.
    in.plan = {0, 0, 4};
    EXPECT_EQ(rowWithID(SidebarRows::rows(in), "suggested"), nullptr);

    EXPECT_FALSE(DataFolderNote::note(true, "/home/ann/.local/share/Sonark").has_value());
    // The trailing slash is deliberate input. The note has to name the last folder, "Sonark Test",
    // not the empty piece after the slash, and the help gives the path without it.
    const auto note = DataFolderNote::note(false, "/tmp/try/Sonark Test/");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, "Separate data: Sonark Test");
    EXPECT_EQ(note->help, "This app keeps its data in /tmp/try/Sonark Test, not in the label's Sonark data folder.");
}

TEST_F(SidebarTest, StatusCardSaysWhatRuns) {
    using P = ScanProgress::Phase;
    using S = SidebarStatus::Status;
    // Describes a plain scan. Import, re-match and engine upgrade stay unset, and a call without
    // an estimate expects "measuring speed" in the card.
    auto scan = [](P phase, qint64 done, qint64 total, std::optional<double> eta = std::nullopt) {
        SidebarStatus::Inputs in;
        in.progress.phase = phase;
        in.progress.done = done;
        in.progress.total = total;
        in.progress.etaSeconds = eta;
        return in;
    };
    // Built on top of a running scan on purpose: the expected card speaks of the import, which
    // shows that it takes precedence. Its counts are all zero, so the card reads "0 of 0".
    SidebarStatus::Inputs importing = scan(P::scanning, 1, 40);
    importing.importProgress = CatalogImporter::Progress{0, 0, 0, 0, "Intro.wav"};
    SidebarStatus::Inputs rematching = scan(P::scanning, 1, 40);
    rematching.rematchProgress = std::pair<qint64, qint64>{1, 1};
    // Without a scan beneath it. The upgrade flag changes the title from "Matching new tracks" to
    // "Updating your finds"; the fraction is still done over total, 1500 / 3000 = 0.5.
    SidebarStatus::Inputs upgrading;
    upgrading.rematchProgress = std::pair<qint64, qint64>{1500, 3000};
    upgrading.engineUpgrade = true;
    // Low space does not replace the scan's line but adds a last part to it, so the count and
    // speed must still come first.
    SidebarStatus::Inputs lowDisk = scan(P::scanning, 1, 40);
    lowDisk.progress.cloud.total = 3;
    lowDisk.progress.cloudLowDiskFree = 100;
    SidebarStatus::Inputs listing = scan(P::listing, 0, 0);
    listing.progress.message = "Looking in Footage…";

    struct Case {
        const char* what;
        SidebarStatus::Inputs in;
        std::optional<S> status;
    };
    // The number in S is the share done, 1 of 40 being 0.025, and the flag after it is true where
    // there is no total to measure against, as for listing or an uncounted import. A paused scan
    // at 0 of 0 keeps the flag false. An estimate of 600 seconds reads "about 10 m left".
    const Case cases[] = {
        {"import not counted yet, over a scan", importing, S{"Adding tracks", "0 of 0 · Intro.wav", 0, true}},
        {"re-match over a scan", rematching, S{"Matching new tracks", "1 of 1 videos", 1, false}},
        {"engine upgrade", upgrading, S{"Updating your finds", "1,500 of 3,000 videos", 0.5, false}},
        {"listing", listing, S{"Looking for videos", "Looking in Footage…", 0, true}},
        {"no estimate", scan(P::scanning, 1, 40), S{"Scanning", "1 of 40 · measuring speed", 0.025, false}},
        {"estimate", scan(P::scanning, 1, 40, 600), S{"Scanning", "1 of 40 · about 10 m left", 0.025, false}},
        {"paused", scan(P::paused, 0, 0), S{"Paused", "0 of 0 · measuring speed", 0, false}},
        {"stopping", scan(P::stopping, 2, 4), S{"Stopping", "2 of 4 · measuring speed", 0.5, false}},
        {"iCloud low on disk", lowDisk, S{"Scanning", "1 of 40 · measuring speed · iCloud paused: low on space", 0.025, false}},
        {"idle", scan(P::idle, 0, 0), std::nullopt},
        {"done", scan(P::done, 4, 4), std::nullopt},
        {"rematching phase alone", scan(P::rematching, 0, 0), std::nullopt},
    };
    // Comparing optionals covers both outcomes at once: the idle, done and bare rematching phases
    // must give no card at all.
    for (const Case& c : cases) EXPECT_EQ(SidebarStatus::status(c.in), c.status) << c.what;

    // The button names what a press will do, not the present state, so a paused scan gets the play
    // symbol and "Resume". The shortcut text is put in as passed.
    EXPECT_EQ(SidebarStatus::pauseButton(true, "Ctrl+R"),
              (SidebarStatus::PauseButton{"play.fill", "Resume (Ctrl+R)"}));
    EXPECT_EQ(SidebarStatus::pauseButton(false, "Ctrl+R"),
              (SidebarStatus::PauseButton{"pause.fill", "Pause (Ctrl+R)"}));
}

}  // namespace sidebar_test
}  // namespace sonark
