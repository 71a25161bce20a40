/*
 * Tests how the model connects to Dropbox, using a virtual service, a browser page that stays open
 * until the test answers it, and virtual time. A sign-in leads to one of three ends: a first
 * connection, a reconnection to the account that owns the library's folders, or a question when
 * another account signs in while Dropbox folders are stored. The stored owner key and the Dropbox
 * folders decide between them. The question waits until the user keeps the folders or starts over,
 * and either answer makes the new account the owner. The links' sign-in has outcomes of its own
 * but shares the connecting flag with the normal one.
 */
#include "model/DropboxModelKit.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::annID;
using test::bobID;
using test::HeldBrowser;
using test::waitUntil;

// The answer tests reuse both texts with "as Ann" replaced by "as Bob", so those words must occur
// exactly once in each.
const QString firstText =
    QStringLiteral("Dropbox is connected as Ann. Sonark only reads it: the sound of each video, about 2 MB per GB.");
const QString againText = QStringLiteral(
    "Dropbox is connected again as Ann. Your Dropbox folders are as you left them, and the scan carries on where it "
    "stopped.");

class DropboxConnecting : public test::DropboxModelTest {
protected:
    // Runs before the base's members are destroyed, while the model and the browser still exist.
    ~DropboxConnecting() override {
        // A page still held ends as closed, so no read outlives the test.
        model->cancelDropboxSignIns();
        waitUntil([&] { return !model->dropboxUI().connecting(); });
    }
    // The videos get IDs such as d:d-A:/v0, and each one is its own recording, so none of them
    // counts as a copy of another.
    void addDropboxFolder(const QString& id, bool enabled = true, qint64 videos = 0) {
        addSource(id, QStringLiteral("dropbox"), 2, enabled, QStringLiteral("/") + id);
        for (qint64 i = 0; i < videos; ++i) {
            test::VideoSpec video;
            video.id = QStringLiteral("d:") + id + QStringLiteral(":/v") + QString::number(i);
            video.source = id;
            video.recording = video.id;
            addVideo(video);
        }
    }
    // Ann's sign-in stored and the library owned by her, signed out again.
    void ownedByAnn() {
        // The owner is set by a real sign-in and not written by hand. Notice, jobs and journal are
        // cleared afterwards, so later counts start from zero. Signing out leaves the owner key
        // stored, and that is what makes a later sign-in a reconnection.
        connectNow();
        writeField(model->notice).set(std::nullopt);
        writeField(model->jobs).set({});
        kit.journaled.clear();
        signOut();
    }
    void advance(double seconds) { kit.scheduler->advance(seconds); }
    std::optional<TaskHandle> connecting;
};

// The page is answered after 89 s, just under the limit. The clock then goes on to 99 s, which
// would bring the warning if the wait had outlived the sign-in.
TEST_F(DropboxConnecting, AnsweredWithin90SecondsShowsNoSlowNotice) {
    index->setMeta(QStringLiteral("dropboxOwner"), QStringLiteral("an old owner"));
    const TaskHandle task = model->connectDropbox(QStringLiteral("footage"), browser.presenter());
    // The clock may move only when the page is up, because the wait for the slow notice starts
    // with it.
    ASSERT_TRUE(waitUntil([&] { return browser.shown() == 1; }));
    EXPECT_TRUE(model->dropboxUI().connecting());
    advance(89);
    browser.answer(HeldBrowser::Answer::allow);
    waitFor(task);
    advance(10);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.connectSlow")), 0);
    EXPECT_EQ(noticeText(), firstText);
    EXPECT_FALSE(model->notice()->isProblem);
    EXPECT_FALSE(model->dropboxUI().connecting());
    // No Dropbox folder: the owner is the new account, whatever was there.
    EXPECT_EQ(owner(), keyOf(annID));
    EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 0);
}

// The warning does not end the sign-in. It comes once, at 91 s, is not repeated in the next 200 s,
// and gives way to the normal text when the page is answered.
TEST_F(DropboxConnecting, SlowSignInWarnsOnceThenConnects) {
    const TaskHandle task = model->connectDropbox(QStringLiteral("home"), browser.presenter());
    ASSERT_TRUE(waitUntil([&] { return browser.shown() == 1; }));
    advance(91);
    ASSERT_TRUE(waitUntil([&] { return journaled(QStringLiteral("dropbox.connectSlow")) == 1; }));
    EXPECT_EQ(noticeText(), AppModel::dropboxSlowText());
    EXPECT_TRUE(model->notice()->isProblem);
    advance(200);
    browser.answer(HeldBrowser::Answer::allow);
    waitFor(task);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.connectSlow")), 1);
    EXPECT_EQ(noticeText(), firstText);
}

// Closing the page is the user's own choice, so it raises no notice and takes back just the
// warning of this sign-in. In the third case a notice from elsewhere is on show and must survive.
TEST_F(DropboxConnecting, ClosingThePageWithdrawsOnlyTheSlowNotice) {
    struct Case {
        const char* name;
        double waited;
        std::optional<QString> before;  // the notice shown when the page closes
        std::optional<QString> after;
    };
    const QString other = QStringLiteral("Added Clips. Reading it now.");
    const std::vector<Case> table{
        {"closed after the warning", 91, std::nullopt, std::nullopt},
        {"closed before it", 30, std::nullopt, std::nullopt},
        {"another notice stays", 30, other, other},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        writeField(model->notice).set(std::nullopt);
        // The browser counts pages over the whole test, so each case waits for one more than
        // before.
        const int pages = browser.shown();
        const TaskHandle task = model->connectDropbox(QStringLiteral("footage"), browser.presenter());
        // The page is up: the slow watcher's wait has begun.
        ASSERT_TRUE(waitUntil([&] { return browser.shown() == pages + 1; }));
        advance(c.waited);
        FakeScheduler::drain();
        if (c.before) writeField(model->notice).set(Notice::info(*c.before));
        browser.answer(HeldBrowser::Answer::close);
        waitFor(task);
        EXPECT_EQ(noticeText(), c.after);
        EXPECT_FALSE(model->dropboxUI().connecting());
        EXPECT_FALSE(client->isConnected());
    }
}

// The notice names the reason after a fixed opening. No owner is stored, so a refused sign-in
// can't claim the library.
TEST_F(DropboxConnecting, DeniedAccessIsOneProblem) {
    dropbox.script({test::VirtualDropbox::Choice::deny}, annID);
    connectNow();
    EXPECT_EQ(noticeText(), QStringLiteral("Dropbox didn't connect: Dropbox access wasn't allowed."));
    EXPECT_TRUE(model->notice()->isProblem);
    EXPECT_FALSE(owner());
}

TEST_F(DropboxConnecting, AnUnansweredPageSaysSo) {
    // The answer is queued before the page opens, so the sign-in ends at once and the clock need
    // not move through the 10 minutes.
    browser.answer(HeldBrowser::Answer::timeOut);
    waitFor(model->connectDropbox(QStringLiteral("footage"), browser.presenter()));
    EXPECT_EQ(noticeText(),
              QStringLiteral("Dropbox didn't connect: the sign-in page wasn't answered within 10 minutes."));
}

// The owner and the presence of a Dropbox folder select the "again" text, whether or not the
// folder is enabled. A scan is queued only when there is an enabled folder to read, and the
// journal's resumedScan says the same.
TEST_F(DropboxConnecting, ReconnectingToTheSameAccountCarriesOn) {
    struct Case {
        const char* name;
        bool enabled;
        bool resumed;
    };
    for (const Case& c : std::vector<Case>{{"folder enabled", true, true}, {"every folder disabled", false, false}}) {
        SCOPED_TRACE(c.name);
        // The folder of the previous case goes first, so that ownedByAnn() connects to a library
        // without Dropbox folders and asks nothing.
        db().run("DELETE FROM sources");
        reload();
        ownedByAnn();
        addDropboxFolder(QStringLiteral("d-A"), c.enabled);
        reload();
        connectNow();
        EXPECT_EQ(noticeText(), againText);
        EXPECT_EQ(scansAsked(), c.resumed ? 1 : 0);
        if (c.resumed) {
            EXPECT_EQ(model->queuedScanWhy, ScanAsk::connect);
        }
        EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 1);
        EXPECT_EQ(lastJournal(QStringLiteral("dropbox.reconnect")),
                  (QVariantMap{{"sameAccount", true}, {"resumedScan", c.resumed}}));
        EXPECT_EQ(owner(), keyOf(annID));
    }
}

// There is no Dropbox folder among the sources, so this is a first connection with its text. A
// scan is queued all the same, because the footage folder lies under a local Dropbox root and can
// now be read through the service.
TEST_F(DropboxConnecting, AFootageFolderInsideTheLocalDropboxReadsThroughIt) {
    const QString root = dir.file(QStringLiteral("Dropbox"));
    QDir().mkpath(root + QStringLiteral("/Clips"));
    port->roots = {root};
    addSource(QStringLiteral("v-1"), QStringLiteral("videos"), 1, true, root + QStringLiteral("/Clips"));
    reload();
    connectNow();
    EXPECT_EQ(noticeText(), firstText);
    EXPECT_EQ(scansAsked(), 1);
    EXPECT_EQ(model->queuedScanWhy, ScanAsk::connect);
}

// Both folders count, the disabled one too: 2 + 3 makes 5 videos. Until the question is answered
// nothing else may happen: Ann stays the owner, no scan is queued, and neither a notice nor a
// reconnect line is written.
TEST_F(DropboxConnecting, AnotherAccountIsAskedAbout) {
    ownedByAnn();
    const std::optional<QString> annKey = owner();
    addDropboxFolder(QStringLiteral("d-A"), true, 2);
    addDropboxFolder(QStringLiteral("d-B"), false, 3);
    reload();
    dropbox.signInAs(bobID);
    connectNow();
    ASSERT_TRUE(model->dropboxQuestion());
    // The name is that of the account just signed in, not of the owner.
    EXPECT_EQ(model->dropboxQuestion()->name, QStringLiteral("Bob"));
    EXPECT_EQ(model->dropboxQuestion()->folders, 2);
    EXPECT_EQ(model->dropboxQuestion()->videos, 5);
    EXPECT_EQ(lastJournal(QStringLiteral("dropbox.otherAccount")), (QVariantMap{{"folders", 2}}));
    EXPECT_EQ(owner(), annKey);
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(scansAsked(), 0);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 0);
    EXPECT_FALSE(model->dropboxUI().connecting());
}

// MARK: the owner check

TEST_F(DropboxConnecting, OwnerCheckAsksOnlyAboutAnotherAccountWithFolders) {
    // The first row meets every condition for asking; each later row breaks one of them: the same
    // owner, no owner, no folder, no sign-in, or a sign-in still running.
    struct Case {
        const char* name;
        bool folders;
        std::optional<QString> owner;  // "ann" for Ann's key
        bool signedIn;
        bool connecting;
        bool asks;
    };
    const std::vector<Case> table{
        {"another account", true, "other", true, false, true},
        {"same account", true, "ann", true, false, false},
        {"no owner yet", true, std::nullopt, true, false, false},
        {"no Dropbox folder", false, "other", true, false, false},
        {"signed out", true, "other", false, false, false},
        {"a sign-in runs", true, "other", true, true, false},
    };
    connectNow();
    const QString annKey = keyOf(annID);
    // One real sign-in supplies the tokens, and the cases then save or clear them without opening
    // a page again.
    const std::optional<sonark::dropbox::Tokens> signIn = client->loadTokens();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources");
        // A disabled folder is enough for the question, since it belongs to the earlier account as
        // well.
        if (c.folders) addDropboxFolder(QStringLiteral("d-A"), false, 1);
        reload();
        index->setMeta(QStringLiteral("dropboxOwner"),
                       c.owner ? std::optional<QString>(*c.owner == u"ann" ? annKey : *c.owner) : std::nullopt);
        client->save(c.signedIn ? signIn : std::nullopt);
        // A question left from the case before would look like one asked by this check.
        writeField(model->dropboxQuestion).set(std::nullopt);
        writeField(model->notice).set(std::nullopt);
        writeField(model->jobs).set({});
        kit.journaled.clear();
        // Raises the connecting flag without a page. While a sign-in runs the check stays quiet,
        // as that sign-in handles the owner itself.
        if (c.connecting) model->dropboxUI().beginSignIn();
        const auto asked = start<bool>([this] { return model->checkDropboxOwner(); });
        ASSERT_TRUE(waitUntil([&] { return asked->has_value(); }));
        // Must follow every beginSignIn(), or the flag would stay up for the next cases and for
        // the wait in the destructor.
        if (c.connecting) model->dropboxUI().endSignIn();
        // The first star reaches the shared result, the second the optional's value, which is
        // there because of the wait above.
        EXPECT_EQ(**asked, c.asks);
        EXPECT_EQ(model->dropboxQuestion().has_value(), c.asks);
        EXPECT_EQ(journaled(QStringLiteral("dropbox.otherAccount")), c.asks ? 1 : 0);
        // The same event as after a sign-in, but with the field "unanswered", which tells the
        // check's question from one raised by connecting.
        if (c.asks) {
            EXPECT_EQ(lastJournal(QStringLiteral("dropbox.otherAccount")),
                      (QVariantMap{{"folders", 1}, {"unanswered", true}}));
            // Ann is the name here because she is signed in, while the stored owner is "other".
            EXPECT_EQ(model->dropboxQuestion()->name, QStringLiteral("Ann"));
            EXPECT_EQ(model->dropboxQuestion()->videos, 1);
        }
        // The check changes nothing else.
        EXPECT_FALSE(model->notice());
        EXPECT_EQ(scansAsked(), 0);
    }
}

// Both checks start before either has ended, and the one that comes second must see the question
// already there. Which of them asks is left open: the test just wants the two answers to differ
// and one journal line.
TEST_F(DropboxConnecting, TwoOverlappingChecksAskOnce) {
    connectNow();
    writeField(model->notice).set(std::nullopt);
    addDropboxFolder(QStringLiteral("d-A"));
    reload();
    index->setMeta(QStringLiteral("dropboxOwner"), QStringLiteral("other"));
    kit.journaled.clear();
    const auto first = start<bool>([this] { return model->checkDropboxOwner(); });
    const auto second = start<bool>([this] { return model->checkDropboxOwner(); });
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_NE(**first, **second);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.otherAccount")), 1);
}

// MARK: the answer

class DropboxAnswer : public DropboxConnecting {
protected:
    // Ann's library with two Dropbox folders, a footage folder and a link,
    // Bob signed in and the question pending.
    void askAboutBob() {
        // The order matters: Ann has to own the library before the folders are added, and the
        // reload must come before Bob signs in so that the model knows the folders the question is
        // about.
        ownedByAnn();
        addDropboxFolder(QStringLiteral("d-A"), true, 1);
        addDropboxFolder(QStringLiteral("d-B"), false, 1);
        // The footage folder and the link belong to no Dropbox account; they are here to show that
        // starting over leaves them.
        addSource(QStringLiteral("v-1"), QStringLiteral("videos"), 1, true, dir.file(QStringLiteral("Clips")));
        addSource(QStringLiteral("l-1"), QStringLiteral("link"), 3, true, QStringLiteral("https://www.dropbox.com/s/x"));
        reload();
        dropbox.signInAs(bobID);
        connectNow();
        ASSERT_TRUE(model->dropboxQuestion());
        // Cleared after the question is pending, so that the jobs and journal lines counted later
        // come from the answer alone.
        writeField(model->jobs).set({});
        kit.journaled.clear();
    }
    // True keeps the folders, false starts over. The call returns when the answer's task has
    // ended.
    void answer(bool keep) { waitFor(model->answerDropboxQuestion(keep)); }
    QStringList events() const {
        QStringList names;
        for (const auto& [event, fields] : kit.journaled) names << event;
        return names;
    }
};

// The kept folders now belong to Bob, so the text is that of a reconnection although the account
// changed; the journal records this as sameAccount false. One scan is queued because d-A is
// enabled.
TEST_F(DropboxAnswer, KeepingTheFoldersTakesTheNewOwner) {
    askAboutBob();
    answer(true);
    EXPECT_FALSE(model->dropboxQuestion());
    EXPECT_EQ(owner(), keyOf(bobID));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE kind='dropbox'"), 2);
    EXPECT_EQ(noticeText(), QString(againText).replace(QStringLiteral("as Ann"), QStringLiteral("as Bob")));
    EXPECT_EQ(scansAsked(), 1);
    EXPECT_EQ(lastJournal(QStringLiteral("dropbox.reconnect")), (QVariantMap{{"sameAccount", false}, {"resumedScan", true}}));
}

// With the Dropbox folders go their two videos, the only ones stored, so the count falls to 0.
// What remains is a library without Dropbox folders, hence the text of a first connection and no
// resumed scan.
TEST_F(DropboxAnswer, StartingOverRemovesOnlyTheDropboxFolders) {
    askAboutBob();
    answer(false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE kind='dropbox'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE id IN ('v-1','l-1')"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos"), 0);
    EXPECT_EQ(owner(), keyOf(bobID));
    const QStringList order = events();
    // indexOf gives -1 for a missing name, which would make the comparison below pass without a
    // startOver line, so its presence is checked first.
    ASSERT_TRUE(order.contains(QStringLiteral("dropbox.startOver")));
    EXPECT_LT(order.indexOf(QStringLiteral("dropbox.startOver")), order.indexOf(QStringLiteral("dropbox.reconnect")));
    EXPECT_EQ(lastJournal(QStringLiteral("dropbox.reconnect")), (QVariantMap{{"sameAccount", false}, {"resumedScan", false}}));
    EXPECT_EQ(noticeText(), QString(firstText).replace(QStringLiteral("as Ann"), QStringLiteral("as Bob")));
    // The model's own list has been reloaded too, not just the table.
    EXPECT_EQ(model->sources().size(), 2);
}

// The trigger refuses one of the two removals. The failure is journaled once, d-B is still
// removed, and the steps that follow run to the end, so one failed folder does not stop the answer
// halfway.
TEST_F(DropboxAnswer, ARefusedRemovalIsReportedAndTheRestRuns) {
    askAboutBob();
    db().run("CREATE TRIGGER refuse BEFORE DELETE ON sources WHEN OLD.id='d-A' BEGIN SELECT RAISE(ABORT, 'no'); END");
    answer(false);
    EXPECT_EQ(journaled(QStringLiteral("index.writeFailed")), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE kind='dropbox'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE id='d-B'"), 0);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.startOver")), 1);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 1);
    db().run("DROP TRIGGER refuse");
}

// Both answers must end quietly without a pending question; "start over" in particular may not
// remove anything or journal that it did.
TEST_F(DropboxAnswer, NoQuestionNoAnswer) {
    answer(false);
    answer(true);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.startOver")), 0);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 0);
    EXPECT_FALSE(model->notice());
}

// MARK: the question's text

TEST(DropboxQuestionText, SingularsPluralsAndGroupedCounts) {
    // The expected text has a thousands separator (1,204), so the locale is fixed for this test.
    const test::EnglishLocale english;
    struct Case {
        qint64 folders, videos;
        const char* text;
    };
    // The wording follows the number of folders: one gives "it" and "that folder", more give
    // "them" and "those folders". The word video has its own plural, and 0 takes it.
    const std::vector<Case> table{
        {1, 1,
         "You're signed in as Bob. Your 1 Dropbox folder and the 1 video in it belong to the Dropbox you connected "
         "before. Keep them, or start over? Starting over removes that folder and what was found in it from Sonark. "
         "Nothing in either Dropbox changes."},
        {2, 0,
         "You're signed in as Bob. Your 2 Dropbox folders and the 0 videos in them belong to the Dropbox you "
         "connected before. Keep them, or start over? Starting over removes those folders and what was found in them "
         "from Sonark. Nothing in either Dropbox changes."},
        {3, 1204,
         "You're signed in as Bob. Your 3 Dropbox folders and the 1,204 videos in them belong to the Dropbox you "
         "connected before. Keep them, or start over? Starting over removes those folders and what was found in them "
         "from Sonark. Nothing in either Dropbox changes."},
    };
    for (const Case& c : table) {
        DropboxQuestion q;
        q.name = QStringLiteral("Bob");
        q.folders = c.folders;
        q.videos = c.videos;
        EXPECT_EQ(q.message(), QString::fromUtf8(c.text));
    }
}

// MARK: the links' sign-in

TEST_F(DropboxConnecting, LinksSignInAnswersAndAfterSteps) {
    using O = LinkSignIn::Outcome;
    using Choice = test::VirtualDropbox::Choice;
    // The after steps follow from whether a new sign-in now exists, not from whether the links'
    // permission was granted. That is why "refused" has them too, while "closed" has none even
    // though the user was signed in before.
    struct Case {
        const char* how;
        bool signedInBefore;
        std::optional<Choice> page;  // none: the browser closes or times out
        HeldBrowser::Answer browse;
        O outcome;
        bool afterSteps;
    };
    const std::vector<Case> table{
        {"granted", false, Choice::allow, HeldBrowser::Answer::allow, O::granted, true},
        {"closed", true, std::nullopt, HeldBrowser::Answer::close, O::closed, false},
        {"declined", false, Choice::deny, HeldBrowser::Answer::allow, O::declined, false},
        // Signed in without the links' permission: a sign-in exists now.
        {"refused", false, Choice::invalidScope, HeldBrowser::Answer::allow, O::refused, true},
        {"tookTooLong", false, std::nullopt, HeldBrowser::Answer::timeOut, O::tookTooLong, false},
        {"failed", false, Choice::tooManyUsers, HeldBrowser::Answer::allow, O::failed, false},
    };
    connectNow();
    const std::optional<sonark::dropbox::Tokens> earlier = client->loadTokens();
    for (const Case& c : table) {
        SCOPED_TRACE(c.how);
        // Sets whether an earlier sign-in exists; the journal's "connected" field reports this
        // state from before the page, not the result.
        client->save(c.signedInBefore ? earlier : std::nullopt);
        writeField(model->notice).set(std::nullopt);
        kit.journaled.clear();
        // For a refused scope the service is given two choices: it turns down the first request,
        // then allows the basic sign-in that the model falls back to. Cases without a choice end
        // in the browser and never need the service's answer.
        if (c.page) dropbox.script(c.page == Choice::invalidScope ? std::vector<Choice>{*c.page, Choice::allow}
                                                                  : std::vector<Choice>{*c.page},
                                   annID);
        // The fallback to the basic sign-in shows the page a second time.
        browser.answer(c.browse);
        // Answers queue up, one for each page shown, so the fallback's page needs a second one.
        if (c.page == Choice::invalidScope) browser.answer(HeldBrowser::Answer::allow);
        const auto answered = start<LinkSignIn>([this] { return model->signInForLinks(browser.presenter()); });
        ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }));
        EXPECT_EQ((*answered)->outcome, c.outcome);
        // Only a failure carries a text to show; the other outcomes speak for themselves.
        EXPECT_EQ((*answered)->text.isEmpty(), c.outcome != O::failed);
        EXPECT_EQ(journaled(QStringLiteral("link.signIn")), 1);
        const QVariantMap line = lastJournal(QStringLiteral("link.signIn"));
        EXPECT_EQ(line.value(QStringLiteral("connected")).toBool(), c.signedInBefore);
        EXPECT_EQ(line.value(QStringLiteral("how")).toString(), QString::fromUtf8(c.how));
        // The after steps are seen through their notice: one that is not a problem must be there
        // exactly when they ran.
        EXPECT_EQ(model->notice().has_value() && !model->notice()->isProblem, c.afterSteps) << noticeText().value_or("-").toStdString();
        EXPECT_FALSE(model->dropboxUI().connecting());
    }
}

// When the stored sign-in can't be read, the journal counts the user as connected and does not
// take the failure for "signed out". The page is then closed, so no new sign-in exists and nothing
// may follow.
TEST_F(DropboxConnecting, LinksSignInOnALockedKeyringRunsNoAfterSteps) {
    clientKit.secrets->setFailure(5);
    browser.answer(HeldBrowser::Answer::close);
    const auto answered = start<LinkSignIn>([this] { return model->signInForLinks(browser.presenter()); });
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }));
    EXPECT_EQ(lastJournal(QStringLiteral("link.signIn")).value(QStringLiteral("connected")).toBool(), true);
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(journaled(QStringLiteral("dropbox.reconnect")), 0);
}

TEST_F(DropboxConnecting, TwoSignInsHoldConnectingUntilTheLastEnds) {
    const TaskHandle first = model->connectDropbox(QStringLiteral("footage"), browser.presenter());
    const auto links = start<LinkSignIn>([this] { return model->signInForLinks(browser.presenter()); });
    // Both pages must be up before the first is closed, or the two sign-ins would not overlap.
    ASSERT_TRUE(waitUntil([&] { return browser.shown() == 2; }));
    browser.answer(HeldBrowser::Answer::close);
    // Either sign-in may be the one whose page closes first, so the test accepts both. Connecting
    // must still be true then, which a flag simply cleared by the first end would not give.
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() || links->has_value(); }));
    EXPECT_TRUE(model->dropboxUI().connecting());
    browser.answer(HeldBrowser::Answer::close);
    // After the second close both tasks are awaited, because the flag may drop only when neither
    // sign-in is left.
    waitFor(first);
    ASSERT_TRUE(waitUntil([&] { return links->has_value(); }));
    EXPECT_FALSE(model->dropboxUI().connecting());
}

}  // namespace
}  // namespace sonark
