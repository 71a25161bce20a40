// sonark-tool releases VERB and tracks same, run as separate processes on the
// end-to-end catalog: the decision's notice, the plan after it, and an undo
// that leaves the release tables exactly as they were.

#include "index/SQLiteDB.h"
#include "media/testing/EndToEndFixture.h"
#include "support/TempDir.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// The catalog imported once into a library each test copies.
class Catalog {
public:
    // The masters must be written before the import reads them. No fixture object exists at this
    // point, so the tool is started through runTool with folders of the catalog's own. A failed
    // import is reported, but construction goes on.
    Catalog() {
        QDir().mkpath(tracks());
        e2e::writeCatalog(tracks().toStdString());
        const test::Outcome added = test::runTool(home_.path(), library(), {QStringLiteral("add-tracks"), tracks()}, 300'000);
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
    }
    // The masters lie beside the library, not in it, so copying the library doesn't copy the
    // audio.
    QString tracks() const { return dir_.file(QStringLiteral("Masters")); }
    QString library() const { return dir_.file(QStringLiteral("library")); }

private:
    test::TempDir dir_;
    test::TempDir home_;
};

// Gives each test a library of its own to decide on, and two ways to look at the result: the plan
// and the track list as the tool prints them, and the release tables read straight from the
// database.
class ReleasesTool : public test::Tool {
protected:
    // Runs once before the first test of the suite, so the slow import is paid for once.
    static void SetUpTestSuite() { catalog_ = std::make_unique<Catalog>(); }
    // Lets go of the catalog when the last test is over, not at the end of the process.
    static void TearDownTestSuite() { catalog_.reset(); }
    // Tests write only to the copy in data(), so one test's decisions never reach the next.
    void SetUp() override { test::copyFolder(catalog_->library(), data()); }

    // The plan's lines of one type, as JSON objects.
    QList<QJsonObject> listed(const char* type) {
        // Every call starts the tool again, so the answer is the plan as it stands at that moment.
        // Call it again after a decision instead of keeping the old list.
        const test::Outcome run = tool({QStringLiteral("releases"), QStringLiteral("--json")});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        QList<QJsonObject> lines;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            // A line that is no JSON object parses to an empty one, whose type is an empty string,
            // and so it is passed over.
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value(QStringLiteral("type")).toString() == QLatin1String(type)) lines << object;
        }
        return lines;
    }
    QStringList trackIDs() {
        const test::Outcome run = tool({QStringLiteral("tracks")});
        QStringList ids;
        // The id is the first tab-separated field. A run that prints nothing gives an empty list,
        // which is why callers ask for at least two ids before they index into it.
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) ids << line.section(u'\t', 0, 0);
        return ids;
    }
    // The release tables as text, row by row.
    QString releaseTables() const {
        const std::shared_ptr<SQLiteDB> db = SQLiteDB::open(indexFile());
        QString dump;
        // The fixed order makes two dumps comparable as text. The times are among the columns, so
        // an undo has to bring back updated_at and decided_at too, not just the names and links.
        for (const char* sql : {"SELECT id, name, artist, cat_no, date, how, folder, updated_at FROM releases ORDER BY id",
                                "SELECT content_key, release_id, how, decided_at FROM release_decisions ORDER BY content_key",
                                "SELECT set_hash, dismissed_at FROM dismissed_suggestions ORDER BY set_hash",
                                "SELECT track_id, alias_of, how, at FROM track_aliases ORDER BY track_id"}) {
            db->query(sql, {}, [&dump](const SQLiteDB::Row& row) {
                for (int i = 0; i < row.columnCount(); ++i) dump += row.text(i) + u'|';
                dump += u'\n';
                return 0;
            });
            // Marks the end of a table, so that a row in one table can't be taken for a row in the
            // next.
            dump += QStringLiteral("--\n");
        }
        return dump;
    }

    // A pointer, so that the suite's set-up and tear-down decide when the catalog lives; inline
    // lets the static member be defined here in the class.
    static inline std::unique_ptr<Catalog> catalog_;
};

TEST_F(ReleasesTool, AcceptPrintsTheNoticeAndTheNextPlanLacksIt) {
    const QList<QJsonObject> suggestions = listed("suggestion");
    ASSERT_FALSE(suggestions.isEmpty());
    // The id is taken from the plan itself, so the test doesn't depend on how ids are formed.
    const QString id = suggestions.first().value(QStringLiteral("id")).toString();
    const test::Outcome accepted = tool({QStringLiteral("releases"), QStringLiteral("accept"), id});
    EXPECT_EQ(accepted.code, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.err.contains(QStringLiteral("notice: Accepted "))) << accepted.err.toStdString();
    // The plan is read anew: the accepted suggestion must be gone from it, and one release must be
    // there.
    for (const QJsonObject& s : listed("suggestion")) EXPECT_NE(s.value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(listed("release").size(), 1);
    EXPECT_TRUE(journal().contains(QStringLiteral("release.decision"))) << journal().toStdString();
}

TEST_F(ReleasesTool, AcceptWithUndoLeavesTheTablesAsTheyWere) {
    const QList<QJsonObject> suggestions = listed("suggestion");
    ASSERT_FALSE(suggestions.isEmpty());
    // Dumped after the plan was listed, so whatever that earlier run wrote is already in the
    // picture.
    const QString before = releaseTables();
    // Accepting and undoing happen in one process. The edited name and date make the undo take
    // back a release that differs from its suggestion.
    const test::Outcome run = tool({QStringLiteral("releases"), QStringLiteral("accept"),
                                    suggestions.first().value(QStringLiteral("id")).toString(), QStringLiteral("--name"),
                                    QStringLiteral("Edited"), QStringLiteral("--date"), QStringLiteral("2021-05-04"),
                                    QStringLiteral("--undo")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Accepted Edited: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Put back as it was."))) << run.err.toStdString();
    EXPECT_EQ(releaseTables(), before);
}

TEST_F(ReleasesTool, RenamingIntoAReleaseMovesTheTrack) {
    const QStringList ids = trackIDs();
    ASSERT_GE(ids.size(), 2);
    test::Outcome run = tool({QStringLiteral("releases"), QStringLiteral("make"), ids[0], QStringLiteral("--name"),
                              QStringLiteral("Night Drive")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Made Night Drive: 1 track."))) << run.err.toStdString();
    // The name is given in lower case on purpose: it must find Night Drive and not make a second
    // release, which the count of one below would show.
    run = tool({QStringLiteral("tracks"), QStringLiteral("rename"), ids[1], QStringLiteral("--release"),
                QStringLiteral("night drive")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Moved 1 track to Night Drive."))) << run.err.toStdString();
    const QList<QJsonObject> releases = listed("release");
    ASSERT_EQ(releases.size(), 1);
    // One track from make and one moved in by the rename.
    EXPECT_EQ(releases.first().value(QStringLiteral("tracks")).toInt(), 2);
}

TEST_F(ReleasesTool, SameRecordingAndUnknownIds) {
    const QStringList ids = trackIDs();
    ASSERT_GE(ids.size(), 2);
    // Two ids link the recordings; the call below with the first id alone takes that link back.
    test::Outcome run = tool({QStringLiteral("tracks"), QStringLiteral("same"), ids[1], ids[0]});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Shown once, the other name kept as an alias.")))
        << run.err.toStdString();
    run = tool({QStringLiteral("tracks"), QStringLiteral("same"), ids[1]});
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Shown as a recording of its own again."))) << run.err.toStdString();
    // A track can't be declared the same as itself.
    EXPECT_EQ(tool({QStringLiteral("tracks"), QStringLiteral("same"), ids[1], ids[1]}).code, 1);

    // Taken after the runs above, so that the comparison covers the refused commands only.
    const QString before = releaseTables();
    // Ids of suggestions, releases and tracks that don't exist, a date that isn't one, and an
    // unknown verb.
    const QList<QStringList> unknown{
        {"releases", "accept", "no-such-suggestion"},
        {"releases", "move", ids[0], "--to", "r-none"},
        {"releases", "dissolve", "r-none"},
        {"releases", "make", "no-such-track"},
        {"releases", "edit", "r-none", "--name", "X"},
        {"releases", "accept", "x", "--date", "May"},
        {"releases", "frobnicate"},
        {"tracks", "same", "no-such-track"},
    };
    // Each refusal must exit 1; the joined arguments tell which one did not.
    for (const QStringList& args : unknown) EXPECT_EQ(tool(args).code, 1) << args.join(u' ').toStdString();
    EXPECT_EQ(releaseTables(), before);
}

}  // namespace
}  // namespace sonark
