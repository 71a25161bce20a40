/*
 * Pins the wording shown about reading shared Dropbox links: counts, request estimates, daily
 * ceilings, sign-in results, expiry and traffic. The tests pass plain numbers or small value types
 * to free functions and compare the returned text, whole or by a fragment, so a change of wording
 * has to be made here too. The wording tests share a fixture that fixes the default locale around
 * each body, because grouped counts depend on it. The last test formats nothing and covers
 * equality of the sign-in value.
 */
#include "links/LinkWording.h"

#include "index/RemoteKeys.h"
#include "support/QtPrint.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace sonark::links {
namespace {

// Counts read with English grouping whatever the machine's language.
class LinkWording : public ::testing::Test {
protected:
    // QLocale's default is process-wide. GoogleTest builds a new fixture for each test, so the
    // default is set before each body and reset afterwards, to the system locale rather than to
    // whatever was in force before.
    LinkWording() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~LinkWording() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(LinkWording, RefusedFolders) {
    // Zero gives no text at all, not a sentence about 0 folders.
    EXPECT_FALSE(skippedFoldersText(0));
    EXPECT_EQ(skippedFoldersText(1), "1 folder inside it couldn't be listed: Dropbox refused it. What is in it isn't read.");
    EXPECT_EQ(skippedFoldersText(2),
              "2 folders inside it couldn't be listed: Dropbox refused them. What is in them isn't read.");
}

TEST_F(LinkWording, CeilingsAndPausedLine) {
    EXPECT_EQ(linkCeilingText(LinkCeiling::daily()), "30,000 requests or 6 GB");
    EXPECT_EQ(linkPausedText(LinkCeiling::raised(), true),
              "Sonark stops at 90,000 requests or 18 GB through one link in a day, raised by you today. It carries on "
              "by itself with the first scan tomorrow.");
    EXPECT_FALSE(linkPausedText(LinkCeiling::daily(), false).contains("raised"));
    const Wording::Ask ask = raiseCeilingAsk("Tour");
    EXPECT_EQ(ask.title, "Read more of “Tour” today?");
    // The raised ceiling is three times the daily one and stays below the figures named here:
    // 90,000 against 100,000 and 18 GB against 20 GB. Changing either pair affects this message.
    EXPECT_TRUE(ask.message.contains("about 100,000 downloads and 20 GB a day"));
    EXPECT_TRUE(ask.message.contains("up to 90,000 requests or 18 GB, and no further."));
    EXPECT_EQ(ask.button, "Read More Today");
    EXPECT_TRUE(linkTooBigText().contains("at over 2 GB the video"));
}

TEST_F(LinkWording, UpToTwoDigits) {
    // Rounding goes up, never down, and keeps two significant digits: 100 stays, 101 becomes 110,
    // and 999 carries over into 1,000.
    const std::pair<qint64, qint64> cases[] = {{0, 0},       {99, 99},     {100, 100},       {101, 110},
                                               {123, 130},   {999, 1'000}, {1'234, 1'300},   {12'345, 13'000},
                                               {40'600, 41'000}};
    for (const auto& [in, out] : cases) EXPECT_EQ(upToTwoDigits(in), out) << in;
}

struct Estimate {
    qint64 videos, bytes;
    // False while the count is still running, which changes the opening to "what is counted so
    // far".
    bool complete;
    const char* text;  // nullptr: none
};

TEST_F(LinkWording, Estimates) {
    // The rows without bytes fit six requests a video: 5,000 videos make exactly 30,000 and still
    // fit one day, while 5,001 make 30,006, shown as 31,000 and spread over 2 days. One video of
    // 300 GB and 100 videos of 1 GB each both come to about 410 a video, so size stops adding
    // requests at some point. The days follow the requests: 41,000 at 30,000 a day is 2.
    const Estimate cases[] = {
        {0, 0, true, nullptr},
        {10, 0, true, "Reading it takes up to about 60 requests to the sender's Dropbox."},
        {10, 10'000'000, false, "Reading what is counted so far takes up to about 80 requests to the sender's Dropbox."},
        {1, 300'000'000'000, true, "Reading it takes up to about 410 requests to the sender's Dropbox."},
        {100, 100'000'000'000, true,
         "Reading it takes up to about 41,000 requests to the sender's Dropbox. Sonark reads up to 30,000 a day "
         "through one link, so the sender's other links keep working: this one is read over about 2 days."},
        {5'000, 0, true, "Reading it takes up to about 30,000 requests to the sender's Dropbox."},
        {5'001, 0, true,
         "Reading it takes up to about 31,000 requests to the sender's Dropbox. Sonark reads up to 30,000 a day "
         "through one link, so the sender's other links keep working: this one is read over about 2 days."},
    };
    for (const Estimate& c : cases) {
        const auto text = linkEstimateText(c.videos, c.bytes, c.complete);
        // A row without text expects no result, which differs from the empty string that fromUtf8
        // would make of nullptr.
        if (!c.text) EXPECT_FALSE(text) << c.videos;
        else EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.videos;
    }
}

TEST_F(LinkWording, SignInTexts) {
    using O = LinkSignIn::Outcome;
    const QString asBefore = "Your own Dropbox goes on as before.";
    EXPECT_EQ(linkSignInText(LinkSignIn::of(O::granted)), (TitleAndDetail{"Dropbox allowed it. Links can be read now.", ""}));
    EXPECT_EQ(linkSignInText(LinkSignIn::of(O::closed)).detail,
              "If Dropbox showed an error page instead of asking, tell us with Help › Send Feedback…. " + asBefore);
    EXPECT_EQ(linkSignInText(LinkSignIn::of(O::declined)).title,
              "The permission wasn't allowed on Dropbox's page, so links still can't be read.");
    EXPECT_EQ(linkSignInText(LinkSignIn::of(O::refused)).detail,
              "That is on Sonark's side, not yours. Tell us with Help › Send Feedback…. " + asBefore);
    EXPECT_EQ(linkSignInText(LinkSignIn::of(O::tookTooLong)),
              (TitleAndDetail{"The sign-in took too long, so Sonark closed it. Links still can't be read.", asBefore}));
    EXPECT_EQ(linkSignInText(LinkSignIn::failed("no network")),
              (TitleAndDetail{"Dropbox didn't connect: no network", asBefore}));
}

TEST_F(LinkWording, CountsAndChoices) {
    EXPECT_EQ(linkCountText(1, 0, true), "1 video");
    EXPECT_EQ(linkCountText(1'204, 1'200'000'000, false), "1,204 videos so far · 1.2 GB");
    // None of none counts as all, so the "Nothing chosen" hint needs at least one video to choose
    // from.
    EXPECT_EQ(linkChosenText(0, 0, 0), "Read all 0 videos");
    EXPECT_EQ(linkChosenText(1, 1, 0), "Read the video");
    // With nothing chosen the byte count is ignored, here 7.
    EXPECT_EQ(linkChosenText(0, 5, 7), "Nothing chosen. Tick at least one video, or Add the link and choose later.");
    EXPECT_EQ(linkChosenText(3, 12, 1'200'000'000), "Read 3 of 12 videos · 1.2 GB");
    EXPECT_EQ(linkChosenText(12, 12, 5), "Read all 12 videos · 5 bytes");
    EXPECT_EQ(linkNotChosenText(3, 4'200'000'000), "3 videos not chosen · 4.2 GB");
    EXPECT_EQ(linkNotChosenText(1, 0), "1 video not chosen");
}

TEST_F(LinkWording, ExpiryAndTraffic) {
    // Noon local time keeps the date steady: 86,400 seconds earlier is still Mar 4, even if a
    // clock change shifts the hour.
    const double now = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
    // A link whose expiry equals the current moment does not count as expired yet.
    EXPECT_EQ(linkExpiresText(now, now), "link expires Mar 5");
    EXPECT_EQ(linkExpiresText(now - 86'400, now), "link expired Mar 4");

    SourceRow::Link row;
    EXPECT_FALSE(linkTrafficText(row, 0, 0, now));
    row.requests = 20;
    row.bytes = 3'000'000;
    row.day = dayKey(now - 86'400);
    row.dayRequests = 5;
    row.dayBytes = 1'000'000;
    EXPECT_EQ(linkTrafficText(row, 0, 0, now), "Read through it so far: 20 requests, 3 MB.");
    // The row's day figures belong to yesterday, so today's part comes only from the 1 request and
    // 1,000 bytes passed in.
    EXPECT_EQ(linkTrafficText(row, 1, 1'000, now), "Read through it today: 1 request, 1 KB · 3 MB in all.");
    row.day = dayKey(now);
    EXPECT_EQ(linkTrafficText(row, 0, 0, now), "Read through it today: 5 requests, 1 MB · 3 MB in all.");
    // Once today's figures equal the totals, the "in all" part would repeat them and is dropped.
    row.dayRequests = 20;
    row.dayBytes = 3'000'000;
    EXPECT_EQ(linkTrafficText(row, 0, 0, now), "Read through it today: 20 requests, 3 MB.");
}

TEST(LinkSignIn, EqualWhenTheCaseAndAFailureTextAreEqual) {
    EXPECT_EQ(LinkSignIn::failed("a"), LinkSignIn::failed("a"));
    EXPECT_NE(LinkSignIn::failed("a"), LinkSignIn::failed("b"));
    EXPECT_NE(LinkSignIn::failed(""), LinkSignIn::of(LinkSignIn::Outcome::granted));
    // The text counts only for a failure, so other outcomes compare equal whatever text they
    // carry.
    EXPECT_EQ((LinkSignIn{LinkSignIn::Outcome::closed, "ignored"}), LinkSignIn::of(LinkSignIn::Outcome::closed));
}

}  // namespace
}  // namespace sonark::links
