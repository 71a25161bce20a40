#include "model/DropboxModelKit.h"

#include "dropbox/listing/DropboxListingEvents.h"
#include "model/dropbox/DropboxUI.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

class DropboxUIState : public test::DropboxModelTest {
protected:
    DropboxUI& ui() { return model->dropboxUI(); }
    void refresh(std::shared_ptr<Index> with) {
        run([this, with] { return ui().refresh(with); });
    }
    QString folder(const QString& rel) {
        const QString path = dir.file(rel);
        QDir().mkpath(path);
        return path;
    }
    void addFootage(const QString& id, const QString& path, bool enabled = true) {
        addSource(id, QStringLiteral("videos"), 1, enabled, path);
    }
    void addDropboxFolder(const QString& id, const QString& path, bool enabled = true) {
        addSource(id, QStringLiteral("dropbox"), 2, enabled, path);
    }
};

TEST_F(DropboxUIState, ConnectionFieldsFollowTheStoredSignIn) {
    struct Case {
        const char* name;
        bool signIn;
        std::optional<double> lockedFor;  // seconds the keyring has refused reads
        bool connected, locked, stuck;
        std::optional<QString> account;
    };
    const std::vector<Case> table{
        {"signed out", false, std::nullopt, false, false, false, std::nullopt},
        {"signed in", true, std::nullopt, true, false, false, QStringLiteral("Ann")},
        {"locked", false, 0.0, true, true, false, std::nullopt},
        {"locked for 120 s", false, 120.0, true, true, true, std::nullopt},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        clientKit.secrets->setFailure(std::nullopt);
        signOut();
        client->recheckKeychain();
        if (c.signIn) connectNow();
        if (c.lockedFor) {
            // A fresh client: the run of failures starts at its first read.
            client = clientKit.make();
            clientKit.secrets->setFailure(5);
            try {
                client->loadTokens();
            } catch (const std::exception&) {
            }
            clientKit.clock->advance(*c.lockedFor);
        }
        DropboxUI ui(client, port, kit.settings);
        run([&ui] { return ui.refresh(nullptr); });
        EXPECT_EQ(ui.connected(), c.connected);
        EXPECT_EQ(ui.locked(), c.locked);
        EXPECT_EQ(ui.stuck(), c.stuck);
        EXPECT_EQ(ui.accountName(), c.account);
    }
}

TEST_F(DropboxUIState, EqualWritesAreSilentButTheWholeVideoTotalsAlwaysTell) {
    QSignalSpy told(&ui(), &DropboxUI::changed);
    writeField(ui().connected).set(false);
    writeField(ui().lines).set({});
    EXPECT_EQ(told.count(), 0);
    writeField(ui().lines).set({DropboxUI::Line{QStringLiteral("a"), false}});
    EXPECT_EQ(told.count(), 1);

    kit.settings->set(QStringLiteral("dropbox.wholeSpanBytes"), qint64(5'000));
    kit.settings->set(QStringLiteral("dropbox.wholeSpanFiles"), qint64(2));
    client->events().postWholeSpanChanged();
    ASSERT_TRUE(waitUntil([&] { return told.count() == 2; }));
    EXPECT_EQ(ui().wholeSpanTotal(), (DropboxUI::WholeSpan{5'000, 2}));
    // The same totals again still tell.
    client->events().postWholeSpanChanged();
    ASSERT_TRUE(waitUntil([&] { return told.count() == 3; }));
    EXPECT_EQ(told.takeLast().at(0).value<DropboxField>(), DropboxField::wholeSpanTotal);
}

TEST_F(DropboxUIState, FoldersReadThroughThisComputersDropbox) {
    const QString home = folder(QStringLiteral("home"));
    const QString root = folder(QStringLiteral("home/Dropbox"));
    folder(QStringLiteral("home/Dropbox/Clips/Day 1"));
    port->roots = {root};
    addFootage(QStringLiteral("v-AROUND"), home);
    addFootage(QStringLiteral("v-INSIDE"), root + QStringLiteral("/Clips"));
    addFootage(QStringLiteral("v-OFF"), root + QStringLiteral("/Clips/Day 1"), false);
    addFootage(QStringLiteral("v-ELSEWHERE"), folder(QStringLiteral("other")));
    addDropboxFolder(QStringLiteral("d-OFF"), QStringLiteral("/Off"), false);
    refresh(index);

    EXPECT_EQ(ui().synced(), (std::map<QString, bool>{{"v-AROUND", true}, {"v-INSIDE", false}}));
    EXPECT_EQ(ui().keyOf, (std::map<QString, QString>{{"v-AROUND", "k:"}, {"v-INSIDE", "k:/clips"}}));
    // Titled by the covering folder's path (the scripted listings give the comparison form).
    EXPECT_EQ(ui().titles.at(QStringLiteral("k:/clips")), QStringLiteral("\u201Cclips\u201D in Dropbox"));
    EXPECT_EQ(ui().titles.at(QStringLiteral("k:")), QStringLiteral("your Dropbox"));
    // What no source serves any more goes.
    ASSERT_FALSE(port->pruned.empty());
    EXPECT_EQ(port->pruned.back(), (QSet<QString>{"k:", "k:/clips"}));
}

TEST_F(DropboxUIState, HeldByNeedsTheFolderOnDiskUnlessTheFootageLiesInside) {
    const QString root = folder(QStringLiteral("Dropbox"));
    folder(QStringLiteral("Dropbox/Clips"));
    port->roots = {root};
    const SourceRow around{QStringLiteral("v-AROUND"), SourceRow::Kind::videoFolder, QStringLiteral("Everything")};
    const SourceRow inside{QStringLiteral("v-INSIDE"), SourceRow::Kind::videoFolder, QStringLiteral("Day 1")};
    struct Case {
        const char* path;  // the Dropbox folder source's path
        QList<DropboxPort::Cover> covers;
        std::optional<QString> held;
    };
    const std::vector<Case> table{
        // The whole Dropbox: every cover holds it, without a look at the disk.
        {"/", {{around, QString(), QStringLiteral("/nowhere")}}, QStringLiteral("Read through Everything")},
        // The folder is on disk (in another letter case: Dropbox ignores case).
        {"/CLIPS", {{around, QString(), root}}, QStringLiteral("Read through Everything")},
        {"/Gone", {{around, QString(), root}}, std::nullopt},
        // A footage folder inside the Dropbox folder holds part of it.
        {"/Clips", {{inside, QStringLiteral("/clips/day 1"), root}}, QStringLiteral("Read through Day 1")},
        {"/Gone", {{inside, QStringLiteral("/gone"), root}}, std::nullopt},
        {"/Gone/Deeper", {{inside, QStringLiteral("/gone"), root}}, std::nullopt},
        {"/Gone", {}, std::nullopt},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.path);
        db().run("DELETE FROM sources");
        addDropboxFolder(QStringLiteral("d-1"), QString::fromUtf8(c.path));
        port->coverList = c.covers;
        const DropboxUI::Folders found = DropboxUI::scanFolders(*index, *port, port->roots);
        const auto held = found.heldBy.find(QStringLiteral("d-1"));
        EXPECT_EQ(held == found.heldBy.end() ? std::nullopt : std::optional<QString>(held->second), c.held);
    }
}

TEST_F(DropboxUIState, FailingSourcesEmptyEverythingAndPruneNothing) {
    addDropboxFolder(QStringLiteral("d-1"), QStringLiteral("/Clips"));
    refresh(index);
    ASSERT_FALSE(ui().keyOf.empty());
    port->problems[QStringLiteral("k:/clips")] = QStringLiteral("Dropbox says this folder is gone.");
    ui().rebuildLines();
    ASSERT_FALSE(ui().problems().empty());
    const std::size_t prunes = port->pruned.size();

    db().run("ALTER TABLE sources RENAME TO sources_gone");
    refresh(index);
    EXPECT_TRUE(ui().keyOf.empty());
    EXPECT_TRUE(ui().titles.empty());
    EXPECT_TRUE(ui().synced().empty());
    EXPECT_TRUE(ui().heldBy().empty());
    EXPECT_TRUE(ui().problems().empty());
    EXPECT_EQ(port->pruned.size(), prunes);
    db().run("ALTER TABLE sources_gone RENAME TO sources");
}

TEST_F(DropboxUIState, LinesOfRunningAndWaitingListings) {
    const test::EnglishLocale english;
    addDropboxFolder(QStringLiteral("d-ALL"), QStringLiteral("/"));
    addDropboxFolder(QStringLiteral("d-CLIPS"), QStringLiteral("/Clips"));
    refresh(index);
    struct Case {
        std::optional<DropboxPort::Activity> whole, clips;
        QList<DropboxUI::Line> lines;
    };
    const std::vector<Case> table{
        {std::nullopt, std::nullopt, {}},
        {DropboxPort::Activity{false, {}, 1}, std::nullopt, {{"Listing your Dropbox\u2026 1 video so far", false}}},
        {DropboxPort::Activity{false, {}, 1204}, DropboxPort::Activity{true, "Dropbox is busy. Trying again soon.", 0},
         {{"Listing your Dropbox\u2026 1,204 videos so far", false}, {"Dropbox is busy. Trying again soon.", true}}},
        {std::nullopt, DropboxPort::Activity{false, {}, 0}, {{"Listing \u201CClips\u201D in Dropbox\u2026 0 videos so far", false}}},
    };
    for (const Case& c : table) {
        port->activities.clear();
        if (c.whole) port->activities[QStringLiteral("k:")] = *c.whole;
        if (c.clips) port->activities[QStringLiteral("k:/clips")] = *c.clips;
        ui().rebuildLines();
        EXPECT_EQ(ui().lines(), c.lines);
    }
}

TEST_F(DropboxUIState, ManyListingNotesInOneTurnRebuildOnce) {
    const int before = ui().rebuilds();
    for (int i = 0; i < 15; ++i) emit dropbox::DropboxListingEvents::shared().changed();
    ASSERT_TRUE(waitUntil([&] { return ui().rebuilds() > before; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui().rebuilds(), before + 1);
}

TEST(DropboxUITitles, FolderTitleNamesTheLastComponent) {
    const std::vector<std::pair<QString, QString>> table{
        {"", "your Dropbox"},
        {"/", "your Dropbox"},
        {"/Clips", "\u201CClips\u201D in Dropbox"},
        {"/Shoots/2024 Summer", "\u201C2024 Summer\u201D in Dropbox"},
    };
    for (const auto& [path, title] : table) EXPECT_EQ(DropboxUI::folderTitle(path), title) << path.toStdString();
}

}  // namespace
}  // namespace sonark
