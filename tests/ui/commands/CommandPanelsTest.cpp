// The window's panels and questions on a fake port: the broad-folder
// question, the open panels, and the report save dialog with its Include row.
#include "screens/commands/CommandPanels.h"

#include "model/FieldWrites.h"
#include "screens/commands/logic/FolderQuestion.h"
#include "ui/ScreenKit.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace sonark {
namespace command_panels_test {

// Answers every dialog as scripted and records what was asked.
class ScriptedPanels final : public FolderPanels {
public:
    // What the next open panel returns. An empty list plays the user's cancel.
    QStringList chosen;
    QList<OpenAsk> opened;
    std::optional<Saved> saved;
    QList<SaveAsk> saves;
    QList<Question> asked;
    // An index into the question's buttons, not a yes or no: with "Choose a Folder" and "Read All
    // of It", 0 is the first and 1 the second.
    int answer = 0;

    QStringList choose(QWidget*, const OpenAsk& ask) override {
        opened << ask;
        return chosen;
    }
    std::optional<Saved> saveReport(QWidget*, const SaveAsk& ask) override {
        saves << ask;
        return saved;
    }
    QFuture<int> ask(QWidget*, const Question& question) override {
        asked << question;
        // The future is already finished, so the code under test gets its answer without a dialog
        // on screen.
        return QtFuture::makeReadyFuture(answer);
    }
};

// Turns the awaited answer into an int a test can poll: the caller starts with -1, which stays
// until the question is settled as 1 (stop) or 0 (keep on). `question` is taken by value because
// the coroutine can outlive the call; `panels` and `out` are bare pointers and must outlive the
// task.
QCoro::Task<void> stopAnswerInto(CommandPanels* panels, AppModel::StopQuestion question, int* out) {
    QCoro::Task<bool> asking = panels->askStop(std::move(question));
    const bool yes = co_await std::move(asking);
    *out = yes ? 1 : 0;
}

// Puts the panels on the scripted port and replaces both the disk survey and the adding of
// folders, so the tests neither walk real drives nor import anything. These members are destroyed
// before the base class's model, which the panels refer to.
class CommandPanelsTest : public test::ScreenTest {
protected:
    void SetUp() override {
        port = std::make_shared<ScriptedPanels>();
        panels = std::make_unique<CommandPanels>(*model, port);
        // Reports 3 files for whatever folder is asked about. The "3 videos" in the expected
        // question text comes from here.
        panels->survey = [](const QString&, FolderWalker::Kind) {
            FolderWalker::Survey survey;
            survey.files = 3;
            return survey;
        };
        panels->addFolders = [this](const QStringList& folders, FolderWalker::Kind kind) { added << qMakePair(folders, kind); };
    }

    std::shared_ptr<ScriptedPanels> port;
    std::unique_ptr<CommandPanels> panels;
    // One entry per addFolders call, with its folders and their kind.
    QList<QPair<QStringList, FolderWalker::Kind>> added;
};

TEST_F(CommandPanelsTest, BroadFoldersAskFirstAndOnlyOnce) {
    // The /media path in the cases is built with this user's own folder name, taken from the home
    // folder.
    const QString user = QDir::home().dirName();
    struct Case {
        const char* what;
        QStringList folders;
        int answer;
        int questions;
        const char* title;
        qsizetype addedFolders;
    };
    // With "/" and the home folder chosen and answer 1, one question is asked, titled for the
    // drive alone, and then both folders are added in a single call. With answer 0 the same choice
    // adds neither.
    const Case cases[] = {
        {"the whole drive", {"/"}, 0, 1, "Read all of this drive?", 0},
        {"a drive's top folder", {"/media/" + user + "/Shoots"}, 1, 1, "Read all of Shoots?", 1},
        {"a folder in the home folder", {QDir::homePath() + "/Videos/2024"}, 0, 0, "", 1},
        {"two broad folders, Choose a Folder", {"/", QDir::homePath()}, 0, 1, "Read all of this drive?", 0},
        {"two broad folders, Read All of It", {"/", QDir::homePath()}, 1, 1, "Read all of this drive?", 2},
    };
    for (const Case& c : cases) {
        port->asked.clear();
        added.clear();
        port->answer = c.answer;
        port->chosen = c.folders;
        panels->chooseFootageFolders();
        // Waits only for what should happen. The home subfolder case expects no question, so it
        // waits for the adding; a case that adds nothing waits for the question alone.
        const bool settled = test::waitUntil([&] { return port->asked.size() >= c.questions && (c.addedFolders == 0 || !added.isEmpty()); });
        ASSERT_TRUE(settled) << c.what;
        // Gives a surplus question or a late adding the chance to turn up before the counts are
        // compared.
        settle();
        ASSERT_EQ(port->asked.size(), c.questions) << c.what;
        if (c.questions > 0) {
            EXPECT_EQ(port->asked[0].title, QString::fromUtf8(c.title)) << c.what;
            EXPECT_EQ(port->asked[0].buttons, QStringList({"Choose a Folder", "Read All of It"})) << c.what;
            // Return therefore picks "Choose a Folder", not the long read.
            EXPECT_EQ(port->asked[0].defaultButton, 0) << c.what;
            EXPECT_EQ(port->asked[0].informative,
                      "Sonark will read the 3 videos in it, every folder deep. "
                      "A footage or releases folder is quicker and keeps results clean.") << c.what;
        }
        // `added` is empty after a refusal, so it is checked before its first entry is read.
        EXPECT_EQ(added.isEmpty() ? 0 : added[0].first.size(), c.addedFolders) << c.what;
        EXPECT_FALSE(model->notice().has_value()) << c.what << ": the looking-through notice is gone";
    }
    EXPECT_EQ(port->opened.last().prompt, "Add Footage");
}

TEST_F(CommandPanelsTest, TrackPanelsAndCancel) {
    port->chosen = {};
    panels->chooseTrackFolders();
    settle();
    EXPECT_TRUE(added.isEmpty()) << "cancel adds nothing";
    EXPECT_EQ(port->opened.last().prompt, "Add Tracks");
    EXPECT_TRUE(port->opened.last().message.startsWith("Choose a releases or masters folder."));
    // A folder inside the home folder is not broad, so it is added without a question.
    port->chosen = {QDir::homePath() + "/Music/Masters"};
    panels->chooseTrackFolders();
    ASSERT_TRUE(test::waitUntil([this] { return !added.isEmpty(); }));
    EXPECT_EQ(added[0].second, FolderWalker::Kind::audio);
    EXPECT_TRUE(port->asked.isEmpty());
}

TEST_F(CommandPanelsTest, ReportIsWrittenUnderTheChosenAnswers) {
    QTemporaryDir dir;
    // Stands for the user's choices in the save dialog: where to write, and Yes only in the
    // Include row.
    port->saved = FolderPanels::Saved{dir.filePath("report.csv"), CSVReport::Include::yesOnly};
    panels->saveReport(ReportScope{ReportScope::Everything{}});
    ASSERT_EQ(port->saves.size(), 1);
    EXPECT_EQ(port->saves[0].title, "Everything");
    EXPECT_EQ(port->saves[0].message,
              "A report of what was found for Everything. The search and the filters on screen are not applied.");
    // The report may be finished after saveReport has returned. The notice tells that it is done,
    // so the file is looked for only after it. The test puts no clips in the model, hence the
    // count of 0, and a file is written all the same.
    ASSERT_TRUE(test::waitUntil([this] { return model->notice().has_value(); }));
    EXPECT_TRUE(model->notice()->text.startsWith("Saved 0 clips for Everything (Yes only).")) << model->notice()->text.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("report.csv")));
}

TEST_F(CommandPanelsTest, StopAsksOnlyWhenQuittingWouldAsk) {
    const AppModel::StopQuestion question{"Stop adding tracks?", "12 tracks are left.", "Keep Adding", "Stop"};
    // When quitting would not ask, askStop answers yes by itself and the port is never called.
    panels->stopAsks = [] { return false; };
    int answered = -1;
    QCoro::Task<void> unasked = stopAnswerInto(panels.get(), question, &answered);
    EXPECT_TRUE(test::waitUntil([&] { return answered != -1; }));
    EXPECT_EQ(answered, 1) << "no question: stop";
    EXPECT_TRUE(port->asked.isEmpty());

    panels->stopAsks = [] { return true; };
    port->answer = 0;
    // Back to the waiting value; otherwise the 1 from the first round would end the next wait at
    // once.
    answered = -1;
    QCoro::Task<void> asked = stopAnswerInto(panels.get(), question, &answered);
    ASSERT_TRUE(test::waitUntil([&] { return answered != -1; }));
    EXPECT_EQ(answered, 0) << "Keep Adding keeps the work";
    ASSERT_EQ(port->asked.size(), 1);
    EXPECT_EQ(port->asked[0].buttons, QStringList({"Keep Adding", "Stop"}));
    // Dismissing the question counts as "Keep Adding", so work is not stopped by accident.
    EXPECT_EQ(port->asked[0].cancelButton, 0);
}

TEST_F(CommandPanelsTest, SaveDialogNameFollowsTheChoiceUntilTyped) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        QWidget parent;
        parent.resize(900, 600);
        auto* choice = new ReportChoice(ReportSave::firstChoice);
        // A fixed moment, since the proposed file name is made from the date and the picture has
        // to be the same in each run.
        const double date = QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
        // Declared after `parent`, so the dialog is deleted first in each round and the parent
        // does not delete it a second time.
        std::unique_ptr<QFileDialog> dialog(DesktopFolderPanels::reportDialog(
            &parent, {"Everything", ReportSave::message("Everything"), date}, choice));
        QTemporaryDir empty;  // the same empty folder in every picture
        dialog->setDirectory(empty.path());
        dialog->show();
        settle();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* picker = dialog->findChild<QComboBox*>("includePicker");
        ASSERT_TRUE(name && picker);
        EXPECT_EQ(picker->currentText(), "Everything found except Not it");
        EXPECT_EQ(name->text(), CSVReport::fileName("Everything", CSVReport::Include::found, date));
        expectTexts(*dialog, {"Include:", "The search and filters on screen are not applied.", "Save Report",
                              "A report of what was found for Everything. The search and the filters on screen are not applied."});
        // Qt's own labels carry mnemonics; the texts this dialog adds are plain.
        checkPlainText(*dialog->findChild<QWidget*>("includeRow"));
        shot(*dialog, "commands", "save-report", "proposed");

        // Looked up by its words, so the order of the choices can change without breaking the
        // test.
        picker->setCurrentIndex(picker->findText("Yes only"));
        EXPECT_EQ(choice->include(), CSVReport::Include::yesOnly);
        EXPECT_EQ(name->text(), CSVReport::fileName("Everything", CSVReport::Include::yesOnly, date));
        // setText sends textChanged but not textEdited, so the dialog has to recognise a name of
        // the user's own without relying on textEdited.
        name->setText("Label audit.csv");
        picker->setCurrentIndex(picker->findText("Everything with answers"));
        EXPECT_EQ(name->text(), "Label audit.csv") << "a typed name stays";
    }
}

}  // namespace command_panels_test
}  // namespace sonark
