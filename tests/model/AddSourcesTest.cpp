/*
 * Drives AppModel through adding footage and track folders, with a temporary directory for the
 * folders and a database for the rows. A call is judged by the rows in the sources table, the
 * notice it leaves and the jobs it queues. Footage folders ask for a scan, while track folders
 * queue import requests whose plans list the files found. Notice and jobs live in the one model of
 * a test, so a test that makes several calls resets what the earlier ones left behind.
 */
#include "catalog/import/LeftOutLists.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

class AddSources : public test::LibraryTest {
protected:
    // The body runs after kit and model are built, so the finished model is handed the fixture's
    // index here. The runner is marked as held because the tests read the queued jobs afterwards.
    AddSources() {
        writeField(model.index).set(index);
        model.runnerHeld = true;
    }

    // Creates missing parents too and accepts a folder that exists, so asking twice for the same
    // path gives an equal string. That is how a test can choose one folder twice.
    QString folder(const QString& rel) {
        const QString path = dir.file(rel);
        QDir().mkpath(path);
        return path;
    }
    void touch(const QString& rel) { test::writeFile(dir.file(rel)); }
    void waitFor(const std::optional<TaskHandle>& task) {
        ASSERT_TRUE(task);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    }
    qint64 scansAsked() const {
        return std::count_if(model.jobs().cbegin(), model.jobs().cend(), [](const Job& job) { return job.isScan(); });
    }
    QList<std::shared_ptr<const ImportRequest>> imports() const { return test::queuedImports(model); }
    const QVariantMap& lastJournal(const QString& event) const { return test::lastJournaled(kit, event); }

    // Has to stay above model, which is built from kit.services.
    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(AddSources, FootageFoldersFollowTheNestingRules) {
    const QString clips = folder(QStringLiteral("Clips"));
    folder(QStringLiteral("Clips/Day 1"));
    folder(QStringLiteral("Clips 2"));
    // The link gives the Clips folder a second path, so the cases below show whether folders are
    // compared by where they lead and not by their spelling.
    ASSERT_TRUE(QFile::link(clips, dir.file(QStringLiteral("ClipsLink"))));
    addSource(QStringLiteral("v-CLIPS"), QStringLiteral("videos"), 1, true, clips);
    // A track folder at the same place is no footage source.
    addSource(QStringLiteral("t-SHOOTS"), QStringLiteral("tracks"), 1, true, folder(QStringLiteral("Shoots")));
    // The nesting notice quotes the name in the row, so the row gets the name the table expects.
    db().run("UPDATE sources SET name='Clips' WHERE id='v-CLIPS'");

    struct Case {
        const char* chosen;
        qint64 added;
        std::optional<QString> notice;
    };
    // Choosing the known folder again, directly or through the link, is silent; a folder inside it
    // is refused with a notice. "Clips 2" begins with the same letters as "Clips" but is its
    // sibling, so a bare text prefix must not count as nesting. The last case is the temporary
    // root, which may be added although it encloses Clips.
    const std::vector<Case> table{
        {"Clips", 0, std::nullopt},
        {"ClipsLink", 0, std::nullopt},
        {"Clips/Day 1", 0, QStringLiteral("Day 1 is already read as part of Clips.")},
        {"ClipsLink/Day 1", 0, QStringLiteral("Day 1 is already read as part of Clips.")},
        {"Clips 2", 1, QStringLiteral("Added Clips 2. Reading it now.")},
        {"Shoots", 1, QStringLiteral("Added Shoots. Reading it now.")},
        {"", 1, QStringLiteral("Added ") + QFileInfo(dir.path()).fileName() + QStringLiteral(". Reading it now.")},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.chosen);
        // The table already holds the two sources added above, so only the difference is compared.
        const qint64 before = count("SELECT COUNT(*) FROM sources");
        writeField(model.notice).set(std::nullopt);
        writeField(model.jobs).set({});
        const QList<SourceRow> added = test::addedBy(model.addFootageFolders({dir.file(QString::fromUtf8(c.chosen))}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM sources") - before, c.added);
        EXPECT_EQ(added.size(), c.added);
        // Compared as optionals, so that a missing notice differs from one with no text.
        EXPECT_EQ(model.notice() ? std::optional<QString>(model.notice()->text) : std::nullopt, c.notice);
        if (c.added == 0) {
            EXPECT_EQ(scansAsked(), 0);
            continue;
        }
        EXPECT_EQ(scansAsked(), 1);
        EXPECT_EQ(model.queuedScanWhy, ScanAsk::added);
        // The new source is published by the reload, and the next pass finds it.
        db().run("DELETE FROM sources WHERE id=?", {added.first().id});
    }
}

TEST_F(AddSources, ThreeNewFoldersOneNoticeOneScanAndTheirRows) {
    // Four choices name three different paths. The repeated b/c gives no second row, while b/c
    // itself is added beside its parent b, since neither was a source before the call.
    const QStringList chosen{folder(QStringLiteral("a")), folder(QStringLiteral("b")), folder(QStringLiteral("b/c")),
                             folder(QStringLiteral("b/c"))};
    const QList<SourceRow> added = test::addedBy(model.addFootageFolders(chosen));
    ASSERT_EQ(added.size(), 3);
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, QStringLiteral("Added 3 folders. Reading them now."));
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(scansAsked(), 1);
    EXPECT_EQ(model.sources().size(), 3);

    // Footage ids start with v- and track ids with t-, each followed by eight upper-case hex
    // digits.
    const QRegularExpression id(QStringLiteral("^v-[0-9A-F]{8}$"));
    QSet<QString> ids;
    for (const SourceRow& row : model.sources()) {
        EXPECT_TRUE(id.match(row.id).hasMatch()) << row.id.toStdString();
        ids.insert(row.id);
        EXPECT_EQ(row.kind, SourceRow::Kind::videoFolder);
        EXPECT_TRUE(row.enabled);
        EXPECT_TRUE(row.mastersOnly);
        EXPECT_TRUE(row.bookmark);
        EXPECT_EQ(row.name, QFileInfo(row.path).fileName());
    }
    // The set folds equal ids, so three entries prove that no two rows share one.
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(AddSources, AFailedSaveIsJournaledShownAndAsksNoScan) {
    // RAISE(ABORT) makes the insert fail with SQLite's constraint error, whose primary code is 19.
    // The notice and the journal entry below must both carry that code.
    db().run("CREATE TRIGGER refuse BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    const QList<SourceRow> added =
        test::addedBy(model.addFootageFolders({folder(QStringLiteral("one")), folder(QStringLiteral("two"))}));
    EXPECT_TRUE(added.isEmpty());
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    // Both inserts fail, yet there is one notice, and it names the folder tried last.
    EXPECT_EQ(model.notice()->text, indexWriteFailureText(WriteFailureKind::add(QStringLiteral("two")), 19));
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("what")), QStringLiteral("add"));
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("code")).toInt(), 19);
    EXPECT_TRUE(model.jobs().isEmpty());

    // Nothing at all without an open library.
    db().run("DROP TRIGGER refuse");
    // The trigger is gone by now, so the zero rows at the end come from the missing index and not
    // from a refused insert. The returned sources pointer is still set and leads to an empty list.
    writeField(model.index).set(nullptr);
    writeField(model.notice).set(std::nullopt);
    const AppModel::AddStarted none = model.addFootageFolders({folder(QStringLiteral("one"))});
    EXPECT_FALSE(none.queued);
    EXPECT_TRUE(none.sources->isEmpty());
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
}

TEST_F(AddSources, TrackFoldersArePlannedAndAKnownOneKeepsItsRow) {
    touch(QStringLiteral("Masters/one.wav"));
    touch(QStringLiteral("Masters/two.wav"));
    touch(QStringLiteral("Other/three.wav"));
    addSource(QStringLiteral("t-KNOWN"), QStringLiteral("tracks"), 1, true, dir.file(QStringLiteral("Masters")));
    // Both values differ from what the call below would write: it asks for masters only, and the
    // folder is not called Kept. An overwritten row would therefore show.
    db().run("UPDATE sources SET masters_only=0, name='Kept' WHERE id='t-KNOWN'");
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("Masters")), dir.file(QStringLiteral("MastersLink"))));

    const QList<SourceRow> added =
        test::addedBy(model.addTrackFolders({dir.file(QStringLiteral("MastersLink")), dir.file(QStringLiteral("Other"))}, true));
    ASSERT_EQ(added.size(), 2);
    // The answer follows the order of the choices and includes the known row reached through the
    // link, although only Other is inserted.
    EXPECT_EQ(added[0].id, QStringLiteral("t-KNOWN"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^t-[0-9A-F]{8}$")).match(added[1].id).hasMatch());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 2);
    EXPECT_EQ(count("SELECT masters_only FROM sources WHERE id='t-KNOWN'"), 0);
    // The true passed above reaches the new row only.
    EXPECT_EQ(count("SELECT masters_only FROM sources WHERE id<>'t-KNOWN'"), 1);
    EXPECT_FALSE(model.notice());

    const auto requests = imports();
    ASSERT_EQ(requests.size(), 2);
    // Keyed by source id, so the check does not depend on the order of the requests.
    std::map<QString, qint64> planned;
    for (const auto& request : requests) planned[request->source.id] = request->plan.files.size();
    EXPECT_EQ(planned[QStringLiteral("t-KNOWN")], 2);
    EXPECT_EQ(planned[added[1].id], 1);
    EXPECT_EQ(model.sources().size(), 2);
}

TEST_F(AddSources, BroadFolders) {
    // The home folder, the root and places where drives are mounted are broad; a folder inside a
    // drive is not. Below /run/media the drive sits one level deeper, after the user's name. The
    // drive paths are not created here, so the answer must not need them to exist.
    const std::vector<std::pair<QString, bool>> table{
        {QDir::homePath(), true},
        {QDir::homePath() + QStringLiteral("/"), true},
        {QStringLiteral("/"), true},
        {QStringLiteral("/mnt"), true},
        {QStringLiteral("/mnt/drive"), true},
        {QStringLiteral("/mnt/drive/Clips"), false},
        {QStringLiteral("/media/drive"), true},
        {QStringLiteral("/media/drive/Clips/2024"), false},
        {QStringLiteral("/run/media/someone/drive"), true},
        {QStringLiteral("/run/media/someone/drive/Clips"), false},
        {dir.path(), false},
    };
    for (const auto& [path, broad] : table) EXPECT_EQ(AppModel::isBroadFolder(path), broad) << path.toStdString();
    // The first broad entry in list order wins: the temporary folder is passed over, and home
    // comes too late.
    EXPECT_EQ(AppModel::firstBroadFolder({dir.path(), QStringLiteral("/"), QDir::homePath()}), QStringLiteral("/"));
    EXPECT_FALSE(AppModel::firstBroadFolder({dir.path()}));
}

}  // namespace
}  // namespace sonark
