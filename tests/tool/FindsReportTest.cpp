// sonark-tool finds and report, run as a user runs them, on a library with
// finds, answers and notes: the lines scripts read, and the report read back
// by Python's csv module as a spreadsheet would.
#include "exports/CSVReport.h"
#include "exports/ExportNames.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace sonark {
namespace {

// What one run of the tool left behind. A code of -1 stands for a run that crashed, so it can't be
// mistaken for the exit codes 0 and 1 that the tests check.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Starts with an equals sign, so a spreadsheet would run it as a formula. Its quotes and comma
// also put the CSV quoting to the test.
const QString kHyperlink = QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")");
// The comma and the line break would split the field, or the row, if the report did not quote it.
const QString kLongNote = QStringLiteral("loud, long\nnight");

// Reads a CSV file as a spreadsheet would and answers its rows as JSON.
const char* const kReadCSV = R"py(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)py";

// Builds a small library straight through SQL, without scanning media, then runs the real tool on
// it as a separate process. The rows set here fix the numbers the tests expect: three videos, two
// tracks, four matches and two notes.
class FindsAndReport : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(data());
        QDir().mkpath(footage() + "/2024-05-03 Club");
        // Opened first because the inserts below need the tables to be there. This handle is
        // local, so SetUp gives it up before a test starts the tool on the same library.
        std::shared_ptr<Index> index = Index::open(data() + "/index.sqlite");
        SQLiteDB& db = index->db();
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','Gigs',?,1,1)",
               {footage()});
        const struct {
            const char* id;
            const char* rel;
        } videos[] = {{"v1", "2024-05-03 Club/a.mov"}, {"v2", "b.mov"}, {"v3", "c.mov"}};
        // An empty file is made at the path of each row, which agrees with the stored size of 0.
        // The name is the last part of the path: "2024-05-03 Club/a.mov" gives "a.mov", and
        // "b.mov" stays as it is.
        for (const auto& v : videos) {
            QFile(footage() + "/" + v.rel).open(QIODevice::WriteOnly);
            db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, duration, status, windows, "
                   "scanned_at) VALUES(?,'s1',?,?,0,100,1714700000,600,1,100,1)",
                   {QString::fromLatin1(v.id), QString::fromLatin1(v.rel), QString::fromLatin1(v.rel).section(u'/', -1)});
        }
        for (const auto& [id, title, artist] : {std::tuple{"t1", "Low Tide", "Ridi Virav"}, std::tuple{"t2", "Harbour", "Ana"}})
            db.run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at) VALUES(?,?,?,?,180,'s',1)",
                   {QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(artist),
                    QString::fromLatin1(title) + ".wav"});
        // The states cover the three answers: 0 is open, 1 is yes and 2 is not it. A rate of 0
        // must come out as 1.0, while 1.0421 is there to show the rounding.
        const struct {
            const char* video;
            const char* track;
            double start;
            double rate;
            int state;
        } matches[] = {{"v1", "t1", 65.25, 0, 0}, {"v2", "t1", 3725.4, 1.0421, 1}, {"v3", "t2", 1.5, 0, 0},
                       {"v3", "t1", 30, 0, 2}};
        for (const auto& m : matches)
            db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, played_rate, state, "
                   "created_at, updated_at) VALUES(?,?,6,?,12.3456,?,?,1,1)",
                   {QString::fromLatin1(m.video), QString::fromLatin1(m.track), m.start, m.rate, m.state});
        db.run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v1','t1',?,1)", {kHyperlink});
        db.run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v2','t1',?,1)", {kLongNote});
        index->setMeta("heal.byteOrder", "done");
        index->setMeta("engineVersion", "4");
    }

    // Runs the tool on this test's library and waits for it to end. The inherited SONARK_DATA_DIR
    // is removed and XDG_DATA_HOME points at a temporary folder, so the settings of whoever runs
    // the tests don't leak in.
    Outcome tool(const QStringList& args) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("SONARK_DATA_DIR");
        env.insert("XDG_DATA_HOME", home.path());
        process.setProcessEnvironment(env);
        process.start(SONARK_TOOL, QStringList{"-dataDir", data()} + args);
        // The limit is in milliseconds: two minutes, in place of Qt's default of 30 seconds.
        EXPECT_TRUE(process.waitForFinished(120'000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Hands the path to the script as its first argument and returns an array of rows, each an
    // array of strings. If Python prints no valid JSON the array is empty, so the row counts in
    // the tests fail.
    QJsonArray readCSV(const QString& path) const {
        QProcess python;
        python.start("python3", {"-c", kReadCSV, path});
        EXPECT_TRUE(python.waitForFinished(60'000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    }

    QString data() const { return dir.file("data"); }
    QString footage() const { return dir.file("footage"); }

    test::TempDir dir;
    test::TempDir home;
};

TEST_F(FindsAndReport, FindsListsEveryFindWithTheEightKeys) {
    const Outcome json = tool({"finds", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << json.out.toStdString();
    // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order to
    // compare equal.
    const QStringList keys{"answer", "confidence", "offset", "rate", "start", "track", "trackFile", "video"};
    QSet<QString> answers;
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        const QJsonObject object = parsed.object();
        EXPECT_EQ(object.keys(), keys) << line.toStdString();
        EXPECT_TRUE(QStringList({"confirmed", "strong", "likely", "maybe"}).contains(object["confidence"].toString()));
        answers.insert(object["answer"].toString());
        // Video v2 has a single match, so this branch checks one known find. The start is kept as
        // stored, while the offset 12.3456 becomes 12.346 and the rate 1.0421 becomes 1.042.
        if (object["video"].toString().endsWith("/b.mov")) {
            EXPECT_EQ(object["start"].toDouble(), 3725.4);
            EXPECT_EQ(object["offset"].toDouble(), 12.346);
            EXPECT_EQ(object["rate"].toDouble(), 1.042);
            EXPECT_EQ(object["track"].toString(), "Low Tide");
            EXPECT_EQ(object["trackFile"].toString(), "Low Tide.wav");
            EXPECT_EQ(object["video"].toString(), footage() + "/b.mov");
        } else {
            // The other three matches are stored with rate 0, which is reported as normal speed.
            EXPECT_EQ(object["rate"].toDouble(), 1.0);
        }
    }
    // Four finds give three distinct answers, because two of them are open.
    EXPECT_EQ(answers, QSet<QString>({"open", "yes", "notIt"}));

    const Outcome plain = tool({"finds"});
    ASSERT_EQ(plain.code, 0);
    const QStringList rows = plain.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    for (const QString& row : rows) EXPECT_EQ(row.split('\t').size(), 5) << row.toStdString();
    // 3725.4 seconds is 3600 + 120 + 5.4, shown as 1:02:05 with the fraction dropped.
    EXPECT_TRUE(plain.out.contains("\tYes\t1:02:05\tLow Tide\t" + footage() + "/b.mov\n")) << plain.out.toStdString();
    EXPECT_EQ(tool({"finds", "--bogus"}).code, 1);
}

// Names and tags come from the user's files: a title or a file name that
// holds control characters cannot move the cursor or break a line in two.
TEST_F(FindsAndReport, ControlCharactersInNamesAreShownEscapedOneItemALine) {
    {
        // The block ends the life of this handle before the tool runs.
        std::shared_ptr<Index> index = Index::open(data() + "/index.sqlite");
        SQLiteDB& db = index->db();
        db.run("UPDATE tracks SET title=? WHERE id='t2'", {QStringLiteral("Har\x1b[2Jbour\nB")});
        // Carriage return, escape and bell all go into a real file name, and the row is changed to
        // match it.
        const QString name = QStringLiteral("c\r\x1b]0;x\x07.mov");
        QFile(footage() + "/" + name).open(QIODevice::WriteOnly);
        db.run("UPDATE videos SET rel_path=?, name=? WHERE id='v3'", {name, name});
        db.run("INSERT INTO releases(id, name, updated_at) VALUES('r1',?,1)", {QStringLiteral("Live\x1b[31m\nTape\u0085")});
    }
    // Newline and tab pass because they separate rows and columns. Delete and U+0085 lie above the
    // space character, so the range check misses them and they are looked for by themselves.
    const auto plainLines = [](const QString& out) {
        for (const QChar c : out) EXPECT_TRUE(c >= u' ' || c == u'\n' || c == u'\t') << int(c.unicode());
        EXPECT_FALSE(out.contains(QChar(0x7f)) || out.contains(QChar(0x85)));
        return out.split(u'\n', Qt::SkipEmptyParts);
    };

    const Outcome finds = tool({"finds"});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    const QStringList rows = plainLines(finds.out);
    ASSERT_EQ(rows.size(), 4) << finds.out.toStdString();
    for (const QString& row : rows) EXPECT_EQ(row.split('\t').size(), 5) << row.toStdString();
    // Newline and carriage return get their short forms, and other low control characters become
    // \x with two capital hex digits. With the name's own newline escaped, the row stays on one
    // line.
    EXPECT_TRUE(finds.out.contains("\tHar\\x1B[2Jbour\\nB\t" + footage() + "/c\\r\\x1B]0;x\\x07.mov\n"))
        << finds.out.toStdString();

    const Outcome releases = tool({"releases"});
    ASSERT_EQ(releases.code, 0) << releases.err.toStdString();
    const QStringList lines = plainLines(releases.out);
    EXPECT_TRUE(lines.contains("release: Live\\x1B[31m\\nTape\\u0085 (0 tracks) [r1]")) << releases.out.toStdString();
    // The JSON lines keep the names whole, escaped as JSON escapes them.
    const Outcome json = tool({"releases", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    bool named = false;
    // Parsing undoes the JSON escapes, so the name must equal the stored one exactly, control
    // characters included.
    for (const QString& line : json.out.split('\n', Qt::SkipEmptyParts))
        named |= QJsonDocument::fromJson(line.toUtf8()).object()["name"].toString() == QStringLiteral("Live\x1b[31m\nTape\u0085");
    EXPECT_TRUE(named) << json.out.toStdString();
}

TEST_F(FindsAndReport, TheReportReadsBackWholeAndIsReplacedOnlyWhenForced) {
    const QString out = dir.file("out.csv");
    const Outcome saved = tool({"report", out});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    // Three of the four matches count, since the one in state 2 is left out by default.
    EXPECT_TRUE(saved.err.contains("notice: Saved 3 clips for Everything (Found). Search and filters were not applied."))
        << saved.err.toStdString();

    const QJsonArray rows = readCSV(out);
    ASSERT_EQ(rows.size(), 4);  // the header and one row per find but the one answered Not it
    QStringList headers;
    for (const QJsonValue& h : rows[0].toArray()) headers << h.toString();
    EXPECT_EQ(headers, CSVReport::headers());
    QStringList notes;
    // Starts at 1 to skip the header. Index 16 is the seventeenth of the 22 columns, the one with
    // the note.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].toArray().size(), 22);
        notes << rows[i].toArray()[16].toString();
    }
    // The leading apostrophe makes a spreadsheet take the note as text instead of running it.
    EXPECT_TRUE(notes.contains("'" + kHyperlink)) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes.contains(kLongNote)) << notes.join(" | ").toStdString();

    const QByteArray first = test::fileBytes(out);
    // Asking for all finds would give a longer file, so equal bytes show that the refused run left
    // the first report alone.
    const Outcome again = tool({"report", out, "--include", "all"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(test::fileBytes(out), first);
    const Outcome forced = tool({"report", out, "--include", "all", "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err.toStdString();
    // The header and all four matches, now with the one answered not it.
    EXPECT_EQ(readCSV(out).size(), 5);

    // A missing parent folder is an error, and the tool must not create it.
    EXPECT_EQ(tool({"report", dir.file("missing/out.csv")}).code, 1);
    EXPECT_FALSE(QFile::exists(dir.file("missing")));
    EXPECT_EQ(tool({"report", out, "--include", "maybe"}).code, 1);
    EXPECT_EQ(tool({"report", dir.file("r.csv"), "--release", "nothing"}).code, 1);
    EXPECT_FALSE(QFile::exists(dir.file("r.csv")));
}

// Given a folder instead of a file, the tool picks the file name itself and prints the full path
// to standard output, where a script can read it.
TEST_F(FindsAndReport, AFolderGetsTheReportsOwnName) {
    const QString folder = dir.file("reports");
    QDir().mkpath(folder);
    const Outcome saved = tool({"report", folder});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    const QString today = QDateTime::currentDateTime().date().toString("yyyy-MM-dd");
    // Everything and Found are the defaults when neither a release nor --include is given,
    // followed by the local date.
    const QString expected = folder + "/Sonark - Everything - Found - " + today + ".csv";
    EXPECT_TRUE(QFile::exists(expected)) << QDir(folder).entryList().join(", ").toStdString();
    EXPECT_EQ(saved.out.trimmed(), expected);
}

}  // namespace
}  // namespace sonark
