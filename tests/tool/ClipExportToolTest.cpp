// Clip exports and handouts as a person runs them from a terminal, each
// command a process of its own on the generated catalog and footage: the
// export folder with its marker, layout and report; a second export beside
// the first; exported clips never found again as footage; a folder that
// cannot be made failing every find; handouts named apart across runs.
#include "exports/ExportNames.h"
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

QStringList filesUnder(const QString& folder, const QString& suffix) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix)) out << QDir(folder).relativeFilePath(path);
    }
    out.sort();
    return out;
}

// The catalog imported and the footage read once for every test of the file.
class ClipExportTool : public test::Tool {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<test::TempDir>();
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        e2e::writeCatalog(tracks().toStdString());
        e2e::writeFootage(footage().toStdString());
    }
    static void TearDownTestSuite() { shared_.reset(); }
    static QString tracks() { return shared_->file(QStringLiteral("Masters")); }
    static QString footage() { return shared_->file(QStringLiteral("Creators")); }
    static QString library() { return shared_->file(QStringLiteral("library")); }

    void SetUp() override {
        if (!QFileInfo::exists(library())) {
            ASSERT_EQ(tool({QStringLiteral("add-tracks"), tracks()}, library()).code, 0);
            const test::Outcome read = tool({QStringLiteral("add-footage"), footage()}, library());
            ASSERT_EQ(read.code, 0) << read.err.toStdString();
        }
        test::copyFolder(library(), data());
    }

    QStringList keys() {
        const test::Outcome run = tool({QStringLiteral("finds"), QStringLiteral("--keys")});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        QStringList out;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) out << line.section(u'\t', 0, 0);
        return out;
    }

    QJsonArray readCSV(const QString& path) const {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\nwith open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f))))\n"),
                      path});
        EXPECT_TRUE(python.waitForFinished(60'000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    }

    static inline std::unique_ptr<test::TempDir> shared_;
};

TEST_F(ClipExportTool, ExportsTheFindsIntoADatedFolderWithTheReport) {
    const qsizetype finds = keys().size();
    ASSERT_GT(finds, 0);
    const QString out = dir.file(QStringLiteral("OUT"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString today = ClipExporter::dayString(double(QDateTime::currentSecsSinceEpoch()));
    const QString folder = out + QStringLiteral("/Sonark Export ") + today;

    const test::Outcome first = tool({QStringLiteral("export-clips"), out});
    EXPECT_EQ(first.code, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(first.out.section(u'\n', 0, 0), folder);
    EXPECT_TRUE(first.out.contains(QStringLiteral("exported %1, failed 0").arg(finds))) << first.out.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.sonark-export")).isFile());
    // Release › Track: every clip two folders down.
    const QStringList movies = filesUnder(folder, QStringLiteral(".mov"));
    EXPECT_EQ(movies.size(), finds);
    for (const QString& movie : movies) EXPECT_EQ(movie.count(u'/'), 2) << movie.toStdString();
    const QStringList reports = filesUnder(folder, QStringLiteral(".csv"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(readCSV(folder + u'/' + reports[0]).size(), finds + 1);

    const test::Outcome second = tool({QStringLiteral("export-clips"), out, QStringLiteral("--layout"), QStringLiteral("flat"),
                                       QStringLiteral("--no-csv")});
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.out.section(u'\n', 0, 0), folder + QStringLiteral(" 2"));
    EXPECT_EQ(filesUnder(folder + QStringLiteral(" 2"), QStringLiteral(".mov")).size(), finds);
    EXPECT_TRUE(filesUnder(folder + QStringLiteral(" 2"), QStringLiteral(".csv")).isEmpty());

    // Exported clips are never read as footage: behind their markers the
    // folder holds no video at all.
    const test::Outcome added = tool({QStringLiteral("add-footage"), out});
    EXPECT_TRUE(added.err.contains(QStringLiteral("holds no video"))) << added.err.toStdString();
    EXPECT_EQ(keys().size(), finds);
}

TEST_F(ClipExportTool, AFolderThatCannotBeMadeFailsEveryFind) {
    const qsizetype finds = keys().size();
    // A folder in which nobody, not even root, can make a folder.
    const test::Outcome run = tool({QStringLiteral("export-clips"), QStringLiteral("/proc"), QStringLiteral("--no-csv")});
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(run.out.count(QStringLiteral("failed: ")), finds) << run.out.toStdString();
}

// A target that is missing or is a file is refused up front, named, and
// nothing is made: a typo never starts a new tree.
TEST_F(ClipExportTool, ATargetThatIsNoFolderIsRefusedNamingIt) {
    const QString file = dir.file(QStringLiteral("OUT"));
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.file(QStringLiteral("Exprots/June"));
    struct Case {
        QString target;
        const char* says;
    };
    for (const Case& c : {Case{file, "a file, not a folder"}, Case{missing, "no such folder"}}) {
        SCOPED_TRACE(c.says);
        const test::Outcome run = tool({QStringLiteral("export-clips"), c.target});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, QStringLiteral("sonark-tool export-clips: ") + c.target + QStringLiteral(": ") +
                               QString::fromUtf8(c.says) + u'\n');
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Exprots"))));
}

TEST_F(ClipExportTool, CtrlCEndsTheRunBetweenFinds) {
    const QString out = dir.file(QStringLiteral("OUT"));
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(SONARK_TOOL), {QStringLiteral("-dataDir"), data(), QStringLiteral("export-clips"), out,
                                                QStringLiteral("--no-csv")});
    ASSERT_TRUE(process.waitForStarted());
    // Once the first clip is there, a stop comes while the run goes on. A
    // clip takes a few milliseconds on a fast machine, so the folder is
    // looked at far more often than that: at 10 ms the run had often ended.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30'000 && filesUnder(out, QStringLiteral(".mov")).isEmpty()) QThread::usleep(200);
    ASSERT_FALSE(filesUnder(out, QStringLiteral(".mov")).isEmpty());
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120'000));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 130) << printed.toStdString();
    // The run says what it wrote, and that is what is there; a moment being
    // cut when the stop came is that find's failure.
    const QString counts = printed.trimmed().section(u'\n', -1);
    const qsizetype written = filesUnder(out, QStringLiteral(".mov")).size();
    const qsizetype stopped = printed.count(QStringLiteral("failed: "));
    EXPECT_LE(stopped, 1);
    EXPECT_EQ(printed.count(QStringLiteral(": The work was stopped.")), stopped) << printed.toStdString();
    EXPECT_EQ(counts, QStringLiteral("exported %1, failed %2").arg(written).arg(stopped)) << printed.toStdString();
    EXPECT_LT(written, keys().size());
}

TEST_F(ClipExportTool, HandoutsOfTwoRunsAreNamedApart) {
    const QStringList all = keys();
    ASSERT_FALSE(all.isEmpty());
    const test::Outcome first = tool({QStringLiteral("handout"), all.first()});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QString made = first.out.trimmed();
    EXPECT_TRUE(made.startsWith(data() + QStringLiteral("/Exports/Handouts/"))) << made.toStdString();
    EXPECT_TRUE(made.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(QFileInfo(made).isFile());
    const test::Outcome second = tool({QStringLiteral("handout"), all.first()});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.out.trimmed(), made.chopped(4) + QStringLiteral(" 2.mov"));

    const test::Outcome unknown = tool({QStringLiteral("handout"), QStringLiteral("nothing#here")});
    EXPECT_EQ(unknown.code, 1);
    const test::Outcome swept = tool({QStringLiteral("handout"), QStringLiteral("--sweep")});
    EXPECT_EQ(swept.code, 0);
    EXPECT_EQ(swept.out.trimmed(), u"0");  // made just now: kept
}

}  // namespace
}  // namespace sonark
