/*
 * Checks what Analytics keeps between launches: the queue file, the state file with install id and
 * sequence number, and the consent answer in the settings. Stores made from one kit share folder
 * and settings, so a second make() shows what the first one really saved. Flush requests arrive as
 * posted events, and flushesAsked() delivers them before it counts, which also clears the count
 * for the next check.
 */
#include "AnalyticsKit.h"

#include "support/JournalRecorder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::AnalyticsKit;
using usage::Value;

TEST(AnalyticsStore, KeepsTheNewest500AndStampsEachEvent) {
    AnalyticsKit kit;
    QString id;
    {
        // 500 queued from earlier runs.
        auto first = kit.make();
        id = first->state().installID;
        ASSERT_EQ(id.size(), 36);
        EXPECT_EQ(id, id.toUpper());
        QList<usage::Event> full;
        // makeEvent gives out the sequence numbers, so these events carry 1 to 500.
        for (int i = 0; i < Analytics::queueLimit; ++i) full.append(first->makeEvent(QStringLiteral("scan.result"), {}));
        first->replaceQueue(full);
        // Saves the number reached, so the next store goes on with 501.
        first->saveState();
    }
    auto a = kit.make();
    ASSERT_EQ(a->queue().size(), 500);
    // One event over the limit, so number 1 falls out and 2 to 501 remain. It also has a name of
    // 70 characters, which is cut to 64, and a platform that the store replaces with its own.
    a->log(QString(70, u'n'), {{QStringLiteral("platform"), QStringLiteral("mac")}, {QStringLiteral("clips"), 3}});

    const QList<usage::Event> onDisk = kit.queueFile();
    ASSERT_EQ(onDisk.size(), 500);
    EXPECT_EQ(onDisk.first().seq, 2);
    EXPECT_EQ(onDisk.last().seq, 501);
    EXPECT_EQ(onDisk, a->queue());
    const usage::Event& last = onDisk.last();
    EXPECT_EQ(last.name, QString(64, u'n'));
    EXPECT_EQ(last.props, (usage::Props{{QStringLiteral("clips"), Value::integer(3)},
                                        {QStringLiteral("platform"), Value::token(QStringLiteral("linux"))}}));
    EXPECT_EQ(last.installID, id);
    EXPECT_EQ(last.eventID->size(), 36);
    EXPECT_EQ(last.clientTS, QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(last.build, QStringLiteral("linux-42"));
    EXPECT_EQ(last.ios, QStringLiteral("Debian GNU/Linux 12"));
    EXPECT_EQ(a->state().seq, 501);
    EXPECT_EQ(usage::State::fromJson(kit.bytes(usage::stateFileName))->seq, 501);
    // They hold the install identifier: the owner's only.
    EXPECT_EQ(QFileInfo(kit.path(usage::queueFileName)).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(kit.path(usage::stateFileName)).permissions() & 0x0077, 0);

    // The next start reads both back.
    auto again = kit.make();
    EXPECT_EQ(again->state(), a->state());
    EXPECT_EQ(again->queue(), a->queue());
}

TEST(AnalyticsStore, AnswersChangeOnlyWhenDifferent) {
    AnalyticsKit kit;
    test::JournalRecorder journal;
    auto a = kit.make();
    QList<Analytics::Field> changes;
    QObject::connect(a.get(), &Analytics::changed, [&](Analytics::Field f) { changes << f; });
    // Unanswered is already the current value, so this must cause no write, no journal entry and
    // no signal.
    a->setConsent(std::nullopt);
    EXPECT_EQ(kit.settings->writes, 0);
    EXPECT_TRUE(journal.named(QStringLiteral("analytics.consent")).empty());
    EXPECT_TRUE(changes.isEmpty());

    // Uses up the sequence numbers 1 to 30, which makes the last word below number 31.
    for (int i = 0; i < 30; ++i) a->log(QStringLiteral("scan.result"));
    kit.flushesAsked();
    a->setConsent(false);
    // The repeated answer changes nothing: still one write and one journal entry.
    a->setConsent(false);
    EXPECT_EQ(kit.settings->writes, 1);
    ASSERT_EQ(journal.named(QStringLiteral("analytics.consent")).size(), 1u);
    EXPECT_EQ(journal.named(QStringLiteral("analytics.consent"))[0].value(QStringLiteral("answer")), QStringLiteral("no"));
    EXPECT_TRUE(a->queue().isEmpty());
    EXPECT_FALSE(QFile::exists(kit.path(usage::queueFileName)));
    // The last word goes straight to the upload port. It cannot wait in the queue, which the
    // answer no has just emptied and whose file is gone.
    ASSERT_EQ(kit.upload->lastWords.size(), 1);
    EXPECT_EQ(kit.upload->lastWords[0].name, QStringLiteral("analytics.off"));
    EXPECT_EQ(kit.upload->lastWords[0].seq, 31);
    EXPECT_EQ(a->state().seq, 31);
    // Nothing is recorded after a no.
    a->log(QStringLiteral("scan.finish"));
    EXPECT_TRUE(a->queue().isEmpty());
    EXPECT_EQ(kit.flushesAsked(), 0);

    a->setConsent(true);
    ASSERT_EQ(a->queue().size(), 1);
    EXPECT_EQ(a->queue()[0].name, QStringLiteral("analytics.on"));
    // A single queued event is far below the twenty that start an upload, so the yes asks for one
    // by itself.
    EXPECT_GE(kit.flushesAsked(), 1);
    EXPECT_EQ(kit.settings->boolValue(Analytics::consentKey), true);
    EXPECT_TRUE(changes.contains(Analytics::Field::consent));

    a->setNoticeSeen(true);
    auto next = kit.make();
    EXPECT_EQ(next->consent(), true);
    EXPECT_TRUE(next->noticeSeen());
    // Taking the answer back removes the key instead of storing a value for "unanswered".
    next->setConsent(std::nullopt);
    EXPECT_FALSE(kit.settings->contains(Analytics::consentKey));
    // Another type reads as unanswered.
    kit.settings->set(Analytics::consentKey, QStringLiteral("yes"));
    EXPECT_EQ(kit.make()->consent(), std::nullopt);
}

TEST(AnalyticsStore, ClosedGateTouchesNoFile) {
    AnalyticsKit kit;
    auto open = kit.make();
    open->log(QStringLiteral("app.open"));
    // Taken after the open store has written both files, to compare byte for byte at the end.
    const QByteArray state = kit.bytes(usage::stateFileName);
    const QByteArray queue = kit.bytes(usage::queueFileName);
    kit.settings->set(Analytics::consentKey, true);

    auto closed = kit.make({QStringLiteral("tests")});
    EXPECT_EQ(closed->state(), usage::State{});
    EXPECT_TRUE(closed->queue().isEmpty());
    // The gate shuts out the files but not the settings, so the stored answer is still read.
    EXPECT_EQ(closed->consent(), true);
    // Calls that would change the queue, the state or the upload port of an open store. After them
    // both files must be unchanged and no last word sent, even though the answer went from yes to
    // no.
    closed->log(QStringLiteral("app.open"));
    closed->record(QStringLiteral("app.open"), {});
    closed->setConsent(false);
    closed->appOpenProps(kit.clock->wall());
    closed->noteCrashes({}, kit.clock->wall());
    EXPECT_TRUE(closed->queue().isEmpty());
    EXPECT_EQ(kit.bytes(usage::stateFileName), state);
    EXPECT_EQ(kit.bytes(usage::queueFileName), queue);
    EXPECT_TRUE(kit.upload->lastWords.isEmpty());
}

TEST(AnalyticsStore, UnusableFilesStartAfresh) {
    AnalyticsKit kit;
    kit.put(usage::stateFileName, R"({"installID":"","seq":9,"counted":[]})");
    auto a = kit.make();
    // The stored 9 is not carried over: the state is replaced as a whole, with a new identifier,
    // and saved during construction, before an event is logged.
    EXPECT_EQ(a->state().seq, 0);
    EXPECT_EQ(a->state().installID.size(), 36);
    EXPECT_EQ(usage::State::fromJson(kit.bytes(usage::stateFileName)), a->state());

    // One bad element: the whole queue file is unreadable.
    kit.put(usage::queueFileName, R"([{"name":"x"}])");
    EXPECT_TRUE(kit.make()->queue().isEmpty());
    kit.put(usage::stateFileName, "not json");
    // Unreadable text likewise leads to a new identifier, different from the one made above.
    EXPECT_NE(kit.make()->state().installID, a->state().installID);
}

TEST(AnalyticsStore, OldQueueEventsLoadAndGetIds) {
    AnalyticsKit kit;
    // The first event lacks the id and sequence fields, the second has them as null; both forms
    // must load.
    const QByteArray old = R"([{"install_id":"A","client_ts":"2025-03-01T09:30:00Z","name":"app.open",
        "props":{"platform":"mac","first":true},"app_version":"1.0","build":"mac-3","ios":"macOS 14.5","device":"Mac"},
        {"install_id":"A","event_id":null,"seq":null,"client_ts":"2025-03-01T09:30:01Z","name":"app.quit",
        "props":{},"app_version":"1.0","build":"mac-3","ios":"macOS 14.5","device":"Mac"}])";
    kit.put(usage::queueFileName, old);
    auto a = kit.make();
    ASSERT_EQ(a->queue().size(), 2);
    for (const usage::Event& e : a->queue()) {
        ASSERT_TRUE(e.eventID);
        EXPECT_EQ(e.eventID->size(), 36);
        // Only the id is filled in. A missing sequence number stays missing.
        EXPECT_FALSE(e.seq);
    }
    EXPECT_NE(a->queue()[0].eventID, a->queue()[1].eventID);
    EXPECT_EQ(a->queue()[0].props.value(QStringLiteral("first")), Value::yesNo(true));
    // Saved with their ids, so the next start keeps the same ones.
    EXPECT_EQ(kit.queueFile(), a->queue());
}

TEST(AnalyticsStore, UploadStartsAtTwentyOrAtOnceButNotSoonAfterAFailure) {
    AnalyticsKit kit;
    auto a = kit.make();
    // One short of the twenty queued events that start an upload.
    for (int i = 0; i < 19; ++i) a->log(QStringLiteral("scan.result"));
    EXPECT_EQ(kit.flushesAsked(), 0);
    a->log(QStringLiteral("scan.result"));
    EXPECT_EQ(kit.flushesAsked(), 1);

    // With the queue emptied, size no longer starts an upload. The single scan.finish asks for one
    // by itself, as the last check shows, so the zeros before it are due to the failure.
    a->replaceQueue({});
    a->setFailedAt(kit.clock->wall());
    kit.clock->advance(10);
    a->log(QStringLiteral("scan.finish"));
    EXPECT_EQ(kit.flushesAsked(), 0);
    // The time since the failure is now 10 - 3600 = -3590 seconds. A negative span must count as
    // too soon.
    kit.clock->setWall(kit.clock->wall() - 3600);  // set back: still waits
    a->log(QStringLiteral("scan.finish"));
    EXPECT_EQ(kit.flushesAsked(), 0);
    // Exactly 60 seconds after the failure is late enough.
    kit.clock->setWall(*a->failedAt() + 60);
    a->log(QStringLiteral("scan.finish"));
    EXPECT_EQ(kit.flushesAsked(), 1);
}

}  // namespace
}  // namespace sonark
