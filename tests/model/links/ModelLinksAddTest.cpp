// Adding a checked link on a real library: the rows, first picks, listed
// videos, journal lines and notice; the same link again (already added, or
// relinked when its link item left the keyring); and the failures that must
// leave nothing behind.
#include "model/links/ModelLinksKit.h"

namespace sonark::test::model_links_add {

using namespace model_links_kit;

// The reason stored with each skipped video. The queries compare it as a whole, so a change of
// wording in the model has to be made here too.
const QString notChosen = QStringLiteral("Not chosen. Tick it on the link's row to read it.");

// Three videos of 0.5, 2 and 0.8 GB.
std::vector<LinkListing::Video> gigVideos() {
    // Together 3.3 GB. Under a limit of 1 GB only id:b is too large; id:a and id:c pass.
    return {listedVideo(QStringLiteral("id:a"), 500'000'000), listedVideo(QStringLiteral("id:b"), 2'000'000'000),
            listedVideo(QStringLiteral("id:c"), 800'000'000)};
}

// No journal line of the run holds the link or the password.
void expectNoSecretsJournaled(const LinksModel& k, const QString& link, const QString& password) {
    // Each line is searched as its event name plus its fields in JSON, so a secret is found in
    // whichever field it sits.
    for (const auto& [event, fields] : k.kit.journaled) {
        const QString line = event + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson());
        EXPECT_FALSE(line.contains(link)) << event.toStdString();
        // The path piece of a folder link catches a link that was shortened or respelled and so no
        // longer equals the pasted text.
        EXPECT_FALSE(line.contains(QStringLiteral("scl/fo"))) << event.toStdString();
        // Every string contains the empty string, so without this test a link with no password
        // would fail on each line.
        if (!password.isEmpty()) {
            EXPECT_FALSE(line.contains(password)) << event.toStdString();
        }
    }
}

TEST(ModelLinksAdd, AFolderLinkWithALimitAndTicksByHand) {
    LinksModel k;
    const QString link = folderLink(QStringLiteral("gig"));
    LinkSheetModel::Preview p = k.preview(QStringLiteral("l-gig00001"), link, QStringLiteral("Gig"), gigVideos(), true,
                                          1'000'000'000);
    // A choice by hand wins over the limit: 800'000'000 is under 1'000'000'000, yet the video is
    // skipped.
    p.picks.byHand[QStringLiteral("id:c")] = false;  // within the limit, unticked
    EXPECT_EQ(k.add(p, QStringLiteral("pw-1234"), false), std::nullopt);

    const std::optional<SourceRow> row = k.index().sources().source(QStringLiteral("l-gig00001"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, SourceRow::Kind::dropboxLink);
    EXPECT_EQ(row->name, QStringLiteral("Gig"));
    EXPECT_TRUE(row->mastersOnly);
    ASSERT_TRUE(row->link);
    // The index row carries the link's hash; the link itself is looked up in the keyring further
    // down.
    EXPECT_EQ(row->link->hash, canonicalHash(link));
    EXPECT_EQ(k.count("SELECT skip_over_bytes FROM links WHERE source_id='l-gig00001'"), 1'000'000'000);
    // Skipped videos get a pick row as well, with picked=0, so three rows for three videos and one
    // of them picked.
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM link_picks WHERE source_id='l-gig00001'"), 3);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM link_picks WHERE source_id='l-gig00001' AND picked=1"), 1);
    EXPECT_TRUE(k.index().meta(QStringLiteral("linkChosen.l-gig00001")).has_value());
    // A chosen video waits with status 0; a skipped one has status 2 and the reason, so the two
    // counts add up to the three listed videos.
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id='l-gig00001' AND status=0"), 1);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id='l-gig00001' AND status=2 AND reason=?", {notChosen}), 2);
    // A video's id is "l:", the source id, ":" and the listing's own id. Other tests in this
    // folder build the same form by hand.
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE id='l:l-gig00001:id:a' AND status=0"), 1);

    EXPECT_EQ(k.secret(LinkItem::url, QStringLiteral("l-gig00001")), link);
    EXPECT_EQ(k.secret(LinkItem::password, QStringLiteral("l-gig00001")), QStringLiteral("pw-1234"));

    EXPECT_EQ(k.journaled(QStringLiteral("link.picked")), 1);
    const QVariantMap& picked = k.lastLine(QStringLiteral("link.picked"));
    EXPECT_EQ(picked.value(QStringLiteral("chosen")).toLongLong(), 1);
    EXPECT_EQ(picked.value(QStringLiteral("skipped")).toLongLong(), 2);
    // Sizes are journaled in units of 1'000'000 bytes: id:a gives 500, and id:b with id:c gives
    // 2000 + 800 = 2800.
    EXPECT_EQ(picked.value(QStringLiteral("chosenMB")).toLongLong(), 500);
    EXPECT_EQ(picked.value(QStringLiteral("skippedMB")).toLongLong(), 2800);
    EXPECT_EQ(picked.value(QStringLiteral("limitGB")).toLongLong(), 1);
    // Only the one tick changed by hand counts here; id:b was skipped by the limit.
    EXPECT_EQ(picked.value(QStringLiteral("byHand")).toLongLong(), 1);
    const QVariantMap& added = k.lastLine(QStringLiteral("link.added"));
    EXPECT_EQ(added.value(QStringLiteral("videos")).toLongLong(), 3);
    // The total covers skipped videos too: 500 + 2000 + 800 = 3300.
    EXPECT_EQ(added.value(QStringLiteral("mb")).toLongLong(), 3300);
    EXPECT_EQ(added.value(QStringLiteral("password")).toBool(), true);
    EXPECT_EQ(added.value(QStringLiteral("adopted")).toLongLong(), 0);
    // The journal names the link by its hash, which lets lines be matched to a source without
    // giving the link away.
    EXPECT_EQ(added.value(QStringLiteral("link")).toString(), canonicalHash(link));
    expectNoSecretsJournaled(k, link, QStringLiteral("pw-1234"));

    ASSERT_TRUE(k.model->notice());
    EXPECT_EQ(k.model->notice()->text, QStringLiteral("Added Gig. The next scan reads the videos you chose."));
    EXPECT_FALSE(k.model->notice()->isProblem);
    EXPECT_EQ(k.model->linksState().ids(), QStringList{QStringLiteral("l-gig00001")});
    // The add was made with readNow false, so no scan may be queued.
    EXPECT_TRUE(k.model->jobs().isEmpty());
}

// The wording depends on two things: readNow picks between the next scan and a scan now, and a
// skipped video turns "it" into "the videos you chose". A limit of 0 means no limit, so those rows
// choose all three videos, while 1 GB leaves out id:b.
TEST(ModelLinksAdd, TheNoticeAndTheScanByHowItWasAdded) {
    const struct {
        const char* what;
        bool readNow;
        qint64 limit;
        bool folder;
        QString name;
        QString notice;
    } cases[] = {
        {"later, all chosen", false, 0, true, QStringLiteral("Gig"), QStringLiteral("Added Gig. The next scan reads it.")},
        {"now, all chosen", true, 0, true, QStringLiteral("Gig"),
         QStringLiteral("Added Gig. Reading the sound of each video now, through the link: nothing is downloaded whole "
                        "and nothing is saved to your Dropbox.")},
        {"now, some skipped", true, 1'000'000'000, true, QStringLiteral("Gig"),
         QStringLiteral("Added Gig. Reading the sound of the videos you chose now, through the link: nothing is "
                        "downloaded whole and nothing is saved to your Dropbox.")},
        {"a name Dropbox left empty", false, 0, true, QString(),
         QStringLiteral("Added Dropbox link. The next scan reads it.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinksModel k;
        const LinkSheetModel::Preview p =
            k.preview(QStringLiteral("l-gig00001"), folderLink(QStringLiteral("gig")), c.name, gigVideos(), c.folder, c.limit);
        EXPECT_EQ(k.add(p, std::nullopt, c.readNow), std::nullopt);
        ASSERT_TRUE(k.model->notice());
        EXPECT_EQ(k.model->notice()->text, c.notice);
        // Just the rows that read now queue a job, and exactly one.
        EXPECT_EQ(k.model->jobs().size(), c.readNow ? 1 : 0);
        if (c.readNow) {
            // The queued scan has to carry the reason added, which tells it apart from scans asked
            // for otherwise.
            EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::added);
        }
    }
}

// A link to one file leaves nothing to choose. The file has 3 GB and the preview a limit of 1 GB,
// yet the video waits with status 0, the stored limit is 0, and no pick row, chosen mark or
// link.picked line is written.
TEST(ModelLinksAdd, ASingleFileLinkHasNoPicks) {
    LinksModel k;
    const QString link = QStringLiteral("https://www.dropbox.com/scl/fi/f1/clip.mov?rlkey=r");
    const LinkSheetModel::Preview p = k.preview(QStringLiteral("l-file0001"), link, QStringLiteral("clip.mov"),
                                                {listedVideo(QStringLiteral("id:f"), 3'000'000'000)}, false, 1'000'000'000);
    EXPECT_EQ(k.add(p), std::nullopt);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM link_picks"), 0);
    EXPECT_EQ(k.count("SELECT skip_over_bytes FROM links WHERE source_id='l-file0001'"), 0);
    EXPECT_FALSE(k.index().meta(QStringLiteral("linkChosen.l-file0001")).has_value());
    EXPECT_EQ(k.journaled(QStringLiteral("link.picked")), 0);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id='l-file0001' AND status=0"), 1);
    EXPECT_EQ(k.model->notice()->text, QStringLiteral("Added clip.mov. The next scan reads it."));
}

// The same link is pasted three times, each time under a fresh source id. The second add is turned
// away because the keyring still holds the link; the third finds the link item gone and repairs
// the first source instead of making another.
TEST(ModelLinksAdd, TheSameLinkAgainIsAlreadyAddedOrGetsItsLinkBack) {
    LinksModel k;
    const QString link = folderLink(QStringLiteral("gig"));
    ASSERT_EQ(k.add(k.preview(QStringLiteral("l-gig00001"), link, QStringLiteral("Gig"), gigVideos())), std::nullopt);
    // A find is planted on id:a so that the relink below has something to lose if it replaced the
    // source or its videos.
    k.db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1','T','t.wav',1,'s',1)");
    k.db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at) "
               "VALUES('l:l-gig00001:id:a','t1',3,0,0,0,1,1)");
    // The first add's lines stay in the journal, so the refused add is measured against this count
    // rather than against zero.
    const qint64 picked = k.journaled(QStringLiteral("link.picked"));

    // Kept on this computer: already added, nothing written.
    EXPECT_EQ(k.add(k.preview(QStringLiteral("l-gig00002"), link, QStringLiteral("Gig"), gigVideos())),
              QStringLiteral("\u201CGig\u201D is already added."));
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM sources"), 1);
    // The refused add must not leave the link under an id that has no source.
    EXPECT_EQ(k.secret(LinkItem::url, QStringLiteral("l-gig00002")), std::nullopt);
    EXPECT_EQ(k.journaled(QStringLiteral("link.picked")), picked);
    EXPECT_EQ(k.journaled(QStringLiteral("link.added")), 1);

    // Its link item gone: the same source gets it back, its finds kept.
    k.putSecret(LinkItem::url, QStringLiteral("l-gig00001"), std::nullopt);
    // Both the stored problem and the note below are set by hand, so the checks after the relink
    // can see that each was cleared.
    k.index().sources().setSourceProblem(
        QStringLiteral("l-gig00001"),
        QStringLiteral("The link itself isn't on this Mac any more. Paste the link again to keep scanning."));
    k.model->linksState().setNote(QStringLiteral("l-gig00001"), QStringLiteral("Link missing"));
    // The index was changed behind the model's back, so the model has to load it again before the
    // next add.
    k.reload();
    EXPECT_EQ(k.add(k.preview(QStringLiteral("l-gig00003"), link, QStringLiteral("Gig"), gigVideos())), std::nullopt);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(k.index().sources().source(QStringLiteral("l-gig00001"))->problem, QString());
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM matches WHERE video_id='l:l-gig00001:id:a'"), 1);
    // The link goes back under the first source's id; the fresh id of the third preview gets no
    // item.
    EXPECT_EQ(k.secret(LinkItem::url, QStringLiteral("l-gig00001")), link);
    EXPECT_EQ(k.secret(LinkItem::url, QStringLiteral("l-gig00003")), std::nullopt);
    // The preview saved its listing under l-gig00003. After the relink there must be a file for
    // the old id and none for the fresh one.
    EXPECT_TRUE(k.listingFileExists(QStringLiteral("l-gig00001")));
    EXPECT_FALSE(k.listingFileExists(QStringLiteral("l-gig00003")));
    EXPECT_TRUE(k.model->linksState().notes().empty());
    EXPECT_EQ(k.journaled(QStringLiteral("link.restored")), 1);
    EXPECT_EQ(k.model->notice()->text,
              QStringLiteral("Gig has its link again. Everything found in it stayed. The next scan reads what is new in it."));
    expectNoSecretsJournaled(k, link, {});
}

// Each row breaks a different step of the add and then looks for traces: source and link rows,
// both keyring items and a link.added line. A step that worked before the broken one has to be
// undone as well.
TEST(ModelLinksAdd, FailuresLeaveNothingBehind) {
    enum class Break { password, transaction, keyring };
    const struct {
        const char* what;
        Break how;
        QString answerStart;
        // Empty for the failed transaction, which writes no link.notSaved line.
        std::optional<QString> notSaved;  // the "what" of link.notSaved
    } cases[] = {
        {"the keyring refuses the password", Break::password,
         QStringLiteral("The password couldn't be saved in the keyring. Try again."), QStringLiteral("password")},
        {"the index transaction fails", Break::transaction, QStringLiteral("Sonark couldn't save the link: "), std::nullopt},
        {"the keyring cannot answer", Break::keyring, QStringLiteral("The link couldn't be saved in the keyring. Try again."),
         QStringLiteral("link")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinksModel k;
        const LinkSheetModel::Preview p =
            k.preview(QStringLiteral("l-gig00001"), folderLink(QStringLiteral("gig")), QStringLiteral("Gig"), gigVideos());
        // The refusal is by account prefix and hits writes that carry a value; removals still get
        // through.
        if (c.how == Break::password) k.store->refuseWritesOf(QStringLiteral("link."));
        // The trigger aborts every insert into links, so a sources row written in the same
        // transaction has to be rolled back with it.
        if (c.how == Break::transaction)
            k.db().run("CREATE TRIGGER refuse_links BEFORE INSERT ON links BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        // With the whole keyring down the answer names the link, although a password is given here
        // too.
        if (c.how == Break::keyring) k.store->unavailable = true;
        const std::optional<QString> answer = k.add(p, QStringLiteral("pw"), false);
        ASSERT_TRUE(answer);
        // Only the start is compared, because the transaction's answer goes on after the colon
        // with text that is not fixed here.
        EXPECT_TRUE(answer->startsWith(c.answerStart)) << answer->toStdString();
        // The keyring must answer again before the checks: secret() also gives nothing while it is
        // down, so a leftover item would go unseen.
        k.store->unavailable = false;
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM sources"), 0);
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM links"), 0);
        EXPECT_EQ(k.secret(LinkItem::url, QStringLiteral("l-gig00001")), std::nullopt);
        EXPECT_EQ(k.secret(LinkItem::password, QStringLiteral("l-gig00001")), std::nullopt);
        EXPECT_EQ(k.journaled(QStringLiteral("link.notSaved")), c.notSaved ? 1 : 0);
        if (c.notSaved) {
            EXPECT_EQ(k.lastLine(QStringLiteral("link.notSaved")).value(QStringLiteral("what")), *c.notSaved);
        }
        EXPECT_EQ(k.journaled(QStringLiteral("link.added")), 0);
    }
}

}  // namespace sonark::test::model_links_add
