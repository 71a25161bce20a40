/*
 * Checks when setting the model's notice signals a change, what the notice buttons say, and how a
 * failed index write is worded. The wording is checked first as a plain function of failure kind
 * and SQLite code, then through the model, which journals the failure and shows it as a problem
 * notice. The title test changes the process-wide default locale and puts it back at its end.
 */
#include "ModelTestKit.h"

#include "index/SQLiteDB.h"
#include "model/FieldWrites.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(Notice, SameTextTwiceTellsTwiceAndNoneTwiceTellsOnce) {
    test::ModelKit kit;
    AppModel model(kit.services);
    QSignalSpy spy(&model, &AppModel::changed);
    writeField(model.notice).set(Notice::info("Added."));
    writeField(model.notice).set(Notice::info("Added."));
    // Setting an equal text still signals, so a repeated action is seen to have happened again.
    EXPECT_EQ(spy.size(), 2);
    // A problem notice is replaced at once by the next one.
    writeField(model.notice).set(Notice::problem("Couldn't."));
    writeField(model.notice).set(Notice::info("Done."));
    EXPECT_EQ(model.notice.get()->text, "Done.");
    EXPECT_FALSE(model.notice.get()->isProblem);
    writeField(model.notice).set(std::nullopt);
    writeField(model.notice).set(std::nullopt);
    // The count runs 2 for the two equal notices, 3 for the problem, 4 for its replacement and 5
    // for the first clearing; clearing an empty notice adds nothing.
    EXPECT_EQ(spy.size(), 5);
}

TEST(Notice, ButtonTitles) {
    // A default-constructed QLocale takes the current default, so this holds the value to restore.
    // The titles group digits by the default locale: 1234 reads "1,234" only under a locale such
    // as US English.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto title = [](auto action) { return NoticeAction{action}.title(); };
    EXPECT_EQ(title(NoticeAction::ShowNew{0}), "Show 0 New Finds");
    EXPECT_EQ(title(NoticeAction::ShowNew{1}), "Show 1 New Find");
    EXPECT_EQ(title(NoticeAction::ShowNew{1234}), "Show 1,234 New Finds");
    EXPECT_EQ(title(NoticeAction::UndoReleases{}), "Undo");
    EXPECT_EQ(title(NoticeAction::ReviewReleases{}), QString::fromUtf8("Review\u2026"));
    EXPECT_EQ(title(NoticeAction::LeftOut{"t-1"}), QString::fromUtf8("Left Out\u2026"));
    EXPECT_EQ(title((NoticeAction::UseFile{"/a.wav", "Rain", "Rain (Edit)"})), "Use It for Rain (Edit)");
    QLocale::setDefault(previous);
}

TEST(Notice, WriteFailureTexts) {
    const QString prefix = ": Sonark can't write to its index. ";
    const QString quit = "Another copy of Sonark may be open. Quit it, then ";
    const QString space = "The disk may be full. Free some space, then ";
    const QString check = "Check that the disk isn't full, then ";
    struct Kind {
        WriteFailureKind kind;
        QString opening;
        QString hint;
    };
    const QList<Kind> kinds = {
        {WriteFailureKind::add("Shoots"), "Couldn't add Shoots", "add it again"},
        {WriteFailureKind::remove("Masters"), "Couldn't remove Masters", "remove it again"},
        {WriteFailureKind::answer(), "Couldn't save that answer", "answer again"},
        {WriteFailureKind::tracks(), "Couldn't change those tracks", "try again"},
        {WriteFailureKind::names(), "Couldn't save those names", "try again"},
        {WriteFailureKind::queue(), "Couldn't queue those videos", "try again"},
    };
    // 266 is an extended code (an I/O error while reading): it advises as 10.
    const QList<std::pair<int, QString>> codes = {{5, quit},   {6, quit},   {10, space}, {13, space},
                                                  {1, check},  {19, check}, {266, space}};
    // All 6 kinds meet all 7 codes, 42 texts in all. Adding Shoots with code 5 gives "Couldn't add
    // Shoots: Sonark can't write to its index. Another copy of Sonark may be open. Quit it, then
    // add it again."
    for (const Kind& k : kinds)
        for (const auto& [code, advice] : codes)
            EXPECT_EQ(indexWriteFailureText(k.kind, code), k.opening + prefix + advice + k.hint + ".")
                << k.opening.toStdString() << " " << code;
}

TEST(Notice, AFailedWriteIsJournaledThenShownWithoutButtons) {
    test::ModelKit kit;
    AppModel model(kit.services);
    QSignalSpy spy(&model, &AppModel::changed);
    model.noteWriteFailure(WriteFailureKind::queue(), SQLiteDB::Failure(13, "database or disk is full"));
    // The ASSERT stops the test here if nothing was journaled, because the next lines index the
    // first entry.
    ASSERT_EQ(kit.journaled.size(), 1u);
    EXPECT_EQ(kit.journaled[0].first, "index.writeFailed");
    // The journal has its own word for the kind: queue() is written as "retry", while the notice
    // says "queue".
    EXPECT_EQ(kit.journaled[0].second.value("what").toString(), "retry");
    EXPECT_EQ(kit.journaled[0].second.value("code").toInt(), 13);
    ASSERT_TRUE(model.notice.get());
    EXPECT_TRUE(model.notice.get()->isProblem);
    EXPECT_FALSE(model.notice.get()->action);
    EXPECT_FALSE(model.notice.get()->second);
    EXPECT_TRUE(model.notice.get()->text.startsWith("Couldn't queue those videos: Sonark can't write to its index. The disk may be full."));
    EXPECT_EQ(spy.size(), 1);

    // A failure that is not the index's own has no code of its own.
    model.noteWriteFailure(WriteFailureKind::answer(), std::runtime_error("no"));
    // With no SQLite code to go by, -1 is journaled and the text falls back to the general disk
    // advice.
    EXPECT_EQ(kit.journaled[1].second.value("code").toInt(), -1);
    EXPECT_TRUE(model.notice.get()->text.contains("Check that the disk isn't full"));
}

}  // namespace
}  // namespace sonark
