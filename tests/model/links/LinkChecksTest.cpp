// Checking a link again, reading more of it today, lifting the pause of a new
// day, the start-up sweep of the keyring and the listings folder, and the
// whole reads approved once: on a real library, a scripted Dropbox and
// virtual time.
#include "model/links/LinkChecksKit.h"

#include "core/ReasonTexts.h"
#include "dropbox/WholeSpan.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace sonark::test::link_checks_test {

using namespace link_checks_kit;

// These texts are compared word for word with what a check returns. A check reports in two places:
// the returned answer, and the problem stored in the source row. An empty answer means the stored
// problem alone speaks for the result, which is why most tests below look at both.
const QString opens = QStringLiteral("It opens. Reading it now.");
const QString wrongPassword = QStringLiteral("That password didn't open it.");
const QString keyringDown = QStringLiteral("The keyring is locked or not running, so links can't be read now.");
const QString id = QStringLiteral("l-chk00001");

// With its defaults this is a folder that opens. With downloads set to false the request still
// succeeds, so the check has to notice the flag in the answer itself; no failure is thrown for it.
dropbox::LinkMeta folderAnswer(const QString& name = QStringLiteral("Shoot"), bool downloads = true) {
    dropbox::LinkMeta meta = metaOf(true, name);
    meta.allowDownload = downloads;
    return meta;
}

// --- checking again -------------------------------------------------------------------

TEST(LinkChecksRecheck, TheLinkItemGoneSaysSoWithoutAsking) {
    ChecksModel k;
    const QString link = folderLink(QStringLiteral("a"));
    // The link is scripted to open, so a check that went on to ask would succeed and leave an
    // entry in passwords(). The empty list further down therefore shows that the check stopped at
    // the missing keyring item.
    k.checks->script(link, folderAnswer());
    const SourceRow row = k.addLink(id, link);
    k.putSecret(LinkItem::url, id, std::nullopt);
    EXPECT_EQ(k.recheck(row), QString());
    EXPECT_EQ(k.storedProblem(id), problems::lost);
    EXPECT_EQ(k.source(id).problem, problems::lost) << "the model reloaded";
    EXPECT_TRUE(k.checks->passwords().empty()) << "no request without the link";

    // A link Dropbox no longer has keeps the gone text.
    const SourceRow gone = k.withProblem(id, problems::gone);
    // The link item is still missing here, so this check meets the same condition that stored the
    // lost text above. The gone text must win over it: pasting the same link again would not help
    // with a link Dropbox no longer has.
    EXPECT_EQ(k.recheck(gone), QString());
    EXPECT_EQ(k.storedProblem(id), problems::gone);
}

TEST(LinkChecksRecheck, RefusalsSayWhatTheUserCanDo) {
    // None of the cases sends "right-pw", so the client refuses each one with linkDenied. What
    // differs is whether a password was in use. With "old-pw" kept the stored problem is
    // passwordChanged, and with neither a kept nor a given one it is denied. Only a password just
    // typed in also gets a direct answer.
    const struct {
        const char* what;
        std::optional<QString> kept;   // the password added with the link
        std::optional<QString> given;  // the check's new password
        QString answer;
        QString problem;
    } cases[] = {
        {"a new password refused", QStringLiteral("old-pw"), QStringLiteral("wrong-pw"), wrongPassword,
         problems::passwordChanged},
        {"the kept password refused", QStringLiteral("old-pw"), std::nullopt, QString(), problems::passwordChanged},
        {"no password at all", std::nullopt, std::nullopt, QString(), problems::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChecksModel k;
        const QString link = folderLink(QStringLiteral("pw"));
        k.checks->script(link, folderAnswer(), QStringLiteral("right-pw"));
        const SourceRow row = k.addLink(id, link, c.kept);
        EXPECT_EQ(k.recheck(row, c.given), c.answer);
        EXPECT_EQ(k.storedProblem(id), c.problem);
        // A refused new password must not replace the kept one: "wrong-pw" was sent, yet the
        // keyring still holds "old-pw".
        EXPECT_EQ(k.secret(LinkItem::password, id), c.kept) << "the kept password is unchanged";
        // The list must have exactly one entry, so a check makes one request. The given password
        // goes before the kept one, and after a refusal there is no second try with the other.
        EXPECT_EQ(k.checks->passwords(), std::vector<std::optional<QString>>{c.given ? c.given : c.kept});
        const QVariantMap& line = k.lastLine(QStringLiteral("link.recheck"));
        EXPECT_EQ(line.value(QStringLiteral("ok")).toBool(), false);
        EXPECT_EQ(line.value(QStringLiteral("why")).toString(), QStringLiteral("linkDenied"));
        EXPECT_FALSE(k.model->queuedScanWhy);
    }
}

TEST(LinkChecksRecheck, AnEmptyNewPasswordSendsTheKeptOneAndWritesNothing) {
    ChecksModel k;
    const QString link = folderLink(QStringLiteral("pw"));
    k.checks->script(link, folderAnswer(), QStringLiteral("right-pw"));
    // The source has to be added before writes are refused, because adding it stores the link and
    // its password in the same keyring.
    const SourceRow row = k.withProblem(k.addLink(id, link, QStringLiteral("right-pw")).id, problems::passwordChanged);
    // Any write of the password would fail now, and the check would say so.
    k.store->refuseWritesOf(QStringLiteral("link."));
    // The argument is an optional that holds an empty string, which is not the same as nullopt. If
    // the check took it for a password, the client would compare it with "right-pw" and refuse.
    // The opening answer shows that empty counts as not given.
    EXPECT_EQ(k.recheck(row, QString()), opens);
    EXPECT_EQ(k.checks->passwords(), std::vector<std::optional<QString>>{QStringLiteral("right-pw")});
    EXPECT_EQ(k.storedProblem(id), QString());
}

TEST(LinkChecksRecheck, DownloadsOffSetsTheirTextAndKeepsNoPassword) {
    ChecksModel k;
    const QString link = folderLink(QStringLiteral("nodl"));
    // No password is scripted, so the client accepts whatever it is sent, "new-pw" included. The
    // check fails only on the downloads flag, and the password must still not be kept, although
    // Dropbox did not refuse it.
    k.checks->script(link, folderAnswer(QStringLiteral("Shoot"), false));
    const SourceRow row = k.addLink(id, link);
    EXPECT_EQ(k.recheck(row, QStringLiteral("new-pw")), QString());
    EXPECT_EQ(k.storedProblem(id), problems::noDownloads);
    EXPECT_EQ(k.secret(LinkItem::password, id), std::nullopt);
    EXPECT_FALSE(k.model->queuedScanWhy) << "no scan of a link that cannot be read";
}

TEST(LinkChecksRecheck, ALinkThatOpensIsReadAgain) {
    ChecksModel k;
    const QString link = folderLink(QStringLiteral("open"));
    k.checks->script(link, folderAnswer(QStringLiteral("Shoot, day two")), QStringLiteral("new-pw"));
    // The source starts with no password and the name "Shoot". The scripted answer carries another
    // name and needs "new-pw", so the expectations below can tell what the check wrote from what
    // was there before.
    const SourceRow added = k.addLink(id, link);
    // Even the gone text goes once the link opens.
    const SourceRow row = k.withProblem(id, problems::gone);
    // A note from an earlier read is set so that its removal can be seen: a link about to be read
    // again must not go on showing the old result.
    k.model->linksState().setNote(id, QStringLiteral("3 new videos"));
    EXPECT_EQ(k.recheck(row, QStringLiteral("new-pw")), opens);
    EXPECT_EQ(k.storedProblem(id), QString());
    EXPECT_EQ(k.source(id).name, QStringLiteral("Shoot, day two"));
    EXPECT_EQ(k.secret(LinkItem::password, id), QStringLiteral("new-pw"));
    EXPECT_TRUE(k.model->linksState().notes().empty());
    const QVariantMap& line = k.lastLine(QStringLiteral("link.recheck"));
    EXPECT_EQ(line.value(QStringLiteral("ok")).toBool(), true);
    // The journal names the link by its short hash, eight hex digits, and not by its address,
    // since anyone who has the address could open the link.
    EXPECT_EQ(line.value(QStringLiteral("link")).toString(), added.link->hash);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(line.value(QStringLiteral("link")).toString()).hasMatch());
    EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::added);
}

TEST(LinkChecksRecheck, APasswordTheKeyringWontKeepLeavesEverythingAsItWas) {
    ChecksModel k;
    const QString link = folderLink(QStringLiteral("keep"));
    k.checks->script(link, folderAnswer(), QStringLiteral("new-pw"));
    k.addLink(id, link, QStringLiteral("old-pw"));
    const SourceRow row = k.withProblem(id, problems::passwordChanged);
    // Dropbox accepts "new-pw" here, and the failure comes afterwards, when the password is saved.
    // Saving has to succeed before the problem is cleared. Otherwise the link would look readable
    // while the keyring still held "old-pw", and the next read would be refused.
    k.store->refuseWritesOf(QStringLiteral("link."));
    EXPECT_EQ(k.recheck(row, QStringLiteral("new-pw")), QStringLiteral("The password couldn't be saved in the keyring. Try again."));
    EXPECT_EQ(k.storedProblem(id), problems::passwordChanged);
    EXPECT_EQ(k.secret(LinkItem::password, id), QStringLiteral("old-pw")) << "the store replaces in one step";
    EXPECT_FALSE(k.model->queuedScanWhy);
}

TEST(LinkChecksRecheck, PassingFailuresChangeNothing) {
    // Not connected: the link is not scripted.
    {
        // The client throws notConnected for a link it has no script for. That says nothing about
        // the link, so the stored problem stays, the typed password is dropped and no recheck line
        // is journaled.
        ChecksModel k;
        const SourceRow row = k.withProblem(k.addLink(id, folderLink(QStringLiteral("nc"))).id, problems::denied);
        EXPECT_EQ(k.recheck(row, QStringLiteral("pw")), QStringLiteral("Dropbox isn't connected. Connect it in Footage."));
        EXPECT_EQ(k.storedProblem(id), problems::denied);
        EXPECT_EQ(k.secret(LinkItem::password, id), std::nullopt);
        EXPECT_EQ(k.journaled(QStringLiteral("link.recheck")), 0);
    }
    // No answer in 25 s of virtual time.
    {
        ChecksModel k;
        const QString link = folderLink(QStringLiteral("slow"));
        k.checks->script(link, folderAnswer());
        const SourceRow row = k.withProblem(k.addLink(id, link).id, problems::gone);
        k.checks->holdRequests();
        std::optional<QString> answer;
        // The check is only started here, because recheck() would block until an answer came, and
        // the answer needs the virtual time that this test moves on by hand.
        k.startRecheck(row, std::nullopt, &answer);
        // Both conditions are needed. The request must be under way, and the time-out must already
        // be pending, or advancing the scheduler would pass by a timer not yet set.
        ASSERT_TRUE(waitUntil([&] { return k.checks->reachedHold() && k.kit.scheduler->pending() > 0; }));
        k.kit.scheduler->advance(linkCheckLimit - 1);
        // Anything already posted to the main thread gets its chance to run, so a time-out that
        // fired one step early would show up as an answer in the next line.
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer) << "still waiting before the limit";
        k.kit.scheduler->advance(1);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, QStringLiteral("Dropbox is taking too long to answer. Check the connection and try again."));
        EXPECT_EQ(k.storedProblem(id), problems::gone);
        ASSERT_TRUE(waitUntil([&] { return !k.checks->reachedHold(); })) << "the request was stopped";
    }
    // A keyring that cannot answer: no verdict on the link.
    {
        ChecksModel k;
        const SourceRow row = k.addLink(id, folderLink(QStringLiteral("kr")));
        // Adding the source has already passed the link through the secrets object. Without a
        // fresh one the check could find the link in memory and not notice that the keyring is
        // unavailable.
        k.restart();
        k.store->unavailable = true;
        EXPECT_EQ(k.recheck(row), keyringDown);
        // An unavailable keyring differs from one that answers that the item is missing. Only the
        // second stores the lost text, so a locked keyring does not tell the user to paste the
        // link again.
        EXPECT_EQ(k.storedProblem(id), QString());
        EXPECT_TRUE(k.checks->passwords().empty());
    }
}

// --- the daily ceiling -------------------------------------------------------------

TEST(LinkChecksRaise, TheGoneTextStaysWhileTheDayIsRaised) {
    ChecksModel k;
    const SourceRow row = k.withProblem(k.addLink(id, folderLink(QStringLiteral("g"))).id, problems::gone);
    // The byte count is chosen to be no whole number of megabytes: 3,400,000 bytes are journaled
    // below as 3.
    k.countTraffic(id, 1200, 3'400'000);
    k.waitFor(raiseLinkCeiling(*k.model, row));
    // Raising the ceiling clears the paused text, not a verdict on the link itself. The raised day
    // is stored and a scan is queued all the same.
    EXPECT_EQ(k.storedProblem(id), problems::gone);
    EXPECT_EQ(k.index().sources().source(id)->link->raisedDay, dayKey(k.kit.clock->wall()));
    const QVariantMap& line = k.lastLine(QStringLiteral("link.raised"));
    EXPECT_EQ(line.value(QStringLiteral("link")).toString(), row.link->hash);
    EXPECT_EQ(line.value(QStringLiteral("requests")).toLongLong(), 1200);
    EXPECT_EQ(line.value(QStringLiteral("mb")).toLongLong(), 3);
    EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::added);
}

TEST(LinkChecksRaise, ThePauseEndsAndTheRaisedCeilingPausesAgain) {
    ChecksModel k;
    k.addLink(id, folderLink(QStringLiteral("p")));
    // Requests alone reach the ceiling, with no bytes counted. The test of a new day below does
    // the reverse, with bytes alone.
    k.countTraffic(id, links::LinkTraffic::dailyCeiling.requests, 0);
    ASSERT_TRUE(k.atCeiling(id));
    EXPECT_EQ(k.pausedLines->load(), 1);
    const SourceRow row = k.withProblem(id, problems::paused);
    k.waitFor(raiseLinkCeiling(*k.model, row));
    EXPECT_EQ(k.storedProblem(id), QString());
    EXPECT_EQ(k.source(id).problem, QString());
    EXPECT_FALSE(k.atCeiling(id));
    // Only the difference between the two ceilings is added. The total reaches the raised ceiling
    // exactly because raising keeps the day's count; had it started again from zero, the link
    // would still be under the ceiling here.
    k.countTraffic(id, links::LinkTraffic::raisedCeiling.requests - links::LinkTraffic::dailyCeiling.requests, 0);
    EXPECT_TRUE(k.atCeiling(id));
    EXPECT_EQ(k.pausedLines->load(), 2) << "the raised ceiling reached the same day is journaled again";
}

// --- the pause of a new day ---------------------------------------------------------

TEST(LinkChecksPause, ANewDayUnderTheCeilingIsReadAgain) {
    const struct {
        const char* what;
        double later;  // seconds after the day the link was paused
        QString problem;
    } cases[] = {
        {"the next day", 86'400, QString()},
        {"the same day", 60, problems::paused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChecksModel k;
        // 1.7e9 is 22:13:20 UTC, so this is 10:13:20. Sixty seconds later is still the same UTC
        // day, and 86,400 seconds later is the same time on the next one.
        k.kit.clock->setWall(1.7e9 - 12 * 3600);  // far from midnight
        k.addLink(id, folderLink(QStringLiteral("n")));
        k.countTraffic(id, 0, links::LinkTraffic::dailyCeiling.bytes);
        k.withProblem(id, problems::paused);
        k.kit.clock->setWall(1.7e9 - 12 * 3600 + c.later);
        k.notePaused();
        EXPECT_EQ(k.storedProblem(id), c.problem);
        EXPECT_EQ(k.source(id).problem, c.problem);
    }
}

// --- the start-up sweep -------------------------------------------------------------

TEST(LinkChecksSweep, MissingLinkItemsAreMarkedAndBackOnesUnmarked) {
    ChecksModel k;
    const QString gone = QStringLiteral("l-gone0001"), lost = QStringLiteral("l-lost0001"),
                  back = QStringLiteral("l-back0001"), other = QStringLiteral("l-othr0001");
    k.addLink(gone, folderLink(QStringLiteral("1")));
    k.addLink(lost, folderLink(QStringLiteral("2")));
    k.addLink(back, folderLink(QStringLiteral("3")));
    k.addLink(other, folderLink(QStringLiteral("4")));
    // The four sources cover the combinations: item missing with the gone text, item missing with
    // no problem, item present but marked lost, and item present with an unrelated problem. Only
    // the second and third may change.
    k.index().sources().setSourceProblem(gone, problems::gone);
    k.index().sources().setSourceProblem(back, problems::lost);
    k.index().sources().setSourceProblem(other, problems::denied);
    k.reload();
    k.putSecret(LinkItem::url, gone, std::nullopt);
    k.putSecret(LinkItem::url, lost, std::nullopt);
    // Fresh secrets make the sweep ask the keyring, as it would after a real start, and not rely
    // on links remembered from adding them.
    k.restart();
    k.sweep();
    EXPECT_EQ(k.storedProblem(gone), problems::gone) << "the gone text is never replaced";
    EXPECT_EQ(k.storedProblem(lost), problems::lost);
    EXPECT_EQ(k.storedProblem(back), QString());
    EXPECT_EQ(k.storedProblem(other), problems::denied);
    EXPECT_EQ(k.source(lost).problem, problems::lost) << "the model reloaded";
    // The count is of missing items, not of changed rows: both "gone" and "lost" have no item,
    // though only the second gets a new text.
    EXPECT_EQ(k.lastLine(QStringLiteral("link.lost")).value(QStringLiteral("links")).toLongLong(), 2);
    EXPECT_EQ(k.journaled(QStringLiteral("link.keyringUnavailable")), 0);
}

TEST(LinkChecksSweep, AKeyringThatCannotAnswerIsNoVerdict) {
    ChecksModel k;
    k.addLink(QStringLiteral("l-krnd0001"), folderLink(QStringLiteral("1")));
    k.addLink(QStringLiteral("l-krnd0002"), folderLink(QStringLiteral("2")));
    // One source has no problem and the other is marked lost, so the test covers both wrong moves:
    // marking a link lost, and clearing the mark, when the keyring has told nothing.
    k.index().sources().setSourceProblem(QStringLiteral("l-krnd0002"), problems::lost);
    k.reload();
    k.restart();
    k.store->unavailable = true;
    k.sweep();
    EXPECT_EQ(k.storedProblem(QStringLiteral("l-krnd0001")), QString());
    EXPECT_EQ(k.storedProblem(QStringLiteral("l-krnd0002")), problems::lost);
    EXPECT_EQ(k.journaled(QStringLiteral("link.lost")), 0);
    EXPECT_EQ(k.lastLine(QStringLiteral("link.keyringUnavailable")).value(QStringLiteral("links")).toLongLong(), 2);
    ASSERT_TRUE(k.model->notice());
    EXPECT_EQ(k.model->notice()->text, keyringDown);
    EXPECT_TRUE(k.listingFileExists(QStringLiteral("l-krnd0001")));
}

TEST(LinkChecksSweep, ItemsAndListingsOfNoSourceAreRemoved) {
    ChecksModel k;
    k.addLink(id, folderLink(QStringLiteral("kept")), QStringLiteral("pw"));
    // A crash between the keyring and the index, and a preview never forgotten.
    const QString orphanItem = QStringLiteral("l-0rph0001"), orphanFile = QStringLiteral("l-0rph0002"),
                  thisRun = QStringLiteral("l-0rph0003");
    k.putSecret(LinkItem::url, orphanItem, folderLink(QStringLiteral("crash")));
    k.putSecret(LinkItem::password, orphanItem, QStringLiteral("pw2"));
    k.preview(orphanFile, folderLink(QStringLiteral("old")), QStringLiteral("Old"), {});
    k.preview(thisRun, folderLink(QStringLiteral("new")), QStringLiteral("New"), {});
    const QString folder = k.data + QStringLiteral("/Dropbox Listings/");
    // Both files are made three days old, while the listing of this run keeps its fresh time. The
    // kept source's file is aged too, which shows that its source protects it and not its age.
    for (const QString& key : {id, orphanFile}) {
        QFile file(folder + LinkListing::fileName(key));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    }
    k.restart();
    k.sweep();
    EXPECT_EQ(k.secret(LinkItem::url, orphanItem), std::nullopt);
    EXPECT_EQ(k.secret(LinkItem::password, orphanItem), std::nullopt);
    EXPECT_FALSE(k.listingFileExists(orphanFile));
    EXPECT_TRUE(k.listingFileExists(thisRun)) << "a listing written by this run is a preview under way";
    EXPECT_TRUE(k.listingFileExists(id));
    EXPECT_EQ(k.secret(LinkItem::url, id), folderLink(QStringLiteral("kept")));
    EXPECT_EQ(k.secret(LinkItem::password, id), QStringLiteral("pw"));
    const QVariantMap& line = k.lastLine(QStringLiteral("link.orphansRemoved"));
    // The orphan had both a link and a password in the keyring, yet it counts as one item: the
    // count goes by source id, not by secret.
    EXPECT_EQ(line.value(QStringLiteral("items")).toLongLong(), 1);
    EXPECT_EQ(line.value(QStringLiteral("files")).toLongLong(), 1);
    EXPECT_EQ(k.storedProblem(id), QString());
}

// --- whole reads -----------------------------------------------------------------------

TEST(LinkChecksWhole, OnlyTheWholeReadReasonIsApproved) {
    const QString whole = ReasonText::linkWholeRead.toString();
    const struct {
        const char* what;
        QStringList reasons;  // of the videos a and b; empty: left waiting
        qint64 approved;
    } cases[] = {
        {"none", {QString(), QString()}, 0},
        {"one character off", {whole.chopped(1), QString()}, 0},
        {"two", {whole, whole}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChecksModel k;
        const SourceRow row = k.addLink(id, folderLink(QStringLiteral("w")));
        // A video's id joins the source and the file's id in Dropbox: the first one is
        // "l:l-chk00001:id:a".
        const QStringList videos{QStringLiteral("l:") + id + QStringLiteral(":id:a"), QStringLiteral("l:") + id + QStringLiteral(":id:b")};
        for (int i = 0; i < 2; ++i)
            if (!c.reasons[i].isEmpty())
                k.db().run("UPDATE videos SET status=2, reason=? WHERE id=?", {c.reasons[i], videos[i]});
        k.reload();
        EXPECT_EQ(wholeReadVideos(*k.model, row).size(), c.approved);
        k.waitFor(readWholeLinkVideos(*k.model, row));
        // A new reader is built on the same settings, so the approvals it finds were saved there
        // and do not just live in the object that made them.
        WholeSpan::Reads::Parts readParts;
        readParts.settings = k.kit.settings;
        const std::set<QString> approved = WholeSpan::Reads(readParts).approvedOnce();
        EXPECT_EQ(qint64(approved.size()), c.approved);
        if (c.approved == 0) {
            EXPECT_EQ(k.journaled(QStringLiteral("link.wholeSpanApproved")), 0);
            EXPECT_FALSE(k.model->queuedScanWhy);
            continue;
        }
        EXPECT_EQ(approved, (std::set<QString>{videos[0], videos[1]}));
        // Approving alone is not enough. The videos must also go back to status 0 with their
        // reason cleared, so that the queued scan takes them up.
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM videos WHERE source_id=? AND status=0 AND COALESCE(reason, '')=''", {id}), 2);
        const QVariantMap& line = k.lastLine(QStringLiteral("link.wholeSpanApproved"));
        EXPECT_EQ(line.value(QStringLiteral("files")).toLongLong(), 2);
        // The two listed videos are 1.5 and 2.5 MB, which makes 4.
        EXPECT_EQ(line.value(QStringLiteral("mb")).toLongLong(), 4);
        EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::woven);
    }
}

}  // namespace sonark::test::link_checks_test
