// The preview's counting walk: its counts, its pace, its end after a failure,
// what it leaves behind when the preview goes; and the picks over the listed
// videos.
#include "model/links/CountPace.h"
#include "model/links/LinkSheetKit.h"

namespace sonark::test::link_sheet_count {

using namespace link_sheet_kit;

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList pathsOf(const LinkSheetModel::Videos& videos) {
    QStringList paths;
    for (const auto& v : videos) paths << v.relPath;
    return paths;
}

// Loads on another thread and blocks until it is done, which is why capturing the arguments by
// reference is sound. No events are processed meanwhile, so anything the caller needs from the
// event loop must be waited for first.
std::optional<LinkListing::State> keptListing(SheetKit& k, const QString& key) {
    return std::async(std::launch::async, [&] { return k.runtime->listings().load(key); }).get();
}

TEST(LinkSheetCount, FolderWalkCountsAndListsSorted) {
    SheetKit k;
    scriptThreeVideos(*k.client);
    k.pasteFolder();
    ASSERT_TRUE(k.counted());
    const LinkSheetModel::Preview p = *k.sheet->preview();
    // One video in the root and two in /A, 100 + 200 + 300 bytes. The walk meets one.mov first,
    // yet it is listed last because the list is ordered by path.
    EXPECT_EQ(p.videos, 3);
    EXPECT_EQ(p.bytes, 600);
    EXPECT_TRUE(p.complete);
    EXPECT_FALSE(p.counting);
    EXPECT_EQ(p.skippedFolders, 0);
    EXPECT_EQ(pathsOf(k.sheet->listed()),
              (QStringList{QStringLiteral("/A/three.mkv"), QStringLiteral("/A/two.mp4"), QStringLiteral("/one.mov")}));
    EXPECT_FALSE(k.runtime->listings().walking(p.id));
    EXPECT_EQ(k.sheet->chosenTally(), (LinkSheetModel::Tally{3, 600}));
}

TEST(LinkSheetCount, CountsOnlyGoUp) {
    SheetKit k;
    scriptThreeVideos(*k.client);
    // Holds the walk at its first page, so the only counts that reach the preview are those the
    // test sends itself.
    k.client->pageGate = std::make_shared<Gate>();
    k.pasteFolder();
    ASSERT_TRUE(k.waitUntil([&] { return k.client->pageGate->reached(); }));
    const QString id = k.sheet->preview()->id;
    k.sheet->noteCount(120, id, k.sheet->generation());
    // A lower count arriving late is ignored: after 120, a report of 80 leaves 120.
    k.sheet->noteCount(80, id, k.sheet->generation());
    EXPECT_EQ(k.sheet->preview()->videos, 120);
    EXPECT_TRUE(k.sheet->preview()->counting);
    // Another preview's count, or an older generation's, is not taken.
    k.sheet->noteCount(500, QStringLiteral("l-other000"), k.sheet->generation());
    // The id is right but the generation is one behind, so both must match for a count to be
    // taken.
    k.sheet->noteCount(500, id, k.sheet->generation() - 1);
    EXPECT_EQ(k.sheet->preview()->videos, 120);
    k.client->pageGate->open();
    ASSERT_TRUE(k.counted());
    EXPECT_EQ(k.sheet->preview()->videos, 3);  // the walk's end sets the real count
}

TEST(LinkSheetCount, FailedWalkEndsWithTheSavedCounts) {
    SheetKit k;
    scriptThreeVideos(*k.client);
    // The root page still succeeds, so the walk has saved one.mov with its 100 bytes before /A
    // fails.
    k.client->folderFailures.emplace(QStringLiteral("/A"), DropboxFailure::http(500));
    k.pasteFolder();
    ASSERT_TRUE(k.counted());
    const LinkSheetModel::Preview p = *k.sheet->preview();
    // Not counting and not complete together mean that the walk ended early; the figures below are
    // what it had saved by then.
    EXPECT_FALSE(p.counting);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.videos, 1);
    EXPECT_EQ(p.bytes, 100);
    EXPECT_EQ(pathsOf(k.sheet->listed()), QStringList{QStringLiteral("/one.mov")});
    EXPECT_FALSE(k.runtime->listings().walking(p.id));
}

TEST(LinkSheetCount, DroppedPreviewLeavesNothingBehind) {
    // A second paste, a close, an edit: the first walk is cancelled, and once
    // it has ended nothing kept under the first id remains.
    enum class How { secondPaste, close, edit };
    for (const How how : {How::secondPaste, How::close, How::edit}) {
        SCOPED_TRACE(int(how));
        SheetKit k;
        scriptThreeVideos(*k.client);
        k.client->folders[QStringLiteral("/B")] = {{videoEntry(QStringLiteral("id:9"), QStringLiteral("nine.mov"), 9)}};
        // Each folder is scripted as a list of pages, so this adds B to the first page of the
        // root.
        k.client->folders[QString()][0].push_back(folderEntry(QStringLiteral("B")));
        // The first preview's walk ends and saves its listing.
        k.pasteFolder();
        const QString first = k.sheet->preview()->id;
        ASSERT_TRUE(k.counted());
        // Stored by the test so that there is a secret to forget; this and the file check below
        // make the later absence mean something.
        k.putSecret(links::LinkItem::url, first, folderLink);
        ASSERT_TRUE(QFile::exists(k.listingFile(first)));

        // The second's walk is held in the middle of its folders.
        auto gate = std::make_shared<Gate>();
        // Set only once the first walk has ended, so it holds just the walks that start after it.
        k.client->pageGate = gate;
        k.client->metaAnswers = {folderMeta()};
        k.paste(otherFolderLink);
        ASSERT_TRUE(k.waitUntil([&] { return gate->reached(); }));
        ASSERT_TRUE(k.sheet->preview());
        const QString second = k.sheet->preview()->id;
        k.putSecret(links::LinkItem::url, second, otherFolderLink);
        // A further paste starts a walk of its own, so the second walk's handle has to be kept now
        // to be waited for later.
        const TaskHandle walk = k.sheet->walkTask();
        switch (how) {
        case How::secondPaste:
            k.client->metaAnswers = {folderMeta()};
            k.paste(folderLink);
            break;
        case How::close:
            k.sheet->close();
            break;
        case How::edit:
            k.sheet->setText(QStringLiteral("x"));
            k.sheet->textChanged();
            break;
        }
        // The gate is still shut, so the second walk can only end by a cancellation thrown out of
        // its wait, not by finishing its folders.
        ASSERT_TRUE(k.waitUntil([&] { return walk.isFinished(); }));
        for (const QString& id : {first, second}) {
            // The forgetting runs off the main thread: the file goes first,
            // then the secrets.
            ASSERT_TRUE(k.waitUntil([&] {
                return !QFile::exists(k.listingFile(id)) && !k.secret(links::LinkItem::url, id);
            })) << id.toStdString();
            // Asks the runtime as well, so a listing it could still hand out without the file
            // would be noticed.
            EXPECT_FALSE(keptListing(k, id)) << id.toStdString();
        }
        // In the secondPaste case the third preview's walk is waiting at this same gate; opening
        // it lets that walk go on before the kit is torn down.
        gate->open();
    }
}

TEST(LinkSheetCount, ASheetLetGoWithoutACloseForgetsItsPreview) {
    SheetKit k;
    scriptThreeVideos(*k.client);
    k.pasteFolder();
    ASSERT_TRUE(k.counted());
    const QString id = k.sheet->preview()->id;
    ASSERT_TRUE(QFile::exists(k.listingFile(id)));
    // Destroys the sheet without close(). The kit's destructor then finds no sheet and skips its
    // own close, so the forgetting seen here is due to this line alone.
    k.sheet.reset();
    EXPECT_TRUE(k.waitUntil([&] { return !QFile::exists(k.listingFile(id)); }));
}

TEST(LinkSheetCount, SizeLimitAndTicks) {
    SheetKit k;
    // The limit is below all three sizes, so nothing is chosen at first, and every later tally
    // comes from an explicit pick.
    k.kit.settings->set(LinkSheetModel::skipOverBytesKey, SettingValue(qint64(1'000'000'000)));
    k.client->folders[QString()] = {{folderEntry(QStringLiteral("A")),
                                     videoEntry(QStringLiteral("id:1"), QStringLiteral("big.mov"), 2'000'000'000)}};
    k.client->folders[QStringLiteral("/A")] = {{videoEntry(QStringLiteral("id:2"), QStringLiteral("bigger.mov"), 3'000'000'000),
                                                videoEntry(QStringLiteral("id:3"), QStringLiteral("huge.mov"), 4'000'000'000)}};
    k.pasteFolder();
    ASSERT_TRUE(k.counted());
    EXPECT_EQ(k.sheet->preview()->picks.skipOverBytes, 1'000'000'000);
    EXPECT_EQ(k.sheet->chosenTally(), (LinkSheetModel::Tally{0, 0}));
    EXPECT_TRUE(k.sheet->noneChosen());

    // A tick on a single video overrides the size limit: big.mov counts with its 2,000,000,000
    // bytes. The second toggle takes it back, and an unknown id changes nothing.
    k.sheet->toggle(QStringLiteral("id:1"));
    EXPECT_FALSE(k.sheet->noneChosen());
    EXPECT_EQ(k.sheet->chosenTally(), (LinkSheetModel::Tally{1, 2'000'000'000}));
    k.sheet->toggle(QStringLiteral("id:1"));
    EXPECT_TRUE(k.sheet->noneChosen());
    k.sheet->toggle(QStringLiteral("id:missing"));
    EXPECT_TRUE(k.sheet->noneChosen());

    const struct {
        const char* what;
        LinkFolderVerb verb;
        QString folder;
        LinkSheetModel::Tally tally;
    } verbs[] = {
        {"read all of A", LinkFolderVerb::readAll, QStringLiteral("A"), {2, 7'000'000'000}},
        {"skip A", LinkFolderVerb::skip, QStringLiteral("A"), {0, 0}},
        {"read only A", LinkFolderVerb::readOnly, QStringLiteral("A"), {2, 7'000'000'000}},
    };
    // The verbs run one after another on the same sheet, so each must replace what the one before
    // chose. Reading A gives 3,000,000,000 + 4,000,000,000 bytes, skipping it gives none, and
    // reading only A leaves big.mov out.
    for (const auto& v : verbs) {
        SCOPED_TRACE(v.what);
        k.sheet->applyFolderVerb(v.verb, v.folder);
        EXPECT_EQ(k.sheet->chosenTally(), v.tally);
    }

    // The size-limit control: the preview's limit, remembered for the next.
    k.sheet->setSkipOverBytes(0);
    EXPECT_EQ(k.sheet->preview()->picks.skipOverBytes, 0);
    // The fallback of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(k.kit.settings->integer(LinkSheetModel::skipOverBytesKey, -1), 0);
}

// The remembered limit of 1,000,000,000 would rule out this 5,000,000,000-byte file, the link's
// only video. A file link's preview therefore starts with a limit of 0.
TEST(LinkSheetCount, FileLinkIsNeverNoneChosen) {
    SheetKit k;
    k.kit.settings->set(LinkSheetModel::skipOverBytesKey, SettingValue(qint64(1'000'000'000)));
    k.client->metaAnswers = {fileMeta(QStringLiteral("clip.mov"), 5'000'000'000)};
    k.paste(fileLink(QStringLiteral("clip.mov")));
    ASSERT_TRUE(k.waitUntil([&] { return k.sheet->walkTask().isFinished(); }));
    k.sheet->refreshListed(k.sheet->preview()->id);
    // Makes sure the video is listed before noneChosen() is asked, so the answer isn't given on an
    // empty list.
    ASSERT_TRUE(k.waitUntil([&] { return !k.sheet->listed().empty(); }));
    EXPECT_EQ(k.sheet->preview()->picks.skipOverBytes, 0);
    EXPECT_FALSE(k.sheet->noneChosen());
}

TEST(LinkSheetCount, ProgressIsPacedToFourASecond) {
    ModelKit kit;
    QObject owner;
    std::vector<int> applied;
    auto pace = std::make_shared<CountPace>(&owner, kit.scheduler, LinkSheetModel::progressEvery,
                                            [&](int n) { applied.push_back(n); });
    // The 999 steps of 0.000999 s add up to 0.998 s, just under a second, so at most four of the
    // thousand offers may be applied.
    for (int i = 1; i <= 1000; ++i) {
        pace->offer(i);  // any thread; the hand-over is posted either way
        FakeScheduler::drain();
        if (i < 1000) kit.scheduler->advance(0.000999);
    }
    EXPECT_LE(applied.size(), 4u);
    EXPECT_GE(applied.size(), 2u);
    EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end()));
    // One more interval lets the last offer through: pacing may drop counts in between, but the
    // final 1000 must arrive.
    kit.scheduler->advance(LinkSheetModel::progressEvery);
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.back(), 1000);
    const std::size_t settled = applied.size();
    // With no new offers, further time must not apply the last count again.
    kit.scheduler->advance(5);
    EXPECT_EQ(applied.size(), settled);
}

}  // namespace sonark::test::link_sheet_count
