// The sheets and questions raised by the model's fields: one at a time, each
// closing writes its field back, the Dropbox question outlives a close
// attempt, the iCloud question answers by Return and by closing.
#include "screens/commands/RootSheets.h"

#include "model/FieldWrites.h"
#include "screens/commands/LeftOutSheet.h"
#include "ui/ScreenKit.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace sonark {
namespace root_sheets_test {

// Drives RootSheets through the model alone: a test writes a field, settles, and looks at which
// sheet is open. The window is shown and exposed first, as the sheets open over it.
class RootSheetsTest : public test::ScreenTest {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        sheets = new RootSheets(*model, window.get());
        settle();
    }
    // Only `fits` varies between tests; it decides which button Return presses. The other values
    // just fill the question.
    static PhotosWords::ICloudAsk iCloudAsk(bool fits) {
        PhotosWords::ICloudAsk ask;
        ask.clips = 4;
        ask.total = 10;
        ask.title = "Read 4 clips kept only in iCloud?";
        ask.message = "They come down as they are read.";
        ask.fits = fits;
        return ask;
    }
    std::unique_ptr<QWidget> window;
    RootSheets* sheets = nullptr;
};

TEST_F(RootSheetsTest, AFieldOpensItsSheetAndALaterAskWaits) {
    writeField(model->leftOutShown).set(QStringLiteral("s1"));
    // Both fields are set before anything settles, so two asks are waiting at the same time and
    // the order they open in can be checked.
    writeField(model->photosICloudAsk).set(iCloudAsk(true));
    settle();
    ASSERT_TRUE(sheets->current());
    EXPECT_EQ(sheets->currentName(), "leftOut");
    EXPECT_TRUE(qobject_cast<LeftOutSheet*>(sheets->current()));
    EXPECT_TRUE(sheets->current()->windowModality() == Qt::WindowModal);
    sheets->current()->reject();
    // The next sheet is opened by posted work, so it is looked for only after settling.
    settle();
    EXPECT_FALSE(model->leftOutShown().has_value()) << "closing clears the field";
    ASSERT_TRUE(sheets->current());
    EXPECT_EQ(sheets->currentName(), "iCloudQuestion") << "the waiting ask opens after";
}

TEST_F(RootSheetsTest, ICloudQuestionAnswersByReturnAndByClosing) {
    struct Case {
        const char* what;
        bool fits;
        bool pressReturn;
        bool downloads;
    };
    // The third case is the telling one: the clips would fit, so Return would read them, but
    // Escape still answers "local". Closing never starts a download.
    const Case cases[] = {
        {"fits: Return reads them", true, true, true},
        {"does not fit: Return keeps to this computer", false, true, false},
        {"closed without a button", true, false, false},
    };
    for (const Case& c : cases) {
        // The journal lasts for the whole test, so without this the second case would also count
        // the first one's answer.
        kit.journaled.clear();
        writeField(model->photosICloudAsk).set(iCloudAsk(c.fits));
        settle();
        // The cast gives null both when no sheet is open and when another kind is, and the check
        // below stops the test in either case.
        auto* box = qobject_cast<QMessageBox*>(sheets->current());
        ASSERT_TRUE(box) << c.what;
        expectTexts(*box, {"Read Them", "Only What’s on This Computer"});
        if (c.pressReturn)
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::keyClick(box, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(model->photosICloudAsk().has_value()) << c.what;
        QStringList answers;
        for (const auto& [event, fields] : kit.journaled)
            if (event == "photos.iCloudAsk") answers << fields.value("answer").toString();
        // The whole list is compared, so a box that answered once for its button and again for its
        // closing would fail with two entries.
        EXPECT_EQ(answers, QStringList{c.downloads ? "read" : "local"}) << c.what << ": one answer";
        EXPECT_FALSE(sheets->current()) << c.what << ": answered once, nothing reopens";
    }
}

TEST_F(RootSheetsTest, DropboxQuestionOutlivesACloseAttempt) {
    DropboxQuestion question;
    question.name = "Ana";
    question.folders = 2;
    question.videos = 40;
    writeField(model->dropboxQuestion).set(question);
    settle();
    auto* box = qobject_cast<QMessageBox*>(sheets->current());
    ASSERT_TRUE(box);
    expectTexts(*box, {"This is a different Dropbox", "Keep Them", "Start Over"});
    // The window's close and the Escape key reach the box by different routes, so both are tried.
    box->close();
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    // Comparing the pointer shows that the same box stayed open; one that closed and was raised
    // anew would not do.
    EXPECT_EQ(sheets->current(), box) << "only a button answers";
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(model->dropboxQuestion().has_value());
    // Found by its words, since the box offers two buttons and the test must press the one that
    // keeps the folders.
    QPushButton* keep = nullptr;
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == "Keep Them") keep = button;
    ASSERT_TRUE(keep);
    keep->click();
    // The click is only the start of the answer. Settling gives RootSheets the chance to raise the
    // question again, which is what the next check rules out.
    settle();
    EXPECT_FALSE(sheets->current()) << "answered: the question does not come back while the answer runs";
}

}  // namespace root_sheets_test
}  // namespace sonark
