/*
 * Checks how skipped and retrying videos are sorted into groups by the text of their reason, and
 * the words those groups show. The classification tests feed reason texts to classifySkipReason,
 * as literals and from the ReasonText constants, so a wording that drifts away from its rule fails
 * here. The grouping tests build rows with video() and skipped() and pass them through
 * SkipGroup::groups, which gives each row a kind, orders the kinds and sorts the rows inside them.
 * The summary and retry tests compare formatted numbers and times, so they run on a fixture that
 * sets the default locale first.
 */
#include "results/SkipGroup.h"

#include "core/ReasonTexts.h"
#include "index/ReadState.h"
#include "recognition/LocalFileChecks.h"
#include "support/QtPrint.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace sonark;
using Kind = SkipGroup::Kind;

namespace {

// Makes US English the default locale for one test, so that "1,234" and "3:04 PM" come out the
// same on a computer set to another language. QLocale's default belongs to the whole process, so
// TearDown sets the system's locale again and later tests don't run on this one. The summary and
// retry suites use this fixture through aliases, which gives each its own suite name with the same
// setup.
struct EnglishLocale : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// The id is built from source and path, so video("z.mov", …) becomes "s:z.mov", and two rows with
// the same source and path share an id. Tests that don't care about the source leave it at "s",
// which puts their rows in one source.
VideoRow video(const QString& relPath, VideoStatus status, const QString& reason = {}, const QString& source = "s") {
    VideoRow row;
    row.id = source + u':' + relPath;
    row.sourceID = source;
    row.relPath = relPath;
    row.status = status;
    row.reason = reason;
    return row;
}

// For kinds that depend on the reason: with the status skipped, the text decides the group. A
// pending row is grouped as retrying whatever its text says.
VideoRow skipped(const QString& relPath, const QString& reason) { return video(relPath, VideoStatus::skipped, reason); }

// One text and the kind it must get. The text is UTF-8, since one case starts with an ellipsis
// character, and has to be decoded with fromUtf8 before it is classified.
struct ReasonCase {
    const char* reason;
    Kind kind;
};

}  // namespace

// Every fixed text the rules name, word for word, in the wording written now
// and in the one older libraries hold, plus the texts known by their start or end.
TEST(ClassifySkipReason, FixedTextsPrefixesAndSuffixes) {
    // Rows don't depend on each other, so their order is free. Several of them mark where a rule
    // ends: "Sonark can't open .mkv" is a format without the advice behind it, while the same
    // start followed by "its index" is not. The 7200 s and 900 s texts share a kind because the
    // number isn't part of the match. "It says: Reading took over 9 s." holds a known start in the
    // middle of the text, which must not count.
    const ReasonCase cases[] = {
        {"Dropbox isn't connected. Connect it in Footage to scan it.", Kind::dropboxNotConnected},
        {"Online only in Dropbox. Make it available offline to scan it.", Kind::onlineOnly},
        {"Online only. Download it in the file manager to scan it.", Kind::onlineOnly},
        {"Online only. Download it in Finder to scan it.", Kind::onlineOnly},
        {"Online only or empty. Make it available offline in Finder, and Sonark adds it when the folder changes.",
         Kind::onlineOnly},
        {"Online only", Kind::onlineOnly},
        {"Still being copied. It is read when the copy is finished.", Kind::waiting},
        {"In iCloud only. Allow iCloud downloads in Settings to scan it.", Kind::iCloudPhotos},
        {"Sonark can't open .mts video. Convert it to .mp4 or .mov to scan it.", Kind::format},
        {"Sonark can't open .mkv", Kind::format},
        {"macOS can't open .mkv video. Convert it to .mp4 or .mov to scan it.", Kind::format},
        {"macOS can't open .mkv", Kind::format},
        {"Sonark can't open its index: disk I/O error", Kind::other},  // no dot: not a format
        {"Its sound and picture are woven too finely to read the sound alone from Dropbox. Download it to scan it.",
         Kind::dropboxDownload},
        {"Not a video Sonark can read from Dropbox. Download it to scan it.", Kind::dropboxDownload},
        {"…Download it to scan it.", Kind::dropboxDownload},
        {"Its sound can't be read alone through a link. Reading it means downloading the whole video once, from the "
         "sender's Dropbox: Read It on the link's row does that.",
         Kind::dropboxDownload},
        {"Its sound can't be read alone through a link, and at over 2 GB the video is too big to read whole. Ask the "
         "sender for the file itself, or to share the folder with your Dropbox: Sonark reads it there.",
         Kind::dropboxDownload},
        {"No sound in this video.", Kind::nothingToRead},
        {"Empty file (0 bytes).", Kind::nothingToRead},
        {"No longer in the Photos library.", Kind::nothingToRead},
        {"Not chosen. Tick it on the link's row to read it.", Kind::notChosen},
        {"Sonark can't read the sound in this file. It may be damaged.", Kind::failed},
        {"macOS can't read the sound in this file. It may be damaged.", Kind::failed},
        {"Stopped Sonark twice while reading, so it is skipped. Try Again reads it once more.", Kind::failed},
        {"No permission to read this file. Add its folder again.", Kind::failed},
        {"Reading was interrupted. It is tried again on the next scan.", Kind::failed},
        {"Not found. The file moved, or its drive is unplugged.", Kind::failed},
        {"Reading took over 7200 s, so it was skipped.", Kind::failed},
        {"Reading took over 900 s. It is tried again on the next scan.", Kind::failed},
        {"Reading took too long three times, so it is skipped. Copy it to an internal drive and Try Again.",
         Kind::failed},
        {"Reading was interrupted three times, so it is skipped. Try Again reads it once more.", Kind::failed},
        {"Dropbox sent nothing for a minute while this video's sound was read. It is tried again on the next scan.",
         Kind::failed},
        {"Dropbox sent almost nothing for two minutes while this video's sound was read. It is tried again on the "
         "next scan.",
         Kind::failed},
        {"Dropbox sent nothing three times while this video's sound was read, so it is skipped. Try Again reads it "
         "once more.",
         Kind::failed},
        {"Dropbox sent almost nothing three times while this video's sound was read, so it is skipped. Try Again "
         "reads it once more.",
         Kind::failed},
        {"Reading this video's sound from Dropbox took too long three times, so it is skipped. Try Again reads it "
         "once more.",
         Kind::failed},
        {"Reading this video's sound from Dropbox took over 2 hours, so it was stopped. It is tried again on the next "
         "scan.",
         Kind::failed},
        // Word for word: a change of case or a missing full stop is another text.
        {"dropbox isn't connected. Connect it in Footage to scan it.", Kind::other},
        {"No sound in this video", Kind::other},
        {"It says: Reading took over 9 s.", Kind::other},
        {"", Kind::other},
        {"Something else went wrong.", Kind::other},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed reason tells which row
    // failed, as all of them report from this one line.
    for (const ReasonCase& c : cases) EXPECT_EQ(classifySkipReason(QString::fromUtf8(c.reason)), c.kind) << c.reason;
}

// The texts the other layers write come from one header: each lands in the
// group it was written for, and the index's lists agree with the groups.
TEST(ClassifySkipReason, EveryHeaderTextHasItsKind) {
    namespace R = ReasonText;
    // Texts with a variable part are put together here from their pieces, with the number or
    // duration in the middle: tooSlowStart, " 900" and tooSlowEnd make one reason. This ties the
    // pieces to the classifier, so a change to a start or an end in the header that no longer fits
    // its rule shows up as a wrong kind.
    const std::pair<QString, Kind> cases[] = {
        {R::dropboxNotConnected.toString(), Kind::dropboxNotConnected},
        {R::onlineOnlyInDropbox.toString(), Kind::onlineOnly},
        {R::onlineOnly.toString(), Kind::onlineOnly},
        {R::onlineOnlyInFinder.toString(), Kind::onlineOnly},
        {R::stillCopying.toString(), Kind::waiting},
        {R::iCloudOnly.toString(), Kind::iCloudPhotos},
        {R::notChosen.toString(), Kind::notChosen},
        {R::cantOpen(QStringLiteral("MTS")), Kind::format},
        {R::cantOpenStartMacOS.toString() + QStringLiteral("avi video."), Kind::format},
        {R::woven.toString(), Kind::dropboxDownload},
        {R::linkWholeRead.toString(), Kind::dropboxDownload},
        {R::linkTooBig.toString(), Kind::dropboxDownload},
        {R::noSound.toString(), Kind::nothingToRead},
        {R::emptyFile.toString(), Kind::nothingToRead},
        {R::goneFromPhotos.toString(), Kind::nothingToRead},
        {R::damaged.toString(), Kind::failed},
        {R::damagedMacOS.toString(), Kind::failed},
        {R::stoppedTwice.toString(), Kind::failed},
        {R::noPermission.toString(), Kind::failed},
        {R::noPermissionLinux.toString(), Kind::failed},
        {R::interrupted.toString(), Kind::failed},
        {R::notFound.toString(), Kind::failed},
        {R::dropboxSilent.toString(), Kind::failed},
        {R::dropboxCrawling.toString(), Kind::failed},
        {R::tooSlowStart.toString() + QStringLiteral(" 900") + R::tooSlowEnd.toString(), Kind::failed},
        {R::dropboxTooLongStart.toString() + QStringLiteral("an hour") + R::dropboxTooLongEnd.toString(), Kind::failed},
        {R::tooSlowThreeTimes.toString(), Kind::failed},
        {R::interruptedThreeTimes.toString(), Kind::failed},
        {R::dropboxSilentThreeTimes.toString(), Kind::failed},
        {R::dropboxCrawlingThreeTimes.toString(), Kind::failed},
        {R::dropboxTooLongThreeTimes.toString(), Kind::failed},
        // An iCloud download that stalls is tried again (pending); only its
        // three-times form is stored on a skipped video, and no rule names it.
        {R::iCloudStalled.toString(), Kind::other},
        {R::iCloudStalledThreeTimes.toString(), Kind::other},
    };
    for (const auto& [reason, kind] : cases) EXPECT_EQ(classifySkipReason(reason), kind) << reason.toStdString();
    // The extension goes in as "MTS" and comes out as ".mts": cantOpen writes it in lower case and
    // adds the dot itself. The dot matters to the classifier, which tells a format from other
    // "can't open" texts by it.
    EXPECT_EQ(R::cantOpen(QStringLiteral("MTS")),
              QStringLiteral("Sonark can't open .mts video. Convert it to .mp4 or .mov to scan it."));
}

// Keeps the reason lists and the classifier in step. A text that is put on one of the lists
// without a fitting rule in classifySkipReason gets the kind other, and the loops below report it.
TEST(ClassifySkipReason, IndexListsAgreeWithTheGroups) {
    // Unreachable: the file is there but cannot be read on this computer now.
    for (const QString& reason : unreachableReasons()) {
        const Kind kind = classifySkipReason(reason);
        // Two kinds are allowed here. A reason of another kind on this list, a damaged file for
        // instance, would count a video as out of reach although its file can be opened.
        EXPECT_TRUE(kind == Kind::onlineOnly || kind == Kind::dropboxNotConnected) << reason.toStdString();
    }
    // Passing: never a read that failed.
    for (const QString& reason : transientReasons()) {
        const Kind kind = classifySkipReason(reason);
        EXPECT_NE(kind, Kind::failed) << reason.toStdString();
        // Excluding other as well catches a text that was added to the list but has no rule yet;
        // the check for failed alone would let it through.
        EXPECT_NE(kind, Kind::other) << reason.toStdString();
    }
    // The loops above check what is on the lists and can't notice a text that was dropped from
    // them. These two wordings are therefore looked up by name in both lists.
    for (const QStringView reason : {ReasonText::onlineOnly, ReasonText::onlineOnlyInFinder}) {
        EXPECT_TRUE(unreachableReasons().contains(reason.toString())) << reason.toString().toStdString();
        EXPECT_TRUE(transientReasons().contains(reason.toString())) << reason.toString().toStdString();
    }
    // With the loop over transientReasons this also keeps the not-found text off that list, since
    // a text of kind failed is rejected there.
    EXPECT_EQ(classifySkipReason(notFoundReason()), Kind::failed);
    // One direction is enough: what is online only must be unreachable, but an unreachable reason
    // may also be the one about Dropbox not being connected.
    for (const QString& reason : onlineOnlyReasons()) EXPECT_TRUE(unreachableReasons().contains(reason)) << reason.toStdString();
}

TEST(SkipGroupKind, RawValuesAndDisplayOrder) {
    // The raw values have gaps: -1, 8 and 20 are kinds while 9 and -2 are not. Turning a number
    // into a kind therefore takes more than a range check, and an unknown number has to give
    // nullopt rather than a Kind without a name.
    EXPECT_EQ(SkipGroup::kindFromRaw(-1), Kind::retrying);
    EXPECT_EQ(SkipGroup::kindFromRaw(20), Kind::notChosen);
    EXPECT_EQ(SkipGroup::kindFromRaw(8), Kind::other);
    EXPECT_EQ(SkipGroup::kindFromRaw(9), std::nullopt);
    EXPECT_EQ(SkipGroup::kindFromRaw(-2), std::nullopt);
    // Walks the kinds that can be shown. Each must survive the way to its number and back, and
    // must have a title, an icon and an explanation, so a kind added to displayOrder without its
    // texts fails here.
    for (Kind kind : SkipGroup::displayOrder) {
        EXPECT_EQ(SkipGroup::kindFromRaw(int(kind)), kind);
        EXPECT_FALSE(SkipGroup::title(kind, {}).isEmpty());
        EXPECT_FALSE(SkipGroup::icon(kind).isEmpty());
        EXPECT_FALSE(SkipGroup::explanation(kind).isEmpty());
        // Linux words: nothing of the other system's names is shown.
        for (const QString& text : {SkipGroup::title(kind, {}), SkipGroup::explanation(kind),
                                    SkipGroup::actionTitle(kind).value_or(QString())}) {
            // A kind without an action contributes an empty string through value_or, which
            // contains none of the names and so passes.
            EXPECT_FALSE(text.contains(QStringLiteral("Finder"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("macOS"))) << text.toStdString();
            // The space at the end keeps longer words that begin with "Mac" from matching. The
            // search respects case, so "macOS" needs the check of its own above.
            EXPECT_FALSE(text.contains(QStringLiteral("Mac "))) << text.toStdString();
        }
    }
    EXPECT_EQ(SkipGroup::actionTitle(Kind::onlineOnly), QStringLiteral("Show Folders in the File Manager"));
    EXPECT_EQ(SkipGroup::actionTitle(Kind::format), QStringLiteral("Show in the File Manager"));
    EXPECT_EQ(SkipGroup::actionTitle(Kind::dropboxNotConnected), QStringLiteral("Connect Dropbox\u2026"));
    // A file still being copied leaves the user nothing to press, so the kind has no action title
    // at all, as opposed to an empty one.
    EXPECT_EQ(SkipGroup::actionTitle(Kind::waiting), std::nullopt);
    EXPECT_EQ(SkipGroup::title(Kind::format, {}), QStringLiteral("A format Sonark can't open"));
    // The explanation asked for by kind alone knows nothing about the scan's state, so for
    // retrying it has to equal the text for Comeback::None.
    EXPECT_EQ(SkipGroup::explanation(Kind::retrying), SkipGroup::retryExplanation({SkipGroup::Comeback::None{}}));
}

TEST(SkipGroups, KindsInDisplayOrderAndPathsInPlainOrder) {
    // No videos give no groups, not a set of empty ones.
    EXPECT_TRUE(SkipGroup::groups({}).isEmpty());
    // The pending row carries a reason that would be nothingToRead on a skipped video, which shows
    // that the status is looked at before the text. The four rows of kind other are out of order
    // on purpose, in path and in letter case.
    const QList<VideoRow> videos{
        skipped("b/x.mov", ""),
        skipped("a.mkv", "Sonark can't open .mkv video. Convert it to .mp4 or .mov to scan it."),
        video("z.mov", VideoStatus::pending, "No sound in this video."),
        skipped("a.mov", ""),
        skipped("B.mov", ""),
        skipped("a.mov", "Something."),  // equal paths keep their order
        skipped("c.mov", "Not found. The file moved, or its drive is unplugged."),
    };
    const QList<SkipGroup> groups = SkipGroup::groups(videos);
    // An ASSERT, because the lines below index up to groups[3] and would run past the end of a
    // shorter list. Seven rows make four groups, as kinds without a video get none.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].kind, Kind::retrying);
    EXPECT_EQ(groups[1].kind, Kind::failed);
    EXPECT_EQ(groups[2].kind, Kind::format);
    EXPECT_EQ(groups[3].kind, Kind::other);
    QStringList paths, reasons;
    for (const VideoRow& v : groups[3].videos) {
        paths << v.relPath;
        reasons << v.reason;
    }
    // Plain order compares character codes: "B" (66) comes before "a" (97), and "a.mov" before
    // "b/x.mov". A sort that ignores case or follows the locale would put "B.mov" behind the two
    // "a.mov" rows.
    EXPECT_EQ(paths, (QStringList{"B.mov", "a.mov", "a.mov", "b/x.mov"}));
    // The two "a.mov" rows differ in their reason alone. The empty one came first in the input and
    // must still be first, so the sort has to be stable.
    EXPECT_EQ(reasons, (QStringList{"", "", "Something.", ""}));
    // A group's id is the raw value of its kind, -1 for retrying.
    EXPECT_EQ(groups[0].id(), -1);
    // With the same empty reason, the status alone decides between retrying and other.
    EXPECT_EQ(SkipGroup::kindOf(video("x", VideoStatus::pending, "")), Kind::retrying);
    EXPECT_EQ(SkipGroup::kindOf(skipped("x", "")), Kind::other);
}

TEST(SkipGroups, OnlineOnlyTitles) {
    const QString dropbox = QStringLiteral("Online only in Dropbox. Make it available offline to scan it.");
    const QString download = QStringLiteral("Online only. Download it in Finder to scan it.");
    // Gives the title if all rows fell into one group, else an empty string. As the expected
    // titles aren't empty, rows that were split or dropped fail the comparison instead of indexing
    // a missing group.
    const auto title = [](const QList<VideoRow>& videos) {
        const QList<SkipGroup> groups = SkipGroup::groups(videos);
        return groups.size() == 1 ? groups[0].title() : QString();
    };
    // Dropbox is named when all reasons in the group are the Dropbox one. A single row with
    // another online-only text makes the title general, because the advice to look in Dropbox
    // would be wrong for that row.
    EXPECT_EQ(title({skipped("a", dropbox), skipped("b", download)}), QStringLiteral("Online only"));
    EXPECT_EQ(title({skipped("a", dropbox), skipped("b", dropbox)}), QStringLiteral("Online only in Dropbox"));
    // With nothing to look at, the title is the Dropbox one, not the general one.
    EXPECT_EQ(SkipGroup::title(Kind::onlineOnly, {}), QStringLiteral("Online only in Dropbox"));
}

TEST(SkipGroups, FolderLines) {
    // Two sources, with two videos in one folder, one at the top of its source and one two folders
    // deep. The group is built directly, so its rows keep this order and nothing is sorted
    // beforehand.
    const SkipGroup group{Kind::other,
                          {video("a/b.mov", VideoStatus::skipped, "", "d"), video("a/c.mov", VideoStatus::skipped, "", "d"),
                           video("top.mov", VideoStatus::skipped, "", "d"),
                           video("x/y/z.mov", VideoStatus::skipped, "", "e")}};
    const auto name = [](const QString& id) { return id == u"d" ? QStringLiteral("Drive") : QStringLiteral("Card"); };
    // Four videos give three lines, since the two in "a" share one. A video at the top shows its
    // source's name alone, and a deeper one the whole folder path, "x/y", not just its first part.
    // The lines are sorted by the text shown: "Card" comes first although its video is last in the
    // list.
    EXPECT_EQ(group.folderLines(name), (QStringList{"Card / x/y", "Drive", "Drive / a"}));
}

using SkipGroupSummary = EnglishLocale;

// Three counts decide the sentences: failed and other together, retrying, and whatever is left.
TEST_F(SkipGroupSummary, CountsFailedAndRetrying) {
    const auto pending = [](const QString& p) { return video(p, VideoStatus::pending); };
    const VideoRow failed = skipped("f", "No permission to read this file. Add its folder again.");
    const VideoRow other = skipped("o", "Who knows.");
    const VideoRow waiting = skipped("w", "Still being copied. It is read when the copy is finished.");
    const VideoRow empty = skipped("e", "Empty file (0 bytes).");
    struct Case {
        QList<VideoRow> videos;
        const char* summary;
    };
    // In the first case failed and other make the 2 that couldn't be read, the pending row is the
    // 1 being tried again, and waiting and empty are the rest. The sentence about the rest appears
    // only beside the other counts. Without a failure or a retry the text is "Nothing failed",
    // also for an empty list. The rows with one video check the singular of noun and verb.
    const Case cases[] = {
        {{failed, other, pending("p"), waiting, empty},
         "2 videos couldn't be read. 1 failed and is being tried again by Sonark. The rest wait for something on your "
         "side, and say what."},
        {{pending("a"), pending("b"), pending("c")}, "3 videos failed and are being tried again by Sonark."},
        {{failed}, "1 video couldn't be read."},
        {{pending("a")}, "1 video failed and is being tried again by Sonark."},
        {{waiting, empty, waiting, empty},
         "Nothing failed. Each group says why its videos weren't read, and what to do."},
        {{}, "Nothing failed. Each group says why its videos weren't read, and what to do."},
    };
    for (const Case& c : cases) EXPECT_EQ(SkipGroup::summary(c.videos), QString::fromUtf8(c.summary));

    // The same row 1,234 times: rows are counted, not different ids. The comma is the locale's
    // group separator, which is why this test needs the fixture.
    QList<VideoRow> many(1234, failed);
    EXPECT_EQ(SkipGroup::summary(many), QStringLiteral("1,234 videos couldn't be read."));
}

using SkipGroupRetry = EnglishLocale;

TEST_F(SkipGroupRetry, ExplanationByComeback) {
    // Opening and closing are the same for each Comeback and the sentence between them changes, so
    // they are written once here and the cases below spell out just the middle.
    const QString opening = QStringLiteral("A read of each of these failed, and its row says why. ");
    const QString closing =
        QStringLiteral("A video that fails three times in a row stays under Couldn't be read. Try Again reads them now.");
    using C = SkipGroup::Comeback;
    EXPECT_EQ(SkipGroup::retryExplanation({C::None{}}),
              opening + QStringLiteral("They are read again with the next scan. ") + closing);
    EXPECT_EQ(SkipGroup::retryExplanation({C::AutoScanOff{}}),
              opening +
                  QStringLiteral("\u201CScan new files in watched folders automatically\u201D is off in Settings, so "
                                 "Sonark doesn't try them again by itself: they are read with your next Scan. ") +
                  closing);
    EXPECT_EQ(SkipGroup::retryExplanation({C::Stopped{}}),
              opening +
                  QStringLiteral("The last scan was stopped, and nothing is tried again by itself after a Stop: they "
                                 "are read with your next Scan. ") +
                  closing);

    // 5 March 2024, 15:04 local time: the time of day alone, in the en_US short style.
    const QDateTime due(QDate(2024, 3, 5), QTime(15, 4, 30));
    // Comeback::At holds seconds since the epoch. The local time is turned into them here and back
    // into local time for the text, so the result is 3:04 in whichever time zone the test runs.
    const QString text = SkipGroup::retryExplanation({C::At{double(due.toSecsSinceEpoch())}});
    const QString lead = opening + QStringLiteral("Sonark tries a video again by itself ten minutes after its first "
                                                  "failure and an hour after its second: the next try is at ");
    // Both ends are asserted before the time is cut out, because the lengths used for that are
    // meaningful only if lead and closing really are there.
    ASSERT_TRUE(text.startsWith(lead)) << text.toStdString();
    ASSERT_TRUE(text.endsWith(QStringLiteral(". ") + closing)) << text.toStdString();
    // What is left after taking off both ends is the time itself; the 2 stands for the ". "
    // between the time and the closing.
    const QString time = text.mid(lead.size(), text.size() - lead.size() - closing.size() - 2);
    // Whatever space the locale data puts before the marker (U+0020 or U+202F).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3:04[ \\x{202F}\\x{00A0}]PM$")).match(time).hasMatch())
        << time.toStdString();

    // Equality looks at the alternative and at the value in it: two At differ when their times do,
    // and None differs from Stopped although neither holds a value.
    EXPECT_EQ((C{C::At{1.0}}), (C{C::At{1.0}}));
    EXPECT_NE((C{C::At{1.0}}), (C{C::At{2.0}}));
    EXPECT_NE((C{C::None{}}), (C{C::Stopped{}}));
}
