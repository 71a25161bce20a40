// The Dropbox wording, one table per text, in American English and German: the
// counts follow the locale's grouping and the file-style sizes its decimal
// mark, while the other byte texts and the time phrases keep plain digits.

#include "dropbox/DropboxWords.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <limits>

namespace sonark::test {
namespace {

namespace DropboxWords = dropbox::DropboxWords;
using DropboxWords::Estimate;

// Both locales are spelled out rather than taken from the system, so the expected texts match on a
// machine set to any language.
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale de(QLocale::German, QLocale::Germany);

// The name goes through QByteArray because == on two C strings would compare addresses, not
// characters. Any name other than de_DE gets the American locale, so a new locale in a table needs
// a case here first. The reference points at a namespace constant and stays valid for the whole
// run.
const QLocale& localeOf(const char* name) { return QByteArray(name) == "de_DE" ? de : us; }

// The expected texts hold curly apostrophes and an arrow, which take several bytes each in UTF-8,
// so they are decoded explicitly before being compared as QString.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The sound is taken as bytes / 500, rounded to the nearest byte and then raised to the floor:
// 60'000'000'000 / 500 = 120'000'000, while 300'000'000 / 500 = 600'000 becomes 1'000'000. The
// last row guards against overflow: the largest qint64 leaves a remainder of 307 when divided by
// 500, more than half, hence the + 1. Adding 250 before dividing would overflow there.
TEST(DropboxWords, SoundIsATwoThousandthOfTheBytesAndAtLeastOneMegabyte) {
    const struct {
        qint64 bytes;
        qint64 sound;
    } cases[] = {
        {60'000'000'000, 120'000'000},
        {300'000'000, 1'000'000},  // the floor
        {0, 1'000'000},
        {1'000'000'249, 2'000'000},
        {1'000'000'250, 2'000'001},  // a half goes away from zero
        {3'000'000'000'000, 6'000'000'000},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() / 500 + 1},
    };
    for (const auto& c : cases) EXPECT_EQ(DropboxWords::soundBytes(c.bytes), c.sound) << c.bytes;
    // The argument is the number of videos, not a size or a duration; the same two phrases come
    // back below for estimates of 3 and 120 videos.
    EXPECT_EQ(DropboxWords::readingTime(3), QStringLiteral("a minute or two"));
    EXPECT_EQ(DropboxWords::readingTime(120), QStringLiteral("about 3 to 8 minutes"));
}

// A gigabyte here is 1'000'000'000 bytes, not 2^30. Zero and a negative setting must stay apart: 0
// comes back as an allowance of zero, -1 as no value at all, and estimateLine words those two
// differently.
TEST(DropboxWords, AllowanceComesFromTheDailySettingInGigabytes) {
    EXPECT_EQ(DropboxWords::allowanceBytes(50), std::optional<qint64>(50'000'000'000));
    EXPECT_EQ(DropboxWords::allowanceBytes(0), std::optional<qint64>(0));
    EXPECT_EQ(DropboxWords::allowanceBytes(-1), std::nullopt);
}

// The estimate holds the video count, the bytes of the videos themselves and whether the count is
// a lower bound. The text shows the derived sound size, not those bytes: 2'500'000'000 / 500 gives
// about 5 MB. A count of zero reads the same as no estimate, even when bytes were seen or the
// count is a lower bound, as in the row with 5'000 bytes.
TEST(DropboxWords, FolderAdded) {
    const struct {
        const char* locale;
        std::optional<Estimate> estimate;
        const char* text;
    } cases[] = {
        {"en_US", Estimate{120, 60'000'000'000, false},
         "Added Clips from Dropbox: 120 videos, about 120 MB of sound to read, about 3 to 8 minutes."},
        {"en_US", Estimate{120, 60'000'000'000, true},
         "Added Clips from Dropbox: at least 120 videos, about 120 MB of sound to read, about 3 to 8 minutes."},
        {"en_US", std::nullopt,
         "Added Clips from Dropbox. Reading the sound of each video now, about 2 MB per GB."},
        {"en_US", Estimate{0, 0, false},
         "Added Clips from Dropbox. Reading the sound of each video now, about 2 MB per GB."},
        {"en_US", Estimate{0, 5'000, true},
         "Added Clips from Dropbox. Reading the sound of each video now, about 2 MB per GB."},
        {"en_US", Estimate{3, 300'000'000, false},
         "Added Clips from Dropbox: 3 videos, about 1 MB of sound to read, a minute or two."},
        {"en_US", Estimate{1, 5'000'000'000, false},
         "Added Clips from Dropbox: 1 video, about 10 MB of sound to read, a minute or two."},
        {"en_US", Estimate{2'000, 3'000'000'000'000, false},
         "Added Clips from Dropbox: 2,000 videos, about 6 GB of sound to read, about 50 minutes to 2 hours."},
        {"de_DE", Estimate{2'000, 3'000'000'000'000, true},
         "Added Clips from Dropbox: at least 2.000 videos, about 6 GB of sound to read, about 50 minutes to 2 "
         "hours."},
        {"de_DE", Estimate{3, 2'500'000'000, false},
         "Added Clips from Dropbox: 3 videos, about 5 MB of sound to read, a minute or two."},
    };
    // The expected text doubles as the failure label, since several rows share a locale and a
    // count.
    for (const auto& c : cases)
        EXPECT_EQ(DropboxWords::folderAdded(QStringLiteral("Clips"), c.estimate, localeOf(c.locale)), text(c.text))
            << c.text;
}

// Without a name, the words "your Dropbox" take its place, and the rest of the sentence stays the
// same.
TEST(DropboxWords, ConnectedAs) {
    const char* tail = ". Sonark reads only the sound of your videos, where they are, and changes nothing in your Dropbox.";
    EXPECT_EQ(DropboxWords::connectedAs(QStringLiteral("Ana Ruiz")), QStringLiteral("Connected as Ana Ruiz") + text(tail));
    EXPECT_EQ(DropboxWords::connectedAs(std::nullopt), QStringLiteral("Connected as your Dropbox") + text(tail));
}

// Which counts are zero picks the wording: both zero give no line, one alone gives its own
// sentence, and both together give a combined one with counts and bytes summed. For 2 unheard and
// 1 earlier that is 3 videos and 1'000'000'000 + 500'000'000 bytes, about 1.5 GB. The flag adds
// its closing sentence only where something is unheard, so a row with earlier finds alone ends the
// same way with it set. The combined line never asks "Read them now?".
TEST(DropboxWords, WovenLine) {
    const struct {
        const char* locale;
        // Each byte figure is the size of the videos to download, not of the sound kept from them.
        qint64 unheard, unheardBytes, earlier, earlierBytes;
        bool byItself;
        const char* text;  // null: no text
    } cases[] = {
        {"en_US", 0, 0, 0, 0, false, nullptr},
        {"en_US", 0, 0, 0, 0, true, nullptr},
        {"en_US", 0, 0, 1, 2'500'000'000, false,
         "1 earlier find is a video with the sound mixed into the picture, so Sonark can’t keep its sound without "
         "downloading it once (about 2.5 GB). Only the sound is kept."},
        {"en_US", 0, 0, 2, 4'000'000'000, true,
         "2 earlier finds are videos with the sound mixed into the picture, so Sonark can’t keep their sound "
         "without downloading each once (about 4 GB). Only the sound is kept."},
        {"en_US", 3, 4'200'000'000, 0, 0, false,
         "3 videos have the sound mixed into the picture, so Sonark can hear them only by downloading each once "
         "(about 4.2 GB in all). Only the sound is kept. Read them now?"},
        {"en_US", 2, 1'000'000'000, 1, 500'000'000, false,
         "3 videos have the sound mixed into the picture: 2 not heard yet, 1 earlier find whose sound isn’t kept. "
         "Sonark hears them only by downloading each once (about 1.5 GB in all). Only the sound is kept."},
        {"en_US", 1, 1'000'000'000, 1'500, 2'000'000'000'000, true,
         "1,501 videos have the sound mixed into the picture: 1 not heard yet, 1,500 earlier finds whose sound "
         "isn’t kept. Sonark hears them only by downloading each once (about 2 TB in all). Only the sound is kept. "
         "The ones not heard yet are read by themselves, within the day’s allowance in Settings → Dropbox."},
        {"de_DE", 1'200, 1'000'000'000, 1, 500'000'000, false,
         "1.201 videos have the sound mixed into the picture: 1.200 not heard yet, 1 earlier find whose sound "
         "isn’t kept. Sonark hears them only by downloading each once (about 1.5 GB in all). Only the sound is "
         "kept."},
    };
    for (const auto& c : cases) {
        const std::optional<QString> line = DropboxWords::wovenLine(c.unheard, c.unheardBytes, c.earlier,
                                                                    c.earlierBytes, c.byItself, localeOf(c.locale));
        // A null text has to become nullopt before the comparison: passing it through text() would
        // give an optional holding a null QString, which is not equal to an empty optional.
        EXPECT_EQ(line, c.text ? std::optional<QString>(text(c.text)) : std::nullopt)
            << c.unheard << " unheard, " << c.earlier << " earlier";
    }
}

// The flag chooses the ending: a question when the user has to start the download, a statement
// when it happens by itself. A count of one changes the verb, the pronouns and the closing
// question, and drops "in all". The first row expects the same words as the row with only unheard
// videos in WovenLine, so a change of wording touches both tables.
TEST(DropboxWords, WovenUnheard) {
    const struct {
        const char* locale;
        qint64 count, bytes;
        bool byItself;
        const char* text;
    } cases[] = {
        {"en_US", 3, 4'200'000'000, false,
         "3 videos have the sound mixed into the picture, so Sonark can hear them only by downloading each once "
         "(about 4.2 GB in all). Only the sound is kept. Read them now?"},
        {"en_US", 1, 800'000'000, false,
         "1 video has the sound mixed into the picture, so Sonark can hear it only by downloading it once (about "
         "800 MB). Only the sound is kept. Read it now?"},
        {"en_US", 3, 4'200'000'000, true,
         "3 videos have the sound mixed into the picture, so Sonark can hear them only by downloading each once "
         "(about 4.2 GB in all). Only the sound is kept. Sonark does that by itself, within the day’s allowance in "
         "Settings → Dropbox."},
        {"de_DE", 2'500, 4'200'000'000, false,
         "2.500 videos have the sound mixed into the picture, so Sonark can hear them only by downloading each "
         "once (about 4.2 GB in all). Only the sound is kept. Read them now?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropboxWords::wovenUnheard(c.count, c.bytes, c.byItself, localeOf(c.locale)), text(c.text)) << c.text;
}

// With an allowance above zero, the part about today has three forms: nothing yet at 0, the amount
// while below the allowance, and used up once today reaches or passes it, as the rows with 50 and
// 60 GB show. No allowance and an allowance of 0 both leave that part out. The zero case has to be
// settled before the comparison, because 0 of 0 would otherwise count as used up.
TEST(DropboxWords, DownloadedLine) {
    const struct {
        const char* locale;
        qint64 bytes, files, today;
        // The German row shows two number styles in one line: the total keeps a point (1.5 GB),
        // while today and the allowance take the decimal comma (1,25 GB and 2,5 GB).
        std::optional<qint64> allowance;
        const char* text;
    } cases[] = {
        {"en_US", 12'000'000'000, 4, 0, 50'000'000'000,
         "Downloaded to hear their sound: 4 videos, 12 GB so far. Today: nothing yet of your 50 GB a day. Only the "
         "sound was kept."},
        {"en_US", 12'000'000'000, 4, 50'000'000'000, 50'000'000'000,
         "Downloaded to hear their sound: 4 videos, 12 GB so far. Today’s 50 GB is used up: the rest are read "
         "tomorrow. Only the sound was kept."},
        {"en_US", 12'000'000'000, 4, 60'000'000'000, 50'000'000'000,
         "Downloaded to hear their sound: 4 videos, 12 GB so far. Today’s 50 GB is used up: the rest are read "
         "tomorrow. Only the sound was kept."},
        {"en_US", 1'500'000'000, 1, 1'250'000'000, 50'000'000'000,
         "Downloaded to hear their sound: 1 video, 1.5 GB so far. Today: 1.25 GB of your 50 GB a day. Only the "
         "sound was kept."},
        {"en_US", 12'000'000'000, 4, 0, std::nullopt,
         "Downloaded to hear their sound: 4 videos, 12 GB so far. Only the sound was kept."},
        {"en_US", 12'000'000'000, 4, 0, 0, "Downloaded to hear their sound: 4 videos, 12 GB so far. Only the sound was kept."},
        {"de_DE", 1'500'000'000, 1'200, 1'250'000'000, 2'500'000'000,
         "Downloaded to hear their sound: 1.200 videos, 1.5 GB so far. Today: 1,25 GB of your 2,5 GB a day. Only "
         "the sound was kept."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropboxWords::downloadedLine(c.bytes, c.files, c.today, c.allowance, localeOf(c.locale)), text(c.text))
            << c.text;
}

TEST(DropboxWords, EstimateLine) {
    // Expected when there is no allowance, so nothing spreads the downloads over days.
    const char* mostOfIt =
        " Some videos, often camera files, keep their sound mixed into the picture: those are downloaded once to "
        "hear them, which for a folder of camera files can be most of it.";
    // Expected when there is a daily allowance. The 50 GB is written into the text, so it fits
    // only rows whose allowance is 50'000'000'000.
    const char* days =
        " Some videos, often camera files, keep their sound mixed into the picture: those are downloaded once to "
        "hear them, up to 50 GB a day, so a folder of camera files can take days.";
    // An allowance of 0 drops the closing sentence about downloads, and zero videos replace the
    // whole text whatever the other fields say. The size in Dropbox follows the locale but the
    // sound size does not: 1'234'567'890 bytes show as 1,23 GB in German, and a five-hundredth of
    // that, 2'469'136, as about 2.5 MB with a point.
    const struct {
        const char* locale;
        qint64 videos, bytes;
        bool atLeast;
        std::optional<qint64> allowance;
        // This is a QString, unlike in the other tables, because a row may join its own sentence
        // with one of the two shared endings.
        QString text;
    } cases[] = {
        {"en_US", 0, 0, false, 50'000'000'000, text("No videos in it yet. Sonark reads new ones as they come.")},
        {"en_US", 0, 0, true, std::nullopt, text("No videos in it yet. Sonark reads new ones as they come.")},
        {"en_US", 3, 300'000'000, false, std::nullopt,
         text("About 3 videos, 300 MB in Dropbox. Sonark reads only their sound: about 1 MB, a minute or two "
              "depending on Dropbox and your connection.") +
             text(mostOfIt)},
        {"en_US", 120, 60'000'000'000, true, 50'000'000'000,
         text("At least 120 videos, 60 GB in Dropbox. Sonark reads only their sound: about 120 MB, about 3 to 8 "
              "minutes depending on Dropbox and your connection.") +
             text(days)},
        {"en_US", 1, 1'234'567'890, false, 0,
         text("About 1 video, 1.23 GB in Dropbox. Sonark reads only their sound: about 2.5 MB, a minute or two "
              "depending on Dropbox and your connection.")},
        {"de_DE", 1, 1'234'567'890, false, 0,
         text("About 1 video, 1,23 GB in Dropbox. Sonark reads only their sound: about 2.5 MB, a minute or two "
              "depending on Dropbox and your connection.")},
        {"de_DE", 40'000, 80'000'000'000'000, true, std::nullopt,
         text("At least 40.000 videos, 80 TB in Dropbox. Sonark reads only their sound: about 160 GB, about 17 to "
              "44 hours depending on Dropbox and your connection.") +
             text(mostOfIt)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropboxWords::estimateLine(c.videos, c.bytes, c.atLeast, c.allowance, localeOf(c.locale)), c.text)
            << c.videos << " videos";
}

// The words "as fast as Dropbox allows" depend on the request rate: they appear at 1.0 and 2.5 but
// not at 0.99 or 0. No links in use still reads as 1 video at a time. A playback hold replaces the
// whole line, so the refusals and slow answers set in that row do not show.
TEST(DropboxWords, ReadingLine) {
    // The refusals and the timeouts are neighbours of the same type, so swapping them would
    // compile; the first feeds "slow down", the second "slow answers". Fields not set here keep
    // their defaults.
    const auto progress = [](qint64 links, double rate, qint64 refused, qint64 timeouts, bool hold) {
        ScanProgress p;
        p.linksInUse = links;
        p.requestsPerSecond = rate;
        p.refused = refused;
        p.timeouts = timeouts;
        p.playbackHold = hold;
        return p;
    };
    const struct {
        const char* locale;
        ScanProgress progress;
        const char* text;
    } cases[] = {
        {"en_US", progress(4, 2.5, 3, 1, false),
         "Reading 4 videos at a time, as fast as Dropbox allows. Dropbox asked Sonark to slow down 3 times; it "
         "does, by itself. 1 slow answer tried again."},
        {"en_US", progress(0, 0, 0, 0, false), "Reading 1 video at a time."},
        {"en_US", progress(1, 1.0, 1, 2, false),
         "Reading 1 video at a time, as fast as Dropbox allows. Dropbox asked Sonark to slow down once; it does, by "
         "itself. 2 slow answers tried again."},
        {"en_US", progress(4, 2.5, 3, 1, true),
         "Paused while a clip plays from Dropbox: the clip gets the connection. Reading goes on 3 s after it stops."},
        {"de_DE", progress(2, 0.99, 1'500, 1'200, false),
         "Reading 2 videos at a time. Dropbox asked Sonark to slow down 1.500 times; it does, by itself. 1.200 slow "
         "answers tried again."},
    };
    for (const auto& c : cases) EXPECT_EQ(DropboxWords::readingLine(c.progress, localeOf(c.locale)), text(c.text)) << c.text;
}

// The plural follows the total, not the number done: 0 of 1 video, but 1 of 2 videos. Zero bytes
// left drop the "to go" part, and a null QString as the reason for waiting reads the same as no
// reason. The remaining size follows the locale, so 4'200'000 bytes are 4,2 MB in German.
TEST(DropboxWords, WholeDownloadLine) {
    // The total comes before the number done here, the reverse of their order in the text.
    const auto lane = [](qint64 total, qint64 done, qint64 left, std::optional<QString> waits) {
        ScanProgress::WholeLane l;
        l.total = total;
        l.done = done;
        l.bytesLeft = left;
        l.waits = std::move(waits);
        return l;
    };
    const struct {
        const char* locale;
        ScanProgress::WholeLane lane;
        const char* text;
    } cases[] = {
        {"en_US", lane(5, 2, 0, std::nullopt), "Downloading to hear their sound: 2 of 5 videos."},
        {"en_US", lane(1, 0, 1'500'000'000, text("the day’s allowance is used up")),
         "Downloading to hear their sound: 0 of 1 video, 1.5 GB to go. Waiting: the day’s allowance is used up."},
        {"en_US", lane(2, 1, 0, QString()), "Downloading to hear their sound: 1 of 2 videos."},
        {"de_DE", lane(1'200, 1'000, 4'200'000, std::nullopt),
         "Downloading to hear their sound: 1.000 of 1.200 videos, 4,2 MB to go."},
    };
    for (const auto& c : cases) EXPECT_EQ(DropboxWords::wholeDownloadLine(c.lane, localeOf(c.locale)), text(c.text)) << c.text;
}

}  // namespace
}  // namespace sonark::test
