// "Save a Test Report" on a model with memory settings, a usage store of its
// own and a fake clock: the settings and library lines, the install code and
// switch for each gate and answer, the events read from the journal, the file
// shown and the notice, and a folder that cannot be made.

#include "model/diagnostics/TestReportCalls.h"

#include "model/AnalyticsKit.h"
#include "model/ModelTestKit.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/diagnostics/Analytics.h"
#include "model/diagnostics/AnalyticsUsage.h"
#include "model/diagnostics/UsageWatch.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sonark {
namespace testreportcallstest {

using TestReportCalls::ReportSetup;

// 2026-03-04T09:15:30Z
constexpr double kReportNow = 1772615730;

// A file that cannot be opened reads as empty text, so a report that was never written fails the
// comparisons on its lines instead of stopping the run.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The lines of one part of the report: those after `heading` up to the
// first empty line.
QStringList partOf(const QString& text, const QString& heading) {
    const QStringList lines = text.split(u'\n');
    const qsizetype at = lines.indexOf(heading);
    QStringList part;
    for (qsizetype i = at + 1; at >= 0 && i < lines.size() && !lines[i].isEmpty(); ++i) part << lines[i];
    return part;
}

// Each test gets a fresh model over fake services and a temporary folder. A test either looks at
// the planned contents with planTestReport, or runs the whole save and reads the file back.
class TestReportCallsFixture : public ::testing::Test {
protected:
    TestReportCallsFixture() {
        // The clock is set before the model is built, and the usage kit shares it, so the model
        // and the usage store agree on the time from the start.
        kit.clock->setWall(kReportNow);
        usageKit.clock = kit.clock;
        model = std::make_unique<AppModel>(kit.services);
    }

    // The setup a test passes in place of the one reportSetup would gather from the model. Without
    // a store of its own it carries the closed gate "tests". The functions read the fixture when
    // they are called, so a later change of the clock or of `dropboxConnected` reaches a setup
    // made earlier.
    ReportSetup setup(std::shared_ptr<const Analytics> analytics = nullptr) {
        ReportSetup s;
        s.analytics = std::move(analytics);
        s.gate = usage::Gate{QStringLiteral("tests")};
        s.dropboxConnected = [this] { return dropboxConnected; };
        s.facts = [] { return QStringLiteral("Sonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 \u00b7 PC"); };
        s.now = [this] { return kit.clock->wall(); };
        // UTC keeps the file name the same on every machine: 09:15:30Z has to become "0915"
        // wherever the tests run.
        s.zone = QTimeZone::utc();
        s.folder = temp.file("data/Diagnostics");
        s.journalPath = temp.file("data/journal.log");
        // Counted instead of done: the journal here is a plain file that the test wrote itself, so
        // there is nothing to flush.
        s.flushJournal = [this] { ++journalFlushes; };
        s.address = "help@example.com";
        return s;
    }
    // Saves a report and waits for its end; the model's notice.
    Notice save(ReportSetup s) {
        const TaskHandle saving = TestReportCalls::saveTestReport(*model, std::move(s));
        EXPECT_TRUE(test::waitUntil([&] { return saving.isFinished(); }));
        // If the save left no notice, an empty one comes back, and a test that compares the text
        // fails there without reading an unset optional.
        return model->notice().value_or(Notice{});
    }
    // The name goes down to the minute only. A test may move the clock on by up to 29 seconds from
    // 09:15:30 and still find its report here.
    QString reportPath() const { return temp.file("data/Diagnostics/Sonark test report 2026-03-04 0915.txt"); }
    void writeJournal(const QByteArray& bytes) {
        // The fixture does not make the data folder, and opening a file for writing does not
        // create its parent.
        QDir().mkpath(temp.file("data"));
        QFile f(temp.file("data/journal.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    test::ModelKit kit;
    test::AnalyticsKit usageKit;
    test::TempDir temp;
    // Declared after the kits and the folder, so it is destroyed before them and never outlives
    // the services it was built on.
    std::unique_ptr<AppModel> model;
    bool dropboxConnected = false;
    int journalFlushes = 0;
};

TEST_F(TestReportCallsFixture, SettingsReadAsTheUsageWatchReportsThem) {
    // Nothing stored means an empty list in the plan; the words "all at their defaults" are put in
    // only when the text is composed.
    EXPECT_TRUE(TestReportCalls::planTestReport(*model, setup()).contents.settings.isEmpty());
    const Notice none = save(setup());
    ASSERT_FALSE(none.isProblem) << none.text.toStdString();
    EXPECT_EQ(partOf(fileText(reportPath()), "SETTINGS"), QStringList{"all at their defaults"});

    struct Case {
        const char* key;
        SettingValue stored;
        const char* line;  // none: left out
    };
    // The stored type decides the form, not the key: a double gets two decimals, a whole number
    // stays bare, a bool becomes yes or no, and the export layout becomes a fixed word. The last
    // two rows must leave no line at all.
    const Case cases[] = {
        {"scanLanes", 4.0, "scanLanes=4.00"},
        {"maxHoursPerVideo", qint64(4), "maxHoursPerVideo=4"},
        {"autoScanNewFiles", false, "autoScanNewFiles=no"},
        {"look", QStringLiteral("dark"), "look=dark"},
        {"exportLayout", QStringLiteral("Release \u203a Track"), "exportLayout=releaseTrack"},
        {"clipHandoutMode", QStringLiteral("My clips/Low Tide"), nullptr},
        {"analyticsConsent", true, nullptr},  // not a watched setting
    };
    QStringList expected;
    for (const Case& c : cases) {
        kit.settings->set(QString::fromLatin1(c.key), c.stored);
        if (c.line) expected << QString::fromUtf8(c.line);
    }
    // The report lists its settings in sorted order, while the table does not, and the comparison
    // below includes the order.
    expected.sort();
    // 09:15:40 is still the same minute, so the second report takes the place of the first and
    // reportPath() still finds it.
    kit.clock->advance(10);
    save(setup());
    EXPECT_EQ(partOf(fileText(reportPath()), "SETTINGS"), expected);
}

TEST_F(TestReportCallsFixture, TheInstallCodeAndSwitchFollowTheGateAndTheAnswer) {
    struct Case {
        const char* what;
        usage::Gate gate;
        std::optional<bool> answer;
        bool codeShown;
        const char* switched;
    };
    // The gate decides whether a code is shown, and the answer decides the switch only while the
    // gate is open. A closed build shows neither, even after a yes; an open one counts as on until
    // the user says no, and after a no it still shows its code.
    const Case cases[] = {
        {"closed build, user said yes", usage::Gate{QStringLiteral("unsigned")}, true, false, "off"},
        {"open build, not answered", usage::Gate{}, std::nullopt, true, "on"},
        {"open build, yes", usage::Gate{}, true, true, "on"},
        {"open build, no", usage::Gate{}, false, true, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Analytics> analytics = usageKit.make(c.gate);
        analytics->setConsent(c.answer);
        // The setup's own gate stays the closed "tests" one in every row. The open rows can show a
        // code only because the gate of the store takes precedence.
        const testReport::Contents contents = TestReportCalls::planTestReport(*model, setup(analytics)).contents;
        if (c.codeShown) {
            // left(6) of a shorter text would return all of it, so the length is made sure of
            // before the code is compared with the start of the ID.
            ASSERT_GE(analytics->state().installID.size(), 6);
            EXPECT_EQ(contents.installCode, analytics->state().installID.left(6).toLower());
            EXPECT_EQ(contents.installCode.size(), 6);
        } else {
            EXPECT_TRUE(contents.installCode.isEmpty());
        }
        const QString text = testReport::composeTestReport(contents);
        EXPECT_TRUE(text.contains("\nInstall code: " +
                                  (c.codeShown ? contents.installCode : QStringLiteral("none (this build sends no numbers)")) +
                                  "\nAnonymous numbers switched " + c.switched + "\n\n"))
            << text.toStdString();
    }
    // Without a store of its own (the tool), the process's closed gate.
    const testReport::Contents tool = TestReportCalls::planTestReport(*model, setup()).contents;
    EXPECT_TRUE(tool.installCode.isEmpty());
    EXPECT_FALSE(tool.numbersOn);
}

TEST_F(TestReportCallsFixture, TheStoreIsFoundThroughTheModelsUsagePort) {
    std::shared_ptr<Analytics> analytics = usageKit.make();
    // The fixture's model was built before this line and is expected to go on without a store;
    // only a model built from here on gets one. That gives both cases from a single kit.
    kit.services.usage = std::make_shared<AnalyticsUsage>(analytics);
    const AppModel withStore(kit.services);
    EXPECT_EQ(TestReportCalls::reportSetup(withStore).analytics, analytics);
    // Both the report folder and the journal path follow from the model's data folder.
    model->dataFolder = temp.file("library");
    const ReportSetup without = TestReportCalls::reportSetup(*model);
    EXPECT_EQ(without.analytics, nullptr);
    EXPECT_EQ(without.gate, usage::Gate{QStringLiteral("tests")});
    EXPECT_EQ(without.folder, temp.file("library/Diagnostics"));
    EXPECT_EQ(without.journalPath, temp.file("library/journal.log"));
    EXPECT_FALSE(without.screen) << "no screen until the window gives one";

    TestReportCalls::screenSource() = [] { return UsageWatch::screenProps(1280, 800, false); };
    const ReportSetup window = TestReportCalls::reportSetup(*model);
    // The source is shared by the whole process, so it is emptied before the first check that
    // could end the test. The setup made above keeps its own copy of the function, which still
    // works afterwards.
    TestReportCalls::screenSource() = {};
    ASSERT_TRUE(window.screen);
    EXPECT_EQ(window.screen().value("screenW"), qint64(1280));
}

TEST_F(TestReportCallsFixture, TheLibraryHoldsTheWatchsFactsTheScreenAndDropbox) {
    QList<SourceRow> rows;
    // Two video folders and one track folder: src_videos must count by kind and give 2, not 3, and
    // a track folder without tracks still gives tracks=0.
    for (const auto& [id, kind] : {std::pair{"v1", SourceRow::Kind::videoFolder}, std::pair{"v2", SourceRow::Kind::videoFolder},
                                   std::pair{"t1", SourceRow::Kind::trackFolder}}) {
        SourceRow row;
        row.id = QString::fromLatin1(id);
        row.kind = kind;
        row.path = QStringLiteral("/home/ana/Footage/") + row.id;
        rows << row;
    }
    FieldWrites::set(model->sources, rows);
    FieldWrites::set(model->photosStatus, PhotosStatus::limited);

    ReportSetup noScreen = setup();
    testReport::Contents c = TestReportCalls::planTestReport(*model, noScreen).contents;
    EXPECT_EQ(c.library.value("dropbox"), false);
    // Without a screen function the keys are left out altogether, not written as zero.
    EXPECT_FALSE(c.library.contains("screenW"));
    QStringList library = testReport::testReportLines(c.library);
    EXPECT_TRUE(library.contains("dropbox=no"));
    EXPECT_TRUE(library.contains("src_videos=2"));
    EXPECT_TRUE(library.contains("photos=limited"));
    EXPECT_TRUE(library.contains("tracks=0"));

    dropboxConnected = true;
    ReportSetup withScreen = setup();
    withScreen.screen = [] { return UsageWatch::screenProps(1920, 1080, false); };
    c = TestReportCalls::planTestReport(*model, withScreen).contents;
    library = testReport::testReportLines(c.library);
    EXPECT_TRUE(library.contains("dropbox=yes"));
    EXPECT_TRUE(library.contains("screenW=1920"));
    EXPECT_TRUE(library.contains("screenH=1080"));
    // The sources above have full paths. A slash in any line would mean that a folder of the
    // user's had got into the report.
    for (const QString& line : library) EXPECT_FALSE(line.contains("/")) << line.toStdString();
}

TEST_F(TestReportCallsFixture, SavingWritesShowsJournalsAndSaysWhere) {
    // Three lines around the edge of the window: one exactly 14 days old, which still counts, one
    // a second older, which does not, and one from a minute ago. The names are old ones too, which
    // the report has to turn into the current ones.
    writeJournal((diagnosticsFiles::dateText(kReportNow - 14 * 86400) + " catalog.import added=8 seconds=2.5\n" +
                  diagnosticsFiles::dateText(kReportNow - 14 * 86400 - 1) + " catalog.import added=1\n" +
                  diagnosticsFiles::dateText(kReportNow - 60) + " scan.end found=4 stopped=yes\n")
                     .toUtf8());
    const Notice notice = save(setup());
    EXPECT_FALSE(notice.isProblem);
    EXPECT_EQ(notice.text, "Saved Sonark test report 2026-03-04 0915.txt, shown in the file manager. Attach it to an "
                           "email to help@example.com: nothing was sent.");
    EXPECT_FALSE(notice.action);
    EXPECT_EQ(journalFlushes, 1);
    ASSERT_EQ(kit.desktop->reveals, QList<QStringList>{{reportPath()}});

    const QString text = fileText(reportPath());
    EXPECT_TRUE(text.startsWith("Sonark test report\nMade 2026-03-04T09:15:30Z on this computer."));
    EXPECT_TRUE(text.contains("\nSonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 \u00b7 PC\n"));
    // Two of the three lines remain. catalog.import reads as track.import, a scan.end with
    // stopped=yes as scan.stop, and 2.5 seconds as 2.50.
    EXPECT_EQ(partOf(text, "EVENTS, LAST 14 DAYS (2)"),
              (QStringList{diagnosticsFiles::dateText(kReportNow - 14 * 86400) + " track.import added=8 seconds=2.50",
                           diagnosticsFiles::dateText(kReportNow - 60) + " scan.stop found=4 stopped=yes"}));
    // The journal's own line about the report gives the number of lines that are not empty, so the
    // same count is made here from the file.
    int lines = 0;
    for (const QString& line : text.split(u'\n'))
        if (!line.isEmpty()) ++lines;
    EXPECT_EQ(test::journaledCount(kit, "diag.testReport"), 1);
    EXPECT_EQ(test::lastJournaled(kit, "diag.testReport"), (QVariantMap{{"lines", lines}}));

    // A second report in the same minute replaces the first.
    kit.clock->advance(20);
    kit.settings->set("scanLanes", qint64(3));
    save(setup());
    // Hidden files are listed too, so a temporary file left behind by the writing would show up as
    // a second entry.
    EXPECT_EQ(QDir(temp.file("data/Diagnostics")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(reportPath()).fileName()});
    EXPECT_EQ(partOf(fileText(reportPath()), "SETTINGS"), QStringList{"scanLanes=3"});
}

TEST_F(TestReportCallsFixture, AFolderThatCannotBeMadeGivesTheProblemAndNothingElse) {
    QDir().mkpath(temp.file("data"));
    // An ordinary file under the folder's name makes creating the folder fail, whatever rights the
    // user running the tests has.
    QFile blocker(temp.file("data/Diagnostics"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const Notice notice = save(setup());
    EXPECT_TRUE(notice.isProblem);
    EXPECT_EQ(notice.text, "Couldn\u2019t save the test report: The folder \u201cDiagnostics\u201d couldn\u2019t be "
                           "made: a file of that name is in its place.");
    EXPECT_FALSE(notice.action);
    // Neither the file manager nor the journal may hear of a report that was not written.
    EXPECT_TRUE(kit.desktop->reveals.isEmpty());
    EXPECT_EQ(test::journaledCount(kit, "diag.testReport"), 0);
}

}  // namespace testreportcallstest
}  // namespace sonark
