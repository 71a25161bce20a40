/*
 * Checks the words on the settings screen and the rules behind its form: the connection test line,
 * the sound backfill line, the full-read offer, the kept-sound panel, and the choices, sections
 * and reactions of settingsform. Stored values come from in-memory settings stores, and the time
 * of day can be passed in as a function, so the tables can hold complete sentences. Where a
 * sentence still depends on the machine's clock settings, only its start and end are compared.
 * Many tables are about which rule wins when several apply.
 */
#include "screens/settings/logic/ConnectionTestLine.h"
#include "screens/settings/logic/KeptSoundPanelText.h"
#include "screens/settings/logic/SettingsForm.h"
#include "screens/settings/logic/SoundBackfillTexts.h"

#include "foundation/SettingsStore.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>

namespace sonark {
namespace settings_texts_test {

class SettingsTexts : public ::testing::Test {
protected:
    // Most functions here take no locale, so grouping such as "1,200 of 2,500" and the decimal
    // point rest on the default set before each test.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

using R = DropboxSpeedTest::Result;

// Ignores the moment it is given, so the stored 1000 always reads as the same time and the full
// sentence can be compared in any time zone.
QString fixedTime(double) { return QStringLiteral("9:41 AM"); }

TEST_F(SettingsTexts, ConnectionTestLineTakesTheFirstRuleThatHolds) {
    // The first two members are the pieces at a time and the MB/s measured. Eight pieces were
    // fastest, but 8.4 is only 5 percent above 8.0, and the line still settles on 4 at a time; 8.0
    // MB/s times 8 bits gives the 64 Mbps.
    const std::vector<R> example = {{1, 2.5, 0, 1}, {4, 8.0, 0, 1}, {8, 8.4, 0, 1}};
    // Measurements exist but none moved any data, so there is no best one to name. That is a
    // different case from the empty list of a test never run.
    const std::vector<R> nothing = {{1, 0, 0, 1}, {4, 0, 0, 1}, {8, 0, 0, 1}};
    const PlaySpeedTest stored{4, 9.75, 1000};
    struct Case {
        const char* what;
        ConnectionTestLine line;
        QString text;
    };
    // Each row keeps the facts of lower rules filled in, so the order itself is tested: running,
    // then a failure, then results with a best, then the stored test, then the invitation to run
    // one. The first row has all of them at once and still shows only that the test is running.
    const std::vector<Case> cases = {
        {"running wins over everything", {true, example, QStringLiteral("Connect Dropbox first."), stored},
         "Reading about 20 MB from Dropbox…"},
        {"a failure as it came", {false, nothing, QStringLiteral("Dropbox sent nothing. Check the connection and test again."), stored},
         "Dropbox sent nothing. Check the connection and test again."},
        {"the worked example", {false, example, std::nullopt, stored},
         "1 at a time 2.5 MB/s · 4 at a time 8.0 MB/s · 8 at a time 8.4 MB/s. Clips start with 4 at a time: about 64 "
         "Mbps, enough for phone clips; 4K camera clips play their sound first."},
        {"measurements with no best fall through to the stored test", {false, nothing, std::nullopt, stored},
         "Last test 9:41 AM: 9.8 MB/s with 4 at a time, about 78 Mbps, enough for 4K camera clips. Clips start with 4 "
         "at a time."},
        {"never tested", {false, {}, std::nullopt, std::nullopt},
         "Reads about 20 MB of your biggest Dropbox video with 1, 4 and 8 pieces at a time; clips then start with the "
         "fastest. Run it when clips from Dropbox are slow to start."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line.text(fixedTime), c.text) << c.what;
}

TEST_F(SettingsTexts, RatesAndVerdictsAtTheirEdges) {
    struct Case {
        double mbps;
        QString rate;
        QString verdict;
    };
    // The number of decimals is chosen before rounding: 10 reads "10", but 9.96 is below 10 and
    // reads "10.0". 3.25 lies exactly between two tenths and goes to the even one, 3.2. The
    // verdict uses the unrounded speed: 3.25 and 3.2 both show 26 Mbps (26 and 25.6), yet only the
    // first is enough for phone clips.
    const std::vector<Case> cases = {
        {10, "10 MB/s", "about 80 Mbps, enough for 4K camera clips"},
        {9.96, "10.0 MB/s", "about 80 Mbps, enough for 4K camera clips"},
        {9.75, "9.8 MB/s", "about 78 Mbps, enough for 4K camera clips"},
        {3.25, "3.2 MB/s", "about 26 Mbps, enough for phone clips; 4K camera clips play their sound first"},
        {3.2, "3.2 MB/s", "about 26 Mbps, slower than most clips: they play their sound first while the video comes"},
        {123.4, "123 MB/s", "about 987 Mbps, enough for 4K camera clips"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectionTestLine::rate(c.mbps), c.rate) << c.mbps;
        EXPECT_EQ(ConnectionTestLine::verdict(c.mbps), c.verdict) << c.mbps;
    }
    // NaN compares false with any limit, so it has to end in the slowest verdict and never promise
    // smooth clips.
    EXPECT_TRUE(ConnectionTestLine::verdict(std::nan("")).contains("slower than most clips"));
}

TEST_F(SettingsTexts, StoredTestLineStartsAndEndsAsUsersReadIt) {
    ConnectionTestLine line;
    // This moment falls in 2023 in every time zone, which gives the check for "2023" below
    // something to catch if a date slips in.
    line.last = PlaySpeedTest{8, 2.5, 1'700'000'000};
    const QString text = line.text();  // the locale's own short time
    EXPECT_TRUE(text.startsWith("Last test ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(". Clips start with 8 at a time.")) << text.toStdString();
    EXPECT_FALSE(text.contains("2023")) << "time only, no date: " << text.toStdString();
    EXPECT_EQ(line.buttonTitle(), "Test connection");
    line.running = true;
    // While the test runs, the title changes and the button is off, so a second test can't be
    // started from it.
    EXPECT_EQ(line.buttonTitle(), "Testing…");
    EXPECT_FALSE(line.buttonEnabled());
}

TEST_F(SettingsTexts, SoundBackfillLine) {
    using H = SoundBackfill::Hold;
    using P = SoundBackfill::Progress;
    struct Case {
        P progress;
        std::optional<QString> text;
    };
    const QString head = "Sound of earlier finds: 7 of 10 kept, 3 to fetch";
    // A total of 0 gives no line, whatever else is set. A hold explains itself before the last
    // flag is looked at: the playback row has the flag true and still reads as paused, and only
    // without a hold does the flag add "one at a time". When nothing is left to fetch, "all kept"
    // wins even over the cap hold.
    const std::vector<Case> cases = {
        {P{0, 5, 2, 1, 3, H::scan, true}, std::nullopt},
        {P{10, 7, 0, 0, 3, H::playback, true}, head + " · paused while a clip plays."},
        {P{10, 7, 0, 0, 3, H::scan, false}, head + " · paused while a scan runs."},
        {P{10, 7, 0, 0, 3, H::cap, false}, head + " · stopped at the limit above: raise it to keep the rest."},
        {P{10, 7, 0, 0, 3, H::offline, false}, head + " · waits for Dropbox to be connected."},
        {P{10, 7, 0, 0, 3, H::failing, false}, head + " · Dropbox stopped answering: tried again after the next scan."},
        {P{10, 7, 0, 0, 3, H::budget, false},
         head + " · today’s download allowance is used up (Settings → Dropbox): the rest tomorrow."},
        {P{10, 7, 0, 0, 3, std::nullopt, true}, head + " · one at a time, never during a scan or while a clip plays."},
        {P{10, 7, 0, 0, 3, std::nullopt, false}, head + "."},
        {P{10, 10, 2, 2, 0, std::nullopt, false},
         "Sound of earlier finds: all kept, 10 (2 can't be read sound-only). They play their sound at once."},
        {P{10, 10, 0, 0, 0, H::cap, false}, "Sound of earlier finds: all kept, 10. They play their sound at once."},
        {P{2500, 1200, 0, 0, 1300, std::nullopt, false}, "Sound of earlier finds: 1,200 of 2,500 kept, 1,300 to fetch."},
    };
    for (const Case& c : cases) EXPECT_EQ(soundBackfillText(c.progress), c.text);
}

TEST_F(SettingsTexts, FullReadOfferWording) {
    // The singular is compared in full because number runs through the whole sentence: find,
    // video, its, it. The plural checks below then look only at the places that change. The limit
    // is given in bytes, and 50,000,000,000 reads as 50 GB.
    const QString one = fullReadExplanation(1, 50'000'000'000);
    EXPECT_EQ(one,
              "1 earlier find is a video whose sound is mixed into the picture, so Sonark can’t keep its sound by "
              "reading the sound alone. Read it in full to keep it: each comes down from Dropbox once, only the sound "
              "is kept, nothing of the picture. It counts toward the 50 GB a day Sonark may download (Settings → "
              "Dropbox).");
    const QString many = fullReadExplanation(3, 0);
    EXPECT_TRUE(many.startsWith("3 earlier finds are videos whose sound")) << many.toStdString();
    EXPECT_TRUE(many.contains("keep their sound") && many.contains("Read them in full"));
    EXPECT_TRUE(many.endsWith("nothing of the picture.")) << "no allowance sentence at 0 GB";
    // An allowance of 0 and no limit at all mean opposite things but read the same here: in both
    // cases there is no daily figure to quote.
    EXPECT_TRUE(fullReadExplanation(2, std::nullopt).endsWith("nothing of the picture.")) << "no limit: no sentence";

    EXPECT_EQ(fullReadButtonTitle(1, 2'000'000'000), "Read This Big Video in Full (2 GB)");
    // The button names the number only in the plural; for one video it says "This Big Video"
    // without a count.
    EXPECT_EQ(fullReadButtonTitle(3, 4'500'000'000), "Read These 3 Big Videos in Full (4.5 GB)");
}

TEST_F(SettingsTexts, KeptSoundPanel) {
    // Starts with no measurement, shown as "…", which is kept apart from a measured 0 bytes.
    // Clearing needs a measurement above zero and no clearing already under way; the steps below
    // add these one at a time.
    KeptSoundPanelText panel;
    EXPECT_EQ(panel.label(), "Dropbox sound: … · keep up to");
    EXPECT_FALSE(panel.clearEnabled()) << "not before the first measurement";
    panel.held = KeptSoundPanelText::Held{0, 0};
    EXPECT_EQ(panel.label(), "Dropbox sound: 0 bytes · keep up to");
    EXPECT_FALSE(panel.clearEnabled()) << "nothing to clear";
    panel.held = KeptSoundPanelText::Held{6'000'000, 3};
    EXPECT_EQ(panel.label(), "Dropbox sound: 6 MB · keep up to");
    EXPECT_TRUE(panel.clearEnabled());
    panel.clearing = true;
    EXPECT_FALSE(panel.clearEnabled());

    struct Grew {
        qint64 before, after;
        bool grew;
    };
    // -1 means no limit, so it ranks above every number. A plain after > before would get both of
    // its rows wrong: 10 to -1 is growth, and -1 to 10 is not. An unchanged cap is not growth
    // either.
    for (const Grew& c : std::vector<Grew>{{2, 5, true}, {5, 1, false}, {-1, 10, false}, {10, -1, true}, {0, 1, true}, {2, 2, false}})
        EXPECT_EQ(KeptSoundPanelText::capGrew(c.before, c.after), c.grew) << c.before << " -> " << c.after;
    // Gigabytes are decimal, in step with the sizes shown elsewhere. No limit comes back as no
    // value, so -1 can't end up as a negative byte count.
    EXPECT_EQ(KeptSoundPanelText::capBytes(2), 2'000'000'000);
    EXPECT_EQ(KeptSoundPanelText::capBytes(-1), std::nullopt);
}

TEST_F(SettingsTexts, FirstLaunchValuesAndTheirChoices) {
    using namespace settingsform;
    MemorySettingsStore empty;
    const Values v = Values::read(empty);
    // Reading an empty store must equal a default-built Values. If a default is changed in only
    // one of the two places, this fails.
    EXPECT_EQ(v, Values{});
    EXPECT_EQ(v.wholeGB, 50);
    // The older switch turned off means no whole reads.
    MemorySettingsStore older;
    older.set("dropbox.wholeSpan", false);
    EXPECT_EQ(Values::read(older).wholeGB, 0);
    // An unknown look follows the desktop.
    MemorySettingsStore odd;
    odd.set("look", QStringLiteral("sepia"));
    // An unknown handout mode is not passed on as it stands: it falls back to "moment", just as
    // the unknown look falls back to system.
    odd.set("clipHandoutMode", QStringLiteral("bits"));
    EXPECT_EQ(Values::read(odd).look, Look::system);
    EXPECT_EQ(Values::read(odd).handout, "moment");

    struct Titled {
        Picked picked;
        QString title;
    };
    // pick finds the entry for a stored value, and the title at its index is what the user sees.
    // The hours are looked up once as a double and once as an integer, and both must match. For
    // the automatic lanes, 4 gives 6, 10 gives 10 and 0 still gives 2, so the title is never
    // "Automatic (0)".
    const std::vector<Titled> cases = {
        {pick(laneChoices(4), qint64(0)), "Automatic (6)"},
        {pick(laneChoices(10), qint64(0)), "Automatic (10)"},
        {pick(laneChoices(0), qint64(0)), "Automatic (2)"},
        {pick(hourChoices(), 4.0), "4 hours"},
        {pick(hourChoices(), qint64(12)), "12 hours"},
        {pick(wholeChoices(), qint64(50)), "50 GB a day"},
        {pick(wholeChoices(), qint64(-1)), "No limit"},
        {pick(cloudLaneChoices(), qint64(4)), "4 (recommended)"},
        {pick(capChoices(), qint64(2)), "2 GB"},
    };
    for (const Titled& c : cases) EXPECT_EQ(c.picked.choices.at(c.picked.index).title, c.title);
}

TEST_F(SettingsTexts, StoredValueOutsideTheChoicesShowsAsOneMoreItem) {
    using namespace settingsform;
    // A value the list doesn't offer is kept: it is added at the end and selected, so the form
    // shows what is really stored instead of jumping to another choice. The added title is just
    // the number, grouped as "10,000", and 3.0 hours becomes "3" without decimals or the word
    // hours.
    const Picked lanes = pick(laneChoices(4), qint64(10'000));
    EXPECT_EQ(lanes.choices.size(), laneChoices(4).size() + 1);
    EXPECT_EQ(lanes.index, int(lanes.choices.size()) - 1);
    EXPECT_EQ(lanes.choices.back(), (Choice{qint64(10'000), "10,000"}));
    const Picked hours = pick(hourChoices(), 3.0);
    EXPECT_EQ(hours.choices.back().title, "3");
    EXPECT_EQ(pick(laneChoices(4), qint64(3)).choices.back().title, "3");
}

TEST_F(SettingsTexts, SectionsFollowThePortsOfThisComputer) {
    using namespace settingsform;
    EXPECT_EQ(visible(Ports{}), Visible{}) << "none offered: no Photos, Dropbox, Advanced or kept-sound rows";
    EXPECT_EQ(visible(Ports{true, true, true, true}), (Visible{true, true, true, true, true}));
    // Only the third port is offered here, and only the fourth in the last check. Both rows depend
    // on the Dropbox section as well, so having their own port is not enough to show them.
    EXPECT_EQ(visible(Ports{false, false, true, false}).connectionTest, false) << "no test without the Dropbox section";
    EXPECT_EQ(visible(Ports{false, true, false, false}), (Visible{false, true, false, false, false}));
    EXPECT_EQ(visible(Ports{false, false, false, true}).keptSoundPanel, false) << "Dropbox sound needs Dropbox";
}

TEST_F(SettingsTexts, EditsThatSetWorkOff) {
    using namespace settingsform;
    using Rx = Reaction;
    struct Case {
        QString key;
        SettingValue before, after;
        std::optional<Rx> reaction;
    };
    // Direction matters for most keys. Turning iCloud on queues clips, turning it off does
    // nothing. For wholeGB only leaving 0 counts: 0 to 10 and 0 to -1 start work, but 10 to -1
    // doesn't, since whole reads were already allowed. autoScan reacts both ways, and setting a
    // value to what it already was does nothing.
    const std::vector<Case> cases = {
        {key::look, QString("system"), QString("dark"), Rx::applyLook},
        {key::look, QString("dark"), QString("dark"), std::nullopt},
        {key::iCloud, false, true, Rx::queueICloudClips},
        {key::iCloud, true, false, std::nullopt},
        {key::wholeGB, qint64(0), qint64(10), Rx::queueWovenVideos},
        {key::wholeGB, qint64(0), qint64(-1), Rx::queueWovenVideos},
        {key::wholeGB, qint64(10), qint64(-1), std::nullopt},
        {key::wholeGB, qint64(50), qint64(0), std::nullopt},
        {key::autoScan, true, false, Rx::planComeback},
        {key::autoScan, false, true, Rx::planComeback},
        {key::lanes, qint64(0), qint64(4), std::nullopt},
        {key::easy, false, true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(reactionTo(c.key, c.before, c.after), c.reaction) << c.key.toStdString();
}

TEST_F(SettingsTexts, HelpLines) {
    using namespace settingsform;
    // With all amounts at 0 the help ends at the network promise: there is no "Today" and no "So
    // far" with zeros in it.
    const QString fixed = wholeVideoHelp(0, 0, 0, true);
    EXPECT_TRUE(fixed.endsWith("the video never touches the disk. Never on a mobile or metered network, nor in Low Data Mode."));
    EXPECT_FALSE(wholeVideoHelp(0, 0, 0, false).contains("metered")) << "promised only where it is checked";
    // The two totals are independent. Nothing was read today, so "Today" is missing while "So far"
    // shows; the next check has both, with today's first.
    EXPECT_TRUE(wholeVideoHelp(0, 1, 1'500'000'000, true).endsWith(" So far: 1 video, 1.5 GB."));
    EXPECT_TRUE(wholeVideoHelp(2'000'000'000, 1'234, 9'000'000'000, true)
                    .endsWith(" Today: 2 GB. So far: 1,234 videos, 9 GB."));
    // The shortcuts are passed in as text and must appear as given, so the help follows whatever
    // keys the caller names.
    const QString review = text::reviewHelp("Ctrl+Y", "Ctrl+Backspace");
    EXPECT_TRUE(review.contains("(Ctrl+Y and Ctrl+Backspace work from the menu too")) << review.toStdString();
    EXPECT_TRUE(text::lookHelp().startsWith("System follows this computer's own setting."));
}

}  // namespace settings_texts_test
}  // namespace sonark
