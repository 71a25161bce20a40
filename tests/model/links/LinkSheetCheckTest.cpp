// The add-a-link sheet's check: each row of its stage machine on a scripted
// client, the time limit in virtual time, and checks overtaken by an edit, a
// newer check or a close.
#include "foundation/concurrency/TimeoutError.h"
#include "links/LinkFootage.h"
#include "model/FieldWrites.h"
#include "model/links/LinkSheetKit.h"

namespace sonark::test::link_sheet_check {

using namespace link_sheet_kit;
using Kind = DropboxFailure::Kind;

// Gives an empty string for a stage other than Refused, so a failed comparison in the table prints
// refusal text only when the sheet did refuse. get_if returns null instead of throwing on the
// wrong alternative.
QString refusedText(const Stage& stage) {
    const auto* refused = std::get_if<st::Refused>(&stage);
    return refused ? refused->text : QString();
}

// Each row scripts a fresh kit, pastes its text and compares the final stage, the number of
// metadata calls and the journal. Rows are independent, so their order carries no meaning and one
// can be added anywhere.
TEST(LinkSheetCheck, StageTable) {
    SourceRow shoot;
    shoot.id = QStringLiteral("l-00000001");
    shoot.name = QStringLiteral("Shoot B");
    dropbox::LinkMeta noDownloads = folderMeta();
    // A folder answer that differs from folderMeta() in this one flag, so the refusal in the
    // "downloads off" row can come from nothing else.
    noDownloads.allowDownload = false;

    const struct {
        const char* what;
        QString text;
        QString password;
        // Some rows script a good folder answer and still expect no metadata call, such as "not
        // connected". If the check asked the client too early, that answer would turn the stage
        // into a preview and the row would fail.
        std::vector<ScriptedClient::MetaAnswer> answers;
        // Answers of the existing-row hook, in order, the last one repeating; an empty list means
        // no such row. With {shoot, nullopt} the first ask finds the row and a later one does not,
        // so the duplicate text falls back to "This link" instead of the name.
        std::vector<std::optional<SourceRow>> existing;
        bool connected = true;
        bool mayReadLinks = true;
        Stage stage;
        // Null demands that no journal line starting with "link." is written at all, which is
        // stricter than leaving the journal unchecked.
        const char* event;  // the journal line the check writes, or none
        QVariantMap fields;  // some of its fields
        // Stays 0 when the text, the sign-in facts or an existing row settle the stage. It is 1
        // once the client was asked, even for the HTTP 500 row, so a check that asked again after
        // a failure would break the table.
        int metaCalls = 0;
    } cases[] = {
        {"blank", QStringLiteral("  \n\t "), {}, {}, {}, true, true, st::Input{}, nullptr, {}, 0},
        {"no link", QStringLiteral("hello"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("That isn't a link. Paste the Dropbox link you were sent."), false}, nullptr, {}, 0},
        {"own Dropbox", QStringLiteral("https://www.dropbox.com/home/Clips"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("That's the address of a folder in your own Dropbox, not a link someone shared. "
                                    "Add it from Dropbox in the sidebar."),
                     true},
         "link.refused", {{QStringLiteral("kind"), QStringLiteral("home")}}, 0},
        {"transfer", QStringLiteral("see https://www.dropbox.com/t/xyz"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("Dropbox Transfer links can't be read. Ask for a shared folder link."), false},
         "link.refused", {{QStringLiteral("kind"), QStringLiteral("transfer")}}, 0},
        {"paper", QStringLiteral("https://paper.dropbox.com/doc/x"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("That's a Dropbox Paper doc, not a folder of videos. Ask for a link to the folder."), false},
         "link.refused", {{QStringLiteral("kind"), QStringLiteral("paper")}}, 0},
        {"other Dropbox", QStringLiteral("https://www.dropbox.com/sh/"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("Sonark can't read this kind of link. Ask for a shared folder link."), false},
         "link.refused", {{QStringLiteral("kind"), QStringLiteral("other")}}, 0},
        {"not Dropbox", QStringLiteral("https://example.com/videos"), {}, {}, {}, true, true,
         st::Refused{QStringLiteral("That isn't a Dropbox link."), false}, "link.refused",
         {{QStringLiteral("kind"), QStringLiteral("notDropbox")}}, 0},
        {"not connected", folderLink, {}, {folderMeta()}, {}, false, true, st::NotConnected{}, nullptr, {}, 0},
        {"no permission", folderLink, {}, {folderMeta()}, {}, true, false, st::NeedsPermission{}, nullptr, {}, 0},
        {"folder", folderLink, {}, {folderMeta()}, {}, true, true, st::Preview{}, "link.checked",
         {{QStringLiteral("folder"), true}, {QStringLiteral("password"), false}}, 1},
        {"file in capitals", fileLink(QStringLiteral("clip.MOV")), {}, {fileMeta(QStringLiteral("clip.MOV"))}, {}, true,
         true, st::Preview{}, "link.checked", {{QStringLiteral("folder"), false}}, 1},
        {"file not a video", fileLink(QStringLiteral("notes.pdf")), {}, {fileMeta(QStringLiteral("notes.pdf"))}, {},
         true, true,
         st::Refused{QStringLiteral("That link is to a file that isn't a video. Ask for a link to the videos, or to their folder."),
                     false},
         "link.refused", {{QStringLiteral("why"), QStringLiteral("notVideo")}}, 1},
        {"downloads off", folderLink, {}, {noDownloads}, {}, true, true,
         st::Refused{QStringLiteral("Downloads are off for this link, so Sonark can't read its videos. Ask the sender to allow downloads."),
                     false},
         "link.refused", {{QStringLiteral("why"), QStringLiteral("linkNoDownloads")}}, 1},
        {"wrong password", folderLink, QStringLiteral("secret"), {DropboxFailure(Kind::linkDenied)}, {}, true, true,
         st::Password{QStringLiteral("That password didn't open it.")}, "link.refused",
         {{QStringLiteral("why"), QStringLiteral("linkDenied")}, {QStringLiteral("password"), true}}, 1},
        {"missing password", folderLink, {}, {DropboxFailure(Kind::linkDenied)}, {}, true, true, st::Password{},
         "link.refused", {{QStringLiteral("why"), QStringLiteral("linkDenied")}, {QStringLiteral("password"), false}}, 1},
        {"link gone", folderLink, {}, {DropboxFailure(Kind::linkGone)}, {}, true, true,
         st::Refused{DropboxFailure::userTextOf(Kind::linkGone), false}, "link.refused",
         {{QStringLiteral("why"), DropboxFailure::codeOf(Kind::linkGone)}}, 1},
        {"signed out meanwhile", folderLink, {}, {DropboxFailure(Kind::notConnected)}, {}, true, true,
         st::NotConnected{}, nullptr, {}, 1},
        {"permission gone meanwhile", folderLink, {}, {DropboxFailure(Kind::needsPermission)}, {}, true, true,
         st::NeedsPermission{}, nullptr, {}, 1},
        {"server error", folderLink, {}, {DropboxFailure::http(500)}, {}, true, true,
         st::Failed{links::linkFailureText(DropboxFailure::http(500))}, "link.checkFailed", {}, 1},
        {"request stopped", folderLink, {}, {DropboxFailure(Kind::cancelled)}, {}, true, true, st::Input{}, nullptr, {}, 1},
        {"already added", folderLink, {}, {folderMeta()}, {shoot}, true, true,
         st::Duplicate{QStringLiteral("\u201CShoot B\u201D is already added.")}, nullptr, {}, 0},
        {"already added, row gone since", folderLink, {}, {folderMeta()}, {shoot, std::nullopt}, true, true,
         st::Duplicate{QStringLiteral("\u201CThis link\u201D is already added.")}, nullptr, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        // The whole script must be in place before paste(), which runs the check to its end before
        // it returns.
        k.client->metaAnswers = c.answers;
        k.client->connected = c.connected;
        k.client->mayReadLinks = c.mayReadLinks;
        k.existingAnswers = c.existing;
        k.paste(c.text, c.password);
        EXPECT_EQ(k.sheet->stage(), c.stage) << refusedText(k.sheet->stage()).toStdString();
        // A preview also starts a walk, which may ask for metadata itself. The scripted client
        // answers that call without counting it, so the number holds however far the walk has got
        // by now.
        EXPECT_EQ(k.client->metaCalls.load(), c.metaCalls);
        qint64 linkLines = 0;
        // Adds 1 for each journal line with the prefix. The kit gives the links runtime a journal
        // that drops everything, so only lines written through the sheet's own hook are counted
        // here.
        for (const auto& line : k.kit.journaled) linkLines += line.first.startsWith(u"link.");
        if (!c.event) {
            EXPECT_EQ(linkLines, 0);
            // Such a row has no line to look up, so the field comparisons below must be skipped.
            continue;
        }
        // Together with the next expectation this proves that the one line written is the expected
        // event, with no second "link." line beside it.
        EXPECT_EQ(linkLines, 1);
        EXPECT_EQ(k.journaled(QString::fromUtf8(c.event)), 1);
        const QVariantMap& line = k.lastLine(QString::fromUtf8(c.event));
        // Walks the expected fields only, so a line may carry more than the row names. A missing
        // key reads as an invalid QVariant, which does not equal false, so a row that expects
        // password false also proves that the field was written.
        for (auto it = c.fields.cbegin(); it != c.fields.cend(); ++it) EXPECT_EQ(line.value(it.key()), it.value()) << it.key().toStdString();
        // The password never reaches the journal.
        for (const QVariant& value : line) EXPECT_NE(value.toString(), c.password.isEmpty() ? QStringLiteral("\x01") : c.password);
    }
}

// Nothing is trimmed from a password: three spaces are a password of three spaces. Only the empty
// string counts as none, and it reaches the client as nullopt, not as an empty value.
TEST(LinkSheetCheck, PasswordIsSentAsTyped) {
    const struct {
        const char* what;
        QString typed;
        std::optional<QString> sent;
    } cases[] = {
        {"spaces", QStringLiteral("   "), QStringLiteral("   ")},
        {"padded", QStringLiteral(" pw "), QStringLiteral(" pw ")},
        {"empty", QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        k.client->metaAnswers = {folderMeta()};
        k.paste(folderLink, c.typed);
        // Asserted, not just expected, because the next line reads element 0. The size stays 1
        // even if the walk has begun, since the client records passwords for the check's calls
        // only.
        ASSERT_EQ(k.client->passwords().size(), 1u);
        EXPECT_EQ(k.client->passwords()[0], c.sent);
        // The journal holds only whether a password was sent, and blank input counts as one: "   "
        // gives true, the empty string false.
        EXPECT_EQ(k.lastLine(QStringLiteral("link.checked")).value(QStringLiteral("password")).toBool(), c.sent.has_value());
    }
}

// One sheet takes two pastes, so the second preview must replace the first completely. The two
// kinds differ in what is known at once: a file's figures come with the metadata, while a folder's
// have to be counted.
TEST(LinkSheetCheck, PreviewOfAFileLinkAndOfAFolderLink) {
    SheetKit k;
    k.client->metaAnswers = {fileMeta(QStringLiteral("clip.MOV"), 4321)};
    k.paste(fileLink(QStringLiteral("clip.MOV")));
    ASSERT_TRUE(k.sheet->preview());
    // Copied, because the second paste replaces the preview and the first id is still needed for
    // the comparison below.
    const LinkSheetModel::Preview file = *k.sheet->preview();
    EXPECT_TRUE(file.id.startsWith(u"l-"));
    // The prefix "l-" and eight more characters.
    EXPECT_EQ(file.id.size(), 10);
    EXPECT_EQ(file.id, file.id.toLower());
    // A file link needs no counting: it is one video, its 4321 bytes are the size in the metadata
    // answer, and the preview is complete as soon as the check ends.
    EXPECT_EQ(file.videos, 1);
    EXPECT_EQ(file.bytes, 4321);
    EXPECT_TRUE(file.complete);
    EXPECT_FALSE(file.counting);

    // Has to be stored before the paste, since the new folder preview takes its size limit from
    // the remembered setting.
    k.kit.settings->set(LinkSheetModel::skipOverBytesKey, SettingValue(qint64(2'000'000'000)));
    // This is the client's second check call, but the list has one entry, so min(1, 0) picks index
    // 0 and this answer is used.
    k.client->metaAnswers = {folderMeta()};
    k.paste(folderLink);
    ASSERT_TRUE(k.sheet->preview());
    EXPECT_NE(k.sheet->preview()->id, file.id);
    EXPECT_EQ(k.sheet->preview()->picks.skipOverBytes, 2'000'000'000);
    // No folder pages are scripted, so the walk's first page fails with notFound. The count is 0
    // and the preview incomplete whether or not the walk has ended yet, which is why no wait is
    // needed here.
    EXPECT_EQ(k.sheet->preview()->videos, 0);
    EXPECT_FALSE(k.sheet->preview()->complete);
}

// A stored value counts only if it is an integer and one of the offered limits; otherwise the
// result is 0. So 8,000,000,000 comes back as stored, 3,000,000,000 does not, and digits held as a
// string are not converted.
TEST(LinkSheetCheck, RememberedSizeLimitOnlyWhenOffered) {
    const struct {
        const char* what;
        std::optional<SettingValue> stored;
        qint64 limit;
    } cases[] = {
        {"missing", std::nullopt, 0},
        {"offered", SettingValue(qint64(8'000'000'000)), 8'000'000'000},
        {"not offered", SettingValue(qint64(3'000'000'000)), 0},
        {"not an integer", SettingValue(QStringLiteral("4000000000")), 0},
        {"negative", SettingValue(qint64(-1)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        // The "missing" row leaves the key unwritten, which is a different case from storing a
        // zero.
        if (c.stored) k.kit.settings->set(LinkSheetModel::skipOverBytesKey, *c.stored);
        EXPECT_EQ(k.sheet->lastSkipOverBytes(), c.limit);
    }
}

// Drives the check by hand, because paste() waits for the task to end and the gate holds this one
// until the virtual clock has moved.
TEST(LinkSheetCheck, TimeLimitEndsTheRequest) {
    SheetKit k;
    k.client->metaGate = std::make_shared<Gate>();
    k.client->metaAnswers = {folderMeta()};
    k.sheet->setText(folderLink);
    k.sheet->check();
    // The request must be in flight before time moves, so that the limit is shown to end a running
    // call and not one that has yet to start.
    ASSERT_TRUE(k.waitUntil([&] { return k.client->metaGate->reached(); }));
    EXPECT_EQ(k.sheet->stage(), Stage(st::Checking{}));
    k.kit.scheduler->advance(24.9);
    EXPECT_EQ(k.sheet->stage(), Stage(st::Checking{}));
    // Brings the total to 25.1 s. With 24.9 s still checking, the limit is pinned between the two.
    k.kit.scheduler->advance(0.2);
    // The gate is never opened, so the client's call can only leave it by throwing a cancellation.
    // The wait succeeds because the expired limit asks the request to stop.
    ASSERT_TRUE(k.waitUntil([&] { return k.sheet->checkTask().isFinished(); }));
    // Although the client threw a cancellation, the sheet reports the timeout. A plain cancel goes
    // back to Input instead, as CancelledCheckGoesBackToInput shows.
    EXPECT_EQ(k.sheet->stage(), Stage(st::Failed{links::linkFailureText(TimeoutError())}));
    EXPECT_EQ(k.lastLine(QStringLiteral("link.checkFailed")).value(QStringLiteral("why")), QStringLiteral("timeout"));
    EXPECT_EQ(k.kit.scheduler->pending(), 0u);
}

TEST(LinkSheetCheck, AnAnswerInTimeStopsTheDeadline) {
    SheetKit k;
    k.client->metaAnswers = {folderMeta()};
    k.paste(folderLink);
    EXPECT_EQ(k.sheet->stage(), Stage(st::Preview{}));
    // Polled, so the test doesn't depend on the timer being gone at the very moment the check task
    // ends.
    ASSERT_TRUE(k.waitUntil([&] { return k.kit.scheduler->pending() == 0; }));
    // Goes well past the limit of about 25 s; a deadline left running would now replace the
    // preview with a failure.
    k.kit.scheduler->advance(30);
    EXPECT_EQ(k.sheet->stage(), Stage(st::Preview{}));
    EXPECT_EQ(k.journaled(QStringLiteral("link.checkFailed")), 0);
}

TEST(LinkSheetCheck, CancelledCheckGoesBackToInput) {
    SheetKit k;
    k.client->metaGate = std::make_shared<Gate>();
    // No metadata answer is scripted, since the call leaves the gate by an exception before it
    // would look for one.
    k.sheet->setText(folderLink);
    k.sheet->check();
    ASSERT_TRUE(k.waitUntil([&] { return k.client->metaGate->reached(); }));
    // Cancels the task itself, without a close or a newer check, so the sheet is still live and
    // has to leave Checking on its own.
    k.sheet->checkTask().cancel();
    ASSERT_TRUE(k.waitUntil([&] { return k.sheet->checkTask().isFinished(); }));
    EXPECT_EQ(k.sheet->stage(), Stage(st::Input{}));
    EXPECT_EQ(k.journaled(QStringLiteral("link.checkFailed")), 0);
}

TEST(LinkSheetCheck, OvertakenChecksChangeNothing) {
    // An edit while checking leaves the stage; the late answer still lands.
    {
        SheetKit k;
        auto gate = std::make_shared<Gate>();
        k.client->metaGate = gate;
        k.client->metaAnswers = {folderMeta()};
        k.sheet->setText(folderLink);
        k.sheet->check();
        ASSERT_TRUE(k.waitUntil([&] { return gate->reached(); }));
        k.sheet->setText(folderLink + QStringLiteral("x"));
        // setText() only stores the text; this call is what reports the edit. In the Checking
        // stage it must not reset to Input, unlike after a result.
        k.sheet->textChanged();
        EXPECT_EQ(k.sheet->stage(), Stage(st::Checking{}));
        gate->open();
        ASSERT_TRUE(k.waitUntil([&] { return k.sheet->checkTask().isFinished(); }));
        // The preview belongs to the link that was checked, even though the text has since gained
        // an "x".
        EXPECT_EQ(k.sheet->stage(), Stage(st::Preview{}));
    }
    // A close, or a newer check that refuses at once: the held answer comes
    // late and changes nothing.
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "newer check");
        SheetKit k;
        auto gate = std::make_shared<Gate>();
        k.client->metaGate = gate;
        k.client->metaAnswers = {folderMeta()};
        k.sheet->setText(folderLink);
        k.sheet->check();
        ASSERT_TRUE(k.waitUntil([&] { return gate->reached(); }));
        // Keeps a handle to the held check, because a newer check puts its own task behind
        // checkTask() and the first could then no longer be waited for.
        const TaskHandle first = k.sheet->checkTask();
        if (close) {
            k.sheet->close();
        } else {
            // Text without a link is refused without asking the client, so this check never enters
            // the gate that still holds the first one.
            k.sheet->setText(QStringLiteral("hello"));
            k.sheet->check();
        }
        gate->open();
        ASSERT_TRUE(k.waitUntil([&] { return first.isFinished() && k.sheet->checkTask().isFinished(); }));
        // Runs past the first check's time limit too, so a deadline left over from it would show
        // up as a changed stage below.
        k.kit.scheduler->advance(30);
        EXPECT_FALSE(k.sheet->preview());
        EXPECT_EQ(k.journaled(QStringLiteral("link.checked")), 0);
        // A closed sheet is left as it was.
        EXPECT_EQ(k.sheet->stage(), close ? Stage(st::Checking{}) : Stage(st::Refused{QStringLiteral("That isn't a link. Paste the Dropbox link you were sent."), false}));
    }
}

TEST(LinkSheetCheck, EditsAfterAResultGoBackToInput) {
    SheetKit k;
    k.paste(QStringLiteral("hello"));
    ASSERT_TRUE(std::holds_alternative<st::Refused>(k.sheet->stage()));
    // The text itself is not altered; the notification alone is enough to leave a result stage.
    k.sheet->textChanged();
    EXPECT_EQ(k.sheet->stage(), Stage(st::Input{}));

    k.client->metaAnswers = {folderMeta()};
    k.paste(folderLink);
    ASSERT_TRUE(k.sheet->preview());
    k.sheet->textChanged();
    EXPECT_EQ(k.sheet->stage(), Stage(st::Input{}));
    // The preview goes together with the stage, so the sheet offers no folder that no longer
    // matches its text.
    EXPECT_FALSE(k.sheet->preview());
}

TEST(LinkSheetCheck, LongPastesAreCutToTheTextLimit) {
    const struct {
        const char* what;
        QString text;
        // What trimText() returns: whether the text was over a limit, not whether characters were
        // removed. In the last row 10,001 characters make 20,002 bytes, so it is true with nothing
        // cut.
        bool cut;
        qsizetype characters;
    } cases[] = {
        {"20,000 ASCII", QString(20'000, u'a'), false, 20'000},
        {"20,001 ASCII", QString(20'001, u'a'), true, 20'000},
        // 10,001 two-byte characters are over the bytes but within the
        // characters: the answer says over, the text stays.
        {"many-byte characters", QString(10'001, QChar(0x00E9)), true, 10'001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        k.sheet->setText(c.text);
        EXPECT_EQ(k.sheet->trimText(), c.cut);
        EXPECT_EQ(k.sheet->text().size(), c.characters);
    }
}

TEST(LinkSheetCheck, EqualWritesAreSilentAndTheClipboardAlwaysTells) {
    SheetKit k;
    std::vector<LinkSheetField> told;
    QObject::connect(k.sheet.get(), &LinkSheetModel::changed, [&](LinkSheetField f) { told.push_back(f); });
    k.sheet->setText(QStringLiteral("a"));
    k.sheet->setText(QStringLiteral("a"));
    // The password starts out empty, so this write changes nothing and must not be told.
    k.sheet->setPassword(QString());
    EXPECT_EQ(told, std::vector<LinkSheetField>{LinkSheetField::text});
    told.clear();
    const LinkSheetModel::AsyncText reader = k.sheet->clipboard();
    // Writes back the very reader it already holds, twice. Unlike the text, the clipboard field
    // has no silent equal write, so both are told.
    writeField(k.sheet->clipboard).set(reader);
    writeField(k.sheet->clipboard).set(reader);
    EXPECT_EQ(told, (std::vector<LinkSheetField>{LinkSheetField::clipboard, LinkSheetField::clipboard}));
}

}  // namespace sonark::test::link_sheet_check
