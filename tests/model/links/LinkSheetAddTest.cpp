// Adding the previewed link: the guards, the counts handed on, each outcome,
// what a close or an edit during the add leaves in place; and reading a link
// from the clipboard.
#include "model/links/LinkSheetKit.h"

namespace sonark::test::link_sheet_add {

using namespace link_sheet_kit;

// The tests give this text as the answer of an add and expect the same words back as the sheet's
// problem.
const QString keyringRefusal = QStringLiteral("The link couldn't be saved in the Keychain. Try again.");

// A folder preview of three videos, counted to the end.
void counted(SheetKit& k) {
    scriptThreeVideos(*k.client);
    k.pasteFolder();
    // ASSERT_TRUE returns from the function it stands in without a value, so this helper has to be
    // void.
    ASSERT_TRUE(k.counted());
}

TEST(LinkSheetAdd, Outcomes) {
    // The problem is what the held add answers, with nullopt for success. A refusal by the keyring
    // keeps the preview so the add can be repeated, while a duplicate drops it and moves the
    // stage. The stage is Preview both after success and after a refusal, so added() and
    // addProblem() are what tell those two apart.
    const struct {
        const char* what;
        std::optional<QString> problem;
        bool previewKept;
        bool added;
        Stage stage;
        std::optional<QString> addProblem;
    } cases[] = {
        {"added", std::nullopt, false, true, st::Preview{}, std::nullopt},
        {"already added", QStringLiteral("\u201CShoot B\u201D is already added."), false, false,
         st::Duplicate{QStringLiteral("\u201CShoot B\u201D is already added.")}, std::nullopt},
        {"keyring refusal", keyringRefusal, true, false, st::Preview{}, keyringRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        counted(k);
        // The leading space must reach the add as typed, since trimming would alter the password.
        k.sheet->setPassword(QStringLiteral(" pw"));
        const TaskHandle adding = k.sheet->startAdd(true);
        // The add is held from here until give() answers it, which leaves time to look at adding()
        // and at what was handed over.
        ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
        EXPECT_TRUE(k.sheet->adding());
        const AddCall& call = k.addCalls[0];
        EXPECT_EQ(call.preview.videos, 3);
        EXPECT_EQ(call.preview.bytes, 600);
        EXPECT_TRUE(call.preview.complete);
        EXPECT_EQ(call.password, QStringLiteral(" pw"));
        EXPECT_TRUE(call.now);
        // The answer ends the add. Only once the handle has finished are the results below
        // settled.
        k.adds[0].give(c.problem);
        ASSERT_TRUE(k.waitUntil([&] { return adding.isFinished(); }));
        EXPECT_FALSE(k.sheet->adding());
        EXPECT_EQ(k.sheet->preview().has_value(), c.previewKept);
        EXPECT_EQ(k.sheet->added(), c.added);
        EXPECT_EQ(k.sheet->stage(), c.stage);
        EXPECT_EQ(k.sheet->addProblem(), c.addProblem);
    }
}

TEST(LinkSheetAdd, AfterAProblemAnotherAddMayBeTried) {
    SheetKit k;
    counted(k);
    // This first add is refused, which keeps the preview and frees the sheet for another try.
    const TaskHandle first = k.sheet->startAdd(false);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
    k.adds[0].give(keyringRefusal);
    ASSERT_TRUE(k.waitUntil([&] { return first.isFinished(); }));
    const TaskHandle second = k.sheet->startAdd(false);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 2; }));
    k.adds[1].give(std::nullopt);
    ASSERT_TRUE(k.waitUntil([&] { return second.isFinished(); }));
    EXPECT_TRUE(k.sheet->added());
    // The second try hands over the same preview id, so it goes on with the link already previewed
    // instead of starting a new one.
    EXPECT_EQ(k.addCalls[1].preview.id, k.addCalls[0].preview.id);
}

TEST(LinkSheetAdd, TwoTapsMakeOneAdd) {
    SheetKit k;
    counted(k);
    const TaskHandle first = k.sheet->startAdd(true);
    const TaskHandle second = k.sheet->startAdd(true);
    // The second handle finishes while the first add is still unanswered, so the second tap is
    // turned away at once rather than queued behind the first.
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1 && second.isFinished(); }));
    k.adds[0].give(std::nullopt);
    ASSERT_TRUE(k.waitUntil([&] { return first.isFinished(); }));
    // Counted again after the first add has ended, in case the second tap had only been put off
    // until then.
    EXPECT_EQ(k.addCalls.size(), 1u);
}

TEST(LinkSheetAdd, ReadNowWithNothingTickedDoesNothing) {
    SheetKit k;
    // The limit is set before the paste. The one video has 2,000,000,000 bytes against a limit of
    // 1,000,000,000, so it starts unticked and noneChosen() holds.
    k.kit.settings->set(LinkSheetModel::skipOverBytesKey, SettingValue(qint64(1'000'000'000)));
    k.client->folders[QString()] = {{videoEntry(QStringLiteral("id:1"), QStringLiteral("big.mov"), 2'000'000'000)}};
    k.pasteFolder();
    ASSERT_TRUE(k.counted());
    ASSERT_TRUE(k.sheet->noneChosen());
    // The argument asks for reading now. With nothing ticked there is nothing to read, so the task
    // ends without an add call.
    const TaskHandle now = k.sheet->startAdd(true);
    ASSERT_TRUE(k.waitUntil([&] { return now.isFinished(); }));
    EXPECT_FALSE(k.sheet->adding());
    EXPECT_TRUE(k.addCalls.empty());

    // Without reading now, the same empty choice is allowed, and the link is added for later.
    const TaskHandle later = k.sheet->startAdd(false);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
    EXPECT_FALSE(k.addCalls[0].now);
    k.adds[0].give(std::nullopt);
    ASSERT_TRUE(k.waitUntil([&] { return later.isFinished(); }));
    EXPECT_TRUE(k.sheet->added());
}

TEST(LinkSheetAdd, AddingDuringTheCountStopsItAndHandsTheKeptCounts) {
    SheetKit k;
    scriptThreeVideos(*k.client);
    auto gate = std::make_shared<Gate>();
    k.client->pageGate = gate;
    k.client->gatedFolder = QStringLiteral("/A");
    k.pasteFolder();
    // Waiting for the gate fixes the moment of the add: the walk is stuck at folder /A and has
    // counted one video of 100 bytes so far.
    ASSERT_TRUE(k.waitUntil([&] { return gate->reached(); }));
    // The walk's handle is fetched before the add starts, so the check below is about this very
    // walk.
    const TaskHandle walk = k.sheet->walkTask();
    const TaskHandle adding = k.sheet->startAdd(false);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
    // The gate is never opened, so the walk can only have finished because the add stopped it.
    EXPECT_TRUE(walk.isFinished());
    const LinkSheetModel::Preview& handed = k.addCalls[0].preview;
    EXPECT_EQ(handed.videos, 1);
    EXPECT_EQ(handed.bytes, 100);
    // The count was cut short, and the copy handed on says so instead of passing 1 video off as
    // the total.
    EXPECT_FALSE(handed.complete);
    // The sheet's own preview is not changed by the add's copy.
    EXPECT_TRUE(k.sheet->preview()->counting);
    k.adds[0].give(std::nullopt);
    ASSERT_TRUE(k.waitUntil([&] { return adding.isFinished(); }));
    EXPECT_TRUE(k.sheet->added());
    EXPECT_FALSE(k.sheet->preview());
}

TEST(LinkSheetAdd, FileLinkWithAnEmptyListingHandsOneVideo) {
    SheetKit k;
    // Dropbox says 0 bytes: the walk lists no video, the check accepts the name.
    k.client->metaAnswers = {fileMeta(QStringLiteral("clip.mov"), 0)};
    k.paste(fileLink(QStringLiteral("clip.mov")));
    ASSERT_TRUE(k.sheet->preview());
    // The walk is left to finish first, so the count handed on is not simply that of a walk still
    // under way.
    ASSERT_TRUE(k.waitUntil([&] { return k.sheet->walkTask().isFinished(); }));
    const TaskHandle adding = k.sheet->startAdd(true);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
    // A link to a single file stands for one video, even though the walk listed none.
    EXPECT_EQ(k.addCalls[0].preview.videos, 1);
    // No password was set on the sheet, and that is handed on as nullopt.
    EXPECT_EQ(k.addCalls[0].password, std::nullopt);
    k.adds[0].give(std::nullopt);
    ASSERT_TRUE(k.waitUntil([&] { return adding.isFinished(); }));
}

TEST(LinkSheetAdd, TheAddOwnsItsIdThroughACloseOrAnEdit) {
    // Cancel, an edit or a second paste while the add is held: the new
    // source keeps its listing and secrets.
    enum class How { close, edit, secondPaste };
    for (const How how : {How::close, How::edit, How::secondPaste}) {
        SCOPED_TRACE(int(how));
        SheetKit k;
        counted(k);
        // The id is kept now because the preview is gone or replaced by the time the listing and
        // the secret are checked.
        const QString id = k.sheet->preview()->id;
        const TaskHandle adding = k.sheet->startAdd(true);
        ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
        k.putSecret(links::LinkItem::url, id, folderLink);  // as the add keeps it
        // Each branch makes the sheet let go of its preview while the add is unanswered. The usual
        // clearing up after a dropped preview must then spare this id, since the add is using it.
        switch (how) {
        case How::close:
            k.sheet->close();
            break;
        case How::edit:
            k.sheet->setText(QStringLiteral("x"));
            k.sheet->textChanged();
            break;
        case How::secondPaste:
            // The second paste is another link, so it needs its own answer before the sheet can
            // show a new preview.
            k.client->metaAnswers = {folderMeta()};
            k.paste(otherFolderLink);
            break;
        }
        k.adds[0].give(std::nullopt);
        ASSERT_TRUE(k.waitUntil([&] { return adding.isFinished(); }));
        k.waitUntil([] { return false; }, 100);  // room for a wrong forgetting
        EXPECT_TRUE(QFile::exists(k.listingFile(id)));
        EXPECT_EQ(k.secret(links::LinkItem::url, id), folderLink);
        // Success is recorded even though the sheet was closed or moved on before the answer came.
        EXPECT_TRUE(k.sheet->added());
        if (how == How::secondPaste) {
            // The newer preview stays.
            ASSERT_TRUE(k.sheet->preview());
            EXPECT_NE(k.sheet->preview()->id, id);
        }
    }
}

TEST(LinkSheetAdd, AFailedAddOnAClosedSheetIsForgotten) {
    SheetKit k;
    counted(k);
    const QString id = k.sheet->preview()->id;
    const TaskHandle adding = k.sheet->startAdd(true);
    ASSERT_TRUE(k.waitUntil([&] { return k.addCalls.size() == 1; }));
    // Closed while the add is held: the listing must stay for now, because the add may yet
    // succeed.
    k.sheet->close();
    EXPECT_TRUE(QFile::exists(k.listingFile(id)));
    k.adds[0].give(keyringRefusal);
    ASSERT_TRUE(k.waitUntil([&] { return adding.isFinished(); }));
    // With the add refused and the sheet closed, nobody needs the listing any more, so it is
    // removed. The removal may come after the task has ended, hence the wait.
    EXPECT_TRUE(k.waitUntil([&] { return !QFile::exists(k.listingFile(id)); }));
}

TEST(LinkSheetClipboard, ReadsAShortText) {
    // The length is counted in UTF-16 units and must be under 4,000. A surrogate pair takes two,
    // so 1,999 pairs and one unit make 3,999 and are read, while 2,000 pairs make 4,000 and are
    // refused, though both are 2,000 characters.
    const struct {
        const char* what;
        std::optional<QString> held;
        std::optional<QString> read;
    } cases[] = {
        {"3,999 units", QString(3999, u'a'), QString(3999, u'a')},
        {"4,000 units", QString(4000, u'a'), std::nullopt},
        {"1,999 surrogate pairs and one unit", QString::fromUcs4(std::u32string(1999, U'\U0001F3AC').c_str()) + u'a',
         QString::fromUcs4(std::u32string(1999, U'\U0001F3AC').c_str()) + u'a'},
        {"2,000 surrogate pairs", QString::fromUcs4(std::u32string(2000, U'\U0001F3AC').c_str()), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"no text", std::nullopt, std::nullopt},
        {"a link", folderLink, folderLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        k.clipboard->setText(c.held);
        EXPECT_EQ(readPasteboardLink(*k.clipboard), c.read);
        // The sheet's default reader reads the same.
        std::optional<std::optional<QString>> viaSheet;
        // The first call fetches the sheet's reader and the second runs it. In viaSheet the outer
        // optional tells whether an answer has come and the inner one holds the text, so "no text"
        // can be told from "not yet".
        QCoro::Task<std::optional<QString>> reading = k.sheet->clipboard()();
        QCoro::connect(std::move(reading), k.sheet.get(), [&](std::optional<QString> text) { viaSheet = std::move(text); });
        // The callback writes to the local viaSheet, so the answer has to arrive before this turn
        // of the loop ends.
        ASSERT_TRUE(k.waitUntil([&] { return viaSheet.has_value(); }));
        EXPECT_EQ(*viaSheet, c.read);
    }
}

}  // namespace sonark::test::link_sheet_add
