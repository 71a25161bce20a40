// The send sheet on a small library, and the exports and crew screens.
#include "ui/ScreenKit.h"

#include "app/MainWindow.h"
#include "screens/commands/RootSheets.h"

#include "index/Index.h"
#include "model/FieldWrites.h"
#include "screens/exports/ExportsScreen.h"
#include "screens/exports/SendToPhoneSheet.h"
#include "screens/kit/Components.h"
#include "support/LibraryFixture.h"

#include <QAbstractButton>
#include <QTest>

namespace sonark {
namespace send_and_exports_screen_test {

using test::waitUntil;
using How = SendRequest::How;

class SendSheetTest : public test::ScreenTest {
protected:
    SendSheetTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The counts are not tied to the ids, so a test can ask for three tracks of which two have a
    // fingerprint. The sizes follow from the counts: three audio tracks make 123,000,000 bytes.
    SendRequest request(How startsOn, qint64 fingerprints, qint64 audio, qsizetype tracks = 3) {
        SendRequest r;
        for (qsizetype i = 0; i < tracks; ++i) r.trackIDs << QStringLiteral("t%1").arg(i + 1);
        r.startsOn = startsOn;
        r.fingerprintTracks = fingerprints;
        r.fingerprintBytes = fingerprints * 2400;
        r.audioTracks = audio;
        r.audioBytes = audio * 41'000'000;
        return r;
    }
    std::unique_ptr<SendToPhoneSheet> open(const SendRequest& r) {
        // The sheet gets the request directly, but closing it clears the model's field. The field
        // is filled here so that the tests can see it go.
        writeField(model->sendRequest).set(r);
        if (!parent) {
            // Shared by the sheets of one test. Each sheet is also owned by the pointer returned
            // to the test, which goes before the fixture's parent does.
            parent = std::make_unique<QWidget>();
            parent->resize(1000, 700);
            parent->show();
        }
        auto sheet = std::make_unique<SendToPhoneSheet>(*model, r, parent.get());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        settle();
        return sheet;
    }
    std::unique_ptr<QWidget> parent;
};

TEST_F(SendSheetTest, OpensOnTheRequestsWayAndSendsOnlyWhatItCarries) {
    // Three tracks, two with a fingerprint and three with audio. The way to start on is part of
    // the request; the sheet doesn't work it out from the counts here.
    auto sheet = open(request(How::audio, 2, 3));
    EXPECT_EQ(sheet->width(), SendToPhoneSheet::sheetWidth);
    EXPECT_EQ(sheet->how(), How::audio) << "a track without a fingerprint: audio first";
    EXPECT_TRUE(sheet->wayCard(How::audio)->isChecked());
    expectTexts(*sheet, {QStringLiteral("SEND TO IPHONE"), QStringLiteral("How should 3 tracks go?"),
                         QStringLiteral("Fingerprints only (fast, tiny)"), QStringLiteral("Audio files"),
                         SendRequest::summary(How::audio, 3, 3 * 41'000'000, 3), QStringLiteral("Cancel"), QStringLiteral("Send…")});
    checkPlainText(*sheet);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*sheet, QStringLiteral("exports"), QStringLiteral("send"), QStringLiteral("audio"));
    }
    setLook(Look::light);
    sheet->reject();

    // One track with a fingerprint and no audio. The button is on for the first way and goes off
    // as soon as the audio card is picked, because its count is 0.
    auto none = open(request(How::fingerprints, 1, 0, 1));
    EXPECT_EQ(none->how(), How::fingerprints);
    expectTexts(*none, {QStringLiteral("How should 1 track go?")});
    EXPECT_TRUE(none->sendButton()->isEnabled());
    QTest::mouseClick(none->wayCard(How::audio), Qt::LeftButton);
    EXPECT_EQ(none->how(), How::audio);
    EXPECT_FALSE(none->sendButton()->isEnabled()) << "no audio track: nothing to send";
}

TEST_F(SendSheetTest, EscapeLetsTheRequestGoWithoutASend) {
    auto sheet = open(request(How::fingerprints, 3, 3));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(model->sendRequest().has_value());
    // Each way of sending has its own command in the journal, so both must be at zero to show that
    // nothing was sent.
    EXPECT_EQ(test::journaledCount(kit, QStringLiteral("tracks.sendPack")), 0);
    EXPECT_EQ(test::journaledCount(kit, QStringLiteral("tracks.sendToPhone")), 0);
}

TEST_F(SendSheetTest, ReturnSendsTheChosenWayOnce) {
    test::FreshLibrary library;
    // The send reads real rows, so two tracks with a signature are put into the index, in one
    // transaction.
    library.index->db().transaction([&] {
        for (const char* id : {"a", "b"})
            library.index->db().run(
                "INSERT INTO tracks(id, title, file_name, source_path, duration, signature, added_at, kind) VALUES(?,?,?,?,?,?,?,?)",
                {QString::fromLatin1(id), QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".wav"),
                 library.dir.file(QString::fromLatin1(id) + QStringLiteral(".wav")), 180.0,
                 SQLValue::blob(QByteArray("sig-") + id), 1.0, QStringLiteral("file")});
    });
    model->runnerHeld = true;
    writeField(model->index).set(library.index);
    model->dataFolder = library.dir.path();
    // Asks for no made-up ids; the next line fills in the two that are in the index. The count of
    // 2 has to match them.
    SendRequest r = request(How::fingerprints, 2, 0, 0);
    r.trackIDs = {QStringLiteral("a"), QStringLiteral("b")};
    auto sheet = open(r);
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    // The request is gone and the sheet closed as soon as the key is handled, while the command
    // reaches the journal later and is waited for.
    EXPECT_FALSE(model->sendRequest().has_value());
    EXPECT_FALSE(sheet->isVisible());
    // Waits for at least one, then lets things settle before asking for exactly one. Waiting for
    // exactly one would end at the first and miss a second send that came after it.
    ASSERT_TRUE(waitUntil([&] { return test::journaledCount(kit, QStringLiteral("tracks.sendPack")) >= 1; }));
    settle();
    EXPECT_EQ(test::journaledCount(kit, QStringLiteral("tracks.sendPack")), 1);
    // The model belongs to the fixture and outlives `library`, so it has to let go of the index
    // before this local is destroyed.
    writeField(model->index).set(nullptr);
}

// MARK: exports and crew

class ExportsScreenTest : public test::ScreenTest {
protected:
    ExportsScreenTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void shotBoth(QWidget& w, const char* name, const char* state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            shot(w, QStringLiteral("exports"), QString::fromLatin1(name), QString::fromLatin1(state));
        }
        setLook(Look::light);
    }
};

TEST_F(ExportsScreenTest, WithoutFindsTheButtonsRestAndTheTextsStay) {
    int reports = 0;
    // The report goes through this callback and not through the model, so the test counts the
    // calls.
    ExportsScreen screen(*model, [&] { ++reports; });
    screen.resize(1100, 760);
    screen.show();
    settle();
    EXPECT_FALSE(screen.exportButton()->isEnabled());
    EXPECT_FALSE(screen.reportButton()->isEnabled());
    expectTexts(screen, {QStringLiteral("EXPORTS"), QStringLiteral("Clips and reports"), QStringLiteral("Export Clips"),
                         QStringLiteral("Report"), QStringLiteral("Export Clips…"), QStringLiteral("Report for Everything…"),
                         QStringLiteral("Export the clips you found, or a report of them.")});
    checkPlainText(screen);
    shotBoth(screen, "screen", "empty");

    // Written while the screen is open: the buttons have to follow the model without the screen
    // being built again.
    writeField(model->clips).set({test::find(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("Ann"), QStringLiteral("Harbour"))});
    settle();
    ASSERT_TRUE(screen.exportButton()->isEnabled());
    ASSERT_TRUE(screen.reportButton()->isEnabled());
    QTest::mouseClick(screen.exportButton(), Qt::LeftButton);
    // No window hosts sheets in this test, so the click is seen in the model's ask alone.
    EXPECT_TRUE(model->showExport());
    EXPECT_EQ(model->exportScope(), ExportScope{ExportScope::Everything{}});
    QTest::mouseClick(screen.reportButton(), Qt::LeftButton);
    EXPECT_EQ(reports, 1);
    shotBoth(screen, "screen", "finds");
}

TEST_F(ExportsScreenTest, AWideWindowKeepsTheColumnAtItsWidth) {
    ExportsScreen screen(*model, [] {});
    screen.resize(1600, 800);
    screen.show();
    settle();
    EXPECT_EQ(screen.column()->width(), ExportsScreen::columnWidth);
    // Measured in the screen's own coordinates. A column centred in the 1600 wide window would
    // have the right width too, so the position needs its own check.
    EXPECT_EQ(screen.column()->mapTo(&screen, QPoint(0, 0)).x(), 0) << "kept to the leading edge";
    shotBoth(screen, "screen", "wide");
}

TEST_F(ExportsScreenTest, CrewHasNoControl) {
    CrewScreen crew;
    crew.resize(1100, 700);
    crew.show();
    settle();
    // Searches the whole tree below the screen, and QAbstractButton is the base of Qt's push
    // buttons, tool buttons, check boxes and radio buttons.
    EXPECT_TRUE(crew.findChildren<QAbstractButton*>().isEmpty());
    expectTexts(crew, {QStringLiteral("CREW"), QStringLiteral("Crew cards come to this computer later")});
    checkPlainText(crew);
    shotBoth(crew, "crew", "plain");
}

}  // namespace send_and_exports_screen_test
}  // namespace sonark

namespace sonark {
namespace send_and_exports_screen_test {

// The window opens the export sheet on the model's ask, the send sheet after
// it, and each close lets its field go.
TEST_F(ExportsScreenTest, TheWindowHostsBothSheets) {
    writeField(model->clips).set({test::find(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("Ann"), QStringLiteral("Harbour"))});
    MainWindow window(*model);
    window.show();
    settle();
    // Both asks are made before the window gets to settle, so it finds two sheets wanted at the
    // same time and must show one after the other.
    model->openExport(ExportScope{ExportScope::Everything{}});
    SendRequest request;
    request.trackIDs = {QStringLiteral("t1")};
    request.audioTracks = 1;
    writeField(model->sendRequest).set(request);
    settle();
    // Has to stop the test on failure, since the next line uses the current sheet without a check.
    ASSERT_EQ(window.rootSheets()->currentName(), QStringLiteral("export"));
    window.rootSheets()->current()->reject();
    settle();
    EXPECT_FALSE(model->showExport());
    EXPECT_FALSE(model->exportScope().has_value());
    ASSERT_EQ(window.rootSheets()->currentName(), QStringLiteral("sendToPhone")) << "the send sheet waited its turn";
    window.rootSheets()->current()->reject();
    settle();
    EXPECT_FALSE(model->sendRequest().has_value());
    // With both fields let go no sheet is left, which shows as an empty name.
    EXPECT_TRUE(window.rootSheets()->currentName().isEmpty());

    // The exports screen has its view.
    model->setScreen(Screen::Kind::exports);
    settle();
    // qobject_cast gives null for a widget of another class, so this checks which screen was built
    // and not just that there is one.
    EXPECT_NE(qobject_cast<ExportsScreen*>(window.currentScreen()), nullptr);
    model->setScreen(Screen::Kind::crew);
    settle();
    EXPECT_NE(qobject_cast<CrewScreen*>(window.currentScreen()), nullptr);
}

}  // namespace send_and_exports_screen_test
}  // namespace sonark
