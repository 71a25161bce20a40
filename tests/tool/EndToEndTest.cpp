// The label's whole job, headless, as a person runs it from a terminal: each
// command a process of its own on one generated catalog and footage folder.
// Every carried track is found in its video at the right moment and nothing
// else is; the unreadable files are listed with their reasons; the report
// reads back as CSV; a scan with nothing new reads no file; and a run killed
// part-way through reading ends, after one more scan, with the same finds.
// Bad input ends on one line and its exit code with nothing written, and a
// read the library cannot store exits 4 and loses nothing.
#include "index/InstanceLock.h"
#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// One find as `finds --json` prints it.
struct Find {
    QString video;
    QString track;
    QString trackFile;
    double start = 0;
    double offset = 0;
    double rate = 1;
    QString line;  // as printed

    std::string text() const { return line.toStdString(); }
};

// Reads a CSV file as a spreadsheet would; its rows as JSON.
const char* const kReadCSV = R"py(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)py";

// The generated tracks and footage, and a library that has imported the
// tracks: written once for every test of the file, since importing is the
// slow part. Each test reads the footage into its own copy of the library.
class Fixture {
public:
    Fixture() {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        e2e::writeCatalog(tracks().toStdString());
        e2e::writeFootage(footage().toStdString());

        const test::Outcome added = test::runTool(home_.path(), library(), {QStringLiteral("add-tracks"), tracks()}, 300'000);
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        imported_ = added.out;
    }
    QString tracks() const { return dir_.file(QStringLiteral("Masters")); }
    QString footage() const { return dir_.file(QStringLiteral("Creators")); }
    // A video's path as the finds name it.
    QString video(const std::string& name) const {
        return QDir(footage()).canonicalPath() + u'/' + QString::fromStdString(name);
    }
    QString library() const { return dir_.file(QStringLiteral("library")); }
    const QString& imported() const { return imported_; }

private:
    test::TempDir dir_;
    test::TempDir home_;
    QString imported_;
};

class EndToEnd : public test::Tool {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<Fixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override { test::copyFolder(fixture().library(), data()); }

    static const Fixture& fixture() { return *fixture_; }

    std::shared_ptr<SQLiteDB> db() const { return SQLiteDB::open(indexFile()); }
    qint64 count(const char* sql) const { return db()->scalar(sql); }

    std::vector<Find> finds(const QString& dataFolder = {}) {
        const test::Outcome run = tool({QStringLiteral("finds"), QStringLiteral("--json")}, dataFolder);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        std::vector<Find> all;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            all.push_back({object.value(QStringLiteral("video")).toString(), object.value(QStringLiteral("track")).toString(),
                           object.value(QStringLiteral("trackFile")).toString(),
                           object.value(QStringLiteral("start")).toDouble(), object.value(QStringLiteral("offset")).toDouble(),
                           object.value(QStringLiteral("rate")).toDouble(), line});
        }
        return all;
    }

    QJsonArray readCSV(const QString& path) const {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kReadCSV), path});
        EXPECT_TRUE(python.waitForFinished(60'000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    }

    // Every carried track found once, in its video, at its moment and played
    // as it was; nothing found anywhere else.
    static void expectTheCarriedTracks(const std::vector<Find>& found) {
        std::vector<bool> used(found.size(), false);
        for (const e2e::Carried& carried : e2e::carried()) {
            SCOPED_TRACE(carried.video);
            const e2e::CatalogTrack& track = e2e::catalog()[carried.track];
            // Speed and tempo changes move through the track at their factor.
            const double pace = carried.change == e2e::Change::speed || carried.change == e2e::Change::tempo ? carried.factor : 1;
            int matched = 0;
            for (std::size_t i = 0; i < found.size(); ++i) {
                const Find& find = found[i];
                if (find.video != fixture().video(carried.video)) continue;
                used[i] = true;
                ++matched;
                EXPECT_EQ(find.trackFile, QString::fromStdString(track.file)) << find.text();
                EXPECT_TRUE(find.track.contains(QString::fromStdString(track.title))) << find.text();
                EXPECT_NEAR(find.start, carried.start, 6.0) << find.text();
                // The offset is the track's time at the moment's start.
                EXPECT_NEAR(find.offset, carried.offset + (find.start - carried.start) * pace, 2.0) << find.text();
                EXPECT_NEAR(find.rate, pace, 0.01) << find.text();
            }
            EXPECT_EQ(matched, 1);
        }
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_TRUE(used[i]) << "found where no catalog track was carried: " << found[i].text();
    }

    // The videos of the library with when and how they were read.
    std::vector<QString> readState() const {
        return test::texts(*db(), "SELECT rel_path || ' ' || status || ' ' || IFNULL(scanned_at, '') || ' ' || windows "
                                  "FROM videos ORDER BY rel_path");
    }

    // The finds of a run that was not interrupted, in a stable order: what
    // every way of reading the fixture must end with.
    static std::vector<QString> sorted(const std::vector<Find>& found) {
        std::vector<QString> all;
        for (const Find& find : found) all.push_back(find.line);
        std::sort(all.begin(), all.end());
        return all;
    }
    std::vector<QString> uninterruptedFinds() {
        if (!uninterrupted_) {
            const QString whole = dir.file(QStringLiteral("whole"));
            test::copyFolder(fixture().library(), whole);
            EXPECT_EQ(tool({QStringLiteral("add-footage"), fixture().footage()}, whole).code, 0);
            uninterrupted_ = sorted(finds(whole));
        }
        return *uninterrupted_;
    }
    static inline std::optional<std::vector<QString>> uninterrupted_;

private:
    static inline std::unique_ptr<Fixture> fixture_;
};

qsizetype lines(const QString& text, const QString& event) { return text.count(u' ' + event + u' '); }

// The not-read listing's line of the named file, without its id: its path and reason.
QString unreadLine(const QString& listing, const QString& path) {
    for (const QString& line : listing.split(u'\n'))
        if (line.contains(path + QStringLiteral("  "))) return line.trimmed().section(QStringLiteral("  "), 1);
    return {};
}

TEST_F(EndToEnd, TheWholeJobFindsEveryCarriedTrackAndNothingElse) {
    for (const e2e::CatalogTrack& track : e2e::catalog())
        EXPECT_TRUE(fixture().imported().contains(QStringLiteral("added: %1: ").arg(QString::fromStdString(track.file))))
            << track.file << "\n" << fixture().imported().toStdString();

    const test::Outcome read = tool({QStringLiteral("add-footage"), fixture().footage()});
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.startsWith(QStringLiteral("Read "))) << read.out.toStdString();

    // Nothing new: no scan starts and no video is read again.
    const std::vector<QString> before = readState();
    const qsizetype scansBefore = lines(journal(), QStringLiteral("scan.start"));
    const test::Outcome again = tool({QStringLiteral("scan")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.trimmed(), QStringLiteral("Nothing new to read.")) << again.out.toStdString();
    EXPECT_EQ(readState(), before);
    EXPECT_EQ(lines(journal(), QStringLiteral("scan.start")), scansBefore) << journal().toStdString();

    const std::vector<Find> found = finds();
    expectTheCarriedTracks(found);
    uninterrupted_ = sorted(found);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(QJsonDocument::fromJson(found.front().line.toUtf8()).object().keys(),
              (QStringList{"answer", "confidence", "offset", "rate", "start", "track", "trackFile", "video"}));

    // The damaged and the empty file, each with what the window says of it.
    const test::Outcome unread = tool({QStringLiteral("not-read")});
    EXPECT_EQ(unread.code, 0) << unread.err.toStdString();
    EXPECT_EQ(unreadLine(unread.out, fixture().video(e2e::kDamaged)),
              fixture().video(e2e::kDamaged) + QStringLiteral("  Sonark can't read the sound in this file. It may be damaged."))
        << unread.out.toStdString();
    EXPECT_EQ(unreadLine(unread.out, fixture().video(e2e::kEmpty)),
              fixture().video(e2e::kEmpty) + QStringLiteral("  Empty file (0 bytes)."))
        << unread.out.toStdString();
    for (const char* readable : {e2e::kOtherMusic, e2e::kSilent})
        EXPECT_FALSE(unread.out.contains(QString::fromLatin1(readable))) << unread.out.toStdString();

    // The report: a header and one row per find, as a spreadsheet reads it.
    const QString report = dir.file(QStringLiteral("finds.csv"));
    const test::Outcome saved = tool({QStringLiteral("report"), report});
    EXPECT_EQ(saved.code, 0) << saved.err.toStdString();
    const QJsonArray rows = readCSV(report);
    ASSERT_EQ(rows.size(), qsizetype(found.size()) + 1) << saved.out.toStdString();
    for (const QJsonValue& row : rows) EXPECT_EQ(row.toArray().size(), rows.first().toArray().size());
    for (const e2e::Carried& carried : e2e::carried()) {
        const QString name = QString::fromStdString(carried.video).section(u'/', -1);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const QJsonValue& row) {
                      return row.toArray().contains(name) || row.toArray().contains(fixture().video(carried.video));
                  }),
                  1)
            << name.toStdString() << "\n" << test::fileBytes(report).toStdString();
    }

    // The same folder through a link is the same source: nothing is added or read.
    const QString link = dir.file(QStringLiteral("Creators Link"));
    ASSERT_TRUE(QFile::link(fixture().footage(), link));
    const qint64 sources = count("SELECT COUNT(*) FROM sources");
    const test::Outcome linked = tool({QStringLiteral("add-footage"), link});
    EXPECT_EQ(linked.code, 0) << linked.err.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), sources);
    EXPECT_EQ(readState(), before);
}

TEST_F(EndToEnd, AReadKilledPartWayEndsAfterOneScanWithTheFindsOfAnUninterruptedOne) {
    const std::vector<QString> whole = uninterruptedFinds();
    const qint64 videos = qint64(e2e::carried().size()) + 4;

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(SONARK_TOOL), {QStringLiteral("-dataDir"), data(), QStringLiteral("add-footage"), fixture().footage()});
    ASSERT_TRUE(process.waitForStarted());
    // Killed once the first videos are stored, with others still to read.
    qint64 stored = 0;
    while (process.state() == QProcess::Running) {
        stored = count("SELECT COUNT(*) FROM videos WHERE status = 1");
        if (stored > 0) break;
        QThread::msleep(20);
    }
    ASSERT_EQ(process.state(), QProcess::Running) << "the read ended before it could be killed";
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    stored = count("SELECT COUNT(*) FROM videos WHERE status = 1");
    EXPECT_LT(stored, videos - 2) << "killed with every readable video stored";
    RecordProperty("storedWhenKilled", int(stored));

    const test::Outcome resumed = tool({QStringLiteral("scan")});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.startsWith(QStringLiteral("Read "))) << resumed.out.toStdString();

    EXPECT_EQ(sorted(finds()), whole);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos"), videos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT 1 FROM videos GROUP BY source_id, rel_path HAVING COUNT(*) > 1)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT 1 FROM matches GROUP BY video_id, track_id HAVING COUNT(*) > 1)"), 0);
    EXPECT_EQ(test::texts(*db(), "PRAGMA integrity_check"), std::vector<QString>{QStringLiteral("ok")});
}

// A folder other users can reach, in the shared temporary folder: the tool
// run as another user must get as far as the folder it is refused.
class OpenFolder {
public:
    OpenFolder() {
        char name[] = "/tmp/sonark-e2e-XXXXXX";
        if (::mkdtemp(name)) path_ = QString::fromLocal8Bit(name);
        ::chmod(name, 0755);
    }
    ~OpenFolder() {
        if (!path_.isEmpty()) QDir(path_).removeRecursively();
    }
    const QString& path() const { return path_; }

private:
    QString path_;
};

TEST_F(EndToEnd, BadInputEndsOnOneClearLineAndTheDocumentedCodeWithNothingWritten) {
    const QString noVideos = dir.file(QStringLiteral("Notes"));
    QDir().mkpath(noVideos);
    test::MediaFixtures::writeText((noVideos + "/notes.txt").toStdString(), "no videos here");
    const QString aFile = dir.file(QStringLiteral("data-file"));
    test::MediaFixtures::writeText(aFile.toStdString(), "not a folder");
    const QByteArray before = digest(indexFile());

    struct Case {
        const char* what;
        QString folder;
        QString dataFolder;  // empty: the test's library
        int code;
        const char* says;
        bool holdLibrary = false;
    };
    const std::vector<Case> cases{
        {"a missing folder", dir.file(QStringLiteral("Gone")), {}, 1, "no such folder"},
        {"a file given as a folder", fixture().video(e2e::kOtherMusic), {}, 1, "a file, not a folder"},
        {"a folder of no videos", noVideos, {}, 1, "holds no video"},
        {"a data folder that is a file", fixture().footage(), aFile, 2, "is a file, not a folder"},
        {"a library another process holds", fixture().footage(), {}, 3, "Sonark is already open.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held as another copy of the program holds it: its lock on the data folder.
        InstanceLock::Outcome held;
        if (c.holdLibrary) {
            held = InstanceLock::acquire(data());
            ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(held));
        }
        const test::Outcome run = tool({QStringLiteral("add-footage"), c.folder}, c.dataFolder);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_FALSE(run.err.trimmed().contains(u'\n')) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(digest(indexFile()), before);
        EXPECT_FALSE(QFileInfo::exists(indexFile() + QStringLiteral("-wal")));
    }
    EXPECT_EQ(test::fileBytes(aFile), QByteArray("not a folder"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos"), 0);
}

TEST_F(EndToEnd, AFolderThatCannotBeListedIsRefusedForAUserWhoMayNotReadIt) {
    // Root reads every folder: the tool runs as nobody, where it can.
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty()) GTEST_SKIP() << "running as root without setpriv: no user who may not read a folder";

    const OpenFolder open;
    ASSERT_FALSE(open.path().isEmpty());
    const QString locked = open.path() + QStringLiteral("/Locked");
    QDir().mkpath(locked);
    ASSERT_TRUE(QFile::copy(fixture().video(e2e::kOtherMusic), locked + QStringLiteral("/clip.mp4")));
    ::chmod(locked.toLocal8Bit().constData(), root ? 0700 : 0);
    const QString library = open.path() + QStringLiteral("/library");

    QProcess process;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), open.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), open.path());
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    const QStringList args{QStringLiteral("-dataDir"), library, QStringLiteral("add-footage"), locked};
    if (root)
        process.start(setpriv, QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                           QStringLiteral("--clear-groups"), QStringLiteral(SONARK_TOOL)} + args);
    else
        process.start(QStringLiteral(SONARK_TOOL), args);
    ASSERT_TRUE(process.waitForFinished(120'000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ::chmod(locked.toLocal8Bit().constData(), 0700);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("sonark-tool add-footage: ") + locked + QStringLiteral(": cannot be read: ")))
        << err.toStdString();
    EXPECT_FALSE(err.trimmed().contains(u'\n')) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(library));
}

// The tool with a limit on the size of the files it writes: a disk that fills
// while the library is written.
test::Outcome toolWithFileLimit(const QProcessEnvironment& env, const QStringList& args, rlim_t bytes) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QStringLiteral(SONARK_TOOL), args);
    EXPECT_TRUE(process.waitForFinished(120'000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

TEST_F(EndToEnd, AReadTheLibraryCannotStoreExitsFourAndLosesNothing) {
    // The limit leaves room for start-up; the disk is full by the time the
    // read is stored (how far it gets, adding the folder, storing its walk or
    // what was read, may change as the library's writes do).
    const rlim_t limit = 96 * 1024;
    const QStringList read{QStringLiteral("add-footage"), fixture().footage()};
    const test::Outcome full = toolWithFileLimit(environment(), QStringList{QStringLiteral("-dataDir"), data()} + read, limit);
    EXPECT_EQ(full.code, 4) << full.out.toStdString() << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(QStringLiteral("problem: "))) << full.err.toStdString();
    RecordProperty("problem", full.err.section(QStringLiteral("problem: "), 1).toStdString());

    // With room again, the same folder read again ends with every find.
    const test::Outcome again = tool(read);
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(sorted(finds()), uninterruptedFinds());
    EXPECT_EQ(test::texts(*db(), "PRAGMA integrity_check"), std::vector<QString>{QStringLiteral("ok")});
}

}  // namespace
}  // namespace sonark
