// `home` run as a user runs it, each a process of its own: on an empty data
// folder, then after the label's catalog and footage were added.
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// Runs the tool in separate processes over one data folder and checks what `home` prints, once as
// text for a reader and once as one JSON object per line. The text is matched by line or pattern,
// while the JSON goes through cards(), which parses it, and card(), which picks an object by name.
// The second test has to add tracks and footage first, and each command ends before the next
// starts, so the state passes between them through the data folder.
class HomeCommand : public test::Tool {
protected:
    // Adding the catalog and reading the footage take longer than one
    // ordinary command.
    test::Outcome slow(const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        // Input ends at once, so a command that reads it cannot sit waiting for a person.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
        // The limit is 600,000 ms, ten minutes. The output is read after this, when the process
        // has ended and its streams are complete.
        EXPECT_TRUE(process.waitForFinished(600'000));
        // An exit code means something only after a normal exit, so a crash is turned into -1,
        // which cannot be mistaken for the 0 the callers ask for.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Every line of `home --json` as an object; each must parse and start with "card".
    std::vector<QJsonObject> cards() const {
        const test::Outcome run = tool({QStringLiteral("home"), QStringLiteral("--json")});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        std::vector<QJsonObject> objects;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            // Checked on the raw text because QJsonObject keeps its keys sorted: once the line is
            // parsed, the order in which they were printed is gone.
            EXPECT_TRUE(line.startsWith(QStringLiteral("{\"card\":\""))) << line.toStdString();
            // A line that did not parse still adds an object, an empty one, which card() finds
            // under none of the names asked for.
            objects.push_back(document.object());
        }
        return objects;
    }

    // Returns the first object with the name, or an empty one. Lookups in an empty object give
    // false, an empty string or an empty array, so callers can chain them without testing for a
    // missing card.
    static QJsonObject card(const std::vector<QJsonObject>& objects, const QString& name) {
        for (const QJsonObject& object : objects)
            if (object.value(QStringLiteral("card")).toString() == name) return object;
        return {};
    }
};

TEST_F(HomeCommand, AnEmptyLibraryGreetsAndShowsTheFirstStep) {
    const test::Outcome run = tool({QStringLiteral("home")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Fatal, because the lines are indexed below and a shorter output would be read past its end.
    ASSERT_GE(lines.size(), 3) << run.out.toStdString();
    // The hour decides the word and a name may follow, so both "Good evening" and "Good evening,
    // Kim" match, while "Good evening," with nothing after the comma does not.
    static const QRegularExpression greeting(QStringLiteral("^Good (morning|afternoon|evening)(, .+)?$"));
    EXPECT_TRUE(greeting.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("0 videos · 0 tracks · 0 releases"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Three steps to your first find"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("  1. Add your tracks (now) [Add Tracks Folder…]"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("  3. See your first find (next)"))) << run.out.toStdString();

    const std::vector<QJsonObject> objects = cards();
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.front().value(QStringLiteral("card")).toString(), QStringLiteral("greeting"));
    EXPECT_TRUE(card(objects, QStringLiteral("firstRun")).value(QStringLiteral("firstRun")).toBool());
    const QJsonObject path = card(objects, QStringLiteral("path"));
    EXPECT_TRUE(path.value(QStringLiteral("shown")).toBool());
    const QJsonArray steps = path.value(QStringLiteral("steps")).toArray();
    // Array positions start at zero: the step printed as "1." is steps[0], and the third is
    // steps[2]. The size is settled first because of that indexing.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].toObject().value(QStringLiteral("state")).toString(), QStringLiteral("now"));

    // A misspelt option must end in the exit code for bad use, not be passed over as if plain
    // `home` had been asked for.
    EXPECT_EQ(tool({QStringLiteral("home"), QStringLiteral("--jsn")}).code, 1);
}

TEST_F(HomeCommand, AfterTheCatalogAndFootageTheThirdStepNamesTheFirstFind) {
    const QString tracks = dir.file(QStringLiteral("Masters"));
    const QString footage = dir.file(QStringLiteral("Creators"));
    QDir().mkpath(tracks);
    QDir().mkpath(footage);
    e2e::writeCatalog(tracks.toStdString());
    e2e::writeFootage(footage.toStdString());
    const test::Outcome added = slow({QStringLiteral("add-tracks"), tracks});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    const test::Outcome read = slow({QStringLiteral("add-footage"), footage});
    ASSERT_EQ(read.code, 0) << read.err.toStdString();

    const test::Outcome run = tool({QStringLiteral("home")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QStringList titles;
    // The titles become alternatives in a pattern, so each is escaped first. Otherwise a dot or a
    // bracket in a title would act as pattern syntax.
    for (const e2e::CatalogTrack& track : e2e::catalog()) titles << QRegularExpression::escape(QString::fromStdString(track.title));
    // Any catalog title is accepted, since the test does not fix which find comes first. The place
    // is either a time such as "at 1:05", with two digits of seconds, or "from the start".
    const QRegularExpression found(QStringLiteral("^  3\\. See your first find \\(done\\) — Found: .*(%1).*, in .+\\.mp4 "
                                                  "(at \\d+:\\d\\d|from the start) \\[Open It\\]$")
                                       .arg(titles.join(u'|')));
    // The step can stand anywhere in the output, so every line is tried and one match is enough.
    bool seen = false;
    for (const QString& line : run.out.split(u'\n'))
        seen = seen || found.match(line).hasMatch();
    EXPECT_TRUE(seen) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("0 tracks"))) << run.out.toStdString();

    const std::vector<QJsonObject> objects = cards();
    const QJsonArray steps = card(objects, QStringLiteral("path")).value(QStringLiteral("steps")).toArray();
    ASSERT_EQ(steps.size(), 3);
    const QJsonObject third = steps[2].toObject();
    EXPECT_EQ(third.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
    EXPECT_TRUE(third.value(QStringLiteral("status")).toString().startsWith(QStringLiteral("Found: ")));
    // The JSON names the action behind the button, where the text output shows its label, "Open
    // It".
    EXPECT_EQ(third.value(QStringLiteral("buttons")).toArray()[0].toObject().value(QStringLiteral("link")).toString(),
              QStringLiteral("openFirstFind"));
    EXPECT_FALSE(card(objects, QStringLiteral("firstRun")).value(QStringLiteral("firstRun")).toBool());
}

}  // namespace
}  // namespace sonark
