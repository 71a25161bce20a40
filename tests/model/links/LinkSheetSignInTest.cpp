// The sheet's sign-in with the sharing permission: one at a time, and what a
// late outcome may still change after an edit, a newer check or a close.
#include "model/links/LinkSheetKit.h"

namespace sonark::test::link_sheet_sign_in {

using namespace link_sheet_kit;
using Outcome = LinkSignIn::Outcome;

// Each row pastes a link, starts a sign-in, lets the row's change happen while the connect call is
// still open, then gives the outcome. An outcome other than granted ends in ConnectFailed unless a
// newer preview is on show; a grant is followed by a check whose result decides the stage.
TEST(LinkSheetSignIn, Rows) {
    // Pasting again without the permission runs a newer check that ends at NeedsPermission. That
    // stage gives way to the late failure, which a newer preview does not.
    const auto newerNeedsPermission = [](SheetKit& k) { k.paste(folderLink); };
    const auto newerPreview = [](SheetKit& k) {
        // The client has to be readable before the paste, since the paste's own check depends on
        // these values.
        k.client->mayReadLinks = true;
        k.client->connected = true;
        k.client->metaAnswers = {folderMeta()};
        k.paste(otherFolderLink);
    };
    // No paste here: the preview can come only from the check that follows the grant.
    const auto grantedAndReadable = [](SheetKit& k) {
        k.client->connected = true;
        k.client->mayReadLinks = true;
        k.client->metaAnswers = {folderMeta()};
    };
    // Connected, yet mayReadLinks stays false, so a granted outcome ends as refused.
    const auto grantedWithoutPermission = [](SheetKit& k) { k.client->connected = true; };

    const struct {
        const char* what;
        bool connected;
        bool mayReadLinks;
        std::function<void(SheetKit&)> meanwhile;  // while the sign-in runs
        LinkSignIn outcome;
        Stage stage;
    } cases[] = {
        {"declined, no check meanwhile", false, false, {}, LinkSignIn::of(Outcome::declined),
         st::ConnectFailed{LinkSignIn::of(Outcome::declined)}},
        {"window closed after a newer preview", true, false, newerPreview, LinkSignIn::of(Outcome::closed), st::Preview{}},
        {"took too long after a newer needsPermission", true, false, newerNeedsPermission,
         LinkSignIn::of(Outcome::tookTooLong), st::ConnectFailed{LinkSignIn::of(Outcome::tookTooLong)}},
        {"granted, the re-check previews", false, false, grantedAndReadable, LinkSignIn::of(Outcome::granted),
         st::Preview{}},
        {"granted without the permission", false, false, grantedWithoutPermission, LinkSignIn::of(Outcome::granted),
         st::ConnectFailed{LinkSignIn::of(Outcome::refused)}},
        {"app model gone", true, false, {}, LinkSignIn::failed(LinkSheetModel::notReadyText()),
         st::ConnectFailed{LinkSignIn::failed(QStringLiteral("Sonark isn't ready yet."))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetKit k;
        k.client->connected = c.connected;
        k.client->mayReadLinks = c.mayReadLinks;
        k.paste(folderLink);
        // Every row starts with mayReadLinks false, so connected alone picks the starting stage.
        ASSERT_EQ(k.sheet->stage(), c.connected ? Stage(st::NeedsPermission{}) : Stage(st::NotConnected{}));
        const TaskHandle signingIn = k.sheet->startSignIn();
        // Without this wait the row's change could come before the sign-in instead of during it.
        ASSERT_TRUE(k.waitUntil([&] { return k.connectCalls == 1; }));
        EXPECT_TRUE(k.sheet->connecting());
        if (c.meanwhile) c.meanwhile(k);
        k.signIns[0].give(c.outcome);
        ASSERT_TRUE(k.waitUntil([&] { return signingIn.isFinished(); }));
        EXPECT_EQ(k.sheet->stage(), c.stage);
        EXPECT_FALSE(k.sheet->connecting());
        // Neither a newer paste nor the check after a grant opens a second sign-in.
        EXPECT_EQ(k.connectCalls, 1);
    }
}

TEST(LinkSheetSignIn, SecondTapReturnsAtOnce) {
    SheetKit k;
    k.client->connected = false;
    k.paste(folderLink);
    const TaskHandle first = k.sheet->startSignIn();
    ASSERT_TRUE(k.waitUntil([&] { return k.connectCalls == 1; }));
    const TaskHandle second = k.sheet->startSignIn();
    ASSERT_TRUE(k.waitUntil([&] { return second.isFinished(); }));
    // The second task has ended while the first still waits for its outcome. It must leave
    // connecting set, since that state belongs to the first.
    EXPECT_FALSE(first.isFinished());
    EXPECT_TRUE(k.sheet->connecting());
    EXPECT_EQ(k.connectCalls, 1);
    k.signIns[0].give(LinkSignIn::of(Outcome::declined));
    ASSERT_TRUE(k.waitUntil([&] { return first.isFinished(); }));
    EXPECT_FALSE(k.sheet->connecting());
}

TEST(LinkSheetSignIn, ClosedDuringTheSignInOnlyEndsConnecting) {
    SheetKit k;
    k.client->connected = false;
    k.paste(folderLink);
    // Taken after the paste, so that what the paste's own check asked is not counted against the
    // sign-in.
    const int asks = k.client->factAsks;
    const TaskHandle signingIn = k.sheet->startSignIn();
    ASSERT_TRUE(k.waitUntil([&] { return k.connectCalls == 1; }));
    // An edit while signing in leaves the stage too.
    k.sheet->setText(QStringLiteral("edited"));
    k.sheet->textChanged();
    EXPECT_EQ(k.sheet->stage(), Stage(st::NotConnected{}));
    k.sheet->close();
    // With the client connected now, a check after the grant would move the stage away from
    // NotConnected, so the unchanged stage below shows that the grant was dropped.
    k.client->connected = true;
    k.signIns[0].give(LinkSignIn::of(Outcome::granted));
    ASSERT_TRUE(k.waitUntil([&] { return signingIn.isFinished(); }));
    EXPECT_FALSE(k.sheet->connecting());
    EXPECT_EQ(k.sheet->stage(), Stage(st::NotConnected{}));
    EXPECT_EQ(k.client->factAsks, asks);  // no check ran
}

TEST(LinkSheetSignIn, WithoutAConnectHookTheSheetIsNotReady) {
    SheetKit k;
    LinkSheetModel::Parts parts = k.sheetParts();
    parts.hooks.connect = nullptr;
    LinkSheetModel sheet(std::move(parts));
    // Nothing was pasted, so ConnectFailed comes from startSignIn itself: the missing hook ends it
    // with the not-ready text.
    const TaskHandle signingIn = sheet.startSignIn();
    ASSERT_TRUE(k.waitUntil([&] { return signingIn.isFinished(); }));
    EXPECT_EQ(sheet.stage(), Stage(st::ConnectFailed{LinkSignIn::failed(LinkSheetModel::notReadyText())}));
}

}  // namespace sonark::test::link_sheet_sign_in
