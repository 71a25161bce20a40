// The test report, headless: test-report run as a separate process on the
// end-to-end job's library once its tracks were added, its footage read and
// a scan run. The report holds the job's events and counts and nothing of
// its names or paths; a "Diagnostics" that cannot be a folder ends on the
// problem line and exit 4.
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// The catalog imported, the footage read and one scan run, in one library.
class ReportLibrary : public test::Tool {
public:
    // Tracks go in before the footage, so the reading has something to find in the videos. Each
    // step is a process of its own on the same data folder, and the message names the step that
    // failed.
    ReportLibrary() {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        e2e::writeCatalog(tracks().toStdString());
        e2e::writeFootage(footage().toStdString());
        for (const QStringList& step : {QStringList{"add-tracks", tracks()}, QStringList{"add-footage", footage()},
                                        QStringList{"scan"}}) {
            const test::Outcome ran = tool(step);
            EXPECT_EQ(ran.code, 0) << step.join(' ').toStdString() << ": " << ran.err.toStdString();
        }
    }
    // The test base class leaves TestBody pure virtual. This empty one lets the library be created
    // as a plain object, outside any TEST_F.
    void TestBody() override {}
    QString tracks() const { return dir.file(QStringLiteral("Masters")); }
    QString footage() const { return dir.file(QStringLiteral("Creators")); }
    QString library() const { return data(); }
    // What must never stand in a report: the folders and every name of the job.
    QStringList names() const {
        // Both scratch folders are listed, so a full path from the data folder or the home would
        // be caught too.
        QStringList all{dir.path(), home.path(), QStringLiteral("Masters"), QStringLiteral("Creators")};
        for (const e2e::CatalogTrack& t : e2e::catalog())
            all << QString::fromStdString(t.title) << QString::fromStdString(t.file) << QString::fromStdString(t.artist);
        // Names go in without their extension, so a report that dropped or changed the extension
        // would still be caught.
        for (const e2e::Carried& v : e2e::carried()) all << QFileInfo(QString::fromStdString(v.video)).completeBaseName();
        for (const char* v : {e2e::kOtherMusic, e2e::kSilent, e2e::kDamaged, e2e::kEmpty})
            all << QFileInfo(QString::fromLatin1(v)).completeBaseName();
        return all;
    }
};

// The slow import and reading happen once for the suite, and each test then works on a copy. The
// second test replaces the Diagnostics folder, which in a shared library would change what the
// other test sees.
class TestReportTool : public test::Tool {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<ReportLibrary>(); }
    // Released here, while the suite is ending, so the temporary folders do not wait for the
    // destruction of static objects.
    static void TearDownTestSuite() { library_.reset(); }
    // The copy is taken after every tool process of the shared library has ended, so no file
    // changes while it is copied.
    void SetUp() override { test::copyFolder(library_->library(), data()); }

    static const ReportLibrary& library() { return *library_; }
    QString diagnostics() const { return data() + QStringLiteral("/Diagnostics"); }

private:
    // Set only between SetUpTestSuite and TearDownTestSuite; library() dereferences it without a
    // check, so it must not be called outside that span.
    static inline std::unique_ptr<ReportLibrary> library_;
};

TEST_F(TestReportTool, WritesTheJobsNumbersAndNoneOfItsNames) {
    const test::Outcome run = tool({QStringLiteral("test-report")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The capture is the file name alone, with a date and a four-digit time. The test cannot know
    // that time beforehand, so it takes the path from the notice.
    const QRegularExpression saved(QStringLiteral("notice: Saved (Sonark test report \\d{4}-\\d\\d-\\d\\d \\d{4}\\.txt), "
                                                  "shown in the file manager\\. Attach it to an email to \\S+: nothing was sent\\.\n"));
    const QRegularExpressionMatch notice = saved.match(run.err);
    ASSERT_TRUE(notice.hasMatch()) << run.err.toStdString();
    const QString path = diagnostics() + u'/' + notice.captured(1);
    EXPECT_TRUE(run.out.contains("reveal: " + path + "\n")) << run.out.toStdString();
    // The report must not be readable by the group or by others; the owner's bits are not looked
    // at.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(journal().contains(" diag.testReport lines="));

    const QString text = QString::fromUtf8(test::fileBytes(path));
    // Split into lines so that contains() below compares whole lines, not parts of them.
    const QStringList lines = text.split(u'\n');
    // The tool records no numbers: its gate is closed.
    EXPECT_TRUE(lines.contains("Install code: none (this build sends no numbers)"));
    EXPECT_TRUE(lines.contains("Anonymous numbers switched off"));

    // LIBRARY: the job's counts.
    const qsizetype libraryAt = lines.indexOf("LIBRARY");
    ASSERT_GE(libraryAt, 0);
    QStringList facts;
    // A section runs from its heading to the first empty line.
    for (qsizetype i = libraryAt + 1; i < lines.size() && !lines[i].isEmpty(); ++i) facts << lines[i];
    // The expected counts come from the fixture's own lists, so they follow the catalog when it
    // changes. Whole lines are compared, so "src_tracks=1" cannot pass for "tracks=1".
    for (const QString& line : {QStringLiteral("tracks=%1").arg(e2e::catalog().size()),
                                QStringLiteral("withMatch=%1").arg(e2e::carried().size()), QStringLiteral("src_videos=1"),
                                QStringLiteral("src_tracks=1"), QStringLiteral("dropbox=no")})
        EXPECT_TRUE(facts.contains(line)) << line.toStdString() << " in " << facts.join(' ').toStdString();
    // Every movie of the folder that reads as one, the carried ones at least.
    const QStringList videos = facts.filter(QRegularExpression(QStringLiteral("^videos=\\d+$")));
    // The pattern is anchored at the start, which keeps "src_videos=1" out of the result.
    ASSERT_EQ(videos.size(), 1) << facts.join(' ').toStdString();
    // Skips the seven characters of "videos=", so "videos=12" gives 12.
    const int read = videos[0].mid(7).toInt();
    EXPECT_GE(read, int(e2e::carried().size()));
    // Leaves room for four videos beyond the carried ones, as many as names() adds by constant.
    EXPECT_LE(read, int(e2e::carried().size()) + 4);
    EXPECT_FALSE(facts.join(' ').contains("screen")) << "no screen in the tool";

    // EVENTS: the import and the scans, their fields numbers and yes/no only.
    const QRegularExpression header(QStringLiteral("^EVENTS, LAST 14 DAYS \\((\\d+)\\)$"));
    qsizetype at = -1;
    // The condition on at ends the loop at the first heading that matches.
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
        if (header.match(lines[i]).hasMatch()) at = i;
    ASSERT_GE(at, 0) << text.toStdString();
    QStringList events;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].isEmpty(); ++i) events << lines[i];
    // The number in the heading must equal the lines listed under it, so an event cannot be
    // dropped without the count showing it.
    EXPECT_EQ(header.match(lines[at]).captured(1).toInt(), events.size());
    // A field's value is a whole number, a number with exactly two decimals, yes or no: "=-3",
    // "=0.13" and "=yes" pass, while "=0.5" or a word such as "=Tides" fails.
    const QRegularExpression numbersOnly(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (track\\.import|scan\\.finish)( [A-Za-z]+=(-?\\d+(\\.\\d\\d)?|yes|no))+$"));
    int imports = 0, finishes = 0;
    // Events of other kinds count towards the heading's number but are not held to this form.
    for (const QString& event : events) {
        if (event.contains(" track.import ")) ++imports;
        if (event.contains(" scan.finish ")) ++finishes;
        if (event.contains(" track.import ") || event.contains(" scan.finish ")) {
            EXPECT_TRUE(numbersOnly.match(event).hasMatch()) << event.toStdString();
        }
    }
    // One add-tracks ran, so exactly one import is expected. Scans have only a lower bound,
    // because both add-footage and scan can finish one.
    EXPECT_EQ(imports, 1) << events.join('\n').toStdString();
    EXPECT_GE(finishes, 1) << events.join('\n').toStdString();

    // Goes over the whole report, not just the two sections above, and ignores case.
    for (const QString& line : lines)
        for (const QString& name : library().names())
            EXPECT_FALSE(line.contains(name, Qt::CaseInsensitive)) << line.toStdString() << " names " << name.toStdString();
}

TEST_F(TestReportTool, ADiagnosticsThatCannotBeAFolderEndsOnTheProblem) {
    // The copied library may already have this folder, and a file cannot take its name until it is
    // gone.
    QDir(diagnostics()).removeRecursively();
    test::MediaFixtures::writeText(diagnostics().toStdString(), "not a folder");
    const test::Outcome run = tool({QStringLiteral("test-report")});
    // A report that could not be saved ends with 4, apart from the 1 of a wrongly typed command
    // below.
    EXPECT_EQ(run.code, 4);
    EXPECT_TRUE(run.err.contains("problem: Couldn\u2019t save the test report: The folder \u201cDiagnostics\u201d couldn\u2019t "
                                 "be made: a file of that name is in its place.\n"))
        << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("reveal: ")) << run.out.toStdString();
    // The journal records a report only when one was saved, and the file in the way is left as it
    // was.
    EXPECT_FALSE(journal().contains(" diag.testReport "));
    EXPECT_TRUE(QFileInfo(diagnostics()).isFile());

    const test::Outcome extra = tool({QStringLiteral("test-report"), QStringLiteral("now")});
    EXPECT_EQ(extra.code, 1);
    EXPECT_EQ(extra.err, "usage: sonark-tool test-report\n");
}

}  // namespace
}  // namespace sonark
